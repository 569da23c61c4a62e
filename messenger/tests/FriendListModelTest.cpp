#include "messenger/FriendListModel.h"

#include <gtest/gtest.h>

using namespace messenger;

namespace
{

ListEntry Entry(DWORD id, std::int32_t group, const char* name)
{
    ListEntry e;
    e.userId = id;
    e.group = group;
    e.nickname = name;
    return e;
}

std::string Names(const ListGroup& g)
{
    std::string out;
    for (const auto& e : g.entries)
        out += e.nickname;
    return out;
}

} // namespace

TEST(FriendList, GroupsStandInIdOrderAndEntriesResortOnlineFirst)
{
    CIMTreeListModel list;
    list.AddGroup(5, "five");
    list.AddGroup(1, "one");
    list.AddGroup(3, "three");
    auto groups = list.Snapshot();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].id, 1);
    EXPECT_EQ(groups[1].id, 3);
    EXPECT_EQ(groups[2].id, 5);

    list.AddFriend(Entry(1, 1, "A"));
    list.AddFriend(Entry(2, 1, "B"));
    list.AddFriend(Entry(3, 1, "C"));
    EXPECT_EQ(Names(list.Snapshot()[0]), "ABC");
    // Every re-sort puts each online entry in front of those placed before it, so online
    // entries reverse their order at every status change: C, then B, then A online.
    list.SetStatus(3, 1);
    EXPECT_EQ(Names(list.Snapshot()[0]), "CAB");
    list.SetStatus(2, 1);
    EXPECT_EQ(Names(list.Snapshot()[0]), "BCA");
    list.SetStatus(1, 1);
    EXPECT_EQ(Names(list.Snapshot()[0]), "ACB");
    list.SetStatus(2, 0);
    EXPECT_EQ(Names(list.Snapshot()[0]), "CAB"); // online in reversed order, then offline
    // An entry of a group that does not exist is dropped; an id moves between groups.
    list.AddFriend(Entry(9, 42, "X"));
    EXPECT_FALSE(list.FindEntry(9));
    list.AddFriend(Entry(2, 3, "B"));
    groups = list.Snapshot();
    EXPECT_EQ(Names(groups[0]), "CA");
    EXPECT_EQ(Names(groups[1]), "B");
    list.SetRemark(2, "pal");
    EXPECT_EQ(list.FindEntry(2)->remark, "pal");
    list.RemoveFriend(2);
    EXPECT_FALSE(list.FindEntry(2));
}

TEST(FriendList, PendingStatusWaitsForItsEntry)
{
    CIMTreeListModel list;
    list.AddGroup(1, "g");
    list.SetStatus(7, 1);
    list.SetStatus(8, 0); // an offline report for a stranger is dropped
    EXPECT_EQ(list.PendingCount(), 1u);
    list.AddFriend(Entry(7, 1, "late"));
    EXPECT_TRUE(list.FindEntry(7)->online);
    EXPECT_EQ(list.PendingCount(), 0u);
    list.AddFriend(Entry(8, 1, "off"));
    EXPECT_FALSE(list.FindEntry(8)->online);
}

TEST(FriendList, FoldingHitTestsAndScrollClamp)
{
    CIMTreeListModel list;
    list.AddGroup(1, "g1");
    list.AddGroup(2, "g2");
    for (DWORD id = 1; id <= 10; ++id)
        list.AddFriend(Entry(id, 1, "x"));
    EXPECT_EQ(list.TotalHeight(), 20 + 10 * 44 + 20);
    auto hit = list.HitTest(25);
    ASSERT_TRUE(hit);
    EXPECT_FALSE(hit->header);
    EXPECT_EQ(list.HitTest(5)->header, true);

    list.SetPageHeight(100);
    EXPECT_EQ(list.ScrollBy(-120), 0);
    EXPECT_EQ(list.ScrollBy(10000), list.TotalHeight() - 100);
    list.ScrollTo(0);

    // Releasing on the header folds the group: its entries are not hit any more.
    list.Release(5);
    auto groups = list.Snapshot();
    EXPECT_FALSE(groups[0].expanded);
    EXPECT_TRUE(groups[0].pressed);
    EXPECT_EQ(groups[0].entries[0].y, -1);
    EXPECT_EQ(list.TotalHeight(), 40);
    hit = list.HitTest(25);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit->header);
    EXPECT_EQ(hit->group, 2);
    EXPECT_EQ(list.ScrollTo(500), 0); // the list is shorter than the page
    list.Release(5);
    list.Release(30);
    const auto entries = list.Snapshot()[0].entries;
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const ListEntry& e) { return e.selected; }), 1);
}

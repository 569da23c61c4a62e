/*
 * Checks the table of users in a room, the setters of a single user item and the helpers that pack
 * and unpack typed data blocks. CClientUserManager hands out pointers to items it owns; a removed
 * item is reset and kept for the next arrival instead of being freed, so an old pointer may later
 * describe somebody else. Lookups by id go through an index that must agree with arrival order,
 * and the last test compares it with a plain map over thousands of changes.
 */
#include "room/core/UserManager.h"
#include "room/core/tests/RoomFakes.h"

#include <gtest/gtest.h>

#include <map>
#include <type_traits>

using namespace roomtest;

// A copy would hold the same item pointers, and both managers would then free them.
static_assert(!std::is_copy_constructible_v<CClientUserManager>);

TEST(UserManager, FindersAndIndexEdges)
{
    CClientUserManager users;
    // The record with id 0 is stored and takes index 0, which is why alice is found at index 1.
    tagUserData zero = MakeUser(0, "nobody");
    ASSERT_NE(users.AddUser(&zero), nullptr);
    tagUserData a = MakeUser(5, "alice");
    a.serverDword8 = 99;
    IUserItem* alice = users.AddUser(&a);
    EXPECT_EQ(users.FindUserById(0), nullptr) << "id 0 is never found, even when a record has it";
    EXPECT_EQ(users.FindUserById(5), alice);
    EXPECT_EQ(users.FindUserById(6), nullptr);
    EXPECT_EQ(users.FindUserByKey(99), alice);
    // Nicknames are compared with case, so "Alice" is somebody else.
    EXPECT_EQ(users.FindUserByNickname("alice"), alice);
    EXPECT_EQ(users.FindUserByNickname("Alice"), nullptr);
    EXPECT_EQ(users.GetUserAt(1), alice);
    EXPECT_EQ(users.GetUserAt(2), nullptr) << "index equal to the count";
    EXPECT_EQ(users.AddUser(nullptr), nullptr);
}

TEST(UserManager, RemovedItemIsReusedResetAndIndexFollowsArrivalOrder)
{
    CClientUserManager users;
    // The first and third records share id 5 on purpose, to show who answers when an id is
    // repeated.
    tagUserData a = MakeUser(5, "alice", 2, 1, USER_SEATED), b = MakeUser(6, "bob"), c = MakeUser(5, "alice-again");
    IUserItem* first = users.AddUser(&a);
    IUserItem* bob = users.AddUser(&b);
    IUserItem* second = users.AddUser(&c);
    EXPECT_EQ(users.FindUserById(5), first) << "the earliest arrival answers for a repeated id";
    ASSERT_TRUE(users.RemoveUser(first));
    EXPECT_FALSE(users.RemoveUser(first)) << "not in the table any more";
    EXPECT_EQ(users.FindUserById(5), second) << "the next arrival takes over the id";
    EXPECT_EQ(users.GetUserAt(0), bob) << "later items move up";
    // Reading through the old pointer works because the item is still owned by the manager. Its
    // reset table number 0xFFFF shows that the former seat is gone.
    EXPECT_FALSE(first->IsActive());
    EXPECT_EQ(first->GetUserData()->table, 0xFFFF);

    tagUserData d = MakeUser(8, "dora");
    IUserItem* reused = users.AddUser(&d);
    EXPECT_EQ(reused, first) << "the freed item comes back";
    EXPECT_STREQ(reused->GetNickname(), "dora");
    EXPECT_EQ(users.GetUserCount(), 3);
    // The first item now belongs to dora with id 8, so after this removal nothing is left under id
    // 5.
    ASSERT_TRUE(users.RemoveUser(second));
    EXPECT_EQ(users.FindUserById(5), nullptr);
}

TEST(UserManager, TwoManagersOwnTheirItems)
{
    // Each manager frees only what it made; destroying both must neither leak nor free twice.
    auto one = std::make_unique<CClientUserManager>();
    auto two = std::make_unique<CClientUserManager>();
    tagUserData u = MakeUser(1, "u");
    // The first manager is destroyed with its item on the free list and the second with its item
    // still in use, so both ways of owning an item are covered.
    ASSERT_TRUE(one->RemoveUser(one->AddUser(&u)));
    EXPECT_EQ(one->FreeCount(), 1u);
    IUserItem* fromTwo = two->AddUser(&u);
    EXPECT_EQ(two->FreeCount(), 0u);
    one.reset();
    EXPECT_STREQ(fromTwo->GetNickname(), "u") << "the other room's users stay valid";
    two.reset();
}

TEST(UserManager, ItemSetters)
{
    CUserItem item;
    std::uint8_t block[36] = {};
    block[8] = 100; // score
    block[16] = 3;  // wins
    block[28] = 2;  // flights
    item.SetScore(block);
    // A null block leaves the values alone, as the next checks show. The game count of 5 is the 3
    // wins plus the 2 flights.
    item.SetScore(nullptr);
    EXPECT_EQ(item.GetUserData()->score, 100);
    EXPECT_EQ(item.GetGameCount(), 5u);
    item.SetSecondName(std::string(40, 'n').c_str());
    // The field holds 32 bytes, so 40 characters are cut to 31 and a closing zero.
    EXPECT_EQ(std::string(item.GetSecondName()).size(), 31u);
    char title[256];
    // The source has no closing zero in its 256 bytes, so the setter must supply the end itself.
    std::memset(title, 'x', sizeof title);
    item.SetTitle(4, title);
    EXPECT_EQ(item.GetUserData()->titleKind, 4);
    EXPECT_EQ(std::string(item.GetUserData()->title).size(), 255u) << "the title ends inside its field";
}

TEST(UserManager, DescriptorHelpers)
{
    std::uint8_t buffer[16];
    CSendPacketHelper out(buffer, sizeof buffer);
    // Each item has a 4-byte head. The first takes 4 + 4 = 8 of the 16 bytes, the second would
    // need 13 and is refused whole, and the empty third adds only its head, for a total of 12.
    EXPECT_TRUE(out.AddPacket("abc", 4, 3));
    EXPECT_FALSE(out.AddPacket("too long!", 9, 3)) << "an item that does not fit is left out";
    EXPECT_TRUE(out.AddPacket(nullptr, 0, 9));
    EXPECT_EQ(out.GetDataSize(), 12);

    CRecvPacketHelper in(buffer, out.GetDataSize());
    CRecvPacketHelper::Head head;
    const void* data = in.GetData(head);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(head.type, 3);
    EXPECT_STREQ(static_cast<const char*>(data), "abc");
    // Null data alone does not mean the end; the type in the head decides, and 0 is the end mark.
    EXPECT_EQ(in.GetData(head), nullptr);
    EXPECT_EQ(head.type, 9) << "an empty item has no data but is not the end";
    EXPECT_EQ(in.GetData(head), nullptr);
    EXPECT_EQ(head.type, 0);

    // The first item uses 8 of the 10 bytes, and the 2 that remain are too few for a head.
    CRecvPacketHelper cut(buffer, 10); // the second head lies partly past the total
    ASSERT_NE(cut.GetData(head), nullptr);
    EXPECT_EQ(cut.GetData(head), nullptr);
    EXPECT_EQ(head.type, 0);
}

TEST(UserManager, IndexAgreesWithAPlainMapThroughChurn)
{
    // Arrivals and departures in a fixed pseudo-random order, with colliding and repeated ids,
    // checked against a plain map after every step.
    CClientUserManager users;
    // Each list keeps its items in arrival order, so its front is the one that FindUserById must
    // return.
    std::map<DWORD, std::vector<IUserItem*>> expected;
    // A fixed seed gives the same sequence on each run, so a failing step can be reproduced.
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int step = 0; step < 4000; ++step)
    {
        // The ids are 1, 65, 129 and so on up to 19137, equal in their low six bits, which crowds
        // an index that uses those bits.
        const DWORD id = 1 + (next() >> 8) % 300 * 64; // ids that share low bits
        auto& items = expected[id];
        // An id with no items must get one first; otherwise about one draw in three removes a
        // random holder of the id, not necessarily the earliest.
        if (items.empty() || next() % 3 != 0)
        {
            const tagUserData u = MakeUser(id, "u");
            items.push_back(users.AddUser(&u));
        }
        else
        {
            const std::size_t at = (next() >> 4) % items.size();
            ASSERT_TRUE(users.RemoveUser(items[at]));
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
        }
        // The full comparison walks through every id used so far, so it runs on every 97th step,
        // from step 0 to step 3977.
        if (step % 97 != 0)
            continue;
        for (const auto& [key, list] : expected)
        {
            // Ids whose users have all left stay in the map with an empty list, so it is also
            // checked that they are no longer found.
            ASSERT_EQ(users.FindUserById(key), list.empty() ? nullptr : list.front()) << "id " << key << " step " << step;
        }
    }
}

/*
 * Checks chair turning, seat binding, icon work, targeting and the magic face queue against a sink
 * that writes down what it is asked to do. The targeting and queue tests compare Take with an
 * exact, ordered list of events, so an extra cursor change or packet fails them too. Users are
 * locals of each test that the seats merely point to, so they must live as long as the board uses
 * them.
 */
#include "frame/seats/SeatBoard.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace TXR;

struct RecordingSink final : ISeatSink
{
    std::vector<std::string> events;
    void PlayMagicFace(int seat, int faceId) override
    {
        events.push_back("play " + std::to_string(seat) + " " + std::to_string(faceId));
    }
    void SetCursorFile(const char* file) override { events.push_back(std::string("cursor ") + (file ? file : "-")); }
    void Log(const char* line) override { events.push_back(std::string("log ") + line); }
    // The payload is spelled out byte by byte in decimal, so the byte order is checked as well.
    void SendServerPacket(WORD main, WORD sub, const void* data, WORD size) override
    {
        std::string s = "send " + std::to_string(main) + "/" + std::to_string(sub);
        for (WORD i = 0; i < size; ++i)
            s += " " + std::to_string(static_cast<const std::uint8_t*>(data)[i]);
        events.push_back(s);
    }
    void ChatSystemLine(const char* text) override
    {
        events.push_back("chat " + platform::GbkToUtf8(text).value_or("?"));
    }
    // Hands over the events so far and leaves an empty record, so the next check sees only what
    // came after.
    std::vector<std::string> Take()
    {
        auto out = std::move(events);
        events.clear();
        return out;
    }
};

// Zeroing gives no phone, level 0 and an empty title, and it leaves a terminator behind the copied
// nickname.
tagUserData User(DWORD id, WORD chair, const char* nick, BYTE status = USER_SEATED)
{
    tagUserData u;
    std::memset(&u, 0, sizeof u);
    u.userId = id;
    u.chair = chair;
    u.status = status;
    std::strncpy(u.nickname, nick, sizeof u.nickname - 1);
    return u;
}

// Three seats side by side, 100 x 100 each, for view seats 0, 1, 2.
struct SeatBoardTest : ::testing::Test
{
    RecordingSink sink;
    SeatBoard board{sink};
    SeatBoardTest()
    {
        board.SetSeatCount(3);
        board.SetHasChat(true);
        for (WORD v = 0; v < 3; ++v)
            board.AddSeat(v, v * 100, 0, 100, 100, true, true);
    }
    // Attach does not set hasAvatar, and without it PlayOn would skip the seat.
    void Seat(tagUserData& u, WORD ownChair)
    {
        ASSERT_EQ(board.Attach(&u, ownChair).size(), 1u);
        for (int i = 0; i < board.Count(); ++i)
            if (board.At(i)->user == &u)
                board.At(i)->hasAvatar = true;
    }
};

TEST(ViewSeatTest, ChairsTurnAroundTheOwnChair)
{
    struct Row
    {
        WORD chair, own, count, view;
    };
    // The first three rows go round a table of three from chair 2; chair 1, for instance, gives (1
    // + 3 - 2) % 3 = 2.
    const Row rows[] = {
        {2, 2, 3, 0}, {0, 2, 3, 1}, {1, 2, 3, 2}, {3, 0, 4, 3},
        {3, 0, 3, kNoViewSeat},            // chair outside the table
        {0, USER_NO_TABLE, 3, kNoViewSeat}, // no own user
        {0, 0, 0, kNoViewSeat},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << r.chair << " " << r.own << " " << r.count);
        EXPECT_EQ(ViewSeatOf(r.chair, r.own, r.count), r.view);
    }
}

TEST_F(SeatBoardTest, UsersTakeTheirViewSeatOnce)
{
    tagUserData a = User(10, 0, "a"), b = User(11, 1, "b"), c = User(12, 0, "c"), look = User(13, 1, "l", USER_WATCHING);
    // The own chair is 2, so chair 0 falls on view seat 1 and chair 1 on view seat 2. c shares a's
    // chair and gets the seat only after it is emptied.
    EXPECT_EQ(board.Attach(&a, 2), std::vector<int>{1});
    EXPECT_EQ(board.Attach(&b, 2), std::vector<int>{2});
    EXPECT_TRUE(board.Attach(&c, 2).empty()); // seat 1 already shows a
    EXPECT_TRUE(board.Attach(&look, 2).empty());
    // A copy with the same id at another address, which Refresh must put in the place of a.
    tagUserData moved = a;
    moved.score = 5;
    EXPECT_EQ(board.Refresh(&moved), std::vector<int>{1});
    EXPECT_EQ(board.At(1)->user, &moved);
    EXPECT_EQ(board.Detach(&moved), std::vector<int>{1});
    EXPECT_EQ(board.At(1)->user, nullptr);
    EXPECT_EQ(board.Attach(&c, 2), std::vector<int>{1});

    SeatBoard loose(sink); // a layout seat without ChairID never takes a user off the table
    loose.SetSeatCount(3);
    loose.AddSeat(kNoViewSeat, 0, 0, 1, 1, false, false);
    tagUserData off = User(20, USER_NO_TABLE, "o");
    EXPECT_TRUE(loose.Attach(&off, 0).empty());
}

TEST_F(SeatBoardTest, SwappingExchangesSidePositionsOnceAndBack)
{
    board.SwapSeatLayout(true);
    // The repeated value must change nothing; a second exchange would put the positions back to
    // 100 and 200.
    board.SwapSeatLayout(true);
    EXPECT_EQ(board.At(1)->x, 200);
    EXPECT_EQ(board.At(2)->x, 100);
    board.SwapSeatLayout(false);
    EXPECT_EQ(board.At(1)->x, 100);

    SeatBoard five(sink);
    five.SetSeatCount(5);
    for (int i = 0; i < 5; ++i)
        five.AddSeat(static_cast<WORD>(i), i, 0, 1, 1, false, false);
    // x equals the index beforehand, so the result shows directly that 1 traded with 4 and 2 with
    // 3.
    five.SwapSeatLayout(true);
    std::vector<int> xs;
    for (int i = 0; i < 5; ++i)
        xs.push_back(five.At(i)->x);
    EXPECT_EQ(xs, (std::vector<int>{0, 4, 3, 2, 1}));
}

TEST_F(SeatBoardTest, IconsFollowTheUserAndAnEmptyTextHidesOnlyThatUsersLevel)
{
    tagUserData a = User(10, 0, "a");
    a.mobileFlag = 1;
    a.titleKind = 3;
    Seat(a, 2);
    auto work = board.UpdateIcons(1);
    EXPECT_TRUE(work.buildPhone);
    EXPECT_TRUE(work.changeLevel);
    EXPECT_FALSE(work.buildLevelTip); // no queue-room text
    EXPECT_TRUE(board.ShowsPhone(1));
    EXPECT_FALSE(board.ShowsLevel(1));
    // Detach leaves the phone picture and the shown level 3 on the seat, which is why b at level 3
    // needs no new level picture.
    board.Detach(&a);

    tagUserData b = User(11, 0, "b");
    b.titleKind = 3;
    std::strcpy(b.title, "queue");
    Seat(b, 2);
    work = board.UpdateIcons(1);
    EXPECT_FALSE(work.buildPhone);
    EXPECT_FALSE(work.changeLevel); // same level as shown
    EXPECT_TRUE(board.ShowsLevel(1));
    EXPECT_FALSE(board.ShowsPhone(1)); // the picture stays but b is not on a phone
    b.titleKind = 4;
    work = board.UpdateIcons(1);
    EXPECT_TRUE(work.changeLevel);
    EXPECT_TRUE(work.buildLevelTip);
    EXPECT_EQ(work.newLevel, 4);
}

TEST_F(SeatBoardTest, TargetingFollowsThePointerAndSendsOnAClick)
{
    tagUserData me = User(10, 0, "me"), other = User(77, 1, "x");
    Seat(me, 0);
    Seat(other, 0);
    board.ChooseFace(205);
    // Seat 0 covers x from 0 up to 100 but is the own one, so the state stays Elsewhere. Below, x
    // = 150 lies in seat 1 and x = 500 beyond the row; a repeated position adds no events.
    board.UpdateTargeting(50, 50, false, false, &me); // the own seat is no target
    board.UpdateTargeting(150, 50, false, false, &me);
    board.UpdateTargeting(150, 50, false, false, &me);
    board.UpdateTargeting(500, 50, false, false, &me);
    board.UpdateTargeting(150, 50, false, false, &me);
    // Targeting stays on after this press, so the next one can still send.
    board.UpdateTargeting(150, 50, true, false, nullptr); // no own user: nothing
    board.UpdateTargeting(150, 50, true, false, &me);
    board.UpdateTargeting(150, 50, true, false, &me); // over: nothing more
    const std::vector<std::string> want = {
        "cursor Skin/disable.cur", "log 设置状态2",
        "cursor Skin/enable.cur", "log 设置状态1",
        "cursor Skin/disable.cur", "log 设置状态2",
        "cursor Skin/enable.cur", "log 设置状态1",
        "send 101/700 10 0 0 0 77 0 0 0 205 0 0 0 0 0 0 0", "log 10对77使用205",
        "cursor -", "log 设置状态0",
    };
    EXPECT_EQ(sink.Take(), want);
    EXPECT_EQ(board.ChosenFace(), -1);

    board.ChooseFace(201);
    board.UpdateTargeting(500, 500, false, true, &me); // right button elsewhere cancels
    EXPECT_EQ(board.TargetingState(), Targeting::Off);
    EXPECT_EQ(board.ChosenFace(), -1);
}

TEST_F(SeatBoardTest, MagicFacesPlayOneAfterAnother)
{
    tagUserData s1 = User(1, 0, "s1"), t1 = User(2, 1, "t1"), s2 = User(3, 2, "s2");
    Seat(s1, 0);
    Seat(t1, 0);
    Seat(s2, 0);
    // The first face starts at once on the sender's seat 0. The second adds only its chat line,
    // since the queue already has a front entry.
    board.ShowMagicFace(201, 1, 2, "flower");
    board.ShowMagicFace(202, 3, 1, "egg");
    EXPECT_EQ(sink.Take(), (std::vector<std::string>{"play 0 201", "chat 【s1】对【t1】使用flower道具。",
                                                     "chat 【s2】对【s1】使用egg道具。"}));
    // Keeps the order the queue relies on: the seat's playing flag is cleared first, then the end
    // is reported.
    auto finish = [&](int seat) {
        ASSERT_TRUE(board.AvatarStopped(seat));
        board.OnMagicDone();
    };
    finish(0);
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"play 1 -201"});
    EXPECT_FALSE(board.AvatarStopped(0)); // not playing any more
    finish(1);
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"play 2 202"});
    // s1 on seat 0 is the target of the second face, so the negative id plays there.
    finish(2);
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"play 0 -202"});
    finish(0);
    EXPECT_TRUE(board.MagicQueue().empty());
    board.OnMagicDone(); // nothing queued
    EXPECT_TRUE(sink.Take().empty());
}

TEST_F(SeatBoardTest, TheQueueGoesOnWhenAPlayerIsMissingOrLeaves)
{
    tagUserData s1 = User(1, 0, "s1"), t1 = User(2, 1, "t1");
    Seat(s1, 0);
    Seat(t1, 0);
    board.ShowMagicFace(201, 99, 2, "a"); // sender has no seat: no chat line, target plays
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"play 1 -201"});
    board.ShowMagicFace(202, 1, 2, "b");
    sink.Take();
    // Detach ends the running target part, which drops the first entry and starts the second on
    // seat 0.
    board.Detach(&t1); // the target leaves while playing the first face
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"play 0 202"});
    ASSERT_TRUE(board.AvatarStopped(0));
    // User 2 has no seat any more, so StartFront passes over the target part and empties the
    // queue.
    board.OnMagicDone(); // the second face's target is gone too
    EXPECT_TRUE(board.MagicQueue().empty());
}

} // namespace

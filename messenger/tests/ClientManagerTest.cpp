/*
 * Drives the client manager through a recording window, a scripted logic and a dispatcher whose
 * queue and clock the tests move by hand. Calls that stand for the logic's events only queue work,
 * so a test runs the dispatcher before it looks at the results; starter commands take effect
 * within the call. What the manager does ends up as strings in ui.events and logic.calls, and
 * comparing whole vectors also proves that nothing else happened.
 */
#include "messenger/ClientManager.h"
#include "messenger/tests/FakeLogic.h"

#include "testkit/FakeDispatcher.h"

#include <gtest/gtest.h>

#include <functional>

using namespace messenger;

namespace
{

class FakeUi final : public IMessengerUi
{
public:
    void ShowFriendWindow(bool show) override { events.push_back(show ? "show" : "hide"); }
    // The blocking form answers at once and records a different prefix, so a test that expects
    // "box ..." fails if the manager waits inside a callback.
    int Box(const std::string& caption, const std::string& text, int style) override
    {
        events.push_back("waiting box " + caption + " | " + text);
        (void)style;
        return answer;
    }
    // Only records the question and keeps its callback; nothing is answered until the test calls
    // AnswerBoxes. A box without a callback leaves no pending entry.
    void BoxLater(const std::string& caption, const std::string& text, int, std::function<void(int)> then) override
    {
        events.push_back("box " + caption + " | " + text);
        if (then)
            pending.push_back(std::move(then));
    }
    // Closes the open boxes with `answer`, as the user would after the callback has returned.
    void AnswerBoxes()
    {
        // The callbacks are moved out before any runs, because one may open another box and so add
        // to pending. Such a new box stays open until the next AnswerBoxes.
        auto open = std::move(pending);
        pending.clear();
        for (auto& then : open)
            then(answer);
    }
    CIMTreeListModel& List() override { return list; }
    void ShowChatRecord(const std::vector<std::uint8_t>& record) override
    {
        events.push_back("chat " + std::to_string(record.size()));
    }
    void CloseChat(DWORD userId) override { events.push_back("close " + std::to_string(userId)); }
    void Quit(int code) override { events.push_back("quit " + std::to_string(code)); }

    std::vector<std::string> events;
    CIMTreeListModel list;
    int answer = 1;
    std::vector<std::function<void(int)>> pending; // answers of the boxes still open
};

class ClientManagerTest : public ::testing::Test
{
protected:
    ClientManagerTest() : manager(ui, dispatcher, 1234)
    {
        manager.SetLogic(&logic);
        NuvoletStartInfo info;
        EXPECT_TRUE(ParseStartArguments({"p", "11", "tok", "1"}, info));
        manager.SetStart(info, "127.0.0.1", 4000);
    }
    // Takes the data through the real record writer and reader, so the manager gets what a
    // starter's record would give. The result is dereferenced unchecked: the data must fit a
    // record.
    IMCommand Command(int command, std::vector<std::uint8_t> data)
    {
        return *ReadCommandRecord(MakeCommandRecord(command, data));
    }
    // Low byte first, as the command data is laid out: 60 becomes 3C 00 00 00.
    static std::vector<std::uint8_t> Dword(DWORD v)
    {
        return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                static_cast<std::uint8_t>(v >> 24)};
    }

    testkit::FakeDispatcher dispatcher;
    FakeUi ui;
    fakes::FakeLogic logic;
    // Declared last, so it is built after the window and dispatcher it refers to and destroyed
    // before them and the logic.
    CNuvoletClientManager manager;
};

} // namespace

TEST_F(ClientManagerTest, StatesOneThenThreeArmOneReconnectInTenToTwentySeconds)
{
    // Both states ask for a reconnect, yet only one timer may be armed.
    manager.OnNetState(1);
    manager.OnNetState(3);
    dispatcher.RunPending();
    EXPECT_EQ(dispatcher.TimerCount(), 1u);
    const int delay = manager.ReconnectDelayMs();
    EXPECT_GE(delay, 10000);
    EXPECT_LT(delay, 20000);
    // One millisecond short of the delay nothing may happen. The next 25 seconds reach past the
    // longest delay of 20, so a second timer armed by state 3 would show as a second connect.
    dispatcher.Advance(std::chrono::milliseconds(delay - 1));
    EXPECT_TRUE(logic.calls.empty());
    dispatcher.Advance(std::chrono::milliseconds(25000));
    EXPECT_EQ(logic.calls, std::vector<std::string>{"connect 127.0.0.1:4000"});

    // Connected: the log-on carries the token and the user id.
    manager.OnNetState(2);
    dispatcher.RunPending();
    ASSERT_EQ(logic.calls.back(), "logon 11");
    EXPECT_STREQ(logic.lastLogon.token, "tok");
}

TEST_F(ClientManagerTest, LogonResultsLoadTheListsOrEndTheProgram)
{
    logic.groups.push_back(tagNuvoletGroup{1, "mine"});
    logic.groups.push_back(tagNuvoletGroup{kNuvoletGameMateGroup, "mates"});
    logic.AddFriendRecord(20, "f20");
    logic.friends[20].online = 1;
    tagNuvoletGameMate mate{};
    mate.userId = 30;
    std::strcpy(mate.nickname, "m30");
    std::strcpy(mate.text, "met at table 3");
    logic.mates[30] = mate;
    manager.OnLogonResult(0, 0, 0, 0, 0);
    dispatcher.RunPending();
    // The mate's text becomes the second line of its entry, and a good log-on by itself must cause
    // no window event.
    ASSERT_TRUE(ui.list.FindEntry(20));
    EXPECT_TRUE(ui.list.FindEntry(20)->online);
    EXPECT_EQ(ui.list.FindEntry(30)->group, kNuvoletGameMateGroup);
    EXPECT_EQ(ui.list.FindEntry(30)->secondLine, "met at table 3");
    EXPECT_TRUE(ui.events.empty());

    manager.OnLogonResult(1, 0, 0, 0, 0);
    dispatcher.RunPending();
    EXPECT_EQ(ui.events, std::vector<std::string>{"quit 0"});
}

TEST_F(ClientManagerTest, EventsAreHandledOnTheUiThread)
{
    logic.groups.push_back(tagNuvoletGroup{1, "mine"});
    manager.OnLogonResult(0, 0, 0, 0, 0);
    dispatcher.RunPending();

    // A request answered "no": 0 to the logic, the game mates unchanged. The question does not
    // wait inside the event's callback: the reply goes once the box is answered.
    ui.answer = 7;
    // The name holds format directives, so the expected box text comes out only if the name is
    // inserted as plain text.
    manager.OnAddFriendRequest(40, "%s%n");
    EXPECT_TRUE(ui.events.empty()); // nothing on the logic's thread
    dispatcher.RunPending();
    ASSERT_EQ(ui.events.size(), 2u);
    EXPECT_EQ(ui.events[1], "box 添加好友申请 | \r\n%s%n 申请加你为好友，是否同意并加TA为好友?\r\n");
    EXPECT_TRUE(logic.calls.empty()) << "answered inside the callback";
    ui.AnswerBoxes();
    EXPECT_EQ(logic.calls, std::vector<std::string>{"reply 40 0"});
    // With the accepting answer the id is first taken out of the game mates, then the reply 1 is
    // sent; the two calls are checked in that order.
    ui.answer = 6;
    manager.OnAddFriendRequest(40, "x");
    dispatcher.RunPending();
    ui.AnswerBoxes();
    EXPECT_EQ(logic.calls.back(), "reply 40 1");
    EXPECT_EQ(logic.calls[logic.calls.size() - 2], "removemate 40");

    ui.events.clear();
    manager.OnAddFriendResult(41, "y", 1); // code 1: nothing shown but the window
    manager.OnAddFriendResult(42, "z", 2);
    dispatcher.RunPending();
    // Each result shows the window, but only code 2 adds a box, hence three events for two
    // results.
    EXPECT_EQ(ui.events, (std::vector<std::string>{"show", "show", "box 温馨提示 | z 拒绝了你的请求"}));

    logic.AddFriendRecord(50, "f50");
    manager.OnFriendAdded(50);
    manager.OnFriendAdded(51); // no record: nothing
    manager.OnFriendStatus(50, 0x101); // the low byte counts
    dispatcher.RunPending();
    EXPECT_TRUE(ui.list.FindEntry(50)->online);
    EXPECT_FALSE(ui.list.FindEntry(51));
    ui.events.clear();
    manager.OnFriendDeleted(50);
    const std::uint8_t record[44] = {};
    manager.OnMessage(record, sizeof record);
    dispatcher.RunPending();
    EXPECT_FALSE(ui.list.FindEntry(50));
    EXPECT_EQ(ui.events, (std::vector<std::string>{"close 50", "chat 44"}));
}

TEST_F(ClientManagerTest, StarterCommands)
{
    // The group has to exist first, as the list drops an entry whose group it does not know.
    ui.list.AddGroup(kNuvoletGameMateGroup, "mates");
    manager.HandleCommand(Command(IM_CMD_SHOW, Dword(1)));
    manager.HandleCommand(Command(IM_CMD_SHOW, Dword(0)));
    EXPECT_EQ(ui.events, (std::vector<std::string>{"show", "hide"}));

    logic.AddFriendRecord(60, "f60");
    ui.events.clear();
    manager.HandleCommand(Command(IM_CMD_ADD_FRIEND, Dword(60)));
    EXPECT_EQ(ui.events, std::vector<std::string>{"box 温馨提示 | 该用户已经是您的好友。"});
    manager.HandleCommand(Command(IM_CMD_ADD_FRIEND, Dword(61)));
    EXPECT_EQ(logic.calls.back(), "addfriend 61");

    // The data is the user id in bytes 0 to 3, the sex in 4 to 7, a 32-byte nickname padded with
    // zeros, then the text with its closing zero.
    std::vector<std::uint8_t> mate = Dword(60);
    const auto male = Dword(1);
    mate.insert(mate.end(), male.begin(), male.end());
    mate.resize(8 + 32, 0);
    std::memcpy(mate.data() + 8, "nick", 4);
    for (char c : std::string("text"))
        mate.push_back(static_cast<std::uint8_t>(c));
    mate.push_back(0);
    logic.calls.clear();
    manager.HandleCommand(Command(IM_CMD_ADD_GAME_MATE, mate)); // a friend already: nothing
    EXPECT_TRUE(logic.calls.empty());
    // Changing the low byte turns id 60 into 62, which has no friend record, so the same data is
    // now accepted.
    mate[0] = 62;
    manager.HandleCommand(Command(IM_CMD_ADD_GAME_MATE, mate));
    EXPECT_EQ(logic.calls, std::vector<std::string>{"addmate 62 nick text 1"});
    const auto entry = ui.list.FindEntry(62);
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->online);
    EXPECT_TRUE(entry->male);
    EXPECT_EQ(entry->secondLine, "text");
    // No expectation follows: with this number and no data the call only has to return.
    manager.HandleCommand(Command(7, {}));
}

// The room dialog's decisions without windows: seat and table events, the menus and their
// enable rules, the menu commands, the chat bar and the close sequence, on the room core over a
// fake socket.
#include "room/ctrl/MatchRoomSide.h"
#include "room/ctrl/RoomCommands.h"
#include "room/core/tests/RoomFakes.h"

#include "platform/ByteWriter.h"

#include <gtest/gtest.h>

#include <deque>

using namespace roomtest;

namespace
{

class FakeSink final : public IGameRoomSink
{
public:
    LONG AddRef() override { return 1; }
    LONG Release() override { return 1; }
    void* QueryInterface(const GUID*, DWORD) override { return nullptr; }
    void OnRoomEvent(const tagRoomEvent* e) override
    {
        events.push_back(std::to_string(e->code) + " " + std::to_string(e->roomId) + " " + std::to_string(e->flag));
    }
    std::vector<std::string> events;
};

// Records every call as a line of UTF-8 text; modal questions and menus take scripted answers.
class FakeUi final : public IRoomCommandUi
{
public:
    int Ask(const std::string& title, const std::string& text) override { return Asked(title, text, {}); }
    int AskWhile(const std::string& title, const std::string& text, std::function<bool()> stillOpen) override
    {
        return Asked(title, text, stillOpen);
    }
    // The waiting box: `inBox` runs inside the first one (what happens while it is open); the
    // scripted answer comes whether or not the question passed meanwhile (`passed` records it).
    int Asked(const std::string& title, const std::string& text, const std::function<bool()>& stillOpen)
    {
        Log("ask " + U(title) + "|" + U(text));
        if (inBox)
            std::exchange(inBox, {})();
        passed.push_back(stillOpen && !stillOpen());
        return Next(answers, kAnswerNo);
    }
    void Tell(const std::string& title, const std::string& text) override { Log("tell " + U(title) + "|" + U(text)); }
    void Note(const std::string& title, const std::string& text) override { Log("note " + U(title) + "|" + U(text)); }
    UINT ShowMenu(const Menu& menu, MenuPlace place) override
    {
        shown = menu;
        Log(std::string("menu ") + (place == MenuPlace::AtCursor ? "cursor" : "button"));
        return static_cast<UINT>(Next(choices, 0));
    }
    void AddChatBoxLine(int kind, const std::string&, const std::string&, const std::string& text, DWORD) override
    {
        Log("line " + std::to_string(kind) + " " + U(text));
    }
    void SetChatTarget(DWORD id, const std::string& nick) override { Log("target " + std::to_string(id) + " " + U(nick)); }
    void OpenPrivateChat(DWORD id) override { Log("private " + std::to_string(id)); }
    bool CopyText(const std::string& text) override
    {
        Log("copy " + U(text));
        return true;
    }
    void LocateSeat(WORD t, WORD c) override { Log("locate " + std::to_string(t) + "," + std::to_string(c)); }
    void RunDialog(RoomDialog d, DWORD id) override
    {
        Log("dialog " + std::to_string(static_cast<int>(d)) + " " + std::to_string(id));
    }
    void ShowFindPlayer() override { Log("find"); }
    void OpenAdminPage() override { Log("admin"); }
    void ToggleManualSeating() override { Log("seating"); }
    void ToggleManualGrouping() override { Log("grouping"); }
    std::string UserColumnText(DWORD, WORD columnId) override
    {
        return columnId == 204 ? columnText204 : std::string();
    }
    bool ChooseColour(DWORD& colour) override
    {
        Log("colour");
        colour = 0x123456;
        return true;
    }
    bool CloseRoom(bool silent) override
    {
        Log(silent ? "close silent" : "close loud");
        return true;
    }
    void EndModalDialog() override {}

    void Log(const std::string& line) { log.push_back(line); }
    [[nodiscard]] bool Has(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
    static int Next(std::deque<int>& q, int fallback)
    {
        if (q.empty())
            return fallback;
        const int v = q.front();
        q.pop_front();
        return v;
    }

    std::vector<std::string> log;
    std::function<void()> inBox;
    std::vector<bool> passed;
    std::deque<int> answers;
    std::deque<int> choices;
    Menu shown;
    std::string columnText204; // the user list's win-rate text, when it has one
};

// A logged-on room of 4 tables of 3 chairs. Me (7) is a member without a seat; bob (8) waits at
// table 1 chair 2; dave (10), a guest, plays at table 2 chair 0; carol (9) looks on at dave's chair.
class Commands : public ::testing::Test
{
public:
    Commands()
    {
        tagRoomStartInfo info = MakeStartInfo();
        info.sink = &sink;
        f = std::make_unique<CoreFixture>(info);
        EXPECT_TRUE(f->initOk);
        f->LogOn(4, 3);
        EXPECT_TRUE(f->AddUser(MakeUser(8, "bob", 1, 2, USER_SEATED)));
        EXPECT_TRUE(f->AddUser(MakeUser(9, "carol", 2, 0, USER_WATCHING)));
        tagUserData dave = MakeUser(10, "dave", 2, 0, USER_PLAYING);
        dave.memberLevel = 0;
        EXPECT_TRUE(f->AddUser(dave));
        EXPECT_TRUE(f->socket.Deliver(ROOM_MAIN_TABLE, TABLE_SUB_STATUS, Body().u16(2).u8(0).u8(1)));
        f->ui.RunPending();
        sink.events.clear(); // the logged-on event
        f->lobby.log.clear();
        commands = std::make_unique<CRoomCommands>(f->core, ui, f->clock);
    }

    tagUserData& Me() { return *f->User(7)->GetUserData(); }
    std::size_t Sent(WORD main, WORD sub) const { return f->socket.Count(main, sub); }
    // The menu's item ids, a '-' behind each greyed one.
    static std::string Ids(const Menu& menu)
    {
        std::string s;
        for (const MenuItem& item : menu)
            s += (s.empty() ? "" : " ") + std::to_string(item.id) + (item.enabled ? "" : "-");
        return s;
    }
    static std::string TextOf(const Menu& menu, UINT id)
    {
        for (const MenuItem& item : menu)
            if (item.id == id)
                return U(item.text);
        return "(none)";
    }
    // Opens the user menu on a chair and picks `command`.
    void PickOnChair(WORD table, WORD chair, UINT command)
    {
        ui.choices.push_back(static_cast<int>(command));
        commands->OnTableEvent(TABLE_EVENT_SEAT_MENU, table, chair);
    }

    FakeSink sink;
    std::unique_ptr<CoreFixture> f;
    FakeUi ui;
    std::unique_ptr<CRoomCommands> commands;
};

TEST_F(Commands, TheTablesAreAsTheServerSaidAndTheTableStateArrived)
{
    ASSERT_EQ(f->core.Tables().GetTableCount(), 4);
    EXPECT_TRUE(f->core.Tables().IsTablePlaying(2));
    EXPECT_EQ(f->core.Tables().GetSeatUser(1, 2), f->User(8));
}

TEST_F(Commands, UserMenuItemsFollowWhoIsAskedAboutAndWhoAsks)
{
    struct Row
    {
        const char* name;
        DWORD user;
        std::function<void(Commands&)> setup;
        const char* ids;
    };
    const std::string gm = " 32815- 32804 32816 32817- 32818 32830 32831";
    const Row rows[] = {
        {"own user: no talk, no invite", 7, nullptr, "32784 32785 32787 32810"},
        {"waiting player, me free: no invite", 8, nullptr, "32782 32793 32784 32785 32786 32787 32810"},
        {"waiting player, me seated: invite", 8, [](Commands& t) { t.Me().status = USER_SEATED; },
         "32782 32793 32784 32796 32785 32786 32787 32810"},
        {"me a seated guest: no invite", 8,
         [](Commands& t) {
             t.Me().status = USER_READY;
             t.Me().memberLevel = 0;
         },
         "32782 32793 32784 32785 32786 32787 32810"},
        {"playing player: never invited", 10, [](Commands& t) { t.Me().status = USER_SEATED; },
         "32782 32793 32784 32785 32786 32787 32810"},
        {"platform 3 without a title: place line only", 8,
         [](Commands& t) {
             t.f->core.Data().GetRoomStartInfo().platId = 3;
             CopyField(t.f->User(8)->GetUserData()->city, G("杭州"));
         },
         "32782 32793 32784 32785 32809 32786 32787 32810"},
        {"platform 3, neither province nor city: no blank place line", 8,
         [](Commands& t) { t.f->core.Data().GetRoomStartInfo().platId = 3; },
         "32782 32793 32784 32785 32786 32787 32810"},
        {"offline at a table: no blank table line", 8,
         [](Commands& t) { t.f->User(8)->GetUserData()->status = USER_OFFLINE; },
         "32782 32793 32784 32785 32787 32810"},
        {"looking on at an empty chair: no blank table line", 9,
         [](Commands& t) { t.f->User(9)->GetUserData()->chair = 1; },
         "32782 32793 32784 32785 32787 32810"},
        {"operator with the kick right only", 8,
         [](Commands& t) {
             t.Me().operatorFlag = 1;
             t.Me().gmRights = kRightKick;
         },
         "32782 32793 32784 32785 32786 32787 32810"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Me().status = USER_FREE;
        Me().memberLevel = 1;
        Me().operatorFlag = 0;
        Me().gmRights = 0;
        f->core.Data().GetRoomStartInfo().platId = 0;
        f->User(8)->GetUserData()->status = USER_SEATED;
        CopyField(f->User(8)->GetUserData()->city, "");
        f->User(9)->GetUserData()->chair = 0;
        if (row.setup)
            row.setup(*this);
        std::string expected = row.ids;
        if (Me().operatorFlag)
            expected += gm;
        EXPECT_EQ(Ids(commands->BuildUserMenu(row.user, 2)), expected);
    }
}

TEST_F(Commands, UserMenuTextsNameTheTableAndTheWatchedPlayer)
{
    EXPECT_EQ(TextOf(commands->BuildUserMenu(8, 0), CMD_GO_TO_TABLE), "正在第2桌等待（加入第2桌游戏）");
    EXPECT_EQ(TextOf(commands->BuildUserMenu(10, 0), CMD_GO_TO_TABLE), "正在第3桌游戏（旁观第3桌）");
    EXPECT_EQ(TextOf(commands->BuildUserMenu(9, 0), CMD_GO_TO_TABLE), "正在旁观 [dave]");
    EXPECT_EQ(TextOf(commands->BuildUserMenu(8, 0), CMD_COPY_NICKNAME), "昵称：bob[点击复制]");
    f->User(8)->GetUserData()->wins = 3;
    f->User(8)->GetUserData()->losses = 1;
    f->User(8)->GetUserData()->score = -5;
    EXPECT_EQ(TextOf(commands->BuildUserMenu(8, 0), CMD_SCORE_LINE), "积分：-5，赢：3，输：1，和：0");
    EXPECT_EQ(TextOf(commands->BuildUserMenu(8, 0), CMD_RATE_LINE), "胜率：75%，逃跑率：0%");
    ui.columnText204 = "75.00%";
    EXPECT_EQ(TextOf(commands->BuildUserMenu(8, 0), CMD_RATE_LINE), "胜率：75.00%，逃跑率：0%") << "the list's own text";
    Me().operatorFlag = 1;
    EXPECT_EQ(TextOf(commands->BuildUserMenu(8, 5), CMD_USER_COUNT), "房间人数 4");
    EXPECT_EQ(TextOf(commands->BuildUserMenu(8, 5), CMD_SELECTED_COUNT), "选择用户数 5");
}

TEST_F(Commands, SeatAndTableEvents)
{
    struct Row
    {
        const char* name;
        DWORD kind;
        WORD table, chair;
        BYTE operatorFlag;
        const char* ui;   // the UI calls, joined by "; "
        WORD sentSub;     // the user request that went out, 0 for none
    };
    const Row rows[] = {
        {"click on a free chair sits down", TABLE_EVENT_SEAT_CLICK, 0, 1, 0, "", USER_SUB_SIT_DOWN},
        {"click on a playing table looks on, even on an empty chair", TABLE_EVENT_SEAT_CLICK, 2, 2, 0, "", USER_SUB_LOOK_ON},
        {"click off the chairs does nothing", TABLE_EVENT_SEAT_CLICK, 0, 0xFFFF, 0, "", 0},
        {"right click on an empty chair: no menu", TABLE_EVENT_SEAT_MENU, 0, 0, 0, "", 0},
        {"right click on a table by a player: nothing", TABLE_EVENT_SEAT_MENU, 1, 0xFFFF, 0, "", 0},
        {"right click on a table out of range: nothing", TABLE_EVENT_SEAT_MENU, 9, 0, 1, "", 0},
        {"right click on a table by an operator: the table menu", TABLE_EVENT_SEAT_MENU, 1, 0xFFFF, 1, "menu cursor", 0},
        {"quick join asks for any seat", TABLE_EVENT_QUICK_JOIN, 0xFFFF, 0xFFFF, 0, "", USER_SUB_SIT_DOWN},
        {"settings: dialog", TABLE_EVENT_SETTINGS, 0xFFFF, 0xFFFF, 0, "dialog 2 0", 0},
        {"more: menu below the button", TABLE_EVENT_MORE, 0xFFFF, 0xFFFF, 0, "menu button", 0},
        {"props: menu below the button", TABLE_EVENT_PROPS, 0xFFFF, 0xFFFF, 0, "menu button", 0},
        {"leave closes the room", TABLE_EVENT_CLOSE, 0xFFFF, 0xFFFF, 0, "close loud", 0},
        {"manual seating", TABLE_EVENT_MANUAL_MATCH, 0xFFFF, 0xFFFF, 0, "seating", 0},
        {"manual grouping", TABLE_EVENT_MANUAL_GROUP, 0xFFFF, 0xFFFF, 0, "grouping", 0},
        {"ignored kind", 5, 0, 0, 0, "", 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        f->clock.Advance(std::chrono::seconds(5)); // past the sit-down pause
        Me().operatorFlag = row.operatorFlag;
        ui.log.clear();
        const std::size_t sits = Sent(ROOM_MAIN_USER, USER_SUB_SIT_DOWN), looks = Sent(ROOM_MAIN_USER, USER_SUB_LOOK_ON);
        commands->OnTableEvent(row.kind, row.table, row.chair);
        std::string calls;
        for (const auto& l : ui.log)
            calls += (calls.empty() ? "" : "; ") + l;
        EXPECT_EQ(calls, row.ui);
        EXPECT_EQ(Sent(ROOM_MAIN_USER, USER_SUB_SIT_DOWN) - sits, row.sentSub == USER_SUB_SIT_DOWN ? 1u : 0u);
        EXPECT_EQ(Sent(ROOM_MAIN_USER, USER_SUB_LOOK_ON) - looks, row.sentSub == USER_SUB_LOOK_ON ? 1u : 0u);
    }
}

TEST_F(Commands, TabMenusLeaveOutWhatTheRoomDoesNotOffer)
{
    commands->OnTableEvent(TABLE_EVENT_MORE, 0xFFFF, 0xFFFF);
    EXPECT_EQ(Ids(ui.shown), "32821");
    commands->OnTableEvent(TABLE_EVENT_PROPS, 0xFFFF, 0xFFFF);
    EXPECT_EQ(Ids(ui.shown), "32839 32840 32835 32836 32837 32838");
    Me().operatorFlag = 1;
    Me().gmRights = kRightSystemMessage | kRightViewIp;
    commands->OnTableEvent(TABLE_EVENT_SEAT_MENU, 1, 0xFFFF);
    EXPECT_EQ(Ids(ui.shown), "32815 32804 32816- 32817 32818 32830 32831");
    EXPECT_EQ(f->lobby.log, std::vector<std::string>{});
    commands->OnTableEvent(TABLE_EVENT_CLOSE, 0xFFFF, 0xFFFF);
    EXPECT_EQ(f->lobby.log, std::vector<std::string>{"retry 1000"});
}

TEST_F(Commands, QuickJoinInASettingsLockedRoomDoesNothing)
{
    ASSERT_TRUE(f->socket.Deliver(ROOM_MAIN_CONFIG, CONFIG_SUB_OPTIONS, Body().u32(ROOM_OPTION_SETTINGS_LOCKED).zeros(8)));
    f->clock.Advance(std::chrono::seconds(5));
    commands->OnTableEvent(TABLE_EVENT_QUICK_JOIN, 0xFFFF, 0xFFFF);
    EXPECT_EQ(Sent(ROOM_MAIN_USER, USER_SUB_SIT_DOWN), 0u);
}

TEST_F(Commands, MenuCommandsOnTheChosenPlayer)
{
    Me().operatorFlag = 1;
    Me().gmRights = kRightKick | kRightViewIp;

    PickOnChair(1, 2, CMD_TALK);
    EXPECT_TRUE(ui.Has("target 8 bob"));
    EXPECT_EQ(commands->SelectedUserId(), 8u);
    PickOnChair(1, 2, CMD_LOCATE);
    EXPECT_TRUE(ui.Has("locate 1,2"));
    PickOnChair(1, 2, CMD_COPY_NICKNAME);
    EXPECT_TRUE(ui.Has("copy bob"));

    // Clearing the table of the chosen player sends his table + 1; from the table menu the
    // clicked table + 1, whoever was chosen before.
    PickOnChair(1, 2, CMD_CLEAR_TABLE);
    ASSERT_NE(f->socket.Last(ROOM_MAIN_MANAGE, MANAGE_SUB_SET_WORD), nullptr);
    EXPECT_EQ(f->socket.Last(ROOM_MAIN_MANAGE, MANAGE_SUB_SET_WORD)->body, (Bytes{2, 0}));
    ui.choices.push_back(CMD_CLEAR_TABLE);
    commands->OnTableEvent(TABLE_EVENT_SEAT_MENU, 3, 0xFFFF);
    EXPECT_EQ(f->socket.Last(ROOM_MAIN_MANAGE, MANAGE_SUB_SET_WORD)->body, (Bytes{4, 0}));

    // Kicking asks first; "no" sends nothing, "yes" sends the kick.
    PickOnChair(1, 2, CMD_KICK);
    EXPECT_TRUE(ui.Has("ask 信息提示|您是否要踢该用户下线！"));
    EXPECT_EQ(Sent(ROOM_MAIN_MANAGE, MANAGE_SUB_KICK_USER), 0u);
    ui.answers.push_back(kAnswerYes);
    PickOnChair(1, 2, CMD_KICK);
    EXPECT_EQ(Sent(ROOM_MAIN_MANAGE, MANAGE_SUB_KICK_USER), 1u);
    PickOnChair(1, 2, CMD_VIEW_IP);
    EXPECT_EQ(Sent(ROOM_MAIN_MANAGE, MANAGE_SUB_USER), 1u);

    // Going to a player's table looks on when he looks on, sits down on a free chair otherwise.
    f->clock.Advance(std::chrono::seconds(5));
    ui.choices.push_back(CMD_GO_TO_TABLE);
    commands->OnUserListEvent(1, 9, 1, true);
    EXPECT_EQ(Sent(ROOM_MAIN_USER, USER_SUB_LOOK_ON), 1u);
    EXPECT_TRUE(commands->ListSelectionOn());
    EXPECT_EQ(commands->ListSelectedUserId(), 9u);
    f->clock.Advance(std::chrono::seconds(5));
    PickOnChair(1, 2, CMD_GO_TO_TABLE);
    EXPECT_EQ(Sent(ROOM_MAIN_USER, USER_SUB_SIT_DOWN), 1u);
}

// The lobby hears of the players the player meets: every other non-guest at his own table when
// it plays, and the chosen player by the met-player (32791) and befriend (32789) commands.
TEST_F(Commands, TheLobbyHearsOfThePlayersMetAtTheOwnPlayingTable)
{
    commands->TellLobbyTableMates(2);
    EXPECT_TRUE(f->lobby.log.empty()) << "the player sits at no table";

    tagUserData erin = MakeUser(11, "erin", 2, 2, USER_PLAYING);
    CopyField(erin.text120, "second");
    erin.gender = 0;
    ASSERT_TRUE(f->AddUser(erin));
    ASSERT_TRUE(f->Status(7, 2, 1, USER_PLAYING));
    f->ui.RunPending();
    f->lobby.log.clear();
    commands->TellLobbyTableMates(2);
    EXPECT_EQ(f->lobby.log, std::vector<std::string>{"presence 1 11 erin|second 0"})
        << "not the player himself, not dave the guest, not carol who looks on";

    f->lobby.log.clear();
    commands->TellLobbyTableMates(1);
    commands->TellLobbyTableMates(9);
    ASSERT_TRUE(f->socket.Deliver(ROOM_MAIN_TABLE, TABLE_SUB_STATUS, Body().u16(2).u8(0).u8(0)));
    commands->TellLobbyTableMates(2);
    EXPECT_TRUE(f->lobby.log.empty()) << "another table, no such table, a table that does not play";

    // The commands on the chosen player, bob.
    commands->OnCommand(CMD_MET_PLAYER);
    commands->OnCommand(CMD_ADD_FRIEND);
    EXPECT_TRUE(f->lobby.log.empty()) << "nobody chosen";
    f->User(8)->GetUserData()->gender = 1;
    CopyField(f->User(8)->GetUserData()->text120, "b2");
    commands->OnUserListEvent(1, 8, 1, true);
    commands->OnCommand(CMD_MET_PLAYER);
    commands->OnCommand(CMD_ADD_FRIEND);
    EXPECT_EQ(f->lobby.log, (std::vector<std::string>{"presence 1 8 bob|b2 1", "presence 0 8 | 0"}));
}

TEST_F(Commands, KickingOneselfDoesNothing)
{
    Me().operatorFlag = 1;
    Me().gmRights = kRightKick;
    ASSERT_TRUE(f->Status(7, 0, 0, USER_SEATED));
    ui.answers.push_back(kAnswerYes);
    PickOnChair(0, 0, CMD_KICK);
    EXPECT_EQ(ui.log.back(), "menu cursor");
    EXPECT_EQ(Sent(ROOM_MAIN_MANAGE, MANAGE_SUB_KICK_USER), 0u);
}

TEST_F(Commands, WithoutAChosenPlayerOnlyThePlayerFreeCommandsAct)
{
    Me().operatorFlag = 1;
    Me().gmRights = kRightSystemMessage | kRightKick | kRightViewIp;
    const std::size_t sent = f->socket.sent.size();
    for (UINT command : {CMD_TALK, CMD_PRIVATE_CHAT, CMD_LOCATE, CMD_INVITE, CMD_COPY_NICKNAME, CMD_GO_TO_TABLE,
                         CMD_KICK, CMD_VIEW_IP, CMD_SET_APART, CMD_CLEAR_TABLE})
        commands->OnCommand(command);
    EXPECT_TRUE(ui.log.empty());
    EXPECT_EQ(f->socket.sent.size(), sent);
    commands->OnCommand(CMD_SYSTEM_MESSAGE);
    commands->OnCommand(CMD_FIND_PLAYER);
    EXPECT_EQ(ui.log, (std::vector<std::string>{"dialog 0 0", "find"}));
}

TEST_F(Commands, PrivateChatWithAGuestNeedsDiamondMembership)
{
    PickOnChair(2, 0, CMD_PRIVATE_CHAT);
    EXPECT_TRUE(ui.Has("note 提示|您好，钻石会员才能与游客私聊！"));
    Me().memberLevel = 11;
    PickOnChair(2, 0, CMD_PRIVATE_CHAT);
    EXPECT_TRUE(ui.Has("private 10"));
}

TEST_F(Commands, SettingsSendTheRulesWhateverTheDialogSays)
{
    const std::size_t rules = Sent(ROOM_MAIN_USER, USER_SUB_RULES);
    commands->OnCommand(CMD_ROOM_SETTINGS);
    EXPECT_TRUE(ui.Has("dialog 2 0"));
    EXPECT_EQ(Sent(ROOM_MAIN_USER, USER_SUB_RULES), rules + 1);
}

TEST_F(Commands, PropsAskFirstAndGuestsMayNotUseThem)
{
    struct Row
    {
        const char* name;
        UINT command;
        BYTE memberLevel;
        int answer;
        const char* box;
        bool sent;
    };
    const Row rows[] = {
        {"guest", CMD_PROP_DOUBLE_2H, 0, kAnswerYes, "tell 提示|您好，游客不能使用道具！", false},
        {"score prop, yes", CMD_PROP_DOUBLE_2H, 1, kAnswerYes, "ask 信息提示|您确定要使用“双倍积分(2小时)”道具吗？", true},
        {"score prop, no", CMD_PROP_CLEAR_ESCAPE, 1, kAnswerNo, "ask 信息提示|您确定要使用“逃跑率清零”道具吗？", false},
        {"box closed counts as yes", CMD_PROP_NO_LOSS_1D, 1, 2, "ask 信息提示|您确定要使用“不负分(1天)”道具吗？", true},
        {"revive names the game", CMD_PROP_REVIVE, 1, kAnswerYes,
         "ask 温馨提示|您将进行清空“land“游戏记录，清空后该项记录将不可逆转，您确定清空？", true},
        {"refill", CMD_PROP_REFILL, 1, kAnswerYes, "ask 温馨提示|您确定要使用补血道具吗？", true},
        {"look-on ticket", CMD_PROP_LOOK_ON, 1, kAnswerYes, "ask 温馨提示|进入本桌旁观需要消耗一张旁观券，是否继续", true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ui.log.clear();
        Me().memberLevel = row.memberLevel;
        ui.answers = {row.answer};
        const std::size_t before = Sent(ROOM_MAIN_USER, USER_SUB_USE_PROP);
        commands->OnCommand(row.command); // no player needs to be chosen
        EXPECT_EQ(ui.log, std::vector<std::string>{row.box});
        EXPECT_EQ(Sent(ROOM_MAIN_USER, USER_SUB_USE_PROP), before + (row.sent ? 1 : 0));
        if (row.sent)
        {
            EXPECT_EQ(f->socket.Last(ROOM_MAIN_USER, USER_SUB_USE_PROP)->body,
                      (Bytes(Body().u32(7).u32(PropOfCommand(row.command)))));
        }
    }
}

TEST_F(Commands, ChatBarRules)
{
    Me().memberLevel = 1;
    EXPECT_FALSE(commands->CheckChatText(std::string(61, 'x')));
    EXPECT_TRUE(ui.Has("line 1 您好，游客和注册用户的聊天字数不能超过60个字符"));
    EXPECT_TRUE(commands->CheckChatText(std::string(60, 'x')));

    commands->ChooseTextColour();
    EXPECT_TRUE(ui.Has("line 1 您好，只有钻石会员才能选择聊天文字颜色。"));
    Me().memberLevel = 11;
    commands->ChooseTextColour();
    EXPECT_EQ(commands->ChatColour(), 0x123456u);
    commands->SendChat(0, "hi");
    EXPECT_EQ(f->socket.Last(ROOM_MAIN_USER, USER_SUB_CHAT)->body.size() > 0, true);

    Me().memberLevel = 0;
    commands->UseTrumpet();
    EXPECT_TRUE(ui.Has("tell 提示|您好，游客不能使用道具！"));
    EXPECT_EQ(Sent(ROOM_MAIN_USER, USER_SUB_USE_PROP), 0u);
    Me().memberLevel = 1;
    commands->UseFireworks();
    EXPECT_EQ(f->socket.Last(ROOM_MAIN_USER, USER_SUB_USE_PROP)->body, (Bytes(Body().u32(7).u32(4))));

    // With the chat screen off, players' lines are dropped and operators' lines still shown.
    ui.log.clear();
    EXPECT_FALSE(commands->ToggleChatScreen());
    tagChatLine line;
    line.kind = 3;
    CopyField(line.text, "player");
    commands->AddChatLine(line);
    line.kind = 2;
    CopyField(line.text, "operator");
    commands->AddChatLine(line);
    EXPECT_EQ(ui.log, std::vector<std::string>{"line 2 operator"});
}

// The chat screen holds back players' lines to the whole room and nothing else: lines addressed
// to someone and lines of senders with the privilege byte set (any value) still show.
TEST_F(Commands, ChatScreenHoldsBackOnlyPlayersLinesToTheWholeRoom)
{
    f->User(9)->GetUserData()->operatorFlag = 1;    // carol
    f->User(10)->GetUserData()->operatorFlag = 255; // dave
    f->host.onChatLine = [this](const tagChatLine& line) { commands->AddChatLine(line); };
    struct Case
    {
        DWORD sender;
        DWORD target;
        bool screenOn;
        const char* shown; // the chat box line, "" for none
    };
    const Case cases[] = {
        {8, 0, true, "line 3 words"},   // a player to the whole room
        {8, 0, false, ""},              // held back
        {7, 0, false, ""},              // the player's own line to the room likewise
        {8, 7, false, "line 3 words"},  // "[bob] to [me]"
        {8, 9, false, "line 3 words"},  // addressed to someone else
        {9, 0, false, "line 2 words"},  // privilege 1
        {10, 0, false, "line 2 words"}, // privilege 255
        {9, 8, true, "line 2 words"},
    };
    for (const Case& c : cases)
    {
        if (commands->ChatScreenOn() != c.screenOn)
            (void)commands->ToggleChatScreen();
        ui.log.clear();
        ASSERT_TRUE(
            f->socket.Deliver(ROOM_MAIN_USER, USER_SUB_CHAT, EncodeChat(c.sender, c.target, "words", 1)));
        const std::vector<std::string> expected =
            *c.shown ? std::vector<std::string>{c.shown} : std::vector<std::string>{};
        EXPECT_EQ(ui.log, expected) << c.sender << " to " << c.target
                                    << (c.screenOn ? ", shown" : ", screened");
    }
}

TEST_F(Commands, ChatSpeedLimitOnTheRoomClock)
{
    using namespace std::chrono_literals;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(commands->CheckChatText("hi")) << i;
    EXPECT_FALSE(commands->CheckChatText("hi")) << "the fourth within 3 s blocks";
    EXPECT_TRUE(ui.log.empty()) << "silently";
    f->clock.Advance(4s);
    EXPECT_FALSE(commands->CheckChatText("hi"));
    EXPECT_EQ(ui.log, std::vector<std::string>{"line 1 您说话速度太快了，请休息一下！"});
    f->clock.Advance(1s);
    EXPECT_TRUE(commands->CheckChatText("hi")) << "5 s after the block";
    Me().operatorFlag = 1;
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(commands->CheckChatText("hi")) << "operators are not limited";
    Me().operatorFlag = 255;
    EXPECT_TRUE(commands->CheckChatText("hi"));
    EXPECT_TRUE(commands->CheckChatText("hi"));
    EXPECT_FALSE(commands->CheckChatText("hi")) << "flag 255 counts as a player";
}

// ---- Closing ---------------------------------------------------------------------------------

TEST_F(Commands, QuietCloseTwiceAsksNothingTheSecondTime)
{
    EXPECT_TRUE(commands->CloseRoom(true));
    EXPECT_FALSE(commands->CloseRoom(true));
    EXPECT_TRUE(ui.log.empty());
    EXPECT_TRUE(sink.events.empty());
    EXPECT_EQ(Sent(ROOM_MAIN_USER, USER_SUB_LEAVE), 1u);
}

TEST_F(Commands, CloseWhilePlayingWithTheGameRunningIsRefused)
{
    ASSERT_TRUE(f->Status(7, 0, 0, USER_PLAYING));
    f->channel.running = true;
    EXPECT_FALSE(commands->CloseRoom(false));
    EXPECT_EQ(ui.log, std::vector<std::string>{"tell 信息提示|你正在游戏中不能退出游戏房间！请先退出游戏！"});
    EXPECT_TRUE(sink.events.empty());
    EXPECT_EQ(Sent(ROOM_MAIN_USER, USER_SUB_LEAVE), 0u);
}

TEST_F(Commands, ForceQuitQuestion)
{
    const std::string question = "ask 信息提示|你正在游戏中，强行退出将被扣分，确实要强退吗？";
    ASSERT_TRUE(f->Status(7, 0, 0, USER_PLAYING));
    f->channel.running = false; // the game the seat started has gone
    f->channel.log.clear();

    // "No": the game comes back, the room stays.
    ui.answers = {kAnswerNo};
    EXPECT_FALSE(commands->CloseRoom(false));
    EXPECT_EQ(ui.log, std::vector<std::string>{question});
    EXPECT_EQ(f->channel.log, std::vector<std::string>{"start"});
    f->channel.running = false;
    f->channel.log.clear();

    // Any other answer, a closed box as well as "yes", only marks the own status offline: the
    // server hears nothing, and the room stays until the next close.
    for (const int answer : {2, kAnswerYes})
    {
        SCOPED_TRACE(answer);
        Me().status = USER_PLAYING;
        ui.answers = {answer};
        EXPECT_FALSE(commands->CloseRoom(false));
        EXPECT_EQ(Me().status, USER_OFFLINE);
    }
    EXPECT_EQ(Sent(ROOM_MAIN_USER, USER_SUB_FORCE_QUIT), 0u);
    EXPECT_FALSE(f->core.IsForceQuitSent());
    EXPECT_TRUE(sink.events.empty());

    ui.log.clear();
    EXPECT_TRUE(commands->CloseRoom(false));
    EXPECT_TRUE(ui.log.empty());
    EXPECT_EQ(Sent(ROOM_MAIN_USER, USER_SUB_LEAVE), 1u);
    EXPECT_EQ(Sent(ROOM_MAIN_USER, USER_SUB_FORCE_QUIT), 0u);
    EXPECT_EQ(sink.events, std::vector<std::string>{"1 1000 0"});

    // A room is reported closed once per entry.
    EXPECT_TRUE(commands->CloseRoom(false));
    EXPECT_EQ(sink.events.size(), 1u);
    commands->MarkOpen();
    EXPECT_TRUE(commands->CloseRoom(false));
    EXPECT_EQ(sink.events.size(), 2u);
}

TEST_F(Commands, AMatchRoomIsReportedClosedUnderTheLobbysKey)
{
    f->core.Data().GetRoomStartInfo().isMatchRoom = 1;
    f->core.Data().GetRoomStartInfo().lobbyRoomKey = 4242;
    ASSERT_TRUE(f->Status(7, 0, 0, USER_PLAYING));
    EXPECT_TRUE(commands->CloseRoom(false)) << "the playing question belongs to ordinary rooms";
    EXPECT_EQ(sink.events, std::vector<std::string>{"1 4242 0"});
}

// The sign-up side as the close sees it, and the match notices the room protocol hands it.
class FakeSignUp final : public IMatchSignUp
{
public:
    void SetWaitingTable(bool) override {}
    void SetWaiting(bool w) override { log.push_back(std::string("waiting ") + (w ? "1" : "0")); }
    void UpdatePanel(int) override {}
    void SetQuitFlag(bool) override {}
    void OnMatchRoomRefused() override {}
    void Disconnect() override { log.push_back("disconnect"); }
    void ResumeApply() override {}
    bool WithdrawBeforeClose(WithdrawKind kind, std::function<void(int)> answered) override
    {
        log.push_back("withdraw");
        kinds.push_back(kind);
        if (!linkUp)
            return false;
        pendingWithdrawal = std::move(answered);
        return true;
    }
    bool IsLinkReturning() const override { return returning; }
    bool IsApplied() const override { return applied; }
    bool MayHoldSignUp() const override { return applied || mayHold; }
    bool IsWaitingTable() const override { return waitingTable; }
    bool OnMatchNotice(WORD sub, const void*, WORD size) override
    {
        log.push_back("notice " + std::to_string(sub) + " " + std::to_string(size));
        return size >= 16 || sub != USER_SUB_MATCH_INFO;
    }
    bool OnGameQuitMatch() override { return true; }
    std::vector<std::uint8_t> LastProgress() const override { return {}; }
    bool applied = false, waitingTable = false;
    bool linkUp = false; // a withdrawal can go out, and waits for its answer
    bool returning = false; // the link is not logged on but on its way back
    bool mayHold = false;   // the link went while signed up before the match
    std::function<void(int)> pendingWithdrawal; // takes the server's result code
    std::vector<WithdrawKind> kinds;            // of each withdrawal asked for
    std::vector<std::string> log;
};

TEST_F(Commands, LeavingAMatchRoomAsksToWithdrawUnlessTheSignUpLinkClosesOrTheGameWasGivenUp)
{
    struct Case
    {
        const char* name;
        bool applied, waitingTable, marked, forceQuit;
        int answer;
        const char* question; // nullptr: none
        bool closes;
    };
    // The forced quit stays sent for the room's life, so its case comes last.
    const Case cases[] = {
        {"not signed up", false, false, false, false, kAnswerNo, nullptr, true},
        {"preparing, no", true, false, false, false, kAnswerNo, "ask 信息提示|比赛正在准备中，此时退出按退赛处理，您确定退赛？", false},
        {"running, yes", true, true, false, false, kAnswerYes, "ask 信息提示|比赛正在进行中，退出将扣除金豆，并视为被淘汰，您确定退赛？", true},
        {"marked by the link", true, true, true, false, kAnswerNo, nullptr, true},
        {"after a forced quit", true, true, false, true, kAnswerNo, nullptr, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeSignUp signUp;
        signUp.applied = c.applied;
        signUp.waitingTable = c.waitingTable;
        f->core.SetMatchSignUp(&signUp);
        f->core.Data().GetRoomStartInfo().isMatchRoom = 1;
        // The sign-up link marks its close through the room's side of the link.
        CMatchRoomSide side(f->core, *commands, [this](bool silent) { return commands->CloseRoom(silent); },
                            [](BYTE) { return true; });
        commands->MarkOpen();
        if (c.marked)
        {
            // As the link calls it: through its host interface, a private base of the side.
            auto& linkHost = (match::IApplyMatchHost&)side;
            linkHost.MarkCloseBySignUp();
        }
        if (c.forceQuit)
        {
            (void)f->core.Protocol().SendForceQuit();
            ASSERT_TRUE(f->core.IsForceQuitSent());
        }
        ui.log.clear();
        sink.events.clear();
        ui.answers = {c.answer};
        EXPECT_EQ(commands->CloseRoom(false), c.closes);
        if (c.question)
        {
            EXPECT_EQ(ui.log, std::vector<std::string>{c.question});
        }
        else
        {
            EXPECT_TRUE(ui.log.empty());
        }
        if (c.closes)
        {
            EXPECT_EQ(sink.events.back().back(), c.marked ? '1' : '0') << "the close-marking byte";
        }
        f->core.SetMatchSignUp(nullptr);
    }
}

// The servers went away while the player played in a match: the match room closed quietly and
// gave the game up as a forced quit. The player signs up again in the same tab and leaves the
// next match room: he is asked, as the forced quit was the last entry's.
TEST_F(Commands, AForcedQuitInTheLastMatchRoomLeavesTheNextOnesCloseAsking)
{
    FakeSignUp signUp;
    signUp.applied = true;
    signUp.waitingTable = true;
    f->core.SetMatchSignUp(&signUp);
    f->core.Data().GetRoomStartInfo().isMatchRoom = 1;
    (void)f->core.Protocol().SendForceQuit();
    ASSERT_TRUE(f->core.IsForceQuitSent());
    ASSERT_TRUE(commands->CloseRoom(true)) << "the quiet close of the match room";

    ASSERT_TRUE(f->core.EnterRoom(0)); // the next match's room
    commands->MarkOpen();
    ui.log.clear();
    ui.answers = {kAnswerNo};
    EXPECT_FALSE(commands->CloseRoom(false));
    EXPECT_EQ(ui.log, std::vector<std::string>{"ask 信息提示|比赛正在进行中，退出将扣除金豆，并视为被淘汰，您确定退赛？"});
    f->core.SetMatchSignUp(nullptr);
}

// A yes to withdrawing sends the withdrawal first: the room stays open, its sign-up link up,
// until the answer (or the link's end, or its wait) lets the close go on, once; a close asked
// meanwhile hears that end and asks nothing.
TEST_F(Commands, AConfirmedWithdrawalIsAnsweredBeforeTheRoomLetsItsLinkGo)
{
    for (const bool wait : {true, false})
    {
        SCOPED_TRACE(wait ? "the tab's close" : "a change of user");
        FakeSignUp signUp;
        signUp.applied = true;
        signUp.linkUp = true;
        f->core.SetMatchSignUp(&signUp);
        f->core.Data().GetRoomStartInfo().isMatchRoom = 1;
        commands->MarkOpen();
        sink.events.clear();
        ui.log.clear();
        ui.answers = {kAnswerYes};      // the waiting question
        f->host.answers = {kAnswerYes}; // the one that does not wait
        f->host.holdQuestions = false;
        std::vector<bool> heard;
        if (wait)
            EXPECT_FALSE(commands->CloseRoom(false));
        else
            commands->CloseRoomAsking([&](bool closed) { heard.push_back(closed); });
        f->ui.RunPending();
        EXPECT_EQ(signUp.log, std::vector<std::string>{"withdraw"});
        ASSERT_TRUE(signUp.pendingWithdrawal);
        EXPECT_TRUE(commands->IsOpen()) << "closed before the answer";
        EXPECT_TRUE(sink.events.empty());

        // Another close meanwhile (the lobby's exit) asks nothing and waits for the same end.
        const std::size_t asked = ui.log.size() + f->host.log.size();
        commands->CloseRoomAsking([&](bool closed) { heard.push_back(closed); });
        EXPECT_EQ(ui.log.size() + f->host.log.size(), asked) << "asked again";
        EXPECT_EQ(signUp.log.size(), 1u) << "a second withdrawal";

        std::exchange(signUp.pendingWithdrawal, {})(0);
        EXPECT_FALSE(commands->IsOpen());
        EXPECT_EQ(signUp.log, (std::vector<std::string>{"withdraw", "disconnect"})) << "the link goes after the answer";
        EXPECT_EQ(sink.events.size(), 1u) << "closed once";
        EXPECT_EQ(heard, (wait ? std::vector<bool>{true} : std::vector<bool>{true, true}));
        f->core.SetMatchSignUp(nullptr);
    }
}

// The yes to "准备中" went out, and the server had started the match before it came: the
// withdrawal is refused (its fee stays with the match) and the room, having moved to the match
// room meanwhile, does not close the tab as if it had gone through. The running match's question
// is asked in its place: a no keeps the tab, a yes sends the quit of the running match, whose
// answer closes it. A refusal for another reason (nothing signed up) closes as before.
TEST_F(Commands, AWithdrawalRefusedBecauseTheMatchStartedAsksTheRunningMatchsQuestion)
{
    const std::string preparing = "ask 信息提示|比赛正在准备中，此时退出按退赛处理，您确定退赛？";
    const std::string running = "ask 信息提示|比赛正在进行中，退出将扣除金豆，并视为被淘汰，您确定退赛？";
    using K = WithdrawKind;
    struct Case
    {
        const char* name;
        bool wait;
        int code;          // the answer to the withdrawal
        int runningAnswer; // to the question asked in its place
        std::vector<std::string> questions;
        std::vector<K> kinds;
        bool closes;
    };
    const Case cases[] = {
        {"tab, refused at the start, no", true, match::kQuitMatchStarted, kAnswerNo, {preparing, running}, {K::SignUp}, false},
        {"tab, refused at the start, yes", true, match::kQuitMatchStarted, kAnswerYes, {preparing, running},
         {K::SignUp, K::RunningMatch}, true},
        {"change of user, refused at the start, no", false, match::kQuitMatchStarted, kAnswerNo, {preparing, running},
         {K::SignUp}, false},
        {"change of user, refused at the start, yes", false, match::kQuitMatchStarted, kAnswerYes, {preparing, running},
         {K::SignUp, K::RunningMatch}, true},
        {"tab, not signed up", true, match::kQuitNotSignedUp, kAnswerNo, {preparing}, {K::SignUp}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeSignUp signUp;
        signUp.applied = true;
        signUp.linkUp = true;
        f->core.SetMatchSignUp(&signUp);
        f->core.Data().GetRoomStartInfo().isMatchRoom = 1;
        commands->MarkOpen();
        sink.events.clear();
        ui.log.clear();
        f->host.log.clear();
        f->host.holdQuestions = false;
        ui.answers = {kAnswerYes};
        f->host.answers = c.wait ? std::deque<int>{c.runningAnswer} : std::deque<int>{kAnswerYes, c.runningAnswer};
        std::vector<bool> heard;
        if (c.wait)
            EXPECT_FALSE(commands->CloseRoom(false));
        else
            commands->CloseRoomAsking([&](bool closed) { heard.push_back(closed); });
        f->ui.RunPending();
        ASSERT_TRUE(signUp.pendingWithdrawal);

        if (c.code == match::kQuitMatchStarted)
        {
            // The go-match comes before the answer: the sign-up link closes the room quietly and
            // enters the match room.
            signUp.waitingTable = true;
            EXPECT_TRUE(commands->CloseRoomWithoutWaiting(true));
            commands->MarkOpen();
        }
        std::exchange(signUp.pendingWithdrawal, {})(c.code);
        f->ui.RunPending();
        if (signUp.pendingWithdrawal)
        {
            EXPECT_TRUE(sink.events.empty()) << "closed before the quit was answered";
            std::exchange(signUp.pendingWithdrawal, {})(0);
            f->ui.RunPending();
        }

        std::vector<std::string> questions;
        for (const auto* log : {&ui.log, &f->host.log})
            std::copy_if(log->begin(), log->end(), std::back_inserter(questions),
                         [](const std::string& line) { return line.rfind("ask ", 0) == 0; });
        EXPECT_EQ(questions, c.questions);
        EXPECT_EQ(signUp.kinds, c.kinds);
        EXPECT_EQ(sink.events.size(), c.closes ? 1u : 0u);
        EXPECT_EQ(commands->IsOpen(), !c.closes);
        if (!c.wait)
            EXPECT_EQ(heard, std::vector<bool>{c.closes});
        f->core.SetMatchSignUp(nullptr);
    }
}

// A withdrawal question outlives neither its words nor its tab. The match starts while it is
// open (the sign-up link closes the room quietly and enters the match room): the question goes
// and the running match's is asked in its place, so a yes to it withdraws nothing; the player
// answers that one. Its tab closes by another road (the link's own close): the question goes
// with it and its answer does nothing. Through the tab's close (waiting) and a change of user.
TEST_F(Commands, AWithdrawalQuestionGoesWhenTheMatchStartsOrItsTabCloses)
{
    const std::string preparing = "ask 信息提示|比赛正在准备中，此时退出按退赛处理，您确定退赛？";
    const std::string running = "ask 信息提示|比赛正在进行中，退出将扣除金豆，并视为被淘汰，您确定退赛？";
    struct Case
    {
        const char* name;
        bool wait, tabCloses;
        int runningAnswer;                 // the question asked in the place of the one that passed
        int withdrawals;                   // sent to the sign-up side
        bool closes;
    };
    const Case cases[] = {
        {"tab, the match starts, no", true, false, kAnswerNo, 0, false},
        {"tab, the match starts, yes", true, false, kAnswerYes, 1, false},
        {"tab, the link closes it", true, true, 0, 0, true},
        {"change of user, the match starts, no", false, false, kAnswerNo, 0, false},
        {"change of user, the link closes it", false, true, 0, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeSignUp signUp;
        signUp.applied = true;
        signUp.linkUp = true;
        f->core.SetMatchSignUp(&signUp);
        f->core.Data().GetRoomStartInfo().isMatchRoom = 1;
        commands->MarkOpen();
        sink.events.clear();
        ui.log.clear();
        ui.passed.clear();
        f->host.log.clear();
        f->host.holdQuestions = !c.wait;
        const auto meanwhile = [&]
        {
            if (c.tabCloses)
            {
                commands->SetReEnter(true);
                EXPECT_TRUE(commands->CloseRoomWithoutWaiting(false));
                return;
            }
            signUp.waitingTable = true;
            EXPECT_TRUE(commands->CloseRoomWithoutWaiting(true));
            commands->MarkOpen();
        };
        std::vector<bool> heard;
        if (c.wait)
        {
            ui.inBox = meanwhile;
            ui.answers = {kAnswerYes, c.runningAnswer}; // the yes comes after the question passed
            EXPECT_EQ(commands->CloseRoom(false), c.closes);
            EXPECT_EQ(ui.log.front(), preparing);
            EXPECT_TRUE(ui.passed.front()) << "the question stayed open";
            EXPECT_EQ(ui.log.size(), c.tabCloses ? 1u : 2u);
            if (!c.tabCloses && ui.log.size() == 2)
                EXPECT_EQ(ui.log[1], running);
        }
        else
        {
            commands->CloseRoomAsking([&](bool closed) { heard.push_back(closed); });
            EXPECT_EQ(f->host.openQuestions.size(), 1u);
            meanwhile();
            EXPECT_EQ(f->host.CloseUnanswerable(), 1) << "the question stayed open";
            if (!c.tabCloses)
            {
                EXPECT_EQ(f->host.log.back(), running);
                EXPECT_TRUE(f->host.AnswerQuestion(c.runningAnswer));
            }
            while (f->host.AnswerQuestion(kAnswerNo))
            {
            }
            EXPECT_TRUE(f->host.openQuestions.empty());
            EXPECT_EQ(heard, std::vector<bool>{c.closes});
        }
        EXPECT_EQ(std::count(signUp.log.begin(), signUp.log.end(), "withdraw"), c.withdrawals);
        EXPECT_EQ(sink.events.size(), c.tabCloses ? 1u : 0u) << "closed, or closed twice";
        if (signUp.pendingWithdrawal)
        {
            std::exchange(signUp.pendingWithdrawal, {})(0);
            EXPECT_EQ(sink.events.size(), 1u) << "the quit answered closes the tab";
        }
        f->host.holdQuestions = false;
        f->core.SetMatchSignUp(nullptr);
    }
}

// A confirmed withdrawal while the sign-up link is on its way back (its quiet reconnection in
// the match, or a loss before it) cannot go out: the close is refused with a text that says so, nothing is sent, and the tab
// stays with its sign-up. Once the link is back, the next close sends it. A link that cannot come
// back (its connection failed) lets the close go on.
TEST_F(Commands, AWithdrawalTheLinkCannotSendNowRefusesTheCloseAndSaysWhy)
{
    const std::string refused = "信息提示|与报名服务器的连接正在恢复，退赛暂时无法送出，请稍后再试。";
    // In the match (the quiet reconnection), and before it, where the lost link shows no sign-up
    // but the server may hold one.
    for (const auto& road : {std::pair{true, true}, {false, true}, {true, false}, {false, false}})
    {
        const bool wait = road.first, inMatch = road.second;
        SCOPED_TRACE(std::string(wait ? "the tab's close" : "a change of user") + (inMatch ? ", in the match" : ", before it"));
        FakeSignUp signUp;
        signUp.applied = inMatch;
        signUp.mayHold = true;
        signUp.waitingTable = inMatch;
        signUp.returning = true;
        f->core.SetMatchSignUp(&signUp);
        f->core.Data().GetRoomStartInfo().isMatchRoom = 1;
        commands->MarkOpen();
        sink.events.clear();
        ui.log.clear();
        ui.answers = {kAnswerYes};
        f->host.answers = {kAnswerYes};
        std::vector<bool> heard;
        const auto close = [&]
        {
            if (wait)
                return commands->CloseRoom(false);
            commands->CloseRoomAsking([&](bool closed) { heard.push_back(closed); });
            return !heard.empty() && heard.back();
        };
        f->host.log.clear();
        EXPECT_FALSE(close());
        const std::string question = inMatch ? "ask 信息提示|比赛正在进行中，退出将扣除金豆，并视为被淘汰，您确定退赛？"
                                             : "ask 信息提示|比赛正在准备中，此时退出按退赛处理，您确定退赛？";
        EXPECT_TRUE(ui.Has(question) || f->host.Has(question));
        EXPECT_EQ(ui.log.empty() ? std::string() : ui.log.back(), (wait ? "tell " : "note ") + refused);
        EXPECT_EQ(signUp.log, std::vector<std::string>{"withdraw"}) << "nothing was sent";
        EXPECT_TRUE(commands->IsOpen());
        EXPECT_TRUE(sink.events.empty());

        // Back: the next close's yes sends it and the answer lets the tab go.
        signUp.returning = false;
        signUp.linkUp = true;
        ui.answers = {kAnswerYes};
        f->host.answers = {kAnswerYes};
        EXPECT_FALSE(close());
        EXPECT_TRUE(signUp.pendingWithdrawal);
        if (signUp.pendingWithdrawal)
            std::exchange(signUp.pendingWithdrawal, {})(0);
        EXPECT_EQ(sink.events.size(), 1u);

        // A link that failed for good: nothing can be sent, and the tab is not held.
        signUp.linkUp = false;
        commands->MarkOpen();
        ui.answers = {kAnswerYes};
        f->host.answers = {kAnswerYes};
        heard.clear();
        (void)close();
        EXPECT_FALSE(commands->IsOpen());
        f->core.SetMatchSignUp(nullptr);
    }
}

TEST_F(Commands, MatchNoticesGoToTheSignUpSide)
{
    FakeSignUp signUp;
    f->core.SetMatchSignUp(&signUp);
    EXPECT_FALSE(f->socket.Deliver(ROOM_MAIN_USER, USER_SUB_MATCH_INFO, Bytes(15, 0)));
    EXPECT_TRUE(f->socket.Deliver(ROOM_MAIN_USER, USER_SUB_MATCH_ELIMINATE, Bytes(9, 0)));
    EXPECT_TRUE(f->socket.Deliver(ROOM_MAIN_USER, USER_SUB_MATCH_RANK));
    EXPECT_EQ(signUp.log, (std::vector<std::string>{"notice 912 15", "notice 915 9", "notice 916 0"}));
    f->core.SetMatchSignUp(nullptr);
    EXPECT_TRUE(f->socket.Deliver(ROOM_MAIN_USER, USER_SUB_MATCH_INFO, Bytes(3, 0))) << "no sign-up side: dropped";
}

TEST_F(Commands, CloseEndsTheRunningGameAndStopsTheLinkTimers)
{
    f->channel.running = true;
    ASSERT_TRUE(f->core.IsTimerSet(kTimerWatch));
    EXPECT_TRUE(commands->CloseRoom(false));
    EXPECT_EQ(f->channel.log, std::vector<std::string>{"close notify"});
    EXPECT_FALSE(f->core.IsTimerSet(kTimerWatch));
    EXPECT_FALSE(f->core.IsTimerSet(kTimerHeartbeat));
    EXPECT_FALSE(commands->IsOpen());
    f->ui.RunPending();
    EXPECT_TRUE(f->host.Has("seatnotice 2"));
}

TEST_F(Commands, UnfinishedTaskAsksBeforeLeaving)
{
    // One task "win %d more" with a target of 3 wins, one of them reached.
    Body body;
    body.u32(11).u8(2).u16(1).u8(0).u8(11).u8(1).u16(0).text("t0").text("1").text("win %d more").text("4");
    body.u16(3).u16(1).u32(500).u32(3);
    Body list;
    list.u16(1).u16(1).u16(static_cast<WORD>(body.bytes.size())).text(std::string(body.bytes.begin(), body.bytes.end()));
    CTaskStore& tasks = f->core.Protocol().GetTaskStore();
    tasks.OnTaskList(list.bytes.data(), static_cast<WORD>(list.bytes.size()));
    const Bytes progress = Body().u32(7).u16(1).u32(11).u16(1).u8(1).u32(500).u32(1);
    tasks.OnTaskProgress(progress.data(), static_cast<WORD>(progress.size()), true);
    ASSERT_EQ(tasks.GetUnfinishedTaskText(), "win 2 more");

    ui.answers = {kAnswerNo};
    EXPECT_FALSE(commands->CloseRoom(false));
    EXPECT_EQ(ui.log, std::vector<std::string>{"ask 信息提示|win 2 more"});
    EXPECT_TRUE(commands->IsOpen());
    ui.answers = {kAnswerYes};
    EXPECT_TRUE(commands->CloseRoom(false));
}

} // namespace

// The room's own closes (packets, timers, the sign-up link) ask without waiting: the close
// returns false with the question open, another such close asks nothing more, and the answer
// finishes the close once, unless a no, or a close meanwhile, has settled it.
TEST_F(Commands, TheRoomsOwnCloseAsksWithoutWaitingAndTheAnswerFinishesItOnce)
{
    const std::string preparing = "ask 信息提示|比赛正在准备中，此时退出按退赛处理，您确定退赛？";
    struct Case
    {
        const char* name;
        int answer;
        bool closedMeanwhile;
        bool closes;
    };
    const Case cases[] = {
        {"yes", kAnswerYes, false, true},
        {"box closed", 2, false, true},
        {"no", kAnswerNo, false, false},
        // The sign-up link's quiet close and entry again (a re-entry) leave the tab, and the
        // question whose words still hold.
        {"closed quietly and entered again meanwhile", kAnswerYes, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeSignUp signUp;
        signUp.applied = true;
        f->core.SetMatchSignUp(&signUp);
        f->core.Data().GetRoomStartInfo().isMatchRoom = 1;
        commands->MarkOpen();
        f->host.holdQuestions = true;
        f->host.log.clear();
        ui.log.clear();
        sink.events.clear();
        // The first case through a server's log-on message, which closes the room from inside its
        // packet's handler and ends the link; the others as the sign-up link closes it.
        if (f->socket.sink)
        {
            f->host.onClose = [this](bool silent) { (void)commands->CloseRoomWithoutWaiting(silent); };
            EXPECT_TRUE(f->socket.Deliver(ROOM_MAIN_LOGON, LOGON_SUB_MESSAGE, Body().u16(1).u16(1).u16(1).u16(0).text("bye")));
            f->host.onClose = nullptr;
        }
        else
            EXPECT_FALSE(commands->CloseRoomWithoutWaiting(false));
        EXPECT_TRUE(ui.log.empty()) << "no waiting box";
        ASSERT_EQ(f->host.openQuestions.size(), 1u);
        EXPECT_TRUE(f->host.Has(preparing));
        EXPECT_TRUE(commands->IsOpen());
        EXPECT_FALSE(commands->CloseRoomWithoutWaiting(false));
        EXPECT_EQ(f->host.openQuestions.size(), 1u) << "one question at a time";
        if (c.closedMeanwhile)
        {
            EXPECT_TRUE(commands->CloseRoom(true));
            commands->MarkOpen();
        }
        ASSERT_TRUE(f->host.AnswerQuestion(c.answer));
        EXPECT_EQ(commands->IsOpen(), !c.closes);
        EXPECT_EQ(sink.events, c.closes ? std::vector<std::string>{"1 0 0"} : std::vector<std::string>{});
        EXPECT_TRUE(ui.log.empty());
        f->host.holdQuestions = false;
        f->core.SetMatchSignUp(nullptr);
    }
}

// The close for an account that leaves tells its end: a running game refuses at once with its
// notice; the forced-quit question's no keeps the room, its yes goes on and closes it; nothing
// waits.
TEST_F(Commands, TheAccountsCloseTellsWhetherTheRoomLetGo)
{
    struct Case
    {
        const char* name;
        bool running;
        int answer;
        bool closes;
    };
    const Case cases[] = {
        {"game running", true, 0, false},
        {"forced quit, no", false, kAnswerNo, false},
        {"forced quit, yes", false, kAnswerYes, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(f->Status(7, 0, 0, USER_PLAYING));
        f->host.holdQuestions = true;
        f->channel.running = c.running;
        ui.log.clear();
        sink.events.clear();
        std::vector<bool> ends;
        commands->CloseRoomAsking([&](bool closed) { ends.push_back(closed); });
        if (!c.running)
        {
            EXPECT_TRUE(ends.empty()) << "ended before the answer";
            ASSERT_EQ(f->host.openQuestions.size(), 1u);
            EXPECT_TRUE(f->host.Has("ask 信息提示|你正在游戏中，强行退出将被扣分，确实要强退吗？"));
            ASSERT_TRUE(f->host.AnswerQuestion(c.answer));
        }
        else
            EXPECT_EQ(ui.log, std::vector<std::string>{"note 信息提示|你正在游戏中不能退出游戏房间！请先退出游戏！"});
        EXPECT_EQ(ends, std::vector<bool>{c.closes});
        EXPECT_EQ(commands->IsOpen(), !c.closes);
        ASSERT_EQ(sink.events.size(), c.closes ? 1u : 0u);
        if (c.closes)
            EXPECT_EQ(sink.events[0].substr(0, 2), "1 ") << "the closed event";
        EXPECT_TRUE(f->host.openQuestions.empty());
        EXPECT_TRUE(c.running || ui.log.empty()) << "a waiting box";
        f->host.holdQuestions = false;
    }
}

// The close for an account whose log-in ended elsewhere: where every other close refuses or
// asks (a running game, a forced quit, a match sign-up to withdraw), this one lets go at once,
// asks nothing, gives a hand in play up at the server and ends the game; once.
TEST_F(Commands, TheEndedAccountsCloseAsksNothingAndGivesTheHandUp)
{
    struct Case
    {
        const char* name;
        bool match, running;
        BYTE status;
        std::size_t forceQuits;
    };
    const Case cases[] = {
        {"game running", false, true, USER_PLAYING, 1},
        {"forced quit", false, false, USER_PLAYING, 1},
        {"seated", false, true, USER_SEATED, 0},
        {"match signed up", true, true, USER_PLAYING, 1},
    };
    // Each case in a room of its own, as the fixture makes it.
    struct Room : Commands
    {
        void TestBody() override {}
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Room r;
        FakeSignUp signUp;
        signUp.applied = true;
        signUp.waitingTable = true;
        if (c.match)
        {
            r.f->core.SetMatchSignUp(&signUp);
            r.f->core.Data().GetRoomStartInfo().isMatchRoom = 1;
        }
        ASSERT_TRUE(r.f->Status(7, 0, 0, c.status));
        r.f->channel.running = c.running;
        r.f->channel.log.clear();
        EXPECT_TRUE(r.commands->CloseForEndedAccount());
        EXPECT_EQ(r.ui.log, std::vector<std::string>{}) << "a box";
        EXPECT_TRUE(r.f->host.openQuestions.empty()) << "a question";
        EXPECT_FALSE(r.commands->IsOpen());
        EXPECT_EQ(r.sink.events.size(), 1u) << "the closed event";
        EXPECT_EQ(r.Sent(ROOM_MAIN_USER, USER_SUB_LEAVE), 1u);
        EXPECT_EQ(r.Sent(ROOM_MAIN_USER, USER_SUB_FORCE_QUIT), c.forceQuits);
        if (c.running)
        {
            EXPECT_EQ(r.f->channel.log, std::vector<std::string>{"close notify"}) << "the game ends";
        }
        if (c.match)
        {
            EXPECT_EQ(signUp.log, std::vector<std::string>{"disconnect"});
        }
        EXPECT_FALSE(r.commands->CloseForEndedAccount()) << "closed already";
        EXPECT_EQ(r.sink.events.size(), 1u);
        r.f->core.SetMatchSignUp(nullptr);
    }
}

// A match room its sign-up side closed quietly (after a match the player went back to the
// sign-up page; the tab stays, its sign-up link logged on for the account) still closes for the
// ended account: the closed event takes the tab, the sign-up link goes, nothing is asked; once.
TEST_F(Commands, TheEndedAccountsCloseTakesAMatchRoomClosedQuietly)
{
    FakeSignUp signUp;
    f->core.SetMatchSignUp(&signUp);
    f->core.Data().GetRoomStartInfo().isMatchRoom = 1;
    ASSERT_TRUE(f->Status(7, 0, 0, USER_SEATED));
    ASSERT_TRUE(commands->CloseRoom(true)) << "the sign-up side leaves the match room";
    ASSERT_TRUE(sink.events.empty()) << "the tab stays";
    signUp.applied = true; // signed up again from the sign-up page
    signUp.log.clear();
    ui.log.clear();

    EXPECT_TRUE(commands->CloseForEndedAccount());
    EXPECT_EQ(sink.events.size(), 1u) << "the closed event";
    EXPECT_EQ(signUp.log, std::vector<std::string>{"disconnect"});
    EXPECT_TRUE(ui.log.empty()) << "a box";
    EXPECT_TRUE(f->host.openQuestions.empty()) << "a question";
    EXPECT_FALSE(commands->CloseForEndedAccount()) << "closed already";
    EXPECT_EQ(sink.events.size(), 1u);
    f->core.SetMatchSignUp(nullptr);
}

// The sign-up server ends the link of a log-in that ended with a notice that ends the room: the
// match tab goes with it even after the match room was left quietly for the sign-up page; a
// notice that does not end the room leaves the tab.
TEST_F(Commands, TheSignUpServersEndOfTheRoomTakesTheMatchTab)
{
    FakeSignUp signUp;
    f->core.SetMatchSignUp(&signUp);
    f->core.Data().GetRoomStartInfo().isMatchRoom = 1;
    CMatchRoomSide side(f->core, *commands, [this](bool silent) { return commands->CloseRoom(silent); },
                        [](BYTE) { return true; });
    ASSERT_TRUE(f->Status(7, 0, 0, USER_SEATED));
    ASSERT_TRUE(commands->CloseRoom(true)) << "the sign-up side leaves the match room";
    ASSERT_TRUE(sink.events.empty()) << "the tab stays";
    signUp.log.clear();
    auto& linkHost = (match::IApplyMatchHost&)side;
    const auto notice = [&](WORD flags)
    {
        const std::string text = Gbk("您的登录已失效，请重新登录。");
        Bytes body;
        platform::ByteWriter w(body);
        w.WriteU16LE(flags);
        w.WriteU16LE(static_cast<WORD>(text.size() + 1));
        w.WriteBytes(text.data(), text.size());
        w.WriteU8(0);
        return linkHost.OnSystemMessage(MAKELONG(match::kMainSystem, 100), body.data(), static_cast<WORD>(body.size()));
    };
    EXPECT_TRUE(notice(0x0002));
    EXPECT_TRUE(sink.events.empty()) << "a notice alone took the tab";
    EXPECT_TRUE(notice(0x0002 | 0x1000));
    EXPECT_EQ(sink.events.size(), 1u) << "the closed event";
    EXPECT_EQ(signUp.log, std::vector<std::string>{"disconnect"});
    f->core.SetMatchSignUp(nullptr);
}

// The servers went away during a match: the match room's attempt to enter again found its
// server down and told so. Once the servers are back, the sign-up link logs on again and takes
// the tab back to where the match stands; the match room may never log on again (the match
// ended with the stop), so the notice goes when the sign-up link logs on, and closes nothing.
TEST_F(Commands, TheMatchRoomsFailureNoticeGoesOnceTheSignUpLinkLogsOnAgain)
{
    f->core.Data().GetRoomStartInfo().isMatchRoom = 1;
    CMatchRoomSide side(f->core, *commands, [this](bool silent) { return commands->CloseRoom(silent); },
                        [](BYTE) { return true; });
    auto& linkHost = (match::IApplyMatchHost&)side;
    f->host.holdQuestions = true;
    f->host.Take();
    ASSERT_TRUE(f->core.EnterRoom(0));
    f->socket.Connected(10061, "busy");
    EXPECT_EQ(f->host.Take(), "ask |busy\n");
    ASSERT_EQ(f->host.openQuestions.size(), 1u);
    EXPECT_EQ(f->host.CloseUnanswerable(), 0) << "nothing has logged on yet";

    linkHost.OnSignUpLoggedOn();
    EXPECT_EQ(f->host.CloseUnanswerable(), 1) << "the notice stands over the sign-up page";
    f->ui.RunPending();
    EXPECT_EQ(f->host.Take(), "") << "and closes nothing";
    EXPECT_TRUE(sink.events.empty()) << "the tab stays";
}

TEST_F(Commands, TheRoomsOwnCloseWhilePlayingAsksAndTellsWithoutWaiting)
{
    ASSERT_TRUE(f->Status(7, 0, 0, USER_PLAYING));
    f->host.holdQuestions = true;
    // The game still runs: a notice that does not wait.
    f->channel.running = true;
    EXPECT_FALSE(commands->CloseRoomWithoutWaiting(false));
    EXPECT_EQ(ui.log, std::vector<std::string>{"note 信息提示|你正在游戏中不能退出游戏房间！请先退出游戏！"});
    // The game has gone: the forced-quit question, answered later.
    f->channel.running = false;
    f->channel.log.clear();
    EXPECT_FALSE(commands->CloseRoomWithoutWaiting(false));
    EXPECT_FALSE(commands->CloseRoomWithoutWaiting(false));
    ASSERT_EQ(f->host.openQuestions.size(), 1u);
    EXPECT_TRUE(f->host.Has("ask 信息提示|你正在游戏中，强行退出将被扣分，确实要强退吗？"));
    ASSERT_TRUE(f->host.AnswerQuestion(kAnswerNo));
    EXPECT_EQ(f->channel.log, std::vector<std::string>{"start"});
    EXPECT_EQ(ui.log.size(), 1u);
    EXPECT_TRUE(sink.events.empty());
}

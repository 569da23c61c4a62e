// The sign-up link and the match coordination over a fake socket, a fake host, a hand-driven
// dispatcher and a manual clock.
#include "room/match/ApplyMatchLink.h"

#include "room/core/tests/RoomFakes.h"
#include "platform/ByteWriter.h"
#include "room/match/tests/SignUpStart.h"
#include "testkit/FakeLobby.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>

using room::kAnswerNo;
using room::kAnswerYes;
using room::tagRoomStartInfo;
using room::USER_SUB_MATCH_ELIMINATE;
using room::USER_SUB_MATCH_INFO;
using room::USER_SUB_MATCH_LEAVE;
using room::USER_SUB_MATCH_RANK;
using namespace room::match;
using namespace std::chrono_literals;
using roomtest::Body;
using roomtest::FakeSocket;
using roomtest::G;
using roomtest::U;

namespace
{

using Bytes = std::vector<std::uint8_t>;

class Host final : public IApplyMatchHost
{
public:
    // A modal notice is a box that waits: the link must never show one.
    int ShowNotice(const std::string& title, const std::string& text, bool modal, DWORD, DWORD, DWORD, DWORD, int) override
    {
        calls.push_back((modal ? "wait " : "notice ") + U(title) + "|" + U(text));
        return modal ? answer : 0;
    }
    // Answered at once with `answer`, or held open until Answer() while `hold` is set.
    void AskLater(const std::string& title, const std::string& text, DWORD, DWORD, int,
                  std::function<void(int)> answered) override
    {
        calls.push_back("ask " + U(title) + "|" + U(text));
        if (hold)
            held.push_back(std::move(answered));
        else
            answered(answer);
    }
    // Answers the oldest held box; false when none is open.
    bool Answer(int a)
    {
        if (held.empty())
            return false;
        auto answered = std::move(held.front());
        held.pop_front();
        answered(a);
        return true;
    }
    void HideLoading() override {}
    void SetTableBarText(const std::string& text) override { bar = U(text); }
    void OnEnterResult(int state, const std::string& text) override { calls.push_back("enterresult " + std::to_string(state) + " " + U(text)); }
    bool CloseRoom(bool silent) override
    {
        calls.push_back(silent ? "close silent" : (marked ? "close marked" : "close"));
        marked = false;
        return true;
    }
    bool EnterRoom(BYTE) override
    {
        calls.push_back("enter");
        return true;
    }
    void SetMatchPhase(int p) override { phase = p; }
    void MarkCloseBySignUp() override { marked = true; }
    void PostShowSignUp() override { calls.push_back("show signup"); }
    void StopRoomTimers() override {}
    void ShowSignedUpNotice(bool s) override { signedUp = s; }
    void ShowQuitNotice(bool s) override { quitNotice = s; }
    void ShowRule(const std::string& url) override { rule = url; }
    void PanelChanged() override { ++changes; }
    bool IsGameRunning() override { return gameRunning; }
    bool SendToGame(WORD main, WORD sub, const void*, WORD size) override
    {
        relays.push_back(std::to_string(main) + "/" + std::to_string(sub) + ":" + std::to_string(size));
        return true;
    }
    bool OnSystemMessage(DWORD, const void*, WORD) override { return true; }
    void OnSignUpLoggedOn() override { calls.push_back("logged on"); }

    bool Has(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
    int Count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }

    std::vector<std::string> calls, relays;
    std::deque<std::function<void(int)>> held;
    bool hold = false;
    std::string bar, rule;
    int phase = 0, changes = 0, answer = kAnswerYes;
    bool marked = false, signedUp = false, quitNotice = false, gameRunning = true;
};

Bytes Result(BYTE code, std::string_view text = {}) { return EncodeApplyResult(code, std::string(text)); }

Bytes MatchInfo(DWORD capacity = 6, bool withFee = true)
{
    ApplyMatchInfo info;
    info.title = "欢乐赛";
    info.reward = "冠军100豆";
    info.urlId = 41;
    info.urlSubId = 1;
    info.capacity = capacity;
    info.minutes = 12;
    info.conditions.push_back(ApplyItem{3, {}, 4, "会员"});
    if (withFee)
        info.fees.push_back(ApplyItem{9, {}, 4, "豆子"});
    return EncodeMatchInfo(info);
}

Bytes OwnStatus(BYTE status, std::vector<ApplyFlag> conditions = {}, std::vector<ApplyFlag> fees = {},
                std::optional<ApplyMatchRoom> room = std::nullopt)
{
    ApplyOwnStatus s;
    s.head = {10, 20, 30, status, 0, 0};
    s.conditions = std::move(conditions);
    s.fees = std::move(fees);
    s.room = room;
    return EncodeOwnStatus(s);
}

const ApplyMatchRoom kRoom{88, 0x0100007F, 7001};

struct Fixture
{
    Fixture()
    {
        roomtest::FillSignUpStart(start, lobby);
        link.SetSocketFactory([this](platform::IUiDispatcher&, const platform::IClock&) {
            socket.refs = 1;
            return &socket;
        });
        EXPECT_TRUE(link.Init(&start));
        socket.refs += 100; // the fixture owns the fake
    }

    void Advance(std::chrono::milliseconds step)
    {
        clock.Advance(step);
        ui.Advance(step);
    }
    bool Deliver(WORD sub, const Bytes& body = {}) { return socket.Deliver(kMainApply, sub, body); }

    // Connected, logged on, described, own status 1 with the condition met and the fee affordable.
    void SignUpPhase()
    {
        ASSERT_TRUE(link.Connect());
        socket.Connected();
        // The server describes the match first; the log-on result then asks for the own status.
        ASSERT_TRUE(Deliver(APPLY_SUB_MATCH_INFO, MatchInfo()));
        ASSERT_TRUE(Deliver(APPLY_SUB_LOGON_RESULT, Result(0)));
        ASSERT_TRUE(Deliver(APPLY_SUB_OWN_STATUS, OwnStatus(1, {{3, 1}}, {{9, 1}})));
    }
    // Signed up and sent to the match room.
    void InMatchRoom()
    {
        SignUpPhase();
        Advance(1000ms); // re-arm the buttons
        link.OnApplyClicked();
        if (host.hold)
            ASSERT_TRUE(host.Answer(kAnswerYes)); // the fee question
        ASSERT_TRUE(Deliver(APPLY_SUB_APPLY_RESULT, Result(0)));
        ASSERT_TRUE(Deliver(APPLY_SUB_GO_MATCH, EncodeMatchRoom(kRoom)));
    }

    testkit::FakeDispatcher ui;
    platform::ManualClock clock;
    Host host;
    testkit::FakeLobby lobby;
    FakeSocket socket;
    tagRoomStartInfo start;
    CApplyMatchLink link{ui, clock, host, ApplyMatchSettings{}};
};

} // namespace

TEST(ApplyMatchLink, LogOnDescriptionAndStatusFillThePanel)
{
    Fixture f;
    f.SignUpPhase();
    ASSERT_EQ(f.socket.Count(kMainApply, APPLY_SUB_LOGON), 1u);
    EXPECT_EQ(f.socket.Last(kMainApply, APPLY_SUB_LOGON)->body.size(), kLogonRequestSize);
    EXPECT_EQ(f.link.State(), APPLY_LOGGED_ON);
    EXPECT_EQ(f.host.bar, "欢乐赛");
    EXPECT_EQ(f.host.phase, 2);
    EXPECT_TRUE(f.host.Has("show signup"));
    EXPECT_EQ(f.host.rule, "https://127.0.0.1/web?urlid=41");
    const ApplyPanel& p = f.link.Panel();
    EXPECT_TRUE(p.applyVisible);
    EXPECT_FALSE(p.quitVisible);
    EXPECT_TRUE(p.waitingGroup);
    EXPECT_EQ(U(p.duration), "比赛时长：约12分钟");
    ASSERT_EQ(p.feeRows.size(), 1u);
    EXPECT_EQ(p.feeRows[0].state, 1);
    ASSERT_EQ(p.fees.size(), 1u) << "the sign-up page shows the fee the description names";
    EXPECT_EQ(p.fees[0].id, 9);
    EXPECT_EQ(U(p.fees[0].name), "豆子");
    EXPECT_EQ(f.socket.Count(kMainApply, APPLY_SUB_OWN_STATUS_ASK), 1u);
    EXPECT_EQ(f.host.Count("logged on"), 1) << "the room hears the log-on";
}

// A sign-up takes the fee at once: the sign-up button and the game's next-match request ask
// first, with the fee named, and only a yes signs up. A match without a fee signs up at once.
TEST(ApplyMatchLink, SignUpAsksBeforeTheFeeIsTaken)
{
    struct Case
    {
        const char* name;
        bool fromGame;            // the game's next-match request, else the sign-up button
        bool withFee;
        int answer;               // the question's answer; 0: the player signs up meanwhile
        std::size_t applies;      // sign-up requests after the request
        bool asked;
    };
    const Case cases[] = {
        {"game: yes", true, true, kAnswerYes, 1, true},
        {"game: no", true, true, kAnswerNo, 0, true},
        {"game: box closed", true, true, 2, 0, true},
        {"game: signed up meanwhile", true, true, 0, 1, true},
        {"game: no fee", true, false, kAnswerYes, 1, false},
        {"button: yes", false, true, kAnswerYes, 1, true},
        {"button: no", false, true, kAnswerNo, 0, true},
        {"button: box closed", false, true, 2, 0, true},
        {"button: no fee", false, false, kAnswerYes, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fixture f;
        ASSERT_TRUE(f.link.Connect());
        f.socket.Connected();
        ASSERT_TRUE(f.Deliver(APPLY_SUB_MATCH_INFO, MatchInfo(6, c.withFee)));
        ASSERT_TRUE(f.Deliver(APPLY_SUB_LOGON_RESULT, Result(0)));
        ASSERT_TRUE(f.Deliver(APPLY_SUB_OWN_STATUS, OwnStatus(1, {{3, 1}}, {{9, 1}})));
        EXPECT_EQ(f.link.Panel().fees.size(), c.withFee ? 1u : 0u);
        f.Advance(1000ms);
        f.host.hold = true;
        const auto before = f.socket.Count(kMainApply, APPLY_SUB_APPLY);
        if (c.fromGame)
        {
            ASSERT_TRUE(f.link.OnGameQuitMatch());
            EXPECT_TRUE(f.host.Has("close silent"));
        }
        else
            f.link.OnApplyClicked();
        EXPECT_EQ(f.host.held.size(), c.asked ? 1u : 0u);
        if (c.asked)
        {
            EXPECT_EQ(f.host.calls.back(), c.fromGame
                                               ? "ask 报名信息提示|继续比赛需要重新报名，报名将收取“豆子”。是否报名？"
                                               : "ask 报名信息提示|报名将收取“豆子”。是否报名？");
            EXPECT_EQ(f.socket.Count(kMainApply, APPLY_SUB_APPLY), before) << "nothing is taken before the answer";
            if (c.answer == 0)
            {
                // The button's own question, answered at once, signs up first.
                f.host.hold = false;
                f.link.OnApplyClicked();
                ASSERT_TRUE(f.Deliver(APPLY_SUB_APPLY_RESULT, Result(0)));
                f.Advance(1000ms);
                ASSERT_TRUE(f.host.Answer(kAnswerYes));
            }
            else
                ASSERT_TRUE(f.host.Answer(c.answer));
        }
        EXPECT_EQ(f.socket.Count(kMainApply, APPLY_SUB_APPLY), before + c.applies);
        for (const auto& call : f.host.calls)
            EXPECT_NE(call.rfind("wait ", 0), 0u) << call;
    }
}

TEST(ApplyMatchLink, ReceivedPacketsPerSubAndTheStateLeft)
{
    struct Case
    {
        const char* name;
        WORD sub;
        Bytes body;
        bool result;
    };
    const std::vector<Case> cases = {
        {"result one byte short", APPLY_SUB_APPLY_RESULT, Bytes{0, 3, 'a', 'b'}, false},
        {"quit result short", APPLY_SUB_QUIT_RESULT, Bytes{0}, false},
        {"notice length past end", APPLY_SUB_NOTICE, Body().u8(0).u16(0xFFFF).text("x"), false},
        {"text exact", APPLY_SUB_TEXT, Body().u16(1).text("x"), true},
        {"counts short", APPLY_SUB_COUNTS, Bytes(7, 0), false},
        {"go match short", APPLY_SUB_GO_MATCH, Bytes(9, 0), false},
        {"own status short is ignored", APPLY_SUB_OWN_STATUS, Bytes(14, 0), true},
        {"status 3 without room ignored", APPLY_SUB_OWN_STATUS, OwnStatus(3), true},
        {"description with 65-byte fee", APPLY_SUB_MATCH_INFO,
         Body().u8(0).u8(0).u16(0).u16(0).u16(0).u32(3).u32(0).u32(0).u16(1).u8(0).u8(1).u8(1).u32(0).u8(65).text(std::string(65, 'x')),
         false},
        {"unknown sub", 999, Bytes{}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.SignUpPhase();
        EXPECT_EQ(f.Deliver(c.sub, c.body), c.result);
        EXPECT_FALSE(f.link.IsInMatchRoom());
        EXPECT_FALSE(f.link.IsApplied());
        EXPECT_TRUE(f.link.Panel().applyVisible);
    }
    // Main 201 sub 306 is echoed with its body; other mains are accepted and ignored.
    Fixture f;
    f.SignUpPhase();
    EXPECT_TRUE(f.Deliver(APPLY_SUB_KEEPALIVE, Bytes{1, 2, 3}));
    EXPECT_EQ(f.socket.Last(kMainApply, APPLY_SUB_KEEPALIVE)->body, (Bytes{1, 2, 3}));
    EXPECT_TRUE(f.socket.Deliver(77, 1, {}));
}

TEST(ApplyMatchLink, SignUpResultsAndCounts)
{
    Fixture f;
    f.SignUpPhase();
    ASSERT_TRUE(f.Deliver(APPLY_SUB_COUNTS, Body().u32(0).u32(8))); // more than needed
    EXPECT_EQ(f.link.Panel().applied, 8u);
    EXPECT_EQ(f.link.Panel().needed, 0u);

    // Code 2: the notice, then signed up with the quit button.
    ASSERT_TRUE(f.Deliver(APPLY_SUB_APPLY_RESULT, Result(2, "已报名")));
    EXPECT_TRUE(f.host.Has("ask 信息提示|已报名"));
    EXPECT_TRUE(f.link.IsApplied());
    EXPECT_TRUE(f.link.Panel().quitVisible);
    // Code 3 with no text: the fixed text, the apply button disabled.
    ASSERT_TRUE(f.Deliver(APPLY_SUB_APPLY_RESULT, Result(3)));
    EXPECT_TRUE(f.host.Has("ask 信息提示|报名失败"));
    EXPECT_FALSE(f.link.Panel().applyEnabled);
    // Withdraw at a count of 0 stays at 0.
    ASSERT_TRUE(f.Deliver(APPLY_SUB_COUNTS, Body().u32(0).u32(0)));
    ASSERT_TRUE(f.Deliver(APPLY_SUB_QUIT_RESULT, Result(0)));
    EXPECT_EQ(f.link.Panel().applied, 0u);
    EXPECT_TRUE(f.host.quitNotice);
    // A fee without an entry gets state 2; repeated statuses keep one row per fee.
    ASSERT_TRUE(f.Deliver(APPLY_SUB_OWN_STATUS, OwnStatus(1)));
    ASSERT_TRUE(f.Deliver(APPLY_SUB_OWN_STATUS, OwnStatus(1)));
    ASSERT_EQ(f.link.Panel().feeRows.size(), 1u);
    EXPECT_EQ(f.link.Panel().feeRows[0].state, 2);
    // A go-match while not signed up changes nothing.
    ASSERT_TRUE(f.Deliver(APPLY_SUB_GO_MATCH, EncodeMatchRoom(kRoom)));
    EXPECT_FALSE(f.link.IsInMatchRoom());
    EXPECT_FALSE(f.host.Has("enter"));
}

// The information page's first number and the sign-up group's count are the same players, those
// signed up and waiting: whichever record came last sets both.
TEST(ApplyMatchLink, TheSignedUpCountsAgree)
{
    Fixture f;
    f.SignUpPhase(); // own status: 10 waiting, 20 ended, 30 running
    const ApplyPanel& p = f.link.Panel();
    ASSERT_TRUE(p.countersShown);
    EXPECT_EQ(p.counters[0], 10u);
    EXPECT_EQ(p.counters[1], 30u);
    EXPECT_EQ(p.counters[2], 20u);
    EXPECT_EQ(p.applied, 10u);
    ASSERT_TRUE(f.Deliver(APPLY_SUB_COUNTS, Body().u32(6).u32(0)));
    EXPECT_EQ(p.applied, 0u);
    EXPECT_EQ(p.counters[0], 0u);
    f.Advance(1000ms);
    f.link.OnApplyClicked();
    ASSERT_TRUE(f.Deliver(APPLY_SUB_APPLY_RESULT, Result(0)));
    EXPECT_EQ(p.applied, 1u);
    EXPECT_EQ(p.counters[0], 1u);
    // Sent to the match room: one more match runs; the waiting count follows the next poll.
    ASSERT_TRUE(f.Deliver(APPLY_SUB_GO_MATCH, EncodeMatchRoom(kRoom)));
    EXPECT_EQ(p.counters[1], 31u);
    ASSERT_TRUE(f.Deliver(APPLY_SUB_COUNTS, Body().u32(6).u32(0)));
    EXPECT_EQ(p.counters[0], 0u);
}

TEST(ApplyMatchLink, EligibilityAndOneRequestPerArmTick)
{
    struct Case
    {
        const char* name;
        std::vector<ApplyFlag> conditions, fees;
        const char* refusal; // nullptr: the request goes out
    };
    const std::vector<Case> cases = {
        {"eligible", {{3, 1}}, {{9, 1}}, nullptr},
        {"named condition", {{3, 0}}, {{9, 1}}, "ask 报名信息提示|亲爱的玩家，您不符合“会员”的参赛条件！请到商场获取相关物品再报名！"},
        {"unknown condition", {{4, 0}}, {{9, 1}}, "ask 报名信息提示|亲爱的玩家，您不符合参赛条件！请到商场获取相关物品再报名！"},
        {"fee short", {{3, 1}}, {{9, 0}}, "ask 报名信息提示|亲爱的玩家，您不够支付“豆子”的报名费用！请到商场获取相关物品再报名！"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.SignUpPhase();
        ASSERT_TRUE(f.Deliver(APPLY_SUB_OWN_STATUS, OwnStatus(1, c.conditions, c.fees)));
        f.link.OnApplyClicked();
        f.link.OnApplyClicked();
        f.link.OnQuitClicked();
        if (c.refusal)
        {
            EXPECT_TRUE(f.host.Has(c.refusal));
            EXPECT_EQ(f.socket.Count(kMainApply, APPLY_SUB_APPLY), 0u);
            EXPECT_EQ(f.socket.Count(kMainApply, APPLY_SUB_QUIT), 1u); // the refused click left the tick free
        }
        else
        {
            EXPECT_EQ(f.socket.Count(kMainApply, APPLY_SUB_APPLY), 1u);
            EXPECT_EQ(f.socket.Count(kMainApply, APPLY_SUB_QUIT), 0u);
            EXPECT_EQ(f.socket.Last(kMainApply, APPLY_SUB_APPLY)->body, (Bytes{42, 0, 0, 0, 9}));
            f.Advance(1000ms);
            f.link.OnQuitClicked();
            EXPECT_EQ(f.socket.Count(kMainApply, APPLY_SUB_QUIT), 1u);
        }
    }
}

TEST(ApplyMatchLink, TimersPollKeepAliveAndWatchdog)
{
    Fixture f;
    f.SignUpPhase();
    const auto asks = f.socket.Count(kMainApply, APPLY_SUB_STATUS_ASK);
    const auto ownAsks = f.socket.Count(kMainApply, APPLY_SUB_OWN_STATUS_ASK);
    f.Advance(3000ms);
    EXPECT_EQ(f.socket.Count(kMainApply, APPLY_SUB_STATUS_ASK), asks + 1);
    // The own status too: its matches running and ended are the counters the poll moves.
    EXPECT_EQ(f.socket.Count(kMainApply, APPLY_SUB_OWN_STATUS_ASK), ownAsks + 1);
    // Keep-alive only after 15 s of silence.
    f.Advance(12000ms);
    EXPECT_EQ(f.socket.Count(kMainApply, APPLY_SUB_KEEPALIVE), 0u);
    f.Advance(5000ms);
    EXPECT_EQ(f.socket.Count(kMainApply, APPLY_SUB_KEEPALIVE), 1u);

    // Watchdog after 60 s: with a description and no sign-up flag the player is asked.
    f.host.answer = kAnswerYes;
    f.Advance(41000ms);
    EXPECT_TRUE(f.host.Has("ask 信息提示|与服务器的连接断开，您必须重新进入房间，选择“确定”自动重新登录。"));
    EXPECT_TRUE(f.link.IsReconnecting());
    EXPECT_EQ(f.socket.connects.size(), 2u);
}

TEST(ApplyMatchLink, WatchdogByFlagAndWithoutDescription)
{
    {
        Fixture f; // the sign-up flag: reconnect silently
        f.start.signUpWaiting = 1;
        ASSERT_TRUE(f.link.Connect());
        f.socket.Connected();
        f.link.OnSocketClose();
        f.Advance(10000ms);
        EXPECT_TRUE(f.host.calls.empty());
        EXPECT_EQ(f.socket.connects.size(), 2u);
        // A failure while reconnecting closes the room silently without a notice.
        f.socket.Connected(10061, "refused");
        EXPECT_TRUE(f.host.Has("close silent"));
        EXPECT_FALSE(f.host.Has("ask |refused"));
    }
    {
        Fixture f; // no description: the notice and no reconnect
        ASSERT_TRUE(f.link.Connect());
        f.socket.Connected();
        f.link.OnSocketClose();
        f.Advance(10000ms);
        EXPECT_TRUE(f.host.Has("ask 信息提示|对不起，连接报名房间失败，请稍候重试，或者到其他报名房间游戏！"));
        EXPECT_TRUE(f.host.Has("close"));
        EXPECT_EQ(f.socket.connects.size(), 1u);
    }
}

// Signed up in the sign-up room, the link closes: the room shows no sign-up, counts or buttons.
// The watchdog's question reconnects; a server that is back says with the own status what it
// still holds, a failed reconnection is told and closes the room, telling the lobby.
TEST(ApplyMatchLink, TheSignUpRoomShowsALostLinkAndStartsCleanAfterIt)
{
    for (const bool serverBack : {true, false})
    {
        SCOPED_TRACE(serverBack ? "the server is back" : "the server stays away");
        Fixture f;
        f.host.answer = kAnswerYes;
        f.SignUpPhase();
        f.Advance(1000ms);
        f.link.OnApplyClicked();
        ASSERT_TRUE(f.Deliver(APPLY_SUB_APPLY_RESULT, Result(0)));
        ASSERT_TRUE(f.link.IsApplied());
        ASSERT_TRUE(f.link.Panel().quitVisible);
        ASSERT_GT(f.link.Panel().applied, 0u);

        f.link.OnSocketClose();
        EXPECT_FALSE(f.link.IsApplied());
        EXPECT_FALSE(f.link.Panel().quitVisible) << "退出比赛 would send nothing";
        EXPECT_FALSE(f.link.Panel().applyVisible);
        EXPECT_EQ(f.link.Panel().applied, 0u);
        EXPECT_FALSE(f.host.signedUp);
        EXPECT_EQ(f.host.bar, "与服务器的连接断开");
        // The server may still hold the sign-up: leaving asks to withdraw it, and the link,
        // which its watchdog brings back, cannot send that now.
        EXPECT_TRUE(f.link.MayHoldSignUp());
        EXPECT_TRUE(f.link.IsLinkReturning());

        f.host.answer = kAnswerYes;
        f.Advance(10000ms);
        EXPECT_TRUE(f.link.IsLinkReturning()) << "connecting again";
        EXPECT_TRUE(f.host.Has("ask 信息提示|与服务器的连接断开，您必须重新进入房间，选择“确定”自动重新登录。"));
        ASSERT_EQ(f.socket.connects.size(), 2u);
        if (serverBack)
        {
            f.socket.Connected();
            ASSERT_TRUE(f.Deliver(APPLY_SUB_MATCH_INFO, MatchInfo()));
            ASSERT_TRUE(f.Deliver(APPLY_SUB_LOGON_RESULT, Result(0)));
            ASSERT_TRUE(f.Deliver(APPLY_SUB_OWN_STATUS, OwnStatus(2, {{3, 1}}, {{9, 1}})));
            EXPECT_TRUE(f.link.IsApplied()) << "the server still holds the sign-up";
            EXPECT_FALSE(f.link.IsLinkReturning());
            EXPECT_TRUE(f.link.Panel().quitVisible);
            ASSERT_TRUE(f.Deliver(APPLY_SUB_OWN_STATUS, OwnStatus(1, {{3, 1}}, {{9, 1}})));
            EXPECT_FALSE(f.link.MayHoldSignUp()) << "the server's word that it holds none";
            EXPECT_FALSE(f.host.Has("close") || f.host.Has("close marked") || f.host.Has("close silent"));
            continue;
        }
        f.socket.Connected(10061, "refused");
        EXPECT_TRUE(f.host.Has("ask |refused"));
        EXPECT_TRUE(f.host.Has("close marked")) << "the room closes telling the lobby";
        EXPECT_FALSE(f.host.Has("close silent"));
        EXPECT_FALSE(f.link.IsLinkReturning()) << "nothing brings a failed link back";
    }
    {
        // Signed up again after a match that ended for him: the start record's waiting flag
        // from that match may still stand; out of the match room the lost link shows all the same.
        Fixture f;
        f.host.answer = kAnswerYes;
        f.SignUpPhase();
        f.start.signUpWaiting = 1;
        f.Advance(1000ms);
        f.link.OnApplyClicked();
        ASSERT_TRUE(f.Deliver(APPLY_SUB_APPLY_RESULT, Result(0)));
        f.link.OnSocketClose();
        EXPECT_FALSE(f.link.IsApplied());
        EXPECT_FALSE(f.link.Panel().quitVisible);
        EXPECT_EQ(f.link.Panel().applied, 0u);
    }
}

TEST(ApplyMatchLink, GoingToTheMatchRoomAndItsNotices)
{
    Fixture f;
    f.InMatchRoom();
    EXPECT_STREQ(f.start.roomServer1.host, "127.0.0.1");
    EXPECT_EQ(f.start.roomServer2.port, 7001);
    EXPECT_EQ(f.start.roomId, 88u);
    EXPECT_TRUE(f.host.Has("close silent"));
    EXPECT_TRUE(f.host.Has("enter"));
    EXPECT_TRUE(f.link.IsInMatchRoom());
    EXPECT_FALSE(f.link.Panel().quitVisible);
    // The player is in the match room: a withdraw sends nothing.
    f.Advance(1000ms);
    f.link.WithdrawApply();
    EXPECT_EQ(f.socket.Count(kMainApply, APPLY_SUB_QUIT), 0u);

    // Progress: shorter than 16 bytes refused; 1 h 2 min 5 s shown and the clock runs.
    EXPECT_FALSE(f.link.OnMatchNotice(USER_SUB_MATCH_INFO, Bytes(15, 0).data(), 15));
    const Bytes progress = EncodeMatchProgress({3725, 6, 3, 0});
    ASSERT_TRUE(f.link.OnMatchNotice(USER_SUB_MATCH_INFO, progress.data(), 16));
    EXPECT_EQ(f.link.Panel().hours, 1u);
    EXPECT_EQ(f.link.Panel().minutes, 2u);
    EXPECT_EQ(f.link.Panel().seconds, 5u);
    EXPECT_EQ(f.link.Panel().remaining, 3u);
    EXPECT_EQ(f.host.relays.back(), "3/912:16");
    EXPECT_EQ(f.link.LastProgress(), progress);
    f.Advance(1000ms);
    EXPECT_EQ(f.link.Panel().seconds, 6u);
    // A longer record goes to the game as it came; the room keeps its first 16 bytes, which the
    // game's state push carries.
    Bytes longer = EncodeMatchProgress({3726, 6, 2, 0});
    longer.insert(longer.end(), {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_TRUE(f.link.OnMatchNotice(USER_SUB_MATCH_INFO, longer.data(), static_cast<WORD>(longer.size())));
    EXPECT_EQ(f.host.relays.back(), "3/912:24");
    EXPECT_EQ(f.link.LastProgress(), Bytes(longer.begin(), longer.begin() + 16));
    EXPECT_EQ(f.link.Panel().remaining, 2u);

    // Elimination (short: kept zero-filled, relayed as it came): quit cleared again, clock stopped.
    const Bytes shortEliminate{7, 0, 0, 0};
    ASSERT_TRUE(f.link.OnMatchNotice(USER_SUB_MATCH_ELIMINATE, shortEliminate.data(), 4));
    EXPECT_EQ(f.host.relays.back(), "3/915:4");
    EXPECT_EQ(f.link.Eliminate()[0], 7);
    EXPECT_EQ(f.link.Eliminate()[8], 0);
    EXPECT_FALSE(f.link.IsQuit());
    EXPECT_FALSE(f.link.IsClockRunning());
    EXPECT_FALSE(f.link.IsApplied());
    EXPECT_TRUE(f.link.Panel().waitingGroup);
}

// An elimination record: score, rank, kind, then for kind 1 an award diploma with its content and
// prizes (code page 936), as the match room sends them.
Bytes Eliminate(DWORD rank, BYTE kind, const std::string& content = {}, const std::vector<std::string>& prizes = {})
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU32LE(900);
    w.WriteU32LE(rank);
    w.WriteU8(kind);
    if (kind != 1)
        return out;
    w.WriteU16LE(1);
    w.WriteZeros(2);
    w.WriteU32LE(2026121615);
    w.WriteZeros(4);
    w.WriteU8(static_cast<std::uint8_t>(content.size()));
    w.WriteBytes(content.data(), content.size());
    w.WriteU8(static_cast<std::uint8_t>(prizes.size()));
    for (const std::string& prize : prizes)
    {
        w.WriteU8(static_cast<std::uint8_t>(prize.size()));
        w.WriteBytes(prize.data(), prize.size());
    }
    return out;
}

// A player who closed his game (the computer plays on for him) still learns his rank: with no game
// running the room shows it in a box that does not wait; with a game running the game gets the
// record and the room shows nothing.
TEST(ApplyMatchLink, ARankWithNoGameRunningIsShownByTheRoom)
{
    const struct
    {
        const char* name;
        Bytes record;
        bool gameRunning;
        const char* shown; // nullptr: no box
    } cases[] = {
        {"put out", Eliminate(5, 0), false, "notice 比赛信息|您已被淘汰，名次 5"},
        {"diploma", Eliminate(1, 1, G("恭喜您在“欢乐淘汰赛”中获得第1名！"), {G("奖励300豆")}), false,
         "notice 比赛信息|恭喜您在“欢乐淘汰赛”中获得第1名！\n奖励300豆"},
        {"rank without its diploma", [] { Bytes b = Eliminate(2, 0); b[8] = 1; return b; }(), false,
         "notice 比赛信息|比赛结束，您获得第2名！"},
        {"unknown kind", Eliminate(2, 2), false, nullptr},
        {"too short for the rank", Bytes{7, 0, 0, 0}, false, nullptr},
        {"game running", Eliminate(5, 0), true, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.InMatchRoom();
        f.host.gameRunning = c.gameRunning;
        f.host.relays.clear();
        f.host.calls.clear();
        ASSERT_TRUE(f.link.OnMatchNotice(USER_SUB_MATCH_ELIMINATE, c.record.data(), static_cast<WORD>(c.record.size())));
        if (c.shown)
            EXPECT_EQ(f.host.calls, std::vector<std::string>{c.shown});
        else
            EXPECT_TRUE(f.host.calls.empty());
        EXPECT_EQ(f.host.relays.size(), c.gameRunning ? 1u : 0u);
        // The match ranking that follows carries no rank of its own: nothing more is shown.
        ASSERT_TRUE(f.link.OnMatchNotice(USER_SUB_MATCH_RANK, nullptr, 0));
        EXPECT_EQ(f.host.calls.size(), c.shown ? 1u : 0u);
    }
}

// A match's last progress record goes to a game that starts late in that match; a new sign-up,
// by the sign-up button or by the game's next-match request, starts a match of which nothing is
// known yet, so the next game gets no record until the new match sends one.
TEST(ApplyMatchLink, ANewSignUpForgetsTheLastMatchsProgress)
{
    for (const bool fromGame : {false, true})
    {
        SCOPED_TRACE(fromGame ? "next-match request" : "sign-up button");
        Fixture f;
        f.InMatchRoom();
        const Bytes progress = EncodeMatchProgress({260, 3, 3, 0});
        ASSERT_TRUE(f.link.OnMatchNotice(USER_SUB_MATCH_INFO, progress.data(), 16));
        const Bytes eliminate{4, 0, 0, 0, 4, 0, 0, 0, 0};
        ASSERT_TRUE(f.link.OnMatchNotice(USER_SUB_MATCH_ELIMINATE, eliminate.data(), 9));
        EXPECT_EQ(f.link.LastProgress(), progress) << "kept while nothing new has begun";

        f.Advance(1000ms);
        const auto applies = f.socket.Count(kMainApply, APPLY_SUB_APPLY);
        if (fromGame)
        {
            ASSERT_TRUE(f.link.OnGameQuitMatch()); // the fixture's host answers yes at once
        }
        else
            f.link.OnApplyClicked();
        ASSERT_EQ(f.socket.Count(kMainApply, APPLY_SUB_APPLY), applies + 1);
        ASSERT_TRUE(f.Deliver(APPLY_SUB_APPLY_RESULT, Result(0)));
        ASSERT_TRUE(f.Deliver(APPLY_SUB_GO_MATCH, EncodeMatchRoom(kRoom)));
        EXPECT_TRUE(f.link.LastProgress().empty());
        EXPECT_EQ(f.link.Progress().seconds, 0u);
        EXPECT_EQ(f.link.Progress().remaining, 0u);

        // The new match's first record is kept again.
        const Bytes fresh = EncodeMatchProgress({5, 6, 6, 0});
        ASSERT_TRUE(f.link.OnMatchNotice(USER_SUB_MATCH_INFO, fresh.data(), 16));
        EXPECT_EQ(f.link.LastProgress(), fresh);
    }
}

TEST(ApplyMatchLink, RankKeepsQuitAndNoticesOutsideMatchRoomsDoNothing)
{
    Fixture f;
    f.InMatchRoom();
    f.link.SetWaitingTable(true);
    ASSERT_TRUE(f.link.OnMatchNotice(USER_SUB_MATCH_RANK, nullptr, 0));
    EXPECT_TRUE(f.link.IsQuit());
    EXPECT_FALSE(f.link.IsWaitingTable());
    f.link.SetWaitingTable(true);
    EXPECT_FALSE(f.link.IsWaitingTable()); // quit wins

    // The next-match request closes silently and signs up again.
    const auto applies = f.socket.Count(kMainApply, APPLY_SUB_APPLY);
    f.Advance(1000ms);
    ASSERT_TRUE(f.link.OnGameQuitMatch());
    EXPECT_EQ(f.socket.Count(kMainApply, APPLY_SUB_APPLY), applies + 1);

    Fixture plain;
    plain.start.isMatchRoom = 0;
    plain.SignUpPhase();
    EXPECT_TRUE(plain.link.OnMatchNotice(USER_SUB_MATCH_INFO, nullptr, 0));
    EXPECT_TRUE(plain.link.OnMatchNotice(USER_SUB_MATCH_LEAVE, nullptr, 0));
    EXPECT_TRUE(plain.host.relays.empty());
    plain.link.SetWaiting(false);
    EXPECT_FALSE(plain.link.IsTimerSet(kTimerReenter));
}

TEST(ApplyMatchLink, LeaveClosesTheRoomAndTellsTheLobby)
{
    Fixture f;
    f.InMatchRoom();
    ASSERT_TRUE(f.link.OnMatchNotice(USER_SUB_MATCH_LEAVE, nullptr, 0));
    EXPECT_EQ(f.host.relays.back(), "3/914:0");
    EXPECT_EQ(f.host.calls.back(), "close");
    EXPECT_FALSE(f.link.IsQuit());
    EXPECT_FALSE(f.link.IsInMatchRoom());
}

TEST(ApplyMatchLink, TwoSilentReentriesThenTheQuestion)
{
    for (const int answer : {kAnswerYes, kAnswerNo})
    {
        SCOPED_TRACE(answer);
        Fixture f;
        f.host.answer = answer;
        f.InMatchRoom();
        f.host.calls.clear();
        for (int loss = 0; loss < 2; ++loss)
        {
            f.link.SetWaiting(false);
            f.Advance(2000ms);
            EXPECT_EQ(f.link.ReenterTries(), loss + 1);
        }
        EXPECT_EQ(f.host.Count("enter"), 2);
        f.link.SetWaiting(false);
        f.Advance(2000ms);
        EXPECT_TRUE(f.host.Has("ask 报名信息提示|与服务器的链接断开，您必须重新进入房间，选择“确定”自动重新登录。"));
        EXPECT_TRUE(f.host.Has("close marked"));
        EXPECT_EQ(f.link.ReenterTries(), 0);
        const bool entered = std::find(f.lobby.calls.begin(), f.lobby.calls.end(), "enterroom 5005") != f.lobby.calls.end();
        EXPECT_EQ(entered, answer == kAnswerYes);
        EXPECT_FALSE(f.link.IsTimerSet(kTimerReenter));
    }
}

// The match room refused the log-on (the player quit that match, or it is over): the room does
// not enter it again on its own nor ask about a lost link; it shows the sign-up page and asks
// the server what it holds for the player.
TEST(ApplyMatchLink, ARefusedMatchRoomGoesBackToTheSignUpPage)
{
    Fixture f;
    f.InMatchRoom();
    f.host.calls.clear();
    const std::size_t asked = f.socket.Count(kMainApply, APPLY_SUB_OWN_STATUS_ASK);
    f.link.OnMatchRoomRefused();
    f.link.SetWaiting(false); // the room's quiet close that follows
    f.Advance(2000ms);
    f.Advance(2000ms);
    EXPECT_EQ(f.host.Count("enter"), 0) << "entered the match room again";
    EXPECT_FALSE(f.link.IsTimerSet(kTimerReenter));
    EXPECT_FALSE(f.link.IsInMatchRoom());
    EXPECT_FALSE(f.link.IsApplied());
    EXPECT_TRUE(f.link.Panel().applyVisible);
    EXPECT_GT(f.socket.Count(kMainApply, APPLY_SUB_OWN_STATUS_ASK), asked);
    for (const std::string& call : f.host.calls)
        EXPECT_EQ(call.rfind("ask ", 0), std::string::npos) << call;
    // The sign-up page then takes the server's word as ever.
    ASSERT_TRUE(f.Deliver(APPLY_SUB_OWN_STATUS, OwnStatus(1, {{3, 1}}, {{9, 1}})));
    EXPECT_FALSE(f.link.IsInMatchRoom());
    EXPECT_TRUE(f.link.Panel().applyVisible);
}

TEST(ApplyMatchLink, ClockWrapsFromTheLastValue)
{
    Fixture f;
    f.InMatchRoom();
    const Bytes progress = EncodeMatchProgress({0xFFFFFFFEu, 6, 6, 0});
    ASSERT_TRUE(f.link.OnMatchNotice(USER_SUB_MATCH_INFO, progress.data(), 16));
    f.Advance(1000ms);
    EXPECT_EQ(f.link.Elapsed(), 1u);
    EXPECT_EQ(f.link.Panel().hours, 0u);
    EXPECT_EQ(f.link.Panel().minutes, 0u);
    EXPECT_EQ(f.link.Panel().seconds, 1u);
}

TEST(ApplyMatchLink, OwnStatusFiveGoesToTheMatchRoomWaiting)
{
    Fixture f;
    f.SignUpPhase();
    ASSERT_TRUE(f.Deliver(APPLY_SUB_OWN_STATUS, OwnStatus(5, {}, {}, kRoom)));
    EXPECT_TRUE(f.link.IsInMatchRoom());
    EXPECT_TRUE(f.link.IsApplied());
    EXPECT_TRUE(f.link.IsWaitingTable());
    EXPECT_FALSE(f.link.Panel().waitingGroup);
    EXPECT_EQ(f.start.roomId, 88u);
    // A refused log-on reports and closes.
    Fixture g;
    ASSERT_TRUE(g.link.Connect());
    g.socket.Connected();
    ASSERT_TRUE(g.Deliver(APPLY_SUB_LOGON_RESULT, Result(1)));
    EXPECT_TRUE(g.host.Has("enterresult 2     登录错误    "));
    EXPECT_TRUE(g.host.Has("close"));
    EXPECT_FALSE(g.host.Has("logged on"));
}

// The boxes the link raises from its socket and timer callbacks do not wait: the callback
// returns with the box open, records arriving meanwhile are handled, and the answer then does
// what the box stands for, once.
TEST(ApplyMatchLink, BoxesFromCallbacksDoNotWaitAndTheirAnswerActsOnce)
{
    struct Case
    {
        const char* name;
        std::function<void(Fixture&)> raise; // the callback that raises the box
        std::string box;
        int answer;
        std::vector<std::string> after; // the host's calls the answer makes
        std::size_t connects;           // connection attempts once answered
        bool entersAgain = false;       // the lobby is asked to enter the room again
    };
    const auto describedSilence = [](Fixture& f) {
        f.SignUpPhase();
        f.Advance(70000ms); // the watchdog's timer
    };
    const auto thirdLoss = [](Fixture& f) {
        f.InMatchRoom();
        for (int loss = 0; loss < 3; ++loss)
        {
            f.link.SetWaiting(false);
            f.Advance(2000ms); // the re-entry timer
        }
    };
    const std::string lost = "ask 信息提示|与服务器的连接断开，您必须重新进入房间，选择“确定”自动重新登录。";
    const std::vector<Case> cases = {
        {"connection refused",
         [](Fixture& f) {
             ASSERT_TRUE(f.link.Connect());
             f.socket.Connected(10061, "refused");
         },
         "ask |refused", kAnswerYes, {"close marked"}, 1},
        {"connect fails at once",
         [](Fixture& f) {
             f.socket.connectResult = false;
             ASSERT_TRUE(f.link.Connect());
         },
         "ask 信息提示|连接报名服务器失败", kAnswerYes, {"close"}, 1},
        {"watchdog before the description",
         [](Fixture& f) {
             ASSERT_TRUE(f.link.Connect());
             f.socket.Connected();
             f.link.OnSocketClose();
             f.Advance(10000ms);
         },
         "ask 信息提示|对不起，连接报名房间失败，请稍候重试，或者到其他报名房间游戏！", kAnswerYes, {"close"}, 1},
        {"watchdog, yes: reconnect", describedSilence, lost, kAnswerYes, {}, 2},
        {"watchdog, no: close", describedSilence, lost, kAnswerNo, {"close"}, 1},
        {"re-entry question, yes", thirdLoss,
         "ask 报名信息提示|与服务器的链接断开，您必须重新进入房间，选择“确定”自动重新登录。", kAnswerYes,
         {"close marked"}, 1, true},
        {"re-entry question, closed by its timeout", thirdLoss,
         "ask 报名信息提示|与服务器的链接断开，您必须重新进入房间，选择“确定”自动重新登录。", 2, {"close marked"}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.host.hold = true;
        c.raise(f);
        // The callback has returned with the box open and nothing it stands for done yet.
        ASSERT_EQ(f.host.held.size(), 1u);
        EXPECT_EQ(f.host.calls.back(), c.box);
        EXPECT_TRUE(f.link.IsAsking());
        const auto before = f.host.calls.size();
        // Meanwhile: records are handled, the timers and further losses ask nothing more.
        if (f.link.HasMatchInfo() && f.socket.sink)
        {
            ASSERT_TRUE(f.Deliver(APPLY_SUB_COUNTS, Body().u32(0).u32(4)));
            EXPECT_EQ(f.link.Panel().applied, 4u);
        }
        f.link.SetWaiting(false);
        f.Advance(30000ms);
        EXPECT_EQ(f.host.held.size(), 1u);
        EXPECT_EQ(std::vector<std::string>(f.host.calls.begin() + static_cast<long>(before), f.host.calls.end()),
                  std::vector<std::string>{});
        // The answer acts once.
        ASSERT_TRUE(f.host.Answer(c.answer));
        EXPECT_FALSE(f.link.IsAsking());
        EXPECT_EQ(std::vector<std::string>(f.host.calls.begin() + static_cast<long>(before), f.host.calls.end()), c.after);
        EXPECT_EQ(f.socket.connects.size(), c.connects);
        EXPECT_EQ(std::count(f.lobby.calls.begin(), f.lobby.calls.end(), "enterroom 5005"), c.entersAgain ? 1 : 0);
        EXPECT_FALSE(f.host.Answer(kAnswerYes));
        for (const auto& call : f.host.calls)
            EXPECT_NE(call.rfind("wait ", 0), 0u) << call;
    }
}

TEST(ApplyMatchLink, NoticesOfResultsDoNotWaitAndAnAnswerAfterTheLinkHasGoneDoesNothing)
{
    Fixture f;
    f.SignUpPhase();
    f.host.hold = true;
    // A refused sign-up: the notice stays open, the result is taken at once, and a status
    // arriving behind it is handled on top of it.
    ASSERT_TRUE(f.Deliver(APPLY_SUB_APPLY_RESULT, Result(3, "名额已满")));
    EXPECT_EQ(f.host.calls.back(), "ask 信息提示|名额已满");
    EXPECT_FALSE(f.link.Panel().applyEnabled);
    ASSERT_TRUE(f.Deliver(APPLY_SUB_OWN_STATUS, OwnStatus(2, {{3, 1}}, {{9, 1}})));
    EXPECT_TRUE(f.link.Panel().applyEnabled);
    EXPECT_TRUE(f.link.Panel().quitVisible);
    ASSERT_TRUE(f.Deliver(APPLY_SUB_QUIT_RESULT, Result(1)));
    EXPECT_EQ(f.host.calls.back(), "ask 信息提示|退赛失败");
    // The game's next-match request checks the fee inside the channel's callback.
    ASSERT_TRUE(f.Deliver(APPLY_SUB_OWN_STATUS, OwnStatus(1, {{3, 1}}, {{9, 0}})));
    f.Advance(1000ms);
    ASSERT_TRUE(f.link.OnGameQuitMatch());
    EXPECT_EQ(f.host.calls.back(), "ask 报名信息提示|亲爱的玩家，您不够支付“豆子”的报名费用！请到商场获取相关物品再报名！");
    EXPECT_EQ(f.host.held.size(), 3u);
    while (f.host.Answer(kAnswerYes))
    {
    }

    // A link that goes with its room while its question is open: the late answer finds nothing.
    Host host;
    host.hold = true;
    FakeSocket socket;
    socket.refs = 100;
    auto link = std::make_unique<CApplyMatchLink>(f.ui, f.clock, host, ApplyMatchSettings{});
    link->SetSocketFactory([&socket](platform::IUiDispatcher&, const platform::IClock&) { return &socket; });
    ASSERT_TRUE(link->Init(&f.start));
    ASSERT_TRUE(link->Connect());
    socket.Connected(10061, "refused");
    ASSERT_EQ(host.held.size(), 1u);
    link.reset();
    const auto calls = host.calls;
    EXPECT_TRUE(host.Answer(kAnswerYes));
    EXPECT_EQ(host.calls, calls);
}

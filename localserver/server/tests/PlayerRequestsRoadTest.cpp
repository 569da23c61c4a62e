// Two players' real room cores against the room server over loopback: what one player asks about
// another reaches the other and comes back as the room and the game read it. An invitation to a
// table is asked of the invited and seats him there; a report of a game's players is kept and
// answered, once per game; the speed test measures the own link and a table mate's.
#include "localserver/server/PlayerRequests.h"
#include "localserver/server/RoomServerHost.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/EpollDispatcher.h"
#include "room/core/RoomCore.h"
#include "room/core/tests/RoomFakes.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>

using namespace std::chrono_literals;
using roomtest::G;

namespace
{

// The game side of one room: the frame records it was relayed, with their bodies.
class RecordingChannel final : public room::IRoomGameChannel
{
public:
    bool IsGameRunning() override { return running; }
    bool IsGameConnected() override { return running; }
    bool StartGame() override { return running = true; }
    void CloseGame(bool) override { running = false; }
    void RelayServerPacket(WORD main, WORD sub, const void* data, WORD size) override
    {
        const auto* b = static_cast<const std::uint8_t*>(data);
        if (main == 101)
            frames[sub].emplace_back(b, b + size);
        if (main == 100 && sub == 105)
            ++gameEnds;
    }
    bool SendData(WORD, WORD, const void*, WORD) override { return true; }
    void SendUserEnter(const tagUserData&) override {}
    void SendUserState(DWORD, BYTE) override {}
    void SendUserStats(DWORD, const std::uint8_t*) override {}

    [[nodiscard]] std::size_t Count(WORD sub) const { return frames.count(sub) ? frames.at(sub).size() : 0; }
    [[nodiscard]] std::vector<std::uint8_t> Last(WORD sub) const
    {
        return Count(sub) ? frames.at(sub).back() : std::vector<std::uint8_t>{};
    }

    bool running = false;
    int gameEnds = 0;
    std::map<WORD, std::vector<std::vector<std::uint8_t>>> frames;
};

struct Player
{
    roomtest::FakeHost host;
    roomtest::FakeLobby lobby;
    RecordingChannel channel;
    std::unique_ptr<room::CRoomCore> core;

    [[nodiscard]] const tagUserData* Me() const { return core->Users().GetMeUserItem()->GetUserData(); }
    [[nodiscard]] bool SawChat(const std::string& utf8) const
    {
        return std::any_of(host.log.begin(), host.log.end(),
                           [&](const std::string& l) { return l.rfind("chat ", 0) == 0 && l.find(utf8) != std::string::npos; });
    }
};

class PlayerRequestsRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        localserver::ServerConfig config;
        config.tables = m_tables;
        config.openAccounts = true;
        config.databasePath = m_folder / "totals.sqlite";
        config.robotWaitMs = m_robotWaitMs;
        config.deadLinkMs = 10 * 60 * 1000;
        config.chatIntervalMs = 3000;
        config.game.stepSeconds = 5;
        config.game.dealMs = 0;
        config.game.robotDelayMs = 10;
        config.game.trusteeGraceMs = 10;
        m_config = config;
        m_host = std::make_unique<localserver::CRoomServerHost>(config, m_serverClock, 5);
        std::string error;
        ASSERT_TRUE(m_host->Start(error, false, false)) << error;
        m_ui.BindToCurrentThread();
        Enter(m_a, 2001);
        Enter(m_b, 2002);
        ASSERT_TRUE(RunUntil([&] { return m_a.core->Users().GetUserManager().FindUserById(2002) != nullptr; }));
    }
    void TearDown() override
    {
        m_a.core.reset();
        m_b.core.reset();
        if (m_host)
            m_host->Stop();
    }

    void Enter(Player& p, DWORD userId)
    {
        room::tagRoomStartInfo info = roomtest::MakeStartInfo();
        info.userId = userId;
        info.roomServer1.port = static_cast<WORD>(m_host->GetPort());
        info.lobby = &p.lobby;
        p.core = std::make_unique<room::CRoomCore>(m_ui, m_roomClock, p.host, room::RoomSettings{});
        p.core->SetGameChannel(&p.channel);
        ASSERT_TRUE(p.core->InitRoom(info));
        ASSERT_TRUE(p.core->EnterRoom(0));
        ASSERT_TRUE(RunUntil([&] { return p.core->Protocol().GetState() == room::kLinkInRoom; }));
    }

    // Lets the rooms take what arrived and the server's clock move on, until `done` (bounded).
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds serverStep = 0ms)
    {
        for (int i = 0; i < 4000; ++i)
        {
            if (done())
                return true;
            m_ui.RunOnce(5ms);
            if (serverStep.count() > 0)
            {
                m_serverClock.Advance(serverStep);
                m_host->TickNow();
            }
        }
        return done();
    }
    // Sits at the chair through the room's own path. That room asks only for a chair its own
    // view shows free, and each room hears of a chair's change on its own link: the wait is on
    // the room that sits, not on one that may have heard first.
    void Sit(Player& p, WORD table, WORD chair)
    {
        std::string text;
        ASSERT_TRUE(RunUntil([&] { return p.core->Tables().CheckSeat(table, chair, false, text); }))
            << "the sitting room's own view keeps the chair: " << roomtest::U(text);
        m_roomClock.Advance(5s); // the room's pause between two seat requests
        ASSERT_TRUE(p.core->Users().RequestSitDown(table, chair, text)) << roomtest::U(text);
        ASSERT_TRUE(RunUntil([&] { return p.Me()->table == table && p.Me()->status == USER_SEATED; }));
    }
    // The game client announces itself and gets ready.
    static void Ready(Player& p)
    {
        const BYTE option = 1;
        ASSERT_TRUE(p.core->Protocol().SendData(101, 1, &option, 1));
        ASSERT_TRUE(p.core->Protocol().SendData(101, 2, nullptr, 0));
    }
    bool SendFrame(Player& p, WORD sub, const std::vector<std::uint8_t>& body)
    {
        return p.core->Protocol().SendData(101, sub, body.data(), static_cast<WORD>(body.size()));
    }

    // Moves the server's clock on by `ms` in steps of a quarter second, ticking it and letting
    // the rooms take what arrived at each step.
    void AdvanceServer(std::uint64_t ms)
    {
        for (std::uint64_t done = 0; done < ms; done += 250)
        {
            m_serverClock.Advance(250ms);
            m_host->TickNow();
            m_ui.RunOnce(1ms);
        }
    }
    // The server's and the rooms' clocks move on together by `ms`, as on a player's machine.
    void AdvanceBoth(std::uint64_t ms)
    {
        for (std::uint64_t done = 0; done < ms; done += 250)
        {
            m_roomClock.Advance(250ms);
            AdvanceServer(250);
        }
    }
    [[nodiscard]] DWORD ChairUser(WORD table, WORD chair) const
    {
        return m_host->WithServer([&](localserver::CRoomServer& s) { return s.GetChairUser(table, chair); });
    }

    WORD m_tables = 4;                // set before SetUp
    std::uint64_t m_robotWaitMs = 0;  // set before SetUp
    testkit::TempFolder m_folder{"playerrequests"};
    localserver::ServerConfig m_config;
    platform::ManualClock m_serverClock;
    platform::ManualClock m_roomClock;
    platform::EpollDispatcher m_ui{m_roomClock};
    std::unique_ptr<localserver::CRoomServerHost> m_host;
    Player m_a;
    Player m_b;
};

std::vector<std::uint8_t> Report(BYTE reason, WORD table, DWORD reporter, std::uint64_t game,
                                 const std::vector<std::pair<WORD, DWORD>>& reported)
{
    std::vector<std::uint8_t> out;
    platform::ByteWriter w(out);
    w.WriteU8(reason);
    w.WriteU8(0);
    w.WriteU16LE(table);
    w.WriteU32LE(reporter);
    w.WriteU64LE(game);
    w.WriteU32LE(static_cast<DWORD>(reported.size()));
    for (const auto& [chair, id] : reported)
    {
        w.WriteU16LE(chair);
        w.WriteU32LE(id);
    }
    return out;
}

std::string ResultText(const std::vector<std::uint8_t>& body)
{
    if (body.size() < 2)
        return "?";
    std::string text = body[0] == 0 ? "taken" : "refused";
    if (body[1] != 0)
        text += " " + roomtest::U(std::string(body.begin() + 2, std::find(body.begin() + 2, body.end(), 0)));
    return text;
}

} // namespace

// A seated player invites another: the other is asked and, on yes, sits at that table. Nobody is
// asked again within the line interval, an answer no leaves him where he is, and a table at play
// invites nobody.
TEST_F(PlayerRequestsRoad, AnInvitationIsAskedOfTheInvitedAndSeatsHimAtTheTable)
{
    Player c;
    Enter(c, 2003);
    ASSERT_TRUE(RunUntil([&] { return m_a.core->Users().GetUserManager().FindUserById(2003) != nullptr; }));
    const std::string nickname = roomtest::U(m_a.core->Users().GetMeUserItem()->GetNickname());
    const std::string question = "ask 信息提示|[ " + nickname + " ] 邀请你加入第 [ 3 ] 游戏桌进行游戏，是否同意？ (20 s)";

    Sit(m_a, 2, 0);
    m_b.host.answers.push_back(room::kAnswerYes);
    std::string text;
    ASSERT_TRUE(m_a.core->Users().Invite(2002, text)) << text;
    ASSERT_TRUE(RunUntil([&] { return m_b.host.Has(question); })) << m_b.host.Take();
    ASSERT_TRUE(RunUntil([&] { return m_b.Me()->table == 2 && m_b.Me()->status == USER_SEATED; }))
        << "the answer yes sat him at a free chair of the table";
    EXPECT_EQ(m_host->WithServer([&](localserver::CRoomServer& s) { return s.GetChairUser(2, m_b.Me()->chair); }), 2002u);

    // Another invitation at once: the inviter is told to wait, nobody is asked.
    ASSERT_TRUE(m_a.core->Users().Invite(2003, text)) << text;
    ASSERT_TRUE(RunUntil([&] { return m_a.SawChat("邀请太频繁，请稍后再邀请。"); }));
    EXPECT_FALSE(c.host.Has(question));
    // After the interval it goes out. The people at the table get ready while the question is
    // open (the free chair waits for him); the answer no keeps him where he is and the table
    // starts at once, with no sweep of the server's clock in between.
    m_serverClock.Advance(std::chrono::milliseconds(m_config.chatIntervalMs));
    c.host.holdQuestions = true;
    ASSERT_TRUE(m_a.core->Users().Invite(2003, text)) << text;
    ASSERT_TRUE(RunUntil([&] { return c.host.Has(question); }));
    Ready(m_a);
    Ready(m_b);
    ASSERT_TRUE(RunUntil([&] { return m_a.Me()->status == USER_READY && m_b.Me()->status == USER_READY; }));
    ASSERT_TRUE(c.host.AnswerQuestion(room::kAnswerNo));
    ASSERT_TRUE(RunUntil([&] { return m_a.SawChat("拒绝了您的邀请。"); }));
    EXPECT_EQ(c.Me()->table, USER_NO_TABLE);

    // The table plays: the inviter is told so, nobody is asked.
    ASSERT_TRUE(RunUntil([&] { return m_a.core->Tables().IsTablePlaying(2); }));
    m_serverClock.Advance(std::chrono::milliseconds(m_config.chatIntervalMs));
    c.host.log.clear();
    ASSERT_TRUE(m_a.core->Users().Invite(2003, text)) << text;
    ASSERT_TRUE(RunUntil([&] { return m_a.SawChat("游戏已经开始，请在本局结束后再邀请。"); }));
    EXPECT_FALSE(c.host.Has(question));
    c.core.reset();
}

// Computer players come as in the default room, a while after the people seated are ready.
class InvitationRoad : public PlayerRequestsRoad
{
protected:
    InvitationRoad()
    {
        m_tables = 8;
        m_robotWaitMs = 2000;
    }

    // The inviter (`inviterId`) and the invited (the next id) in the room, the inviter seeing him.
    void EnterBoth(Player& inviter, Player& invited, DWORD inviterId)
    {
        Enter(inviter, inviterId);
        Enter(invited, inviterId + 1);
        ASSERT_TRUE(RunUntil(
            [&] { return inviter.core->Users().GetUserManager().FindUserById(inviterId + 1) != nullptr; }));
    }

    static std::string NameOf(const Player& p) { return roomtest::U(p.core->Users().GetMeUserItem()->GetNickname()); }

    // What the inviter hears when `invitedName` leaves his question unanswered.
    static std::string TimedOutNotice(const std::string& invitedName)
    {
        return "notice 信息提示|[ " + invitedName + " ] 在 20 秒内没有回答您的邀请。";
    }

    // A yes to the invited's open question: he sits at the inviter's `table`.
    void YesSeats(Player& invited, WORD table, DWORD invitedId)
    {
        ASSERT_TRUE(invited.host.AnswerQuestion(room::kAnswerYes));
        ASSERT_TRUE(RunUntil([&] { return invited.Me()->table == table && invited.Me()->status == USER_SEATED; }))
            << invited.host.Take();
        EXPECT_EQ(ChairUser(table, invited.Me()->chair), invitedId);
    }

    // `run` twice, with new players each time: first with the invited answering yes (`yesName`),
    // then not (`noName`). The inviter has `firstId` and the invited the next id; each run has
    // the next table. A fatal failure ends the runs.
    void ForYesAndNo(DWORD firstId, const char* yesName, const char* noName,
                     const std::function<void(bool answersYes, Player& inviter, Player& invited, DWORD invitedId,
                                              WORD table)>& run)
    {
        WORD table = 0;
        for (const bool answersYes : {true, false})
        {
            SCOPED_TRACE(answersYes ? yesName : noName);
            Player inviter;
            Player invited;
            ASSERT_NO_FATAL_FAILURE(EnterBoth(inviter, invited, firstId));
            run(answersYes, inviter, invited, firstId + 1, table);
            if (HasFatalFailure())
                return;
            EndRun(inviter, invited, table);
            firstId += 2;
        }
    }

    // The inviter seated and ready at `table`, his invitation of `invitedId` sent.
    void InviteFrom(Player& inviter, WORD table, DWORD invitedId)
    {
        Sit(inviter, table, 0);
        Ready(inviter);
        std::string text;
        ASSERT_TRUE(inviter.core->Users().Invite(invitedId, text)) << text;
    }

    // Both out of the room, the server's books settled, the next run at the next table.
    void EndRun(Player& inviter, Player& invited, WORD& table)
    {
        inviter.core.reset();
        invited.core.reset();
        AdvanceServer(500);
        ++table;
    }
};

// While an invitation waits for its answer, computer players keep off the inviter's free chairs:
// an answer yes after 6 s still finds a chair. The question shows the 20 s it has. An answer no
// (the inviter hears it), the time running out on the question (both hear it; a yes then is told
// that the invitation is over), no answer at all from the invited's room (the server gives up
// after a while), the invited leaving the room or sitting down elsewhere (the inviter hears it)
// let them sit.
TEST_F(InvitationRoad, ComputerPlayersKeepOffTheChairsOfAnInvitationWaitingForItsAnswer)
{
    enum class End
    {
        YesAfterSixSeconds,
        No,
        TimeRunsOut,
        YesTooLate,
        NoAnswerComes,
        InvitedLeaves,
        InvitedSitsElsewhere,
    };
    struct Case
    {
        const char* name;
        End end;
    };
    const Case cases[] = {
        {"yes after 6 s", End::YesAfterSixSeconds},
        {"no", End::No},
        {"the time runs out", End::TimeRunsOut},
        {"yes after the time", End::YesTooLate},
        {"the invited's room never answers", End::NoAnswerComes},
        {"the invited leaves the room", End::InvitedLeaves},
        {"the invited sits at another table", End::InvitedSitsElsewhere},
    };
    WORD table = 0;
    DWORD nextId = 3001;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Player inviter;
        Player invited;
        const DWORD invitedId = nextId + 1;
        ASSERT_NO_FATAL_FAILURE(EnterBoth(inviter, invited, nextId));
        nextId += 2;
        const std::string inviterName = NameOf(inviter);
        const std::string invitedName = NameOf(invited);
        const std::string expired = "notice 信息提示|您没有在 20 秒内回答 [ " + inviterName + " ] 的邀请，邀请已经过期。";
        const std::string timedOut = TimedOutNotice(invitedName);
        invited.host.holdQuestions = true;
        ASSERT_NO_FATAL_FAILURE(InviteFrom(inviter, table, invitedId));
        ASSERT_TRUE(RunUntil([&] { return !invited.host.openQuestions.empty(); })) << invited.host.Take();
        EXPECT_TRUE(invited.host.Has("ask 信息提示|[ " + inviterName + " ] 邀请你加入第 [ " + std::to_string(table + 1) +
                                     " ] 游戏桌进行游戏，是否同意？ (20 s)"))
            << "the question shows the time it has";

        switch (c.end)
        {
        case End::YesAfterSixSeconds:
            AdvanceBoth(6000);
            EXPECT_EQ(ChairUser(table, 1), 0u) << "no computer player took the chair";
            EXPECT_EQ(ChairUser(table, 2), 0u);
            ASSERT_NO_FATAL_FAILURE(YesSeats(invited, table, invitedId));
            // Once he is ready, a computer player takes the last chair and the game starts.
            Ready(invited);
            ASSERT_TRUE(RunUntil([&] { return inviter.core->Tables().IsTablePlaying(table); }, 250ms));
            break;
        case End::No:
            AdvanceBoth(1000);
            ASSERT_TRUE(invited.host.AnswerQuestion(room::kAnswerNo));
            ASSERT_TRUE(RunUntil([&] { return inviter.host.Has("notice 信息提示|[ " + invitedName + " ] 拒绝了您的邀请。"); }))
                << "the inviter hears the no\n" << inviter.host.Take();
            AdvanceServer(3000);
            ASSERT_TRUE(RunUntil([&] { return inviter.core->Tables().IsTablePlaying(table); }))
                << "computer players sat down once the invited had said no";
            break;
        case End::TimeRunsOut:
        case End::YesTooLate:
            AdvanceBoth(19000);
            EXPECT_EQ(ChairUser(table, 1), 0u) << "the chairs wait the whole time";
            EXPECT_FALSE(inviter.host.Has(timedOut)) << "not while the question still shows time left";
            // The question goes with its time and says so; a yes that comes later anyway (past
            // the room's moment of grace) is told why it seats him nowhere.
            AdvanceBoth(c.end == End::TimeRunsOut ? 1000 : 3000);
            ASSERT_TRUE(invited.host.AnswerQuestion(c.end == End::TimeRunsOut ? room::kAnswerTimedOut
                                                                              : room::kAnswerYes));
            EXPECT_TRUE(invited.host.Has(expired)) << invited.host.Take();
            ASSERT_TRUE(RunUntil([&] { return inviter.host.Has(timedOut); })) << inviter.host.Take();
            AdvanceServer(500);
            ASSERT_TRUE(RunUntil(
                [&] {
                    return inviter.core->Tables().IsTablePlaying(table) &&
                           invited.core->Tables().IsTablePlaying(table);
                }))
                << "computer players sat down once the invitation's time was over";
            EXPECT_FALSE(invited.host.Has("notice 信息提示|此游戏桌已经没有空位置了！"));
            EXPECT_EQ(invited.Me()->table, USER_NO_TABLE);
            break;
        case End::NoAnswerComes:
            AdvanceBoth(25000);
            EXPECT_EQ(ChairUser(table, 1), 0u)
                << "a question that reached the screen late may still be answered";
            AdvanceBoth(6000);
            ASSERT_TRUE(RunUntil([&] { return inviter.core->Tables().IsTablePlaying(table); }))
                << "computer players sat down once no answer could come any more";
            ASSERT_TRUE(RunUntil([&] { return inviter.host.Has(timedOut); })) << inviter.host.Take();
            break;
        case End::InvitedLeaves:
            invited.core.reset();
            ASSERT_TRUE(RunUntil([&] { return inviter.core->Users().GetUserManager().FindUserById(invitedId) == nullptr; }));
            AdvanceServer(3000);
            ASSERT_TRUE(RunUntil([&] { return inviter.core->Tables().IsTablePlaying(table); }))
                << "computer players sat down as soon as the invited had gone";
            break;
        case End::InvitedSitsElsewhere:
            Sit(invited, static_cast<WORD>(table + 1), 0);
            ASSERT_TRUE(RunUntil(
                [&] {
                    return inviter.host.Has("notice 信息提示|[ " + invitedName +
                                            " ] 已经在别的游戏桌坐下，邀请已取消。");
                }))
                << "the inviter hears why no answer comes\n"
                << inviter.host.Take();
            invited.host.CloseUnanswerable();
            EXPECT_TRUE(invited.host.openQuestions.empty()) << "the question went";
            AdvanceServer(3000);
            ASSERT_TRUE(RunUntil([&] { return inviter.core->Tables().IsTablePlaying(table); }))
                << "computer players sat down once the invited had chosen another table";
            ++table;
            break;
        }
        AdvanceServer(500);
        EXPECT_EQ(std::count(inviter.host.log.begin(), inviter.host.log.end(), timedOut),
                  c.end >= End::TimeRunsOut && c.end <= End::NoAnswerComes ? 1 : 0)
            << "told of the time running out only when it did";
        EndRun(inviter, invited, table);
    }
}

// An inviter who asks the same person again while the question is open replaces it: the
// person's room shows one question, with the time the first one has left, and the one it
// replaced answers nothing to the server. The free chairs wait for the first invitation's time
// only, however often he asks; with less than 3 s left the open question stands and the inviter
// is asked to wait. A yes to the newest question seats him.
TEST_F(InvitationRoad, AskingAgainReplacesTheOpenQuestionAndKeepsItsTime)
{
    ForYesAndNo(4001, "yes to the newest question", "no answer",
                [&](bool answersYes, Player& inviter, Player& invited, DWORD invitedId, WORD table) {
        const std::string inviterName = NameOf(inviter);
        const std::string invitedName = NameOf(invited);
        const std::string question = "ask 信息提示|[ " + inviterName + " ] 邀请你加入第 [ " +
                                     std::to_string(table + 1) + " ] 游戏桌进行游戏，是否同意？";
        const std::string timedOut = TimedOutNotice(invitedName);
        invited.host.holdQuestions = true;
        ASSERT_NO_FATAL_FAILURE(InviteFrom(inviter, table, invitedId));
        std::string text;
        ASSERT_TRUE(RunUntil([&] { return invited.host.Has(question + " (20 s)"); })) << invited.host.Take();
        for (const int left : {17, 14, 11, 8})
        {
            AdvanceBoth(m_config.chatIntervalMs); // past the pace of invitations
            ASSERT_TRUE(inviter.core->Users().Invite(invitedId, text)) << text;
            ASSERT_TRUE(
                RunUntil([&] { return invited.host.Has(question + " (" + std::to_string(left) + " s)"); }))
                << invited.host.Take();
            EXPECT_EQ(invited.host.CloseUnanswerable(), 1)
                << "the new question replaced the open one: " << left;
            ASSERT_EQ(invited.host.openQuestions.size(), 1u) << left;
        }
        EXPECT_EQ(ChairUser(table, 1), 0u) << "the chairs wait while the question is open";
        EXPECT_EQ(ChairUser(table, 2), 0u);

        if (answersYes)
        {
            ASSERT_NO_FATAL_FAILURE(YesSeats(invited, table, invitedId));
        }
        else
        {
            AdvanceBoth(6000); // 2 s left on the server's books
            invited.host.log.clear();
            ASSERT_TRUE(inviter.core->Users().Invite(invitedId, text)) << text;
            ASSERT_TRUE(RunUntil([&] { return inviter.SawChat("邀请太频繁，请稍后再邀请。"); }));
            EXPECT_FALSE(invited.host.Has(question)) << invited.host.Take();
            EXPECT_EQ(invited.host.openQuestions.size(), 1u);
            // 30 s after the first invitation: its time and the allowance for a late answer are
            // over, whatever was asked since.
            AdvanceBoth(12000);
            ASSERT_TRUE(RunUntil([&] { return inviter.core->Tables().IsTablePlaying(table); }))
                << "computer players sat down at the end of the first invitation's time";
            ASSERT_TRUE(RunUntil([&] { return inviter.host.Has(timedOut); })) << inviter.host.Take();
            ASSERT_TRUE(RunUntil([&] { return invited.host.CloseUnanswerable() == 1; }))
                << "the question closed with its table taken";
            EXPECT_TRUE(invited.host.openQuestions.empty());
            EXPECT_EQ(invited.Me()->table, USER_NO_TABLE);
        }
        AdvanceServer(500);
        EXPECT_FALSE(inviter.host.Has("notice 信息提示|[ " + invitedName + " ] 拒绝了您的邀请。"))
            << "a replaced question says no to nothing";
        EXPECT_EQ(std::count(inviter.host.log.begin(), inviter.host.log.end(), timedOut), answersYes ? 0 : 1);
    });
}

// An invitation's question closes once its table can take the player no more: the table fills
// with people (and starts), or the inviter stands up. The invited's room closes it from the
// seats it is told of (a yes given as it closes is told that no chair is left and seats him
// nowhere); the inviter hears why in the room's chat, and of nothing else later.
TEST_F(InvitationRoad, AQuestionClosesWhenItsTableCanTakeThePlayerNoMore)
{
    enum class End
    {
        TableFills,
        YesAsTheTableFills,
        InviterStandsUp,
    };
    struct Case
    {
        const char* name;
        End end;
    };
    const Case cases[] = {
        {"the table fills with people and starts", End::TableFills},
        {"a yes as the table fills", End::YesAsTheTableFills},
        {"the inviter stands up", End::InviterStandsUp},
    };
    DWORD nextId = 7001;
    WORD table = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Player inviter;
        Player invited;
        Player second;
        Player third;
        const DWORD invitedId = nextId + 1;
        Enter(inviter, nextId);
        Enter(invited, invitedId);
        Enter(second, nextId + 2);
        Enter(third, nextId + 3);
        nextId += 4;
        ASSERT_TRUE(RunUntil(
            [&]
            {
                return inviter.core->Users().GetUserManager().FindUserById(invitedId) &&
                       invited.core->Users().GetUserManager().FindUserById(nextId - 1);
            }));
        const std::string invitedName = NameOf(invited);
        invited.host.holdQuestions = true;
        ASSERT_NO_FATAL_FAILURE(InviteFrom(inviter, table, invitedId));
        ASSERT_TRUE(RunUntil([&] { return invited.host.openQuestions.size() == 1; })) << invited.host.Take();
        AdvanceBoth(3000);
        EXPECT_EQ(invited.host.CloseUnanswerable(), 0) << "the question stands while the table can take him";

        if (c.end == End::InviterStandsUp)
        {
            ASSERT_TRUE(inviter.core->Users().RequestStandUp());
            ASSERT_TRUE(RunUntil([&] { return invited.host.CloseUnanswerable() == 1; }))
                << "the question closed";
            ASSERT_TRUE(RunUntil(
                [&]
                {
                    return inviter.SawChat("您已经离开第 [ " + std::to_string(table + 1) +
                                           " ] 游戏桌，对 [ " + invitedName + " ] 的邀请已取消。");
                },
                250ms))
                << inviter.host.Take();
        }
        else
        {
            Sit(second, table, 1);
            Sit(third, table, 2);
            ASSERT_TRUE(RunUntil([&] { return invited.core->Tables().FindFreeChair(table) == 0xFFFF; }));
            if (c.end == End::YesAsTheTableFills)
            {
                ASSERT_TRUE(invited.host.AnswerQuestion(room::kAnswerYes));
                EXPECT_TRUE(invited.host.Has("notice 信息提示|此游戏桌已经没有空位置了！"))
                    << invited.host.Take();
            }
            else
            {
                EXPECT_EQ(invited.host.CloseUnanswerable(), 1) << "the question closed";
                EXPECT_FALSE(invited.host.Has("notice 信息提示|此游戏桌已经没有空位置了！"));
            }
            ASSERT_TRUE(RunUntil(
                [&] {
                    return inviter.SawChat("[ " + invitedName +
                                           " ] 不能再加入本桌：已经没有空位置了，邀请已取消。");
                }))
                << inviter.host.Take();
            Ready(second);
            Ready(third);
            ASSERT_TRUE(RunUntil([&] { return invited.core->Tables().IsTablePlaying(table); }, 250ms));
        }
        EXPECT_TRUE(invited.host.openQuestions.empty());
        EXPECT_EQ(invited.Me()->table, USER_NO_TABLE);
        AdvanceServer(31000);
        for (const std::string& line : inviter.host.log)
            EXPECT_TRUE(line.find("没有回答您的邀请") == std::string::npos &&
                        line.find("拒绝了您的邀请") == std::string::npos)
                << "told once, of what happened: " << line;
        inviter.core.reset();
        invited.core.reset();
        second.core.reset();
        third.core.reset();
        AdvanceServer(500);
        ++table;
    }
}

// Two players at two tables invite the same one, who says yes to the first. The second inviter
// hears that he sat down elsewhere, and the second question, which can no longer be answered,
// closes; the second table's free chairs wait while it is open, and go to computer players only
// once the invitation ended.
TEST_F(InvitationRoad, TheOtherInviterHearsThatTheInvitedSatDownElsewhereAndHisQuestionCloses)
{
    Player first;
    Player second;
    Player invited;
    Enter(first, 5001);
    Enter(second, 5002);
    Enter(invited, 5003);
    ASSERT_TRUE(RunUntil(
        [&]
        {
            return first.core->Users().GetUserManager().FindUserById(5003) &&
                   second.core->Users().GetUserManager().FindUserById(5003) &&
                   invited.core->Users().GetUserManager().FindUserById(5002);
        }));
    const std::string invitedName = NameOf(invited);
    const std::string satElsewhere =
        "notice 信息提示|[ " + invitedName + " ] 已经在别的游戏桌坐下，邀请已取消。";
    invited.host.holdQuestions = true;
    Sit(first, 0, 0);
    Ready(first);
    Sit(second, 1, 0);
    Ready(second);
    std::string text;
    ASSERT_TRUE(first.core->Users().Invite(5003, text)) << text;
    ASSERT_TRUE(RunUntil([&] { return invited.host.openQuestions.size() == 1; }));
    ASSERT_TRUE(second.core->Users().Invite(5003, text)) << text;
    ASSERT_TRUE(RunUntil([&] { return invited.host.openQuestions.size() == 2; })) << invited.host.Take();

    AdvanceBoth(6000);
    EXPECT_EQ(invited.host.CloseUnanswerable(), 0) << "both questions can be answered";
    for (const WORD table : {0, 1})
        for (const WORD chair : {1, 2})
            EXPECT_EQ(ChairUser(table, chair), 0u)
                << "no computer player while the questions are open: " << table;

    ASSERT_TRUE(invited.host.AnswerQuestion(room::kAnswerYes)); // the first inviter's
    ASSERT_TRUE(RunUntil([&] { return invited.Me()->table == 0 && invited.Me()->status == USER_SEATED; }))
        << invited.host.Take();
    ASSERT_TRUE(RunUntil([&] { return second.host.Has(satElsewhere); })) << second.host.Take();
    ASSERT_TRUE(RunUntil(
        [&]
        {
            invited.host.CloseUnanswerable();
            return invited.host.openQuestions.empty();
        }))
        << "the second question closed";
    EXPECT_FALSE(first.host.Has(satElsewhere));
    EXPECT_FALSE(invited.host.Has("notice 信息提示|此游戏桌已经没有空位置了！"));
    EXPECT_EQ(invited.Me()->table, 0) << "closing the question moved him nowhere";
    EXPECT_EQ(ChairUser(0, invited.Me()->chair), 5003u);

    AdvanceServer(3000);
    ASSERT_TRUE(RunUntil([&] { return second.core->Tables().IsTablePlaying(1); }))
        << "computer players sat down at the second table once its invitation had ended";
    AdvanceServer(30000);
    for (const std::string& line : second.host.log)
        EXPECT_EQ(line.find("没有回答您的邀请"), std::string::npos)
            << "told once, of what happened: " << line;
    first.core.reset();
    second.core.reset();
    invited.core.reset();
}

// The invitation reaches the invited's screen 5 s after the server sent it (a slow machine): the
// question counts its 20 s from then, and the chairs wait for its answer. A yes with 2 s still
// shown seats him; the inviter hears of no missing answer while the question still counts down,
// and when it runs out there, he does and computer players come.
TEST_F(InvitationRoad, AnInvitationThatReachedTheScreenLateIsHonouredWhileItShowsTimeLeft)
{
    ForYesAndNo(6001, "yes with time left", "the time runs out",
                [&](bool answersYes, Player& inviter, Player& invited, DWORD invitedId, WORD table) {
        const std::string timedOut = TimedOutNotice(NameOf(invited));
        invited.host.holdQuestions = true;
        ASSERT_NO_FATAL_FAILURE(InviteFrom(inviter, table, invitedId));
        ASSERT_TRUE(RunUntil([&] { return invited.host.openQuestions.size() == 1; }));
        AdvanceServer(5000); // the server's time since it sent the invitation runs 5 s ahead
        AdvanceBoth(18000);  // the question shows 2 s left
        EXPECT_EQ(ChairUser(table, 1), 0u) << "the chairs wait while the question shows time left";
        EXPECT_EQ(ChairUser(table, 2), 0u);
        EXPECT_FALSE(inviter.host.Has(timedOut)) << "not while the question still counts down";
        if (answersYes)
        {
            ASSERT_NO_FATAL_FAILURE(YesSeats(invited, table, invitedId));
            EXPECT_FALSE(invited.host.Has("notice 信息提示|此游戏桌已经没有空位置了！"));
        }
        else
        {
            AdvanceBoth(2000);
            ASSERT_TRUE(invited.host.AnswerQuestion(room::kAnswerTimedOut)); // the box's time is over
            ASSERT_TRUE(RunUntil([&] { return inviter.host.Has(timedOut); })) << inviter.host.Take();
            AdvanceServer(500);
            ASSERT_TRUE(RunUntil([&] { return inviter.core->Tables().IsTablePlaying(table); }))
                << "computer players sat down once the question's time was over";
            EXPECT_EQ(invited.Me()->table, USER_NO_TABLE);
        }
    });
}

// A player whose game went away before the hand (his room then gives the seat up as a forced
// quit) stands up, seated or ready alike: the chair is free in the rooms and on the server, the
// game he never played is no flight, and another player takes the chair.
TEST_F(PlayerRequestsRoad, AForcedQuitAtATableNotPlayingFreesTheChair)
{
    Player c;
    Enter(c, 2003);
    ASSERT_TRUE(RunUntil([&] { return c.core->Users().GetUserManager().FindUserById(2001) != nullptr; }));
    struct Case
    {
        const char* name;
        bool ready;
    };
    const Case cases[] = {{"seated", false}, {"ready beside a table mate who is not", true}};
    WORD table = 0;
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        Sit(m_a, table, 0);
        Sit(m_b, table, 1); // not ready: the table does not start
        if (k.ready)
        {
            Ready(m_a);
            ASSERT_TRUE(RunUntil([&] { return m_a.Me()->status == USER_READY; }));
        }
        ASSERT_TRUE(m_a.core->Users().RequestForceQuit());
        ASSERT_TRUE(RunUntil([&] { return m_a.Me()->table == USER_NO_TABLE; })) << "he stood up";
        ASSERT_TRUE(RunUntil([&] { return m_b.core->Tables().GetSeatUser(table, 0) == nullptr; }))
            << "his table mate's room shows the chair free";
        // Each room hears it on its own link: the room that takes the chair next, too.
        ASSERT_TRUE(RunUntil([&] { return c.core->Tables().GetSeatUser(table, 0) == nullptr; }))
            << "so does the room of the player who takes it";
        EXPECT_EQ(ChairUser(table, 0), 0u);
        EXPECT_EQ(m_a.Me()->status, USER_FREE);
        EXPECT_EQ(m_a.Me()->flights, 0u);
        Sit(c, table, 0);
        EXPECT_EQ(ChairUser(table, 0), 2003u) << "another player took the chair";
        EXPECT_FALSE(m_b.core->Tables().IsTablePlaying(table));
        ++table;
    }
    c.core.reset();
}

// The game's number reaches the players' games when it starts; a player reports table mates of
// that game once, the report is kept, and what names no game of his is refused.
TEST_F(PlayerRequestsRoad, AReportOfAGamesPlayersIsKeptAndAnsweredOncePerGame)
{
    Sit(m_a, 1, 0);
    Ready(m_a);
    // The number is a packet of its own behind the table's status: both are waited for.
    ASSERT_TRUE(RunUntil([&] { return m_a.core->Tables().IsTablePlaying(1) && m_a.channel.Count(102) != 0; }))
        << "the game's number came when it started";
    ASSERT_EQ(m_a.channel.Count(102), 1u);
    const std::vector<std::uint8_t> numberBody = m_a.channel.Last(102);
    ASSERT_EQ(numberBody.size(), 8u);
    std::uint64_t game = 0;
    platform::ByteReader(numberBody.data(), numberBody.size()).ReadU64LE(game);
    ASSERT_NE(game, 0u);
    ASSERT_TRUE(RunUntil([&] { return m_a.channel.gameEnds == 1 && !m_a.core->Tables().IsTablePlaying(1); }, 500ms));
    const auto chairUser = [&](WORD chair)
    { return m_host->WithServer([&](localserver::CRoomServer& s) { return s.GetChairUser(1, chair); }); };
    const DWORD right = chairUser(1);
    const DWORD left = chairUser(2);
    ASSERT_GE(right, 0xF0000000u);

    struct Case
    {
        const char* name;
        Player* from;
        std::vector<std::uint8_t> record;
        const char* answer;
    };
    const Case cases[] = {
        {"another game's number", &m_a, Report(1, 1, 2001, game + 1, {{1, right}}), "refused"},
        {"no reason chosen", &m_a, Report(0, 1, 2001, game, {{1, right}}), "refused"},
        {"himself", &m_a, Report(1, 1, 2001, game, {{0, 2001}}), "refused"},
        {"a player at another chair", &m_a, Report(1, 1, 2001, game, {{2, right}}), "refused"},
        {"nobody", &m_a, Report(1, 1, 2001, game, {}), "refused"},
        {"in another's name", &m_b, Report(1, 1, 2001, game, {{1, right}}), "refused"},
        {"as one who did not play", &m_b, Report(1, 1, 2002, game, {{1, right}}), "refused"},
        {"a record of the wrong size", &m_a, {1, 0, 1, 0}, "refused"},
        {"the players of his game", &m_a, Report(2, 1, 2001, game, {{1, right}, {2, left}}), "taken"},
        {"the same game again", &m_a, Report(1, 1, 2001, game, {{1, right}}), "refused 您已经举报过这局游戏了。"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::size_t before = c.from->channel.Count(14);
        ASSERT_TRUE(SendFrame(*c.from, 13, c.record));
        ASSERT_TRUE(RunUntil([&] { return c.from->channel.Count(14) == before + 1; }));
        EXPECT_EQ(ResultText(c.from->channel.Last(14)), c.answer);
    }

    // The report is in the server's file: one row for each player reported.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(m_config.databasePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* rows = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT reporter_id, game, table_index, reason, reported_id FROM reports ORDER BY reported_id",
                                 -1, &rows, nullptr),
              SQLITE_OK);
    std::vector<std::string> kept;
    while (sqlite3_step(rows) == SQLITE_ROW)
        kept.push_back(std::to_string(sqlite3_column_int64(rows, 0)) + " " +
                       std::to_string(static_cast<std::uint64_t>(sqlite3_column_int64(rows, 1)) == game) + " " +
                       std::to_string(sqlite3_column_int64(rows, 2)) + " " + std::to_string(sqlite3_column_int64(rows, 3)) +
                       " " + std::to_string(sqlite3_column_int64(rows, 4)));
    sqlite3_finalize(rows);
    sqlite3_close(db);
    const std::vector<std::string> expected = {"2001 1 1 2 " + std::to_string(std::min(right, left)),
                                               "2001 1 1 2 " + std::to_string(std::max(right, left))};
    EXPECT_EQ(kept, expected);

    // The next game has a number of its own; the one before can be reported no more.
    Ready(m_a);
    ASSERT_TRUE(RunUntil([&] { return m_a.core->Tables().IsTablePlaying(1); }, 100ms));
    ASSERT_TRUE(RunUntil([&] { return m_a.channel.Last(102) != numberBody; }));
    const std::size_t before = m_a.channel.Count(14);
    ASSERT_TRUE(SendFrame(m_a, 13, Report(1, 1, 2001, game, {{1, chairUser(1)}})));
    ASSERT_TRUE(RunUntil([&] { return m_a.channel.Count(14) == before + 1; }));
    EXPECT_EQ(ResultText(m_a.channel.Last(14)), "refused");
}

// The speed test: the own link's tick comes straight back; a table mate's game is asked and its
// answer gives the asker the time it took; a computer player answers at once.
TEST_F(PlayerRequestsRoad, TheSpeedTestMeasuresTheOwnLinkAndATableMates)
{
    Sit(m_a, 0, 0);
    Sit(m_b, 0, 1);
    const std::vector<std::uint8_t> tick = {0x78, 0x56, 0x34, 0x12};
    ASSERT_TRUE(SendFrame(m_a, localserver::kFramePing, tick));
    ASSERT_TRUE(RunUntil([&] { return m_a.channel.Count(localserver::kFramePingReply) == 1; }));
    EXPECT_EQ(m_a.channel.Last(localserver::kFramePingReply), tick);

    const auto pair = [](DWORD a, DWORD b)
    {
        std::vector<std::uint8_t> out;
        platform::ByteWriter w(out);
        w.WriteU32LE(a);
        w.WriteU32LE(b);
        return out;
    };
    ASSERT_TRUE(SendFrame(m_a, localserver::kFramePingUser, pair(2001, 2002)));
    ASSERT_TRUE(RunUntil([&] { return m_b.channel.Count(localserver::kFramePingAsk) == 1; }));
    const std::vector<std::uint8_t> ask = m_b.channel.Last(localserver::kFramePingAsk);
    ASSERT_EQ(ask.size(), 12u);
    // The tested game answers 40 ms later, as the frame does, with the same 12 bytes.
    m_serverClock.Advance(40ms);
    ASSERT_TRUE(SendFrame(m_b, localserver::kFramePingAnswer, ask));
    ASSERT_TRUE(RunUntil([&] { return m_a.channel.Count(localserver::kFramePingUserReply) == 1; }));
    EXPECT_EQ(m_a.channel.Last(localserver::kFramePingUserReply), pair(2002, 40));
    // An answer that does not come from the tested player's link is dropped.
    ASSERT_TRUE(SendFrame(m_a, localserver::kFramePingAnswer, ask));
    // A computer player answers for himself at once.
    Ready(m_a);
    Ready(m_b);
    ASSERT_TRUE(RunUntil([&] { return m_a.core->Tables().IsTablePlaying(0); }));
    const DWORD robot = m_host->WithServer([](localserver::CRoomServer& s) { return s.GetChairUser(0, 2); });
    ASSERT_TRUE(SendFrame(m_a, localserver::kFramePingUser, pair(2001, robot)));
    ASSERT_TRUE(RunUntil([&] { return m_a.channel.Count(localserver::kFramePingUserReply) == 2; }));
    EXPECT_EQ(m_a.channel.Last(localserver::kFramePingUserReply), pair(robot, 0));
}

// The sign-up fees of a match the server program stops, or loses, while the match runs: two
// people sign up on raw sign-up links with the fee, a computer player fills the match, and the
// server gets SIGTERM or SIGKILL before the match can end. Every fee comes back with a mail that
// says why, at the stop or at the next start, and only once. A match that ended keeps its fees
// spent and its prizes paid through a stop and a restart.
#include "localserver/e2e/LocalServerProcess.h"
#include "localserver/e2e/RawLink.h"
#include "localserver/e2e/RoadRoom.h"
#include "localserver/server/PlayerMail.h"
#include "localserver/server/TotalsStore.h"

#include "platform/Paths.h"
#include "room/core/RoomMessages.h"
#include "room/core/RoomTypes.h"
#include "room/match/SignUpRecords.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{

constexpr auto kStartBound = 60s;
constexpr auto kMatchBound = 120s;
constexpr DWORD kPeople[] = {20001, 20002};
constexpr std::int64_t kStartBeans = 1000; // the road room's startBeans
constexpr std::int64_t kFee = 20;
// The game's records the room relays to a player's link: the deal opens his table's game.
constexpr WORD kMainGame = 100;
constexpr WORD kGameDeal = 100;

// Three players: one table, which is the final. The match starts a second after the sign-ups
// with a computer player; a person who does not come to his table is waited for 15 s, so a match
// whose people stay away is still running when the test stops the server.
constexpr const char* kMatchIni = R"([game]
baseScore=1
stepSeconds=2
readySeconds=3
trusteeDelaySeconds=0
timeoutLimit=1
doubling=0
robotDelayMs=50
dealMs=0

[signup]
port=0
title=测试淘汰赛
reward=冠军500豆
players=3
minutes=10
fees=1:报名费20豆:20
reward1=500
reward2=200
reward3=100
robotWaitSeconds=1
waitTimeoutSeconds=60
seed=2
handEndSeconds=1
)";

class MatchStopRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() / ("land-match-stop-e2e-" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        std::string ini = kMatchIni;
        ini.replace(ini.find("robotWaitSeconds=1\n"), 19, "robotWaitSeconds=" + std::to_string(m_robotWaitSeconds) + "\n");
        std::ofstream(m_folder / "match.ini") << e2e::kRoadRoomIni << ini;
        StartServer();
    }
    void TearDown() override
    {
        m_links.clear();
        if (m_server)
            m_server->Kill();
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }

    void StartServer()
    {
        std::string error;
        m_server = e2e::LocalServerProcess::Start(platform::ProgramFolder() + "/localserver",
                                                  (m_folder / "match.ini").string(),
                                                  (m_folder / "totals.sqlite").string(), kStartBound, error);
        ASSERT_TRUE(m_server) << error;
        m_signUpPort = m_server->ServicePort("signup", kStartBound);
        m_matchPort = m_server->ServicePort("matchroom", kStartBound);
        ASSERT_GT(m_signUpPort, 0);
        ASSERT_GT(m_matchPort, 0);
    }

    // Both people sign up with the fee on sign-up links of their own, and the match starts with
    // them: each is sent on to the match room.
    void SignUpAndStartTheMatch()
    {
        for (DWORD userId : kPeople)
        {
            auto link = std::make_unique<e2e::RawLink>(m_signUpPort);
            ASSERT_TRUE(link->Connected());
            room::tagRoomStartInfo info{};
            info.userId = userId;
            std::snprintf(info.logonText, sizeof info.logonText, "guest");
            ASSERT_TRUE(link->SendPacket(0, room::match::kMainApply, room::match::APPLY_SUB_LOGON,
                                         room::match::EncodeLogon(info)));
            ASSERT_TRUE(link->SendPacket(0, room::match::kMainApply, room::match::APPLY_SUB_APPLY,
                                         room::match::EncodeApply(userId, 1)));
            ASSERT_TRUE(link->WaitForPacket(room::match::kMainApply, room::match::APPLY_SUB_APPLY_RESULT, kStartBound))
                << "user " << userId << "'s sign-up was not answered";
            m_links.push_back(std::move(link));
        }
        for (std::size_t i = 0; i < m_links.size(); ++i)
            ASSERT_TRUE(m_links[i]->WaitForPacket(room::match::kMainApply, room::match::APPLY_SUB_GO_MATCH, kMatchBound))
                << "user " << kPeople[i] << " was not sent to the match";
    }

    // The stored beans and mail of a person, read from the totals file the server left.
    struct Stored
    {
        std::int64_t beans = 0;
        std::vector<localserver::StoredMail> mail; // newest first
    };
    [[nodiscard]] Stored Read(DWORD userId)
    {
        localserver::CTotalsStore store;
        std::string error;
        EXPECT_TRUE(store.Open((m_folder / "totals.sqlite").string(), error)) << error;
        Stored s;
        if (const auto totals = store.Load(userId))
            s.beans = totals->beans;
        s.mail = store.Mail(userId, localserver::kMailShown);
        return s;
    }

    // Every person has his fee back, with the one mail that says the match did not end.
    void ExpectEveryFeeBackOnce()
    {
        for (DWORD userId : kPeople)
        {
            SCOPED_TRACE(userId);
            const Stored s = Read(userId);
            EXPECT_EQ(s.beans, kStartBeans) << "the fee came back once";
            ASSERT_EQ(s.mail.size(), 1u);
            EXPECT_EQ(s.mail[0].kind, localserver::MailKind::MatchFeeReturned);
            EXPECT_EQ(s.mail[0].beans, kFee);
            const auto texts = localserver::MailTextsOf(s.mail);
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_NE(texts[0].subject.find("测试淘汰赛"), std::string::npos) << texts[0].subject;
            EXPECT_NE(texts[0].body.find("服务器停止"), std::string::npos) << texts[0].body;
            EXPECT_NE(texts[0].body.find("20 金豆已退还"), std::string::npos) << texts[0].body;
        }
    }

    // A second run of the server, started: what it gave back at its start is in the file once
    // its sign-up service listens (its stop gives back what it holds itself).
    void Restart()
    {
        m_links.clear();
        StartServer();
    }
    void StopServer()
    {
        ASSERT_TRUE(m_server);
        const auto report = m_server->Stop(20s);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->matches, 0);
    }
    void RestartAndStop()
    {
        Restart();
        StopServer();
    }

    int m_robotWaitSeconds = 1; // how long a sign-up waits for computer players to fill the match
    fs::path m_folder;
    std::unique_ptr<e2e::LocalServerProcess> m_server;
    int m_signUpPort = 0, m_matchPort = 0;
    std::vector<std::unique_ptr<e2e::RawLink>> m_links;
};

} // namespace

TEST_F(MatchStopRoad, AServerStoppedWhileAMatchRunsGivesEveryFeeBackWithAMailAtTheStop)
{
    SignUpAndStartTheMatch();
    ASSERT_FALSE(HasFatalFailure());
    const auto report = m_server->Stop(20s);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->matches, 0) << "the match was still running";
    // Given back at the stop: the file says so before any other start.
    ExpectEveryFeeBackOnce();
    // The next start gives nothing back again.
    RestartAndStop();
    ExpectEveryFeeBackOnce();
}

TEST_F(MatchStopRoad, AServerKilledWhileAMatchRunsGivesEveryFeeBackWithAMailAtTheNextStart)
{
    SignUpAndStartTheMatch();
    ASSERT_FALSE(HasFatalFailure());
    m_server->Kill();
    for (DWORD userId : kPeople)
        EXPECT_EQ(Read(userId).beans, kStartBeans - kFee) << "the killed server gave nothing back";
    // Given back by the next start itself, read while that run still holds the file: its own
    // stop would give back whatever the start left held.
    Restart();
    ASSERT_TRUE(m_server);
    ExpectEveryFeeBackOnce();
    StopServer();
    ExpectEveryFeeBackOnce();
    // Nor does the start after that.
    RestartAndStop();
    ExpectEveryFeeBackOnce();
}

TEST_F(MatchStopRoad, AMatchThatEndedKeepsItsFeesSpentAndItsPrizesPaidThroughAStopAndARestart)
{
    SignUpAndStartTheMatch();
    ASSERT_FALSE(HasFatalFailure());
    // Both come to the match room and, once their table deals, close their games: the computer
    // plays their chairs (2/913), and the final ranks them with the diploma (2/915 kind 1).
    std::vector<std::unique_ptr<e2e::RawLink>> rooms;
    for (DWORD userId : kPeople)
    {
        auto link = std::make_unique<e2e::RawLink>(m_matchPort);
        ASSERT_TRUE(link->Connected());
        room::tagRoomStartInfo info{};
        info.userId = userId;
        std::snprintf(info.logonText, sizeof info.logonText, "guest");
        ASSERT_TRUE(link->SendPacket(1, room::ROOM_MAIN_LOGON, room::LOGON_SUB_REQUEST_EX, room::EncodeLogon(info)));
        ASSERT_TRUE(link->SendPacket(1, room::ROOM_MAIN_USER, room::USER_SUB_ROOM_READY, {}));
        rooms.push_back(std::move(link));
    }
    for (std::size_t i = 0; i < rooms.size(); ++i)
    {
        ASSERT_TRUE(rooms[i]->WaitForPacket(kMainGame, kGameDeal, kMatchBound)) << "user " << kPeople[i] << " was not dealt";
        ASSERT_TRUE(rooms[i]->SendPacket(1, room::ROOM_MAIN_USER, room::USER_SUB_MATCH_GAME_CLOSED, {}));
    }
    for (std::size_t i = 0; i < rooms.size(); ++i)
        ASSERT_TRUE(rooms[i]->WaitForPacket(room::ROOM_MAIN_USER, room::USER_SUB_MATCH_ELIMINATE, kMatchBound))
            << "user " << kPeople[i] << " was not ranked";
    std::map<DWORD, std::int64_t> prizes;
    for (DWORD userId : kPeople)
    {
        SCOPED_TRACE(userId);
        const Stored s = Read(userId);
        ASSERT_EQ(s.mail.size(), 1u);
        ASSERT_EQ(s.mail[0].kind, localserver::MailKind::MatchPrize);
        prizes[userId] = s.mail[0].beans;
        EXPECT_EQ(s.beans, kStartBeans - kFee + prizes[userId]) << "the fee spent, the prize paid";
    }
    rooms.clear();
    const auto report = m_server->Stop(20s);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->matches, 1);
    RestartAndStop();
    for (DWORD userId : kPeople)
    {
        SCOPED_TRACE(userId);
        const Stored s = Read(userId);
        EXPECT_EQ(s.beans, kStartBeans - kFee + prizes[userId]) << "nothing given back, nothing taken";
        ASSERT_EQ(s.mail.size(), 1u);
        EXPECT_EQ(s.mail[0].kind, localserver::MailKind::MatchPrize);
    }
}

// A sign-up that waits for its match when the server stops: the match never fills (the computer
// players would come after an hour).
class MatchStopRoadWaiting : public MatchStopRoad
{
protected:
    MatchStopRoadWaiting() { m_robotWaitSeconds = 3600; }
};

TEST_F(MatchStopRoadWaiting, AServerStoppedWhileASignUpWaitsGivesItsFeeBackWithAMailOnce)
{
    auto link = std::make_unique<e2e::RawLink>(m_signUpPort);
    ASSERT_TRUE(link->Connected());
    room::tagRoomStartInfo info{};
    info.userId = kPeople[0];
    std::snprintf(info.logonText, sizeof info.logonText, "guest");
    ASSERT_TRUE(link->SendPacket(0, room::match::kMainApply, room::match::APPLY_SUB_LOGON, room::match::EncodeLogon(info)));
    ASSERT_TRUE(link->SendPacket(0, room::match::kMainApply, room::match::APPLY_SUB_APPLY,
                                 room::match::EncodeApply(kPeople[0], 1)));
    std::vector<std::uint8_t> answer;
    ASSERT_TRUE(link->WaitForPacket(room::match::kMainApply, room::match::APPLY_SUB_APPLY_RESULT, kStartBound, &answer));
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer[0], 0) << "the sign-up is taken";
    EXPECT_EQ(Read(kPeople[0]).beans, kStartBeans - kFee) << "the fee is held";
    m_links.push_back(std::move(link));
    const auto expectFeeBackOnce = [&]
    {
        const Stored s = Read(kPeople[0]);
        EXPECT_EQ(s.beans, kStartBeans);
        ASSERT_EQ(s.mail.size(), 1u);
        EXPECT_EQ(s.mail[0].kind, localserver::MailKind::FeeReturned);
        EXPECT_EQ(s.mail[0].beans, kFee);
        const auto texts = localserver::MailTextsOf(s.mail);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].subject.find("测试淘汰赛"), std::string::npos) << texts[0].subject;
        EXPECT_NE(texts[0].body.find("20 金豆已退还"), std::string::npos) << texts[0].body;
    };
    StopServer();
    {
        SCOPED_TRACE("at the stop");
        expectFeeBackOnce();
    }
    RestartAndStop();
    SCOPED_TRACE("after the next run");
    expectFeeBackOnce();
}

// The match room: the room server with the match's rules and the sign-up service behind one
// CSignUpHost (not listening), over in-memory room links and a manual clock. Admission, server
// seating with computer players, rounds to the ranking, the frame's match records, a leaver and
// a player who never comes.
#include "localserver/signup/MatchRoom.h"
#include "localserver/signup/SignUpSetup.h"

#if LOCALSERVER_FRAME_READER // the frame's diploma reader and ranking (not in builds without the frame)
#include "frame/match/DiplomaRecord.h"
#include "frame/match/MatchBoard.h"
#include "frame/match/UserRankBook.h"
#endif
#include "games/land/protocol/LandProtocol.h"
#include "net/packet/PacketHeader.h"
#include "platform/ByteReader.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "room/core/RoomMessages.h"
#include "room/core/RoomTypes.h"
#include "room/match/SignUpRecords.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <tuple>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <utility>

using namespace localserver;
using namespace std::chrono_literals;

namespace
{

using Bytes = std::vector<std::uint8_t>;

struct Packet
{
    WORD main, sub;
    Bytes body;
};

class Links final : public IServerLinks
{
public:
    bool Send(DWORD link, WORD main, WORD sub, const void* body, std::size_t size) override
    {
        const auto* b = static_cast<const std::uint8_t*>(body);
        sent[link].push_back({main, sub, Bytes(b, b + size)});
        return true;
    }
    void Close(DWORD link) override { closed.push_back(link); }
    std::vector<const Packet*> All(DWORD link, WORD main, WORD sub) const
    {
        std::vector<const Packet*> out;
        if (const auto it = sent.find(link); it != sent.end())
            for (const Packet& p : it->second)
                if (p.main == main && p.sub == sub)
                    out.push_back(&p);
        return out;
    }
    std::map<DWORD, std::vector<Packet>> sent;
    std::vector<DWORD> closed;
};

class Bank final : public ISignUpBank
{
public:
    std::int64_t Beans(DWORD userId) override { return beans.count(userId) ? beans[userId] : 1000; }
    void AddBeans(DWORD userId, std::int64_t delta) override { beans[userId] = Beans(userId) + delta; }
    bool TakeBeans(DWORD userId, std::int64_t taken) override
    {
        if (Beans(userId) < taken)
            return false;
        AddBeans(userId, -taken);
        return true;
    }
    void PayPrize(DWORD userId, std::int64_t prize, int place, const std::string& title) override
    {
        AddBeans(userId, prize);
        prizes[userId] = {place, prize, title};
    }
    std::map<DWORD, std::int64_t> beans;
    std::map<DWORD, std::tuple<int, std::int64_t, std::string>> prizes; // paid as a prize, to be mailed
};

SignUpSettings Settings()
{
    SignUpSettings s;
    s.enabled = true;
    s.players = 6;
    s.fees = {{1, "fee", 20}};
    s.robotWaitSeconds = 5;
    s.seed = 3;
    return s;
}

ServerConfig Room()
{
    ServerConfig c;
    c.openAccounts = true;
    c.game.stepSeconds = 2;
    c.game.timeoutLimit = 1;
    c.game.trusteeDelaySeconds = 0;
    c.game.robotDelayMs = 50;
    c.game.dealMs = 100;
    return c;
}

class MatchRoomTest : public ::testing::Test
{
protected:
    explicit MatchRoomTest(const SignUpSettings& settings = Settings(), const ServerConfig& room = Room())
        : signUp(settings, &bank, [](DWORD id, const std::string&) { return std::optional<std::string>("p" + std::to_string(id)); }, clock),
          matchRoom(signUp, 15000)
    {
        std::string error;
        EXPECT_TRUE(store.Open(":memory:", error)) << error;
        server = std::make_unique<CRoomServer>(MatchRoomConfig(room, settings), links, store, clock, 5);
        server->SetMatchRules(&matchRoom);
        signUp.WithService([this](CSignUpService& s) { s.SetMatchRoom(&matchRoom, 7100); });
    }

    // Signs the user up on the sign-up service (on a new link, the user id unless given).
    void SignUp(DWORD user, DWORD link = 0)
    {
        link = link != 0 ? link : user;
        signUp.WithService(
            [&](CSignUpService& s)
            {
                s.OnLinkOpened(link);
                room::tagRoomStartInfo info;
                info.userId = user;
                std::strcpy(info.logonText, "t");
                const Bytes logon = room::match::EncodeLogon(info);
                ASSERT_TRUE(s.OnPacket(link, room::match::kMainApply, room::match::APPLY_SUB_LOGON, logon.data(), logon.size()));
                const Bytes apply = room::match::EncodeApply(user, 1);
                ASSERT_TRUE(s.OnPacket(link, room::match::kMainApply, room::match::APPLY_SUB_APPLY, apply.data(), apply.size()));
            });
    }
    bool Send(DWORD link, WORD main, WORD sub, const Bytes& body = {})
    {
        PacketHeader h;
        h.MainCmd = main;
        h.SubCmd = sub;
        return server->OnPacket(link, h, body.empty() ? nullptr : body.data(), body.size());
    }
    void Enter(DWORD link, DWORD user)
    {
        server->OnLinkOpened(link);
        room::tagRoomStartInfo info;
        info.userId = user;
        std::strcpy(info.logonText, "t");
        ASSERT_TRUE(Send(link, room::ROOM_MAIN_LOGON, room::LOGON_SUB_REQUEST_EX, room::EncodeLogon(info)));
        ASSERT_TRUE(Send(link, room::ROOM_MAIN_USER, room::USER_SUB_ROOM_READY));
    }
    void Run(std::chrono::milliseconds step)
    {
        clock.Advance(step);
        signUp.WithService([](CSignUpService& s) { s.Tick(); });
        server->Tick();
    }
    // Runs until the match of `user` is over (bounded).
    void RunToTheEnd()
    {
        for (int i = 0; i < 4000 && signUp.WithService([](CSignUpService& s) { return s.FinishedMatches(); }) == 0; ++i)
            Run(250ms);
    }
    std::size_t Finished()
    {
        return signUp.WithService([](CSignUpService& s) { return s.FinishedMatches(); });
    }

    platform::ManualClock clock;
    Bank bank;
    CSignUpHost signUp;
    CMatchRoom matchRoom;
    Links links;
    CTotalsStore store;
    std::unique_ptr<CRoomServer> server;
};

constexpr WORD kMainFrame = 101;

} // namespace

TEST_F(MatchRoomTest, OnlyMatchPlayersEnterAndTheServerSeatsThemWithComputerPlayers)
{
    // Nobody plays yet: refused with a text, the link closed later.
    server->OnLinkOpened(1);
    room::tagRoomStartInfo info;
    info.userId = 42;
    std::strcpy(info.logonText, "t");
    ASSERT_TRUE(Send(1, room::ROOM_MAIN_LOGON, room::LOGON_SUB_REQUEST_EX, room::EncodeLogon(info)));
    ASSERT_EQ(links.All(1, room::ROOM_MAIN_LOGON, room::LOGON_SUB_FAILURE).size(), 1u);
    Run(3000ms);
    EXPECT_EQ(links.closed, std::vector<DWORD>{1});

    SignUp(42);
    Run(5000ms); // the robot wait: the match starts with five computer players
    Enter(2, 42);
    // Room kind 6 with server seating.
    const auto config = links.All(2, room::ROOM_MAIN_CONFIG, room::CONFIG_SUB_SERVER);
    ASSERT_EQ(config.size(), 1u);
    ASSERT_GE(config[0]->body.size(), 16u);
    std::uint8_t raw[16];
    std::memcpy(raw, config[0]->body.data(), 16);
    const auto fields = room::DecodeServerConfig(raw);
    EXPECT_EQ(fields.roomKind >> 12, 6);
    EXPECT_EQ(fields.serverType, 0x41); // seated by the server; seats show the match score
    // Every player's record carries his match level and its text, which the seats show as the
    // level icon and its tip.
    std::map<DWORD, std::pair<int, std::string>> levels;
    for (const auto* p : links.All(2, room::ROOM_MAIN_USER, room::USER_SUB_USER_COME))
        if (tagUserData user{}; room::DecodeUserCome(p->body.data(), p->body.size(), false, {}, user))
            levels[user.userId] = {user.titleKind, user.title};
    ASSERT_TRUE(levels.count(42));
    EXPECT_EQ(levels[42], std::make_pair(1, platform::Utf8ToGbk("欢乐淘汰赛 参赛选手").value()));
    // A seat request is refused: the server seats.
    ASSERT_TRUE(Send(2, room::ROOM_MAIN_USER, room::USER_SUB_SIT_DOWN, room::EncodeSeatRequest(0, 0, "", false)));
    EXPECT_EQ(links.All(2, room::ROOM_MAIN_USER, room::USER_SUB_REQUEST_FAILED).size(), 1u);
    Run(250ms);
    EXPECT_TRUE(server->IsTablePlaying(0));
    EXPECT_TRUE(server->IsTablePlaying(1)); // the computer players' own table plays too
    bool seated = false;
    for (WORD t = 0; t < 2; ++t)
        for (WORD c = 0; c < 3; ++c)
            seated = seated || server->GetChairUser(t, c) == 42;
    EXPECT_TRUE(seated);
    // The computer players who came to the tables too.
    for (const auto* p : links.All(2, room::ROOM_MAIN_USER, room::USER_SUB_USER_COME))
        if (tagUserData user{}; room::DecodeUserCome(p->body.data(), p->body.size(), false, {}, user))
            levels[user.userId] = {user.titleKind, user.title};
    EXPECT_EQ(levels.size(), 6u);
    for (const auto& [id, level] : levels)
        EXPECT_EQ(level.first, 1) << id;
    // The frame got the match's stage before the deal: preliminary, game 1.
    const auto state = links.All(2, kMainFrame, 1105);
    ASSERT_FALSE(state.empty());
    ASSERT_EQ(state[0]->body.size(), 21u);
    EXPECT_EQ(state[0]->body[0], 0);
    EXPECT_EQ(state[0]->body[3], 1);

    // The standings and the state on request.
    ASSERT_TRUE(Send(2, kMainFrame, 1102));
    const auto list = links.All(2, kMainFrame, 1103);
    ASSERT_EQ(list.size(), 1u);
    platform::ByteReader r(list[0]->body.data(), list[0]->body.size());
    WORD first = 0, count = 0, itemSize = 0;
    r.ReadU16LE(first);
    r.ReadU16LE(count);
    r.ReadU16LE(itemSize);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(first, count);
    EXPECT_GE(list[0]->body.size(), 19u);
    ASSERT_TRUE(Send(2, kMainFrame, 911));
    EXPECT_EQ(links.All(2, kMainFrame, 1105).size(), 2u);
    ASSERT_EQ(links.All(2, kMainFrame, 1104).size(), 1u);
    EXPECT_EQ(links.All(2, kMainFrame, 1104)[0]->body.size(), 15u);

    // Two rounds: he is put out after the first or ranked after the final; the tables' ends
    // come first, the progress on every change.
    const auto before = bank.beans.count(42) ? bank.beans[42] : 1000;
    RunToTheEnd();
    ASSERT_EQ(Finished(), 1u);
    EXPECT_GE(links.All(2, kMainFrame, 1106).size(), 1u);
    EXPECT_GE(links.All(2, room::ROOM_MAIN_USER, room::USER_SUB_MATCH_INFO).size(), 2u);
    const auto eliminate = links.All(2, room::ROOM_MAIN_USER, room::USER_SUB_MATCH_ELIMINATE);
    ASSERT_EQ(eliminate.size(), 1u);
    const Bytes& notice = eliminate[0]->body;
    ASSERT_GE(notice.size(), 9u);
    const DWORD rank = notice[4];
    // His record's score is his match score, not his total: the last score record the room got
    // for him carries the score of his notice.
    std::optional<std::int64_t> shown;
    for (const auto* p : links.All(2, room::ROOM_MAIN_USER, room::USER_SUB_USER_SCORE))
    {
        platform::ByteReader scoreRecord(p->body.data(), p->body.size());
        DWORD id = 0, skip = 0;
        std::int64_t beans = 0, score = 0;
        ASSERT_TRUE(scoreRecord.ReadU32LE(id) && scoreRecord.ReadU32LE(skip) && scoreRecord.ReadI64LE(beans) &&
                    scoreRecord.ReadI64LE(score));
        if (id == 42)
            shown = score;
    }
    DWORD noticeScore = 0;
    platform::ByteReader(notice.data(), 4).ReadU32LE(noticeScore);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(*shown, static_cast<std::int32_t>(noticeScore)); // signed, as the seat shows it
    if (notice[8] == 1)
    {
        // Ranked in the final: the diploma for the frame's reader, the ranking, the reward.
        EXPECT_LE(rank, 3u);
#if LOCALSERVER_FRAME_READER
        const auto diploma = TXR::ReadDiploma(notice.data() + 9, notice.size() - 9);
        ASSERT_TRUE(diploma && diploma->complete);
#endif
        EXPECT_EQ(links.All(2, room::ROOM_MAIN_USER, room::USER_SUB_MATCH_RANK).size(), 1u);
        EXPECT_EQ(bank.beans[42], before + (rank == 1 ? 500 : rank == 2 ? 200 : 100));
    }
    else
    {
        EXPECT_EQ(notice.size(), 9u);
        EXPECT_GE(rank, 4u);
        EXPECT_TRUE(links.All(2, room::ROOM_MAIN_USER, room::USER_SUB_MATCH_RANK).empty());
    }
    EXPECT_EQ(server->GetStats().gamesPlayed, 3u); // two tables, then the final
    EXPECT_EQ(server->GetStats().refusedPackets, 0u);
    // The finished match admits him no more.
    server->OnLinkOpened(3);
    ASSERT_TRUE(Send(3, room::ROOM_MAIN_LOGON, room::LOGON_SUB_REQUEST_EX, room::EncodeLogon(info)));
    EXPECT_EQ(links.All(3, room::ROOM_MAIN_LOGON, room::LOGON_SUB_FAILURE).size(), 1u);
}

// The match's progress sent when it began went out while its people were still in the sign-up
// room: each person gets it again with his first table's stage, so that his game knows how
// many players remain from its first deal.
TEST_F(MatchRoomTest, TheFirstTableBringsTheProgressWithTheStage)
{
    SignUp(42);
    Run(5000ms);
    Enter(2, 42);
    Run(250ms);
    ASSERT_TRUE(server->IsTablePlaying(0) || server->IsTablePlaying(1));
    const auto& sent = links.sent[2];
    const auto progress = std::find_if(sent.begin(), sent.end(), [](const Packet& p)
                                       { return p.main == room::ROOM_MAIN_USER && p.sub == room::USER_SUB_MATCH_INFO; });
    const auto stage = std::find_if(sent.begin(), sent.end(), [](const Packet& p) { return p.main == kMainFrame && p.sub == 1105; });
    ASSERT_NE(progress, sent.end());
    ASSERT_NE(stage, sent.end());
    EXPECT_LT(progress, stage);
    const auto record = room::match::DecodeMatchProgress(progress->body.data(), progress->body.size());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->participants, 6u);
    EXPECT_EQ(record->remaining, 6u);
    EXPECT_GE(record->seconds, 1u);
}

TEST_F(MatchRoomTest, AnAbsentPlayerIsReplacedAndTheMatchEnds)
{
    SignUp(42);
    SignUp(43);
    Run(5000ms);
    Enter(2, 42);
    // 43 logs on to the match room, but his room never gets ready for the table.
    server->OnLinkOpened(3);
    room::tagRoomStartInfo absent;
    absent.userId = 43;
    std::strcpy(absent.logonText, "t");
    ASSERT_TRUE(Send(3, room::ROOM_MAIN_LOGON, room::LOGON_SUB_REQUEST_EX, room::EncodeLogon(absent)));
    Run(250ms);
    // He does not come: after the seat wait a computer player takes his place, and he is told he
    // is out, last.
    const auto status = [&](DWORD user)
    { return signUp.WithService([&](CSignUpService& s) { return s.MatchOf(user) != nullptr; }); };
    EXPECT_TRUE(status(43));
    EXPECT_TRUE(links.All(3, room::ROOM_MAIN_USER, room::USER_SUB_MATCH_ELIMINATE).empty());
    Run(15000ms);
    EXPECT_FALSE(status(43));
    const auto out = links.All(3, room::ROOM_MAIN_USER, room::USER_SUB_MATCH_ELIMINATE);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_GE(out[0]->body.size(), 9u);
    EXPECT_EQ(out[0]->body[4], 6) << "rank";
    EXPECT_EQ(out[0]->body[8], 0) << "put out, no diploma";
    // A room's close (leave, force quit) and the game's close are no leaving: its re-entries
    // send them too, and the game's close leaves his chair to the computer for that game only.
    Run(1000ms);
    ASSERT_TRUE(Send(2, room::ROOM_MAIN_USER, room::USER_SUB_LEAVE));
    ASSERT_TRUE(Send(2, room::ROOM_MAIN_USER, room::USER_SUB_FORCE_QUIT));
    ASSERT_TRUE(Send(2, room::ROOM_MAIN_USER, room::USER_SUB_MATCH_GAME_CLOSED));
    EXPECT_TRUE(status(42));
    // His room goes too: a table of his still to come is played by a computer player in his place.
    server->OnLinkClosed(2);
    RunToTheEnd();
    EXPECT_EQ(Finished(), 1u);
    // Nobody is left to reward; the gone player got no ranking notice.
    EXPECT_TRUE(links.All(2, room::ROOM_MAIN_USER, room::USER_SUB_MATCH_RANK).empty());
    EXPECT_EQ(bank.beans[42], 980);
    EXPECT_EQ(bank.beans[43], 980);
}

// The game closed while calling, its question answered "the computer plays on for you" (the room
// sends the game's close, then the force quit of the running game, and stays): the computer plays
// his chair, and the match goes on to its end with him in it. He is told his progress as it
// moves, put out or ranked with his notice, and a prize reaches his beans.
TEST_F(MatchRoomTest, AGameClosedWhileCallingIsPlayedForHimAndTheMatchRanksHim)
{
    SignUp(42);
    Run(5000ms);
    Enter(2, 42);
    const auto calling = [&]
    {
        for (WORD t = 0; t < 2; ++t)
            for (WORD c = 0; c < 3; ++c)
                if (server->GetChairUser(t, c) == 42 && server->IsTablePlaying(t))
                    return server->GetReferee(t)->GetStatus() == land::LAND_STATUS_CALL;
        return false;
    };
    for (int i = 0; i < 200 && !calling(); ++i)
        Run(50ms);
    ASSERT_TRUE(calling());
    const std::size_t before = links.sent[2].size();
    ASSERT_TRUE(Send(2, room::ROOM_MAIN_USER, room::USER_SUB_MATCH_GAME_CLOSED));
    ASSERT_TRUE(Send(2, room::ROOM_MAIN_USER, room::USER_SUB_FORCE_QUIT));
    EXPECT_TRUE(signUp.WithService([](CSignUpService& s) { return s.MatchOf(42) != nullptr; })) << "still in";
    const auto beans = bank.Beans(42);
    RunToTheEnd();
    ASSERT_EQ(Finished(), 1u);
    EXPECT_EQ(server->GetStats().gamesPlayed, 3u);

    std::vector<const Packet*> progress, eliminate;
    for (std::size_t i = before; i < links.sent[2].size(); ++i)
    {
        const Packet& p = links.sent[2][i];
        if (p.main == room::ROOM_MAIN_USER && p.sub == room::USER_SUB_MATCH_INFO)
            progress.push_back(&p);
        if (p.main == room::ROOM_MAIN_USER && p.sub == room::USER_SUB_MATCH_ELIMINATE)
            eliminate.push_back(&p);
    }
    ASSERT_FALSE(progress.empty());
    const auto last = room::match::DecodeMatchProgress(progress.back()->body.data(), progress.back()->body.size());
    ASSERT_TRUE(last);
    EXPECT_LE(last->remaining, 3u) << "the remaining count moved on after the first round";
    ASSERT_EQ(eliminate.size(), 1u) << "put out or ranked, and told";
    ASSERT_GE(eliminate[0]->body.size(), 9u);
    const DWORD rank = eliminate[0]->body[4];
    if (eliminate[0]->body[8] == 1)
    {
        ASSERT_TRUE(rank >= 1 && rank <= 3) << rank;
        EXPECT_EQ(links.All(2, room::ROOM_MAIN_USER, room::USER_SUB_MATCH_RANK).size(), 1u);
        const std::int64_t prize = rank == 1 ? 500 : rank == 2 ? 200 : 100;
        EXPECT_EQ(bank.Beans(42), beans + prize) << "the prize";
        EXPECT_EQ(bank.prizes[42], std::tuple(static_cast<int>(rank), prize, Settings().title)) << "paid as a prize";
    }
    else
    {
        EXPECT_TRUE(rank >= 4 && rank <= 6) << rank;
        EXPECT_EQ(bank.Beans(42), beans);
    }
}

// Each game of a table with a person shows its end for handEndSeconds: the game's end record
// reaches him first, and only then does the match move him (he stands up, his table's end, the
// promotion, the elimination or the diploma).
TEST_F(MatchRoomTest, AGamesEndStaysOnShowBeforeTheMatchMovesThePlayer)
{
    SignUp(42);
    Run(5000ms);
    Enter(2, 42);
    const auto moves = [](const Packet& p)
    {
        if (p.main == room::ROOM_MAIN_USER && p.sub == room::USER_SUB_USER_STATUS)
        {
            const auto seat = room::DecodeUserStatus(p.body.data(), p.body.size());
            return seat && seat->userId == 42;
        }
        return (p.main == kMainFrame && (p.sub == 1106 || p.sub == 1109)) ||
               (p.main == room::ROOM_MAIN_USER &&
                (p.sub == room::USER_SUB_MATCH_ELIMINATE || p.sub == room::USER_SUB_MATCH_RANK));
    };
    std::size_t seen = links.sent[2].size();
    std::optional<std::uint64_t> endAt; // when the last game's end reached him, until he moved
    std::vector<std::uint64_t> shown;   // how long each end stayed
    for (int i = 0; i < 4000 && Finished() == 0; ++i)
    {
        Run(250ms);
        for (; seen < links.sent[2].size(); ++seen)
        {
            const Packet& p = links.sent[2][seen];
            if (p.main == land::MAIN_GAME && p.sub == land::LAND_S_GAME_END)
            {
                endAt = clock.NowMs();
                land::tagLandGameEnd record{};
                land::LandRemainingCards remaining{};
                ASSERT_TRUE(land::DecodeGameEnd(p.body.data(), p.body.size(), record, remaining));
                for (const std::int32_t beans : record.beans)
                    EXPECT_EQ(beans, 0) << "a match game moves no beans, and its result says so";
            }
            else if (endAt && moves(p))
            {
                shown.push_back(clock.NowMs() - *endAt);
                endAt.reset();
            }
        }
    }
    ASSERT_EQ(Finished(), 1u);
    ASSERT_FALSE(shown.empty());
    for (const std::uint64_t ms : shown)
        EXPECT_EQ(ms, 5000u) << "the shipped five seconds";
    EXPECT_LE(shown.size(), 2u) << "one game, or two when he reached the final";
    EXPECT_EQ(server->GetStats().gamesPlayed, 3u);
}

TEST_F(MatchRoomTest, ALostLinkKeepsThePlaceAndTheChair)
{
    SignUp(42);
    Run(5000ms);
    Enter(2, 42);
    Run(250ms);
    WORD table = 0xFFFF;
    for (WORD t = 0; t < 2; ++t)
        for (WORD c = 0; c < 3; ++c)
            if (server->GetChairUser(t, c) == 42)
                table = t;
    ASSERT_NE(table, 0xFFFF);
    server->OnLinkClosed(2); // a computer player plays his chair meanwhile
    Run(1000ms);
    Enter(3, 42);
    EXPECT_TRUE(links.All(3, room::ROOM_MAIN_LOGON, room::LOGON_SUB_FAILURE).empty());
    EXPECT_TRUE(signUp.WithService([](CSignUpService& s) { return s.MatchOf(42) != nullptr; }));
    RunToTheEnd();
    EXPECT_EQ(Finished(), 1u);
    EXPECT_EQ(links.All(3, room::ROOM_MAIN_USER, room::USER_SUB_MATCH_ELIMINATE).size(), 1u);
}

// The seat order decides who goes on (whatever the cards): the seed puts 42 at the second table,
// whose players are put out after the first round.
SignUpSettings OutAfterRoundOneSettings()
{
    SignUpSettings s = Settings();
    s.keepSeatOrder = true;
    s.seed = 8;
    return s;
}

// Computer players who take their time, as the shipped server's do: a final of theirs plays on
// for half a minute and more.
ServerConfig SlowRobotsRoom()
{
    ServerConfig c = Room();
    c.game.robotDelayMs = 2000;
    return c;
}

class NextMatchTest : public MatchRoomTest
{
protected:
    NextMatchTest() : MatchRoomTest(OutAfterRoundOneSettings(), SlowRobotsRoom()) {}
};

// Put out after the first round, he signs up again at once (his room closes the match room
// first) while the computer players still play the final of his first match. The second match
// is his from its first table on: the stage its table starts with, the score his record shows,
// the standings and the table's end all come from it, not from the match that plays on.
TEST_F(NextMatchTest, APlayerPutOutSignsUpAgainAndTheNextMatchStartsFromItsOwnState)
{
    SignUp(42);
    Run(5000ms); // the robot wait: the first match starts with five computer players
    Enter(2, 42);
    Run(250ms);
    ASSERT_TRUE(server->GetChairUser(1, 0) == 42 || server->GetChairUser(1, 1) == 42 || server->GetChairUser(1, 2) == 42)
        << "the seed seats him at the second table";
    for (int i = 0; i < 4000 && links.All(2, room::ROOM_MAIN_USER, room::USER_SUB_MATCH_ELIMINATE).empty(); ++i)
        Run(250ms);
    const auto out = links.All(2, room::ROOM_MAIN_USER, room::USER_SUB_MATCH_ELIMINATE);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_GE(out[0]->body.size(), 9u);
    EXPECT_GE(out[0]->body[4], 4) << "his rank in the first match reached him";
    EXPECT_EQ(out[0]->body[8], 0) << "put out";
    const std::int64_t firstScore =
        signUp.WithService([](CSignUpService& s) { return s.MatchById(1)->FindPlayer(42)->score; });
    ASSERT_NE(firstScore, 0) << "a score of his first match that the second must not show";

    // His room leaves the match room and signs up again; computer players fill the second match
    // after the robot wait, while the first one's final plays on.
    server->OnLinkClosed(2);
    SignUp(42, 142);
    Run(5000ms);
    ASSERT_EQ(signUp.WithService([](CSignUpService& s) { return s.Matches().size(); }), 2u);
    ASSERT_EQ(Finished(), 0u) << "the first match plays on";
    const auto secondPlayers = signUp.WithService(
        [](CSignUpService& s)
        {
            std::set<DWORD> ids;
            for (const MatchPlayer& p : s.MatchById(2)->Players())
                ids.insert(p.userId);
            return ids;
        });
    Enter(3, 42);
    ASSERT_TRUE(links.All(3, room::ROOM_MAIN_LOGON, room::LOGON_SUB_FAILURE).empty());

    // His record comes with the second match's score.
    std::optional<std::int64_t> shown;
    for (const auto* p : links.All(3, room::ROOM_MAIN_USER, room::USER_SUB_USER_COME))
        if (tagUserData d{}; room::DecodeUserCome(p->body.data(), p->body.size(), false, {}, d) && d.userId == 42)
            shown = d.score;
    EXPECT_EQ(shown, std::optional<std::int64_t>(0));
    EXPECT_EQ(matchRoom.MatchScore(42), std::optional<std::int64_t>(0));

    // His table starts with the second match's progress and stage: the preliminary's first game.
    Run(250ms);
    ASSERT_EQ(Finished(), 0u) << "the first match still plays on";
    const auto stage = links.All(3, kMainFrame, 1105);
    ASSERT_EQ(stage.size(), 1u) << "his table started";
    ASSERT_EQ(stage[0]->body.size(), 21u);
    EXPECT_EQ(stage[0]->body[0], 0) << "the preliminary, not the first match's final";
    EXPECT_EQ(stage[0]->body[3], 1) << "game 1";
    const auto progress = links.All(3, room::ROOM_MAIN_USER, room::USER_SUB_MATCH_INFO);
    ASSERT_FALSE(progress.empty());
    const auto record = room::match::DecodeMatchProgress(progress.back()->body.data(), progress.back()->body.size());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->remaining, 6u);

    // The first match ends meanwhile; he plays his first table of the second to its end.
    for (int i = 0; i < 4000 && links.All(3, kMainFrame, 1106).empty(); ++i)
        Run(250ms);
    EXPECT_EQ(Finished(), 1u) << "the first match ended while he played the second";
    const auto end = links.All(3, kMainFrame, 1106);
    ASSERT_FALSE(end.empty());
    ASSERT_EQ(end[0]->body.size(), 3u);
    EXPECT_EQ(end[0]->body[1] | end[0]->body[2] << 8, 1) << "one game played in this match";
    // Every standings list he got in the second match ranks its players, none of the first's.
    ASSERT_TRUE(Send(3, kMainFrame, 1102));
    const auto lists = links.All(3, kMainFrame, 1103);
    ASSERT_FALSE(lists.empty());
    for (const auto* list : lists)
    {
        platform::ByteReader r(list->body.data(), list->body.size());
        WORD first = 0, count = 0;
        ASSERT_TRUE(r.ReadU16LE(first) && r.ReadU16LE(count));
        for (WORD i = 0; i < count; ++i)
        {
            WORD itemSize = 0;
            DWORD id = 0;
            ASSERT_TRUE(r.ReadU16LE(itemSize) && r.ReadU32LE(id) && r.Skip(itemSize - 4u));
            EXPECT_TRUE(secondPlayers.count(id)) << "a player of the first match: " << id;
        }
    }
}

// The settings the server ships with fix no seed: each start draws its own for the seats and
// the deals of its matches, so that a restart deals other hands. A seed in the file is kept.
TEST(SignUpSetup, TheShippedSettingsDealFromANewSeedAtEachStart)
{
    const std::string ini = platform::ProgramFolder() + "/localserver.ini";
    ServerConfig room;
    SignUpSettings settings;
    std::string error;
    ASSERT_TRUE(LoadServerConfig(ini, room, error)) << error;
    ASSERT_TRUE(ReadSignUpSettings(ini, settings, error)) << error;
    ASSERT_TRUE(settings.enabled);
    std::set<std::uint32_t> seeds;
    for (int start = 0; start < 3; ++start)
        seeds.insert(CSignUpSetup(room, settings).Settings().seed);
    EXPECT_EQ(seeds.size(), 3u) << "three starts, three seeds";
    EXPECT_EQ(seeds.count(0), 0u);
    settings.seed = 9;
    EXPECT_EQ(CSignUpSetup(room, settings).Settings().seed, 9u);
}

TEST(SignUpLogOn, TheRoomsRuleWithTheAccountServicesTickets)
{
    ServerConfig room = Room();
    AccountConfig op;
    op.userId = 500;
    op.nickname = "op";
    op.ticketSha256 = Sha256Hex("op-ticket");
    room.accounts[500] = op;
    room.serviceIds = true; // the file has an [account] section
    struct Case
    {
        bool open;
        DWORD user;
        const char* text;
        bool in;
        bool serviceAnswers = true;
    };
    const Case cases[] = {
        {true, 500, "op-ticket", true},      // an ini account with its ticket
        {true, 500, "guess", false},         // ... with another text
        {true, 100001, "live", true},        // an account of the service with its live ticket
        {true, 100001, "stale", false},      // ... with any other, open room or not
        {true, 777, "x", true},              // anybody else as a guest of an open room
        {false, 777, "x", false},            // ... not in a closed one
        {true, 0, "x", false},               // no user
        {true, kMatchRobotBase + 1, "x", false}, // a computer player's id
        {true, 100001, "live", false, false}, // the service's id before the service answers: no open id
        {true, 777, "x", true, false},        // ... while other ids are still guests
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.user) + " " + c.text);
        room.openAccounts = c.open;
        CSignUpSetup setup(room, Settings());
        if (c.serviceAnswers)
            setup.SetAccountCheck([](DWORD user, const std::string& text) {
                AccountTicketAnswer a;
                a.isAccount = user >= 100001 && user < 200000;
                a.valid = a.isAccount && text == "live";
                return a;
            });
        const bool in = setup.Host().WithService(
            [&](CSignUpService& s)
            {
                s.OnLinkOpened(1);
                room::tagRoomStartInfo info;
                info.userId = c.user;
                std::strcpy(info.logonText, c.text);
                const Bytes logon = room::match::EncodeLogon(info);
                EXPECT_TRUE(s.OnPacket(1, room::match::kMainApply, room::match::APPLY_SUB_LOGON, logon.data(), logon.size()));
                // Only a logged-on link may ask for the counts.
                return s.OnPacket(1, room::match::kMainApply, room::match::APPLY_SUB_STATUS_ASK, nullptr, 0);
            });
        EXPECT_EQ(in, c.in);
    }
}

// A fee taken at sign-up is held in the totals file until the match starts, and then until the
// match ends: a stop gives it back, and so does the next start after a crash (a copy of the file
// taken while the fee was held is what a crash leaves), each with a mail of it (a fee of a match
// that did not end with one saying so). A fee returned, or spent by a match that ended and paid its prizes, is never
// given back again.
TEST(SignUpFees, AFeeHeldWhenTheServerStopsGoesBack)
{
    enum class Then
    {
        Wait,
        Withdraw,
        MatchStarts,
        MatchEnds
    };
    struct Case
    {
        const char* name;
        Then then;
        bool crash; // the next start reads the file as it was before the stop
        std::int64_t beans; // after the next start
        std::vector<MailKind> mail; // the player's, newest first
    };
    const Case cases[] = {
        {"waiting, stop", Then::Wait, false, 1000, {MailKind::FeeReturned}},
        {"waiting, crash", Then::Wait, true, 1000, {MailKind::FeeReturned}},
        {"withdrawn, crash", Then::Withdraw, true, 1000, {MailKind::FeeReturned}},
        {"match running, stop", Then::MatchStarts, false, 1000, {MailKind::MatchFeeReturned}},
        {"match running, crash", Then::MatchStarts, true, 1000, {MailKind::MatchFeeReturned}},
        {"match ended, stop", Then::MatchEnds, false, 1480, {MailKind::MatchPrize}},
        {"match ended, crash", Then::MatchEnds, true, 1480, {MailKind::MatchPrize}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        testkit::TempFolder folder("signup-fees");
        ASSERT_FALSE(folder.Path().empty());
        ServerConfig room = Room();
        room.databasePath = folder / "totals.sqlite";
        room.startBeans = 1000;
        platform::ManualClock clock;
        {
            CSignUpSetup setup(room, Settings(), clock);
            std::string error;
            ASSERT_TRUE(setup.Start(error, false, false)) << error;
            setup.Host().WithService(
                [&](CSignUpService& s)
                {
                    s.OnLinkOpened(1);
                    room::tagRoomStartInfo info;
                    info.userId = 42;
                    std::strcpy(info.logonText, "t");
                    const Bytes logon = room::match::EncodeLogon(info);
                    ASSERT_TRUE(s.OnPacket(1, room::match::kMainApply, room::match::APPLY_SUB_LOGON, logon.data(), logon.size()));
                    const Bytes apply = room::match::EncodeApply(42, 1);
                    ASSERT_TRUE(s.OnPacket(1, room::match::kMainApply, room::match::APPLY_SUB_APPLY, apply.data(), apply.size()));
                    if (c.then == Then::Withdraw)
                    {
                        const Bytes quit = room::match::EncodeUserId(42);
                        ASSERT_TRUE(s.OnPacket(1, room::match::kMainApply, room::match::APPLY_SUB_QUIT, quit.data(), quit.size()));
                    }
                });
            if (c.then == Then::MatchStarts || c.then == Then::MatchEnds)
            {
                clock.Advance(5000ms); // the robot wait: computer players fill the match
                setup.Host().TickNow();
                ASSERT_EQ(setup.Host().WithService([](CSignUpService& s) { return s.Matches().size(); }), 1u);
            }
            if (c.then == Then::MatchEnds)
            {
                // Every table's game ends, the player winning each of his: he wins the final.
                setup.Host().WithService(
                    [&](CSignUpService& s)
                    {
                        CMatchEngine& match = *s.Matches().front();
                        for (int rounds = 0; !match.IsFinished() && rounds < 5; ++rounds)
                        {
                            const auto tables = match.Tables();
                            for (std::size_t t = 0; t < tables.size(); ++t)
                            {
                                std::vector<std::pair<DWORD, std::int64_t>> scores;
                                for (DWORD id : tables[t])
                                    scores.emplace_back(id, id == 42 ? 10 : 0);
                                match.OnTableResult(static_cast<int>(t), scores);
                            }
                        }
                        ASSERT_TRUE(match.IsFinished());
                    });
                EXPECT_EQ(setup.Beans(42), 1480) << "the fee spent, the first prize paid";
            }
            else
                EXPECT_EQ(setup.Beans(42), c.then == Then::Withdraw ? 1000 : 980);
            if (c.crash)
                std::filesystem::copy_file(room.databasePath, folder / "crashed.sqlite");
            setup.Stop();
        }
        if (c.crash)
            room.databasePath = folder / "crashed.sqlite";
        CSignUpSetup next(room, Settings(), clock);
        std::string error;
        ASSERT_TRUE(next.Start(error, false, false)) << error;
        EXPECT_EQ(next.Beans(42), c.beans);
        next.Stop();
        // Nothing is given back twice.
        CSignUpSetup third(room, Settings(), clock);
        ASSERT_TRUE(third.Start(error, false, false)) << error;
        EXPECT_EQ(third.Beans(42), c.beans);
        third.Stop();
        CTotalsStore store;
        ASSERT_TRUE(store.Open(room.databasePath, error)) << error;
        std::vector<MailKind> kinds;
        for (const StoredMail& m : store.Mail(42, kMailKept))
        {
            kinds.push_back(m.kind);
            if (m.kind != MailKind::MatchPrize)
                EXPECT_EQ(m.beans, 20) << "the fee given back";
        }
        EXPECT_EQ(kinds, c.mail);
    }
}

namespace
{

// Players 42, 43 and 44 log on and sign up for the first fee: a match of three starts.
void SignUpThree(CSignUpService& s)
{
    for (DWORD user : {42u, 43u, 44u})
    {
        s.OnLinkOpened(user);
        room::tagRoomStartInfo info;
        info.userId = user;
        std::strcpy(info.logonText, "t");
        const Bytes logon = room::match::EncodeLogon(info);
        ASSERT_TRUE(s.OnPacket(user, room::match::kMainApply, room::match::APPLY_SUB_LOGON, logon.data(), logon.size()));
        const Bytes apply = room::match::EncodeApply(user, 1);
        ASSERT_TRUE(s.OnPacket(user, room::match::kMainApply, room::match::APPLY_SUB_APPLY, apply.data(), apply.size()));
    }
}

// What the match room would carry to the players: their 2/915 notices.
class NoticeSide final : public IMatchRoomSide
{
public:
    void MatchNotice(DWORD userId, WORD sub, const Bytes& body) override
    {
        if (sub == room::USER_SUB_MATCH_ELIMINATE)
            eliminated[userId] = body;
    }
    void MatchFrameNotice(DWORD, WORD, const Bytes&) override {}
    void MatchLeave(DWORD) override {}
    void MatchStandings(const CMatchEngine&) override {}
    // The prizes the player's diploma shows: its last byte is their count when it has one.
    [[nodiscard]] int DiplomaPrizes(DWORD userId) const
    {
        const auto it = eliminated.find(userId);
        if (it == eliminated.end() || it->second.size() <= 9 || it->second[8] != 1)
            return -1;
        const Bytes& b = it->second;
        const std::size_t contentLength = b[9 + 12];
        return b.at(9 + 13 + contentLength);
    }
    std::map<DWORD, Bytes> eliminated;
};

} // namespace

// A player who quits in the final is ranked third and earns its prize, but it is paid with the
// match's end, in the write that spends the fees: when that write fails (or the server dies
// before it) nobody is paid and every fee goes back; no prize is paid beside a fee given back,
// and no diploma shows a prize that was not paid.
TEST(SignUpFees, AQuittersPrizeIsPaidWithTheMatchsEndOrNotAtAll)
{
    struct Case
    {
        const char* name;
        bool endFails; // the file refuses the first prize's mail: the end cannot be written
        bool crash;    // the next start reads the file as it was before the stop
        std::int64_t beans[3]; // 42 (quits), 43, 44 after the next start
    };
    const Case cases[] = {
        {"the end is written", false, false, {1080, 1480, 1180}},
        {"the end fails, stop", true, false, {1000, 1000, 1000}},
        {"the end fails, crash", true, true, {1000, 1000, 1000}},
    };
    SignUpSettings settings = Settings();
    settings.players = 3; // three people fill it: its one round is the final
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        testkit::TempFolder folder("signup-quit-prize");
        ASSERT_FALSE(folder.Path().empty());
        ServerConfig room = Room();
        room.databasePath = folder / "totals.sqlite";
        room.startBeans = 1000;
        platform::ManualClock clock;
        NoticeSide side;
        {
            CSignUpSetup setup(room, settings, clock);
            std::string error;
            ASSERT_TRUE(setup.Start(error, false, false)) << error;
            if (c.endFails)
            {
                sqlite3* db = nullptr;
                ASSERT_EQ(sqlite3_open(room.databasePath.c_str(), &db), SQLITE_OK);
                EXPECT_EQ(sqlite3_exec(db,
                                       "CREATE TRIGGER no_first_prize BEFORE INSERT ON mail"
                                       " WHEN NEW.kind = 2 AND NEW.ref_id = 1 BEGIN SELECT RAISE(ABORT, 'disk full'); END",
                                       nullptr, nullptr, nullptr),
                          SQLITE_OK);
                sqlite3_close(db);
            }
            setup.Host().WithService(
                [&](CSignUpService& s)
                {
                    s.SetMatchRoom(&side, 7100);
                    ASSERT_NO_FATAL_FAILURE(SignUpThree(s));
                    ASSERT_EQ(s.Matches().size(), 1u);
                    CMatchEngine& match = *s.Matches().front();
                    // 42 quits while the final's hand is played: out with its end, third.
                    const Bytes quit = room::match::EncodeRunningMatchQuit(42);
                    ASSERT_TRUE(s.OnPacket(42, room::match::kMainApply, room::match::APPLY_SUB_QUIT, quit.data(), quit.size()));
                    match.OnTableResult(0, {{42, 100}, {43, 10}, {44, 5}});
                    ASSERT_TRUE(match.IsFinished());
                    EXPECT_EQ(match.FindPlayer(42)->rank, 3u);
                });
            EXPECT_EQ(side.DiplomaPrizes(43), c.endFails ? 0 : 1);
            EXPECT_EQ(side.DiplomaPrizes(44), c.endFails ? 0 : 1);
            EXPECT_EQ(setup.Beans(42), c.endFails ? 980 : 1080) << "no prize before the match's end is written";
            if (c.crash)
                std::filesystem::copy_file(room.databasePath, folder / "crashed.sqlite");
            setup.Stop();
        }
        if (c.crash)
            room.databasePath = folder / "crashed.sqlite";
        CSignUpSetup next(room, settings, clock);
        std::string error;
        ASSERT_TRUE(next.Start(error, false, false)) << error;
        std::int64_t total = 0;
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(next.Beans(42 + i), c.beans[i]) << 42 + i;
            total += next.Beans(42 + i);
        }
        EXPECT_EQ(total, c.endFails ? 3000 : 3740);
        next.Stop();
        CTotalsStore store;
        ASSERT_TRUE(store.Open(room.databasePath, error)) << error;
        const auto mail = store.Mail(42, kMailKept);
        ASSERT_EQ(mail.size(), 1u);
        EXPECT_EQ(mail[0].kind, c.endFails ? MailKind::MatchFeeReturned : MailKind::MatchPrize);
    }
}

#if LOCALSERVER_FRAME_READER
namespace
{

// One player's frame as far as the match goes: the ranking list and the match forms, fed with
// what the server sent him in the order it came and routed as the frame routes it (a ranking
// list or notice rebuilds the rows). Its table is the one he last played at: the game keeps
// showing those players after the final's end.
class FrameSide final : public TXR::IRankTable, public TXR::IMatchSink
{
public:
    explicit FrameSide(DWORD own) : m_own(own)
    {
        book.Attach(&board);
        board.Attach(nullptr, &book, nullptr);
    }

    void Take(WORD main, WORD sub, const Bytes& body)
    {
        const void* data = body.empty() ? nullptr : body.data();
        if (main == kMainFrame && sub == 1103)
        {
            EXPECT_TRUE(book.OnRankList(data, body.size()));
            book.Rebuild();
        }
        else if (main == kMainFrame && sub == 1104)
            (void)book.OnRankItem(data, body.size());
        else if (main == kMainFrame && sub == 1105)
        {
            (void)board.OnMatchState(data, body.size());
            board.OnGameBegin(); // the deal follows the stage at once
        }
        else if (main == kMainFrame && sub == 1106)
            board.OnMatchEnd(data, body.size());
        else if (main == kMainFrame && sub == 1109)
        {
            EXPECT_TRUE(board.OnMatchNotice(data, body.size()));
            if (body.size() >= 2 && body[0] == 1)
                promotions.emplace_back(body.begin() + 2, body.end());
        }
        else if (main == room::ROOM_MAIN_USER && sub == room::USER_SUB_MATCH_ELIMINATE)
        {
            ASSERT_GE(body.size(), 9u);
            platform::ByteReader(body.data(), 8).ReadU32LE(noticeScore);
            noticeRank = body[4];
            EXPECT_TRUE(board.OnMatchEliminate(data, body.size()));
        }
        else if (main == room::ROOM_MAIN_USER && sub == room::USER_SUB_MATCH_RANK)
        {
            board.OnMatchRank();
            book.Rebuild();
        }
    }
    // The rows as shown: rank, score cells (UTF-8).
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> Rows() const
    {
        std::vector<std::pair<std::string, std::string>> out;
        for (DWORD id : book.Rows())
            out.emplace_back(book.CellText(TXR::RANK_COLUMN_RANK, id),
                             platform::GbkToUtf8(book.CellText(TXR::RANK_COLUMN_SCORE, id)).value_or("?"));
        return out;
    }
    // Every row's rank is its place in the list: one rank each, in order.
    void ExpectRanksInOrder() const
    {
        const auto rows = Rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].first, std::to_string(i + 1)) << "row " << i;
    }

    // IRankTable, IMatchSink
    std::optional<DWORD> OwnUserId() override { return m_own; }
    WORD ChairCount() override { return 3; }
    std::optional<DWORD> UserOnChair(WORD chair) override
    {
        return chair < 3 && table[chair] != 0 ? std::optional<DWORD>(table[chair]) : std::nullopt;
    }
    void SendServer(WORD main, WORD sub) override
    {
        if (main == kMainFrame)
            asks.push_back(sub);
    }
    void SendChannel(WORD, WORD) override {}
    void GameEvent(WORD) override {}
    void StartGameTimer(WORD, WORD, UINT) override {}
    void HideQueue() override {}
    void ShowDiploma(const void* data, std::size_t size) override { diploma = TXR::ReadDiploma(data, size); }

    DWORD table[3] = {};
    std::vector<WORD> asks; // frame requests to the server, answered by the test
    std::optional<TXR::DiplomaContent> diploma;
    std::vector<std::string> promotions; // the promotion notices' texts (UTF-8)
    DWORD noticeScore = 0, noticeRank = 0;
    TXR::UserRankBook book{*this};
    TXR::MatchBoard board{*this, {}};

private:
    DWORD m_own;
};

// The seat order decides who reaches the final (whatever the cards): the seed puts 42 at the
// first table, whose players play the final.
SignUpSettings FinalSettings()
{
    SignUpSettings s = Settings();
    s.keepSeatOrder = true;
    s.seed = 4;
    return s;
}

class MatchRankingTest : public MatchRoomTest
{
protected:
    MatchRankingTest() : MatchRoomTest(FinalSettings()) {}

    // What the server sent on `link` since the last call goes to the frame, and the frame's
    // requests go to the server; the frame's table follows the player's seat.
    void Feed(FrameSide& frame, DWORD link, DWORD user)
    {
        for (WORD t = 0; t < 2; ++t)
            for (WORD c = 0; c < 3; ++c)
                if (server->GetChairUser(t, c) == user)
                    for (WORD k = 0; k < 3; ++k)
                        frame.table[k] = server->GetChairUser(t, k);
        const auto& sent = links.sent[link];
        for (; m_seen < sent.size(); ++m_seen)
            frame.Take(sent[m_seen].main, sent[m_seen].sub, sent[m_seen].body);
        for (WORD sub : std::exchange(frame.asks, {}))
            ASSERT_TRUE(Send(link, kMainFrame, sub));
    }
    // The score the player's seat shows: the last user record or score record the room got for
    // him (computer players come anew with each table and leave with it).
    std::optional<std::int64_t> SeatScore(DWORD link, DWORD user)
    {
        std::optional<std::int64_t> shown;
        for (const Packet& p : links.sent[link])
        {
            if (p.main != room::ROOM_MAIN_USER)
                continue;
            if (p.sub == room::USER_SUB_USER_SCORE)
            {
                platform::ByteReader r(p.body.data(), p.body.size());
                DWORD id = 0, skip = 0;
                std::int64_t beans = 0, score = 0;
                if (r.ReadU32LE(id) && r.ReadU32LE(skip) && r.ReadI64LE(beans) && r.ReadI64LE(score) && id == user)
                    shown = score;
            }
            else if (p.sub == room::USER_SUB_USER_COME)
            {
                if (tagUserData d{}; room::DecodeUserCome(p.body.data(), p.body.size(), false, {}, d) && d.userId == user)
                    shown = d.score;
            }
        }
        return shown;
    }

    std::size_t m_seen = 0;
};

} // namespace

// The whole match over the room server, its games played out, with the player's frame reading
// what he was sent: after the final the ranking lists every player by his result, one rank each,
// the finalists with the scores the final gave them (the ones their seats show), the others out;
// the own row agrees with the diploma.
TEST_F(MatchRankingTest, TheFinalRankingShowsEveryPlayerByHisResult)
{
    FrameSide frame(42);
    SignUp(42);
    Run(5000ms);
    Enter(2, 42);
    Run(250ms);
    Feed(frame, 2, 42);
    ASSERT_TRUE(server->GetChairUser(0, 0) == 42 || server->GetChairUser(0, 1) == 42 || server->GetChairUser(0, 2) == 42)
        << "the seed seats him at the first table";
    for (int i = 0; i < 4000 && Finished() == 0; ++i)
    {
        Run(250ms);
        Feed(frame, 2, 42);
    }
    ASSERT_EQ(Finished(), 1u);
    Feed(frame, 2, 42);

    ASSERT_TRUE(frame.diploma && frame.diploma->complete) << "ranked in the final";
    EXPECT_EQ(frame.promotions, std::vector<std::string>{"恭喜您晋级决赛！"}) << "told when the first round sent him on";
    const DWORD rank = frame.noticeRank;
    ASSERT_TRUE(rank >= 1 && rank <= 3) << rank;
    EXPECT_NE(frame.diploma->content.find(platform::Utf8ToGbk("第" + std::to_string(rank) + "名").value()),
              std::string::npos);
    EXPECT_EQ(frame.board.GetState(), TXR::MatchBoard::State::Ended);

    const auto rows = frame.Rows();
    ASSERT_EQ(rows.size(), 6u) << "every player of the match";
    frame.ExpectRanksInOrder();
    const std::vector<DWORD>& users = frame.book.Rows();
    ASSERT_EQ(users[rank - 1], 42u) << "his row stands at his place";
    EXPECT_EQ(frame.board.OwnRank().Value(), static_cast<int>(rank));
    // The finalists' rows carry the final's scores, best first; his is the one his seat showed
    // last (computer players leave with their table before a score record).
    for (std::size_t i = 1; i < 3; ++i)
        EXPECT_GE(std::stoi(rows[i - 1].second), std::stoi(rows[i].second)) << "row " << i;
    const auto seat = SeatScore(2, 42);
    ASSERT_TRUE(seat.has_value()) << "his seat showed a score";
    EXPECT_EQ(rows[rank - 1].second, std::to_string(*seat)) << "the seat and the ranking agree";
    EXPECT_EQ(static_cast<std::int32_t>(frame.noticeScore), SeatScore(2, 42).value_or(-9999));
    for (std::size_t i = 3; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].second, "出局") << "row " << i;
}

// The match's engine and room with the tables' results given: scores below zero and tied scores.
// The standings reach the frame after every table and every round, with the signed scores the
// seats show and one rank each; the final ranking follows the final's scores.
TEST_F(MatchRoomTest, StandingsFollowEveryResultWithSignedScoresAndOneRankEach)
{
    FrameSide frame(42);
    SignUp(42);
    clock.Advance(5000ms);
    signUp.WithService([](CSignUpService& s) { s.Tick(); }); // the match starts; the room server stays still
    const auto mine = [](const MatchSeating& t) { return std::count(t.users, t.users + 3, 42u) != 0; };
    // A round: his table starts (its stage to the frame, the frame's requests answered), then
    // the given results, his table's last. `delta` gives a seat's score change.
    const auto playRound = [&](const std::function<std::int64_t(const MatchSeating&, int chair)>& delta)
    {
        std::vector<MatchSeating> tables = matchRoom.NewTables();
        std::stable_partition(tables.begin(), tables.end(), [&](const MatchSeating& t) { return !mine(t); });
        for (const MatchSeating& t : tables)
            if (mine(t))
            {
                std::copy(t.users, t.users + 3, frame.table);
                for (const MatchRoomPacket& p : matchRoom.FrameAnswer(42, 1105))
                    frame.Take(p.main, p.sub, p.body);
                for (WORD sub : std::exchange(frame.asks, {}))
                    for (const MatchRoomPacket& p : matchRoom.FrameAnswer(42, sub))
                        frame.Take(p.main, p.sub, p.body);
            }
        for (const MatchSeating& t : tables)
        {
            std::int64_t scores[3];
            for (int c = 0; c < 3; ++c)
                scores[c] = delta(t, c);
            matchRoom.OnTableResult(t.key, t.users, scores);
            for (const MatchRoomPacket& p : matchRoom.TakePackets())
                if (p.userId == 42)
                    frame.Take(p.main, p.sub, p.body);
        }
        return tables.size();
    };
    // The first seat of a table other than his.
    const auto leader = [](const MatchSeating& t) { return t.users[0] != 42 ? 0 : 1; };

    // Round 1: at each table the leader wins 8, he loses 4, the others lose 6.
    ASSERT_EQ(playRound([&](const MatchSeating& t, int c) -> std::int64_t
                        { return t.users[c] == 42 ? -4 : c == leader(t) ? 8 : -6; }),
              2u);
    // The final's standings came after the round: the two leaders tied at 8 hold ranks 1 and 2,
    // he is third with -4 (his seat's score, not 0), the others are out.
    {
        std::set<std::string> ranks;
        for (const auto& row : frame.Rows())
            ranks.insert(row.first);
        EXPECT_EQ(ranks, (std::set<std::string>{"1", "2", "3", "4", "5", "6"}));
        EXPECT_EQ(frame.book.Standings().at(42).rank, 3);
        EXPECT_EQ(platform::GbkToUtf8(frame.book.CellText(TXR::RANK_COLUMN_SCORE, 42)).value(), "-4");
        EXPECT_EQ(*matchRoom.MatchScore(42), -4);
        EXPECT_EQ(frame.board.OwnRank().Value(), 3);
    }

    // The final: he wins 6, its leader loses 2, the other 12.
    ASSERT_EQ(playRound([&](const MatchSeating& t, int c) -> std::int64_t
                        { return t.users[c] == 42 ? 6 : c == leader(t) ? -2 : -12; }),
              1u);
    ASSERT_TRUE(frame.diploma && frame.diploma->complete) << "the final ranked him";
    EXPECT_EQ(frame.noticeRank, 2u);
    EXPECT_EQ(static_cast<std::int32_t>(frame.noticeScore), 2);
    const auto rows = frame.Rows();
    ASSERT_EQ(rows.size(), 6u);
    frame.ExpectRanksInOrder();
    EXPECT_EQ(frame.book.Rows()[1], 42u);
    const std::vector<std::string> scores = {rows[0].second, rows[1].second, rows[2].second};
    EXPECT_EQ(scores, (std::vector<std::string>{"6", "2", "-4"}));
    for (std::size_t i = 3; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].second, "出局") << "row " << i;
    EXPECT_EQ(frame.board.OwnRank().Value(), 2);
}
#endif

// The match's start moves each held fee to the match in the totals file. A move that cannot be
// written leaves the fee held as a waiting sign-up's: the match does not take that player (a
// computer player takes his place), he keeps waiting and his withdrawal gives the fee back once.
// When no fee can move, no match starts. Nothing is given back twice, and no fee stays held
// beside a match that could pay its player.
TEST(SignUpFees, AFeeThatCannotMoveToTheMatchKeepsItsPlayerWaiting)
{
    struct Case
    {
        const char* name;
        const char* when; // the trigger's condition on the match's fee record
        bool starts;
    };
    const Case cases[] = {
        {"one fee cannot move", "NEW.user_id = 43", true},
        {"no fee can move", "1", false},
    };
    SignUpSettings settings = Settings();
    settings.players = 3;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        testkit::TempFolder folder("signup-fee-move");
        ASSERT_FALSE(folder.Path().empty());
        ServerConfig room = Room();
        room.databasePath = folder / "totals.sqlite";
        room.startBeans = 1000;
        platform::ManualClock clock;
        NoticeSide side;
        {
            CSignUpSetup setup(room, settings, clock);
            std::string error;
            ASSERT_TRUE(setup.Start(error, false, false)) << error;
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(room.databasePath.c_str(), &db), SQLITE_OK);
            // The start gave back what a former run left: the table of the matches' fees is there.
            const std::string trigger = "CREATE TRIGGER no_move BEFORE INSERT ON match_fees WHEN " + std::string(c.when) +
                                        " BEGIN SELECT RAISE(ABORT, 'disk full'); END";
            EXPECT_EQ(sqlite3_exec(db, trigger.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
            sqlite3_close(db);
            setup.Host().WithService(
                [&](CSignUpService& s)
                {
                    s.SetMatchRoom(&side, 7100);
                    ASSERT_NO_FATAL_FAILURE(SignUpThree(s));
                    ASSERT_EQ(s.Matches().size(), c.starts ? 1u : 0u);
                    EXPECT_EQ(s.MatchOf(43), nullptr) << "the match took a player whose fee it does not hold";
                    EXPECT_EQ(s.WaitingCount(), c.starts ? 1u : 3u);
                    if (c.starts)
                    {
                        const CMatchEngine& match = *s.Matches().front();
                        EXPECT_EQ(match.Players().size(), 3u);
                        EXPECT_TRUE(match.IsPlayer(42) && match.IsPlayer(44));
                    }
                    // His fee is a waiting sign-up's: his withdrawal gives it back.
                    const Bytes quit = room::match::EncodeUserId(43);
                    ASSERT_TRUE(s.OnPacket(43, room::match::kMainApply, room::match::APPLY_SUB_QUIT, quit.data(), quit.size()));
                });
            EXPECT_EQ(setup.Beans(43), 1000);
            EXPECT_EQ(setup.Beans(42), 980);
            setup.Stop();
        }
        CSignUpSetup next(room, settings, clock);
        std::string error;
        ASSERT_TRUE(next.Start(error, false, false)) << error;
        for (DWORD user : {42u, 43u, 44u})
            EXPECT_EQ(next.Beans(user), 1000) << user;
        next.Stop();
        CTotalsStore store;
        ASSERT_TRUE(store.Open(room.databasePath, error)) << error;
        const auto mail = store.Mail(43, kMailKept);
        ASSERT_EQ(mail.size(), 1u) << "his fee given back twice, or not told";
        EXPECT_EQ(mail[0].kind, MailKind::FeeReturned);
        const auto other = store.Mail(42, kMailKept);
        ASSERT_EQ(other.size(), 1u);
        EXPECT_EQ(other[0].kind, c.starts ? MailKind::MatchFeeReturned : MailKind::FeeReturned);
    }
}

// The room server's logic over in-memory links: log-on, room data, seats, chat, operator commands,
// the game relay with computer players and time-outs, totals kept across a restart.
#include "localserver/server/RoomServer.h"
#include "localserver/server/testing/RecordingLinks.h"

#include "localserver/account/AccountService.h"
#include "localserver/account/AccountSetup.h"

#include "games/land/protocol/LandProtocol.h"
#include "localserver/server/ServerRecords.h"
#include "localserver/server/TotalsStore.h"
#include "net/packet/PacketHeader.h"
#include "platform/Text.h"
#include "room/core/RoomMessages.h"
#include "room/core/RoomTypes.h"
#include "room/core/TaskStore.h"
#include "room/userdata/UserData.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <tuple>
#include <vector>

using namespace localserver;
using namespace room;

namespace
{

using Packet = RecordedPacket;
using FakeLinks = RecordingLinks;

std::string Cp936(std::string_view utf8)
{
    return platform::Utf8ToGbk(utf8).value_or("");
}

std::string TextOf(const std::vector<std::uint8_t>& body, std::size_t from = 0)
{
    std::string text;
    for (std::size_t i = from; i < body.size() && body[i] != 0; ++i)
        text.push_back(static_cast<char>(body[i]));
    return text;
}

constexpr DWORD kOperatorId = 500;
constexpr const char* kOperatorTicket = "op-ticket";

localserver::ServerConfig TestConfig()
{
    localserver::ServerConfig c;
    c.tables = 2;
    c.openAccounts = true;
    c.robotWaitMs = 0;
    c.chatIntervalMs = 3000;
    c.game.robotDelayMs = 100;
    c.game.stepSeconds = 10;
    c.columns = {{60, 3, "nick"}};
    AccountConfig op;
    op.userId = kOperatorId;
    op.nickname = "op";
    op.ticketSha256 = Sha256Hex(kOperatorTicket);
    op.isOperator = true;
    c.accounts[kOperatorId] = op;
    return c;
}

class RoomServerTest : public ::testing::Test
{
protected:
    RoomServerTest() { Restart(":memory:"); }

    void Restart(const std::string& database)
    {
        server.reset();
        std::string error;
        store = std::make_unique<CTotalsStore>();
        ASSERT_TRUE(store->Open(database, error)) << error;
        server = std::make_unique<CRoomServer>(config, links, *store, clock, 42);
    }

    bool Send(DWORD link, WORD main, WORD sub, const std::vector<std::uint8_t>& body = {})
    {
        PacketHeader h;
        h.MainCmd = main;
        h.SubCmd = sub;
        return server->OnPacket(link, h, body.empty() ? nullptr : body.data(), body.size());
    }

    std::vector<std::uint8_t> LogonBody(DWORD userId, const char* ticket)
    {
        tagRoomStartInfo info;
        info.userId = userId;
        std::strncpy(info.logonText, ticket, sizeof info.logonText - 1);
        return EncodeLogon(info);
    }

    // Opens a link, logs on and takes the room data.
    void Enter(DWORD link, DWORD userId, const char* ticket = "x")
    {
        server->OnLinkOpened(link);
        ASSERT_TRUE(Send(link, ROOM_MAIN_LOGON, LOGON_SUB_REQUEST_EX, LogonBody(userId, ticket)));
        ASSERT_TRUE(Send(link, ROOM_MAIN_USER, USER_SUB_ROOM_READY));
    }

    bool Sit(DWORD link, WORD table, WORD chair)
    {
        return Send(link, ROOM_MAIN_USER, USER_SUB_SIT_DOWN, EncodeSeatRequest(table, chair, "", false));
    }

    // Advances the clock to each deadline and ticks until `done` or a bound.
    template <class Done> void RunUntil(Done done)
    {
        for (int i = 0; i < 3000 && !done(); ++i)
        {
            const std::uint64_t next = server->NextDeadlineMs();
            const std::uint64_t now = clock.NowMs();
            clock.Advance(std::chrono::milliseconds(next > now ? next - now : 1));
            server->Tick();
        }
    }

    localserver::ServerConfig config = TestConfig();
    platform::ManualClock clock;
    FakeLinks links;
    std::unique_ptr<CTotalsStore> store;
    std::unique_ptr<CRoomServer> server;
};

} // namespace

TEST_F(RoomServerTest, LogOnAndRoomDataComeInTheOrderTheRoomExpects)
{
    Enter(1, 1001);
    std::vector<std::pair<WORD, WORD>> order;
    for (const Packet& p : links.Take(1))
        order.emplace_back(p.main, p.sub);
    // The magic list (2/700) and the game tasks (40/2, 40/3) follow the room data.
    const std::vector<std::pair<WORD, WORD>> expected = {{1, 100}, {3, 100}, {3, 105}, {3, 103}, {3, 104}, {2, 100},
                                                         {4, 100}, {1, 102}, {2, 700}, {40, 2},  {40, 3}};
    EXPECT_EQ(order, expected);

    // A second user: both learn of each other; the own record comes with the room data.
    Enter(2, 1002);
    const auto second = links.Take(2);
    EXPECT_EQ(FakeLinks::Count(second, 2, 100), 2u);
    const auto first = links.Take(1);
    ASSERT_EQ(FakeLinks::Count(first, 2, 100), 1u);
    tagUserData come{};
    ASSERT_TRUE(DecodeUserCome(first[0].body.data(), first[0].body.size(), false, "", come));
    EXPECT_EQ(come.userId, 1002u);
    EXPECT_EQ(come.beans, 1000);
    EXPECT_EQ(std::string(come.nickname), Cp936("玩家1002"));
    // A later room-ready packet (every 6 seconds) sends nothing again.
    ASSERT_TRUE(Send(2, ROOM_MAIN_USER, USER_SUB_ROOM_READY));
    EXPECT_TRUE(links.Take(2).empty());
}

TEST_F(RoomServerTest, LogOnRefusals)
{
    struct Case
    {
        const char* name;
        WORD sub;
        std::vector<std::uint8_t> body;
        bool packetAccepted; // false: the link is closed at once
        bool failureSent;    // LOGON_SUB_FAILURE, then the link closes a little later
    };
    auto logon = [&](DWORD id, const char* ticket) { return LogonBody(id, ticket); };
    std::vector<std::uint8_t> shortForm = logon(1003, "x");
    shortForm.resize(48);
    std::vector<std::uint8_t> tooLong = logon(1003, "x");
    tooLong.push_back(0);
    const Case cases[] = {
        {"wrong ticket for an account", LOGON_SUB_REQUEST_EX, logon(kOperatorId, "guess"), true, true},
        {"user id 0", LOGON_SUB_REQUEST_EX, logon(0, "x"), true, true},
        {"a computer player's id", LOGON_SUB_REQUEST_EX, logon(0xF0000001, "x"), true, true},
        {"long form of 53 bytes", LOGON_SUB_REQUEST_EX, tooLong, false, false},
        {"short form as the long sub", LOGON_SUB_REQUEST_EX, shortForm, false, false},
        {"a server sub from the room", LOGON_SUB_SUCCESS, {}, false, false},
    };
    DWORD link = 10;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ++link;
        server->OnLinkOpened(link);
        EXPECT_EQ(Send(link, ROOM_MAIN_LOGON, c.sub, c.body), c.packetAccepted);
        const auto sent = links.Take(link);
        EXPECT_EQ(FakeLinks::Count(sent, 1, 101), c.failureSent ? 1u : 0u);
        EXPECT_EQ(FakeLinks::Count(sent, 1, 100), 0u);
        if (c.failureSent)
        {
            clock.Advance(std::chrono::seconds(3));
            server->Tick();
            EXPECT_TRUE(links.closed.count(link));
        }
    }
    // Anything but a log-on before the log-on closes the link.
    server->OnLinkOpened(99);
    EXPECT_FALSE(Send(99, ROOM_MAIN_USER, USER_SUB_ROOM_READY));
    // The account with its ticket gets in; the short form is accepted too.
    server->OnLinkOpened(100);
    EXPECT_TRUE(Send(100, ROOM_MAIN_LOGON, LOGON_SUB_REQUEST_EX, logon(kOperatorId, kOperatorTicket)));
    EXPECT_EQ(FakeLinks::Count(links.Take(100), 1, 100), 1u);
    server->OnLinkOpened(101);
    EXPECT_TRUE(Send(101, ROOM_MAIN_LOGON, LOGON_SUB_REQUEST, shortForm));
    EXPECT_EQ(FakeLinks::Count(links.Take(101), 1, 100), 1u);
}

TEST_F(RoomServerTest, LinksThatDoNotLogOnInTimeAreClosedWhateverTheyKeepSending)
{
    ASSERT_EQ(config.logonLimitMs, 10000u);
    server->OnLinkOpened(1); // silent
    server->OnLinkOpened(2); // keepalives only
    server->OnLinkOpened(3); // logs on late but in time
    for (int second = 1; second < 10; ++second)
    {
        clock.Advance(std::chrono::seconds(1));
        EXPECT_TRUE(Send(2, ROOM_MAIN_KEEPALIVE, KEEPALIVE_SUB_HEARTBEAT, {0, 0, 0, 0}));
        if (second == 9)
        {
            ASSERT_TRUE(Send(3, ROOM_MAIN_LOGON, LOGON_SUB_REQUEST_EX, LogonBody(1003, "x")));
        }
        server->Tick();
    }
    clock.Advance(std::chrono::milliseconds(900));
    server->Tick();
    EXPECT_TRUE(links.closed.empty()) << "a moment before the limit";
    clock.Advance(std::chrono::milliseconds(200)); // the links are looked at every 100 ms
    server->Tick();
    EXPECT_EQ(links.closed, (std::set<DWORD>{1, 2}));
    EXPECT_EQ(server->GetStats().linksNotLoggedOn, 2u);
    // Until their ends are reported the links are not counted again.
    clock.Advance(std::chrono::seconds(5));
    server->Tick();
    EXPECT_EQ(server->GetStats().linksNotLoggedOn, 2u);
    server->OnLinkClosed(1);
    server->OnLinkClosed(2);
    EXPECT_EQ(server->GetUserCount(), 1u);
}

// Every packet takes the room's lock: a link past its bound of requests (200 a second, bursts of
// 400) is closed, while a player far faster than any person, with a burst of his own, is served.
TEST_F(RoomServerTest, ALinkFloodingRequestsIsClosedWhileOneAtAPlayersPaceIsServed)
{
    ASSERT_EQ(config.requestsPerSecond, 200u);
    ASSERT_EQ(config.requestBurst, 400u);
    Enter(1, 1001); // floods at once
    Enter(2, 1002); // a burst of 300, then 20 seat requests a second for a minute
    Enter(3, 1003); // 400 a second, twice the bound
    const auto seatRequest = [&](DWORD link, int i)
    { return i % 2 == 0 ? Sit(link, 1, static_cast<WORD>(link - 1)) : Send(link, ROOM_MAIN_USER, USER_SUB_STAND_UP); };

    int burst = 0;
    while (burst < 300 && seatRequest(2, burst))
        ++burst;
    EXPECT_EQ(burst, 300) << "a burst below the bound is served";
    int flood = 0;
    while (flood < 2000 && seatRequest(1, flood))
        ++flood;
    EXPECT_LT(flood, 400) << "the flood is refused within its burst";
    EXPECT_EQ(server->GetStats().floodingLinks, 1u);

    int paced = 0;
    int twice = 0;
    bool twiceRefused = false;
    for (int ms = 0; ms < 60000; ms += 50)
    {
        clock.Advance(std::chrono::milliseconds(50));
        if (seatRequest(2, paced))
            ++paced;
        for (int i = 0; i < 20 && !twiceRefused; ++i)
        {
            twiceRefused = !seatRequest(3, twice);
            if (!twiceRefused)
                ++twice;
        }
    }
    EXPECT_EQ(paced, 1200) << "every paced request is served";
    EXPECT_EQ(server->GetChairUser(1, 1), 0u);
    ASSERT_TRUE(Sit(2, 1, 1));
    EXPECT_EQ(server->GetChairUser(1, 1), 1002u) << "the paced player's seat request is handled";
    EXPECT_TRUE(twiceRefused) << "a flood at twice the rate is refused once its burst is used up";
    EXPECT_LT(twice, 1000);
    EXPECT_EQ(server->GetStats().floodingLinks, 2u);
}

TEST_F(RoomServerTest, SeatsAreCheckedAndATakenChairIsRefusedWithItsText)
{
    Enter(1, 1001);
    Enter(2, 1002);
    ASSERT_TRUE(Sit(1, 0, 0));
    EXPECT_EQ(server->GetChairUser(0, 0), 1001u);
    links.Take(1);
    links.Take(2);

    ASSERT_TRUE(Sit(2, 0, 0));
    auto sent = links.Take(2);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].sub, USER_SUB_REQUEST_FAILED);
    EXPECT_EQ(TextOf(sent[0].body), Cp936("这个位置已经有人了，请选择其他位置。"));
    EXPECT_EQ(server->GetChairUser(0, 0), 1001u);

    ASSERT_TRUE(Sit(2, 5, 0));
    EXPECT_EQ(links.Take(2).at(0).sub, USER_SUB_REQUEST_FAILED);
    ASSERT_TRUE(Sit(2, 0, 3));
    EXPECT_EQ(links.Take(2).at(0).sub, USER_SUB_REQUEST_FAILED);
    // A seat request of the wrong size ends the link.
    EXPECT_FALSE(Send(2, ROOM_MAIN_USER, USER_SUB_SIT_DOWN, {0, 0, 0, 0}));

    // "Any seat" joins the table that has people.
    ASSERT_TRUE(Sit(2, 0xFFFF, 0xFFFF));
    EXPECT_EQ(server->GetChairUser(0, 1), 1002u);
    const auto status = links.Take(1);
    ASSERT_EQ(FakeLinks::Count(status, 2, 101), 1u);
    EXPECT_EQ(status.back().body, EncodeUserStatus(1002, 0, 1, USER_SEATED));

    ASSERT_TRUE(Send(2, ROOM_MAIN_USER, USER_SUB_STAND_UP));
    EXPECT_EQ(server->GetChairUser(0, 1), 0u);

    // The room has no looking-on: a click on a taken chair hears that the seat is taken.
    links.Take(2);
    for (const auto& [chair, text] : {std::pair<WORD, const char*>{0, "该位置已经有人了，本房间不能旁观。"},
                                      std::pair<WORD, const char*>{2, "本房间不能旁观。"}})
    {
        ASSERT_TRUE(Send(2, ROOM_MAIN_USER, USER_SUB_LOOK_ON, EncodeSeatRequest(0, chair, "", true)));
        const auto refused = links.Take(2);
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(TextOf(refused[0].body), Cp936(text));
    }
}

TEST_F(RoomServerTest, ChatIsLimitedAndCarriesTheLinksOwnSender)
{
    Enter(1, 1001);
    Enter(2, 1002);
    links.Take(1);
    links.Take(2);
    ASSERT_TRUE(Send(1, ROOM_MAIN_USER, USER_SUB_CHAT, EncodeChat(9999, 0, "hello", 0xFF)));
    auto got = links.Take(2);
    ASSERT_EQ(got.size(), 1u);
    const auto chat = DecodeChat(got[0].body.data(), got[0].body.size());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->sender, 1001u) << "a forged sender is replaced";
    EXPECT_EQ(chat->text, "hello");
    links.Take(1);

    clock.Advance(std::chrono::milliseconds(2999));
    ASSERT_TRUE(Send(1, ROOM_MAIN_USER, USER_SUB_CHAT, EncodeChat(1001, 0, "again", 0)));
    EXPECT_TRUE(links.Take(2).empty()) << "too fast: not relayed";
    const auto refusal = links.Take(1);
    ASSERT_EQ(refusal.size(), 1u);
    EXPECT_EQ(refusal[0].sub, USER_SUB_SYSTEM_LINE);
    EXPECT_EQ(TextOf(refusal[0].body, 6), Cp936("您发言太快了，请稍后再说。"));

    clock.Advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(Send(1, ROOM_MAIN_USER, USER_SUB_CHAT, EncodeChat(1001, 0, "now", 0)));
    EXPECT_EQ(links.Take(2).size(), 1u);

    // A line to someone keeps its addressee while he is in the room; to anyone else it goes to
    // the whole room.
    links.Take(1);
    for (const auto& [target, relayed] : {std::pair{1002u, 1002u}, std::pair{5555u, 0u}})
    {
        clock.Advance(std::chrono::milliseconds(3000));
        ASSERT_TRUE(Send(1, ROOM_MAIN_USER, USER_SUB_CHAT, EncodeChat(1001, target, "to you", 0)));
        got = links.Take(2);
        ASSERT_EQ(got.size(), 1u);
        const auto line = DecodeChat(got[0].body.data(), got[0].body.size());
        ASSERT_TRUE(line);
        EXPECT_EQ(line->target, relayed) << target;
        EXPECT_EQ(links.Take(1).size(), 1u) << "the sender sees his line too";
    }

    // A chat record whose length disagrees with its size ends the link.
    auto bad = EncodeChat(1001, 0, "bad", 0);
    bad.push_back('!');
    EXPECT_FALSE(Send(1, ROOM_MAIN_USER, USER_SUB_CHAT, bad));
}

TEST_F(RoomServerTest, OperatorCommandsNeedAnOperator)
{
    Enter(1, 1001);
    Enter(2, kOperatorId, kOperatorTicket);
    links.Take(1);
    links.Take(2);
    const std::string text = "maintenance";
    std::vector<std::uint8_t> message{0, 0, static_cast<BYTE>(text.size()), 0};
    message.insert(message.end(), text.begin(), text.end());

    ASSERT_TRUE(Send(1, ROOM_MAIN_MANAGE, MANAGE_SUB_SYSTEM_MESSAGE, message));
    EXPECT_TRUE(links.Take(2).empty());
    EXPECT_EQ(links.Take(1).at(0).sub, USER_SUB_SYSTEM_LINE);
    EXPECT_EQ(server->GetStats().refusedRequests, 1u);

    ASSERT_TRUE(Send(2, ROOM_MAIN_MANAGE, MANAGE_SUB_SYSTEM_MESSAGE, message));
    const auto notice = links.Take(1);
    ASSERT_EQ(notice.size(), 1u);
    EXPECT_EQ(notice[0].main, ROOM_MAIN_SYSTEM);
    EXPECT_EQ(notice[0].body, EncodeSystemMessage(0x0003, text));

    // Kick: the player gets the closing notice, then his link ends.
    const std::vector<std::uint8_t> kick{0xE9, 0x03, 0, 0}; // 1001
    ASSERT_TRUE(Send(1, ROOM_MAIN_MANAGE, MANAGE_SUB_KICK_USER, kick)) << "refused, link kept";
    EXPECT_FALSE(links.closed.count(1));
    links.Take(1);
    ASSERT_TRUE(Send(2, ROOM_MAIN_MANAGE, MANAGE_SUB_KICK_USER, kick));
    const auto kicked = links.Take(1);
    ASSERT_EQ(kicked.size(), 1u);
    EXPECT_EQ(kicked[0].body[1] & 0x10, 0x10) << "flag 0x1000 ends the room";
    clock.Advance(std::chrono::milliseconds(5));
    server->Tick();
    EXPECT_TRUE(links.closed.count(1));

    EXPECT_FALSE(Send(2, ROOM_MAIN_MANAGE, MANAGE_SUB_KICK_USER, {1, 2, 3})) << "wrong size";
}

TEST_F(RoomServerTest, WholeGameWithComputerPlayersAndTotalsKeptAcrossARestart)
{
    const std::string db = (std::filesystem::temp_directory_path() /
                            ("localserver-test-" + std::to_string(::getpid()) + ".sqlite"))
                               .string();
    std::filesystem::remove(db);
    Restart(db);
    Enter(1, 1001);
    ASSERT_TRUE(Sit(1, 1, 2));
    links.Take(1);
    // The game client announces itself: status and scene.
    ASSERT_TRUE(Send(1, land::MAIN_FRAME, 1, {1}));
    auto scene = links.Take(1);
    ASSERT_EQ(scene.size(), 2u);
    EXPECT_EQ(scene[0].body, (std::vector<std::uint8_t>{land::LAND_STATUS_FREE, 0}));
    EXPECT_EQ(scene[1].body.size(), land::SceneSizeOf(land::LAND_STATUS_FREE));

    ASSERT_TRUE(Send(1, land::MAIN_FRAME, land::SUB_FRAME_READY));
    EXPECT_TRUE(server->IsTablePlaying(1));
    EXPECT_GE(server->GetChairUser(1, 0), 0xF0000000u);
    auto start = links.Take(1);
    EXPECT_EQ(FakeLinks::Count(start, 2, 100), 2u) << "two computer players came";
    // Each comes without a seat, then sits and gets ready, so that a room at the table hands him
    // to its game the way it does a person who sits down.
    const DWORD robot = server->GetChairUser(1, 0);
    std::string moves;
    for (const Packet& p : start)
    {
        if (p.main != room::ROOM_MAIN_USER)
            continue;
        const auto seat = p.sub == room::USER_SUB_USER_COME     ? room::DecodeUserSeat(p.body.data(), p.body.size())
                          : p.sub == room::USER_SUB_USER_STATUS ? room::DecodeUserStatus(p.body.data(), p.body.size())
                                                                : std::nullopt;
        if (seat && seat->userId == robot)
            moves += (p.sub == room::USER_SUB_USER_COME ? "come " : "status ") + std::to_string(seat->table) + "/" +
                     std::to_string(seat->chair) + " " + std::to_string(seat->status) + "; ";
    }
    EXPECT_EQ(moves, "come 65535/65535 1; status 1/0 2; status 1/0 3; status 1/0 5; ");
    // Computer players are numbered in the room, not at their table.
    std::vector<std::string> names;
    for (const Packet& p : start)
    {
        tagUserData come{};
        if (p.main == room::ROOM_MAIN_USER && p.sub == room::USER_SUB_USER_COME &&
            room::DecodeUserCome(p.body.data(), p.body.size(), false, "", come))
            names.push_back(come.nickname);
    }
    EXPECT_EQ(names, (std::vector<std::string>{Cp936("电脑玩家4"), Cp936("电脑玩家5")}));
    EXPECT_EQ(FakeLinks::Count(start, land::MAIN_GAME, land::LAND_S_DEAL), 1u);

    // An illegal play keeps the link and gives the hand back; a malformed one ends the link.
    const CLandReferee& referee = *server->GetReferee(1);
    RunUntil([&] { return referee.GetStatus() == land::LAND_STATUS_PLAY && referee.GetCurrentChair() == 2; });
    ASSERT_EQ(referee.GetCurrentChair(), 2);
    links.Take(1);
    EXPECT_TRUE(Send(1, land::MAIN_GAME, land::LAND_C_OUT_CARDS, {1, 0x00}));
    EXPECT_EQ(server->GetStats().illegalMoves, 1u);
    const auto resync = links.Take(1);
    ASSERT_EQ(resync.size(), 1u);
    EXPECT_EQ(resync[0].sub, land::LAND_S_REPLACE_HAND);
    EXPECT_EQ(resync[0].body[0], referee.GetHandCount(2));
    EXPECT_FALSE(Send(1, land::MAIN_GAME, land::LAND_C_OUT_CARDS, {2, 0x03}));

    // The player stays silent: time-outs and trustee carry his chair to the end.
    RunUntil([&] { return !server->IsTablePlaying(1); });
    ASSERT_FALSE(server->IsTablePlaying(1));
    const auto end = links.Take(1);
    std::vector<std::uint8_t> endRecord;
    for (const Packet& p : end)
        if (p.main == land::MAIN_GAME && p.sub == land::LAND_S_GAME_END)
            endRecord = p.body;
    ASSERT_FALSE(endRecord.empty()) << "the game ended";
    land::tagLandGameEnd record{};
    land::LandRemainingCards remaining{};
    ASSERT_TRUE(land::DecodeGameEnd(endRecord.data(), endRecord.size(), record, remaining));
    ASSERT_EQ(FakeLinks::Count(end, 2, 102), 3u) << "the scores of all three reached the room";
    EXPECT_EQ(server->GetStats().gamesPlayed, 1u);
    const auto totals = store->Load(1001);
    ASSERT_TRUE(totals);
    EXPECT_EQ(totals->beans, 1000 + record.beans[2]);
    EXPECT_EQ(totals->wins + totals->losses, 1u);

    // The next game starts when he is ready again.
    ASSERT_TRUE(Send(1, land::MAIN_FRAME, land::SUB_FRAME_READY));
    EXPECT_TRUE(server->IsTablePlaying(1));

    // A restart keeps the totals: the user record on the next log-on carries them.
    Restart(db);
    Enter(7, 1001);
    tagUserData me{};
    for (const Packet& p : links.Take(7))
    {
        if (p.main == 2 && p.sub == 100)
        {
            ASSERT_TRUE(DecodeUserCome(p.body.data(), p.body.size(), false, "", me));
        }
    }
    EXPECT_EQ(me.beans, totals->beans);
    EXPECT_EQ(me.wins + me.losses, 1u);
    server.reset();
    store.reset();
    std::filesystem::remove(db);
}

// Timed props change the score a game gives while they last: 不负分 takes no points for a loss,
// 双倍积分 doubles a win's; beans move as the game says. The stored totals and the score the room
// is sent agree; an effect that has ended changes nothing.
TEST_F(RoomServerTest, TimedPropsChangeTheScoreOfAGameWhileTheyLast)
{
    std::int64_t now = 1'700'000'000;
    server->SetWallClock([&now] { return now; });
    const DWORD players[3] = {1003, 1002, 1001}; // by chair
    for (DWORD i = 0; i < 3; ++i)
        Enter(i + 1, players[i]);
    // 1001 and 1002 lose nothing and win double for a day; 1003's two hours ended long ago.
    for (const auto& [id, prop, kind, seconds, at] :
         {std::tuple<DWORD, int, PropKind, std::int64_t, std::int64_t>{1001, 8, PropKind::NoLoss, 86400, now},
          {1001, 7, PropKind::DoubleScore, 86400, now},
          {1002, 8, PropKind::NoLoss, 86400, now},
          {1002, 7, PropKind::DoubleScore, 86400, now},
          {1003, 6, PropKind::NoLoss, 7200, now - 3 * 86400},
          {1003, 5, PropKind::DoubleScore, 7200, now - 3 * 86400}})
    {
        ASSERT_EQ(server->BuyItem(id, prop, 0, at).result, BuyResult::Bought);
        ASSERT_EQ(store->UseProp(id, prop, kind, seconds, at).result, PropUseResult::Used);
    }
    for (WORD chair = 0; chair < 3; ++chair)
        ASSERT_TRUE(Sit(chair + 1, 0, chair));
    for (WORD chair = 0; chair < 3; ++chair)
        ASSERT_TRUE(Send(chair + 1, land::MAIN_FRAME, land::SUB_FRAME_READY));
    ASSERT_TRUE(server->IsTablePlaying(0));
    links.Take(1);
    RunUntil([&] { return !server->IsTablePlaying(0); });
    ASSERT_FALSE(server->IsTablePlaying(0));

    land::tagLandGameEnd record{};
    std::map<DWORD, std::int64_t> shownScore;
    for (const Packet& p : links.Take(1))
    {
        land::LandRemainingCards remaining{};
        if (p.main == land::MAIN_GAME && p.sub == land::LAND_S_GAME_END)
        {
            ASSERT_TRUE(land::DecodeGameEnd(p.body.data(), p.body.size(), record, remaining));
        }
        if (p.main == ROOM_MAIN_USER && p.sub == USER_SUB_USER_SCORE && p.body.size() >= 24)
        {
            DWORD id = 0;
            std::int64_t score = 0;
            std::memcpy(&id, p.body.data(), 4); // little-endian, as this machine
            std::memcpy(&score, p.body.data() + 16, 8);
            shownScore[id] = score;
        }
    }
    // The beans move as the cards decided; the seeded game has a winner and a loser among the
    // two with props.
    ASSERT_LT(std::int64_t{record.beans[1]} * record.beans[2], 0) << record.beans[1] << " " << record.beans[2];
    const auto withProps = [](std::int64_t score) { return score > 0 ? 2 * score : 0; };
    const std::int64_t want[3] = {record.beans[0], withProps(record.beans[1]), withProps(record.beans[2])};
    for (WORD chair = 0; chair < 3; ++chair)
    {
        SCOPED_TRACE(chair);
        EXPECT_EQ(record.score[chair], want[chair]) << "the game's result shows the score counted";
        EXPECT_EQ(record.resultSign[chair], record.beans[chair] > 0 ? 1 : -1) << "who won stays as the cards decided";
        const auto totals = store->Load(players[chair]);
        ASSERT_TRUE(totals);
        EXPECT_EQ(totals->score, want[chair]);
        EXPECT_EQ(totals->beans, 1000 + record.beans[chair]) << "beans move as the game says";
        EXPECT_EQ(totals->wins + totals->losses, 1u);
        EXPECT_EQ(shownScore[players[chair]], want[chair]) << "the room sees what was stored";
    }
}

// A loser pays at most the beans the store holds for him, whether he sits to the end or gave the
// game up and left the room; the winners share only what was paid. Over seeded games with one
// broke player in each chair: each game's stored bean changes sum to 0 and are what the game's
// result and the room show, and nobody's beans go below 0. His 不负分 keeps his score, not his beans.
TEST_F(RoomServerTest, ALoserPaysNoMoreBeansThanHeHoldsAndTheWinnersShareWhatWasPaid)
{
    const std::int64_t now = 1'700'000'000;
    const DWORD players[3] = {1003, 1002, 1001}; // by chair
    int brokeLost[2][2] = {}; // games the broke player lost: [gave up][was the landlord]
    for (const bool gaveUp : {false, true})
        for (std::uint32_t seed = 1; seed <= 12; ++seed)
            for (WORD broke = 0; broke < 3; ++broke)
            {
                SCOPED_TRACE(testing::Message() << (gaveUp ? "gave up" : "seated") << ", seed " << seed
                                                << ", broke chair " << broke);
                server.reset();
                links.sent.clear();
                std::string error;
                store = std::make_unique<CTotalsStore>();
                ASSERT_TRUE(store->Open(":memory:", error)) << error;
                server = std::make_unique<CRoomServer>(config, links, *store, clock, seed);
                server->SetWallClock([] { return now; });
                for (DWORD i = 0; i < 3; ++i)
                    Enter(i + 1, players[i]);
                ASSERT_EQ(server->BuyItem(players[broke], 8, 1000, now).result, BuyResult::Bought);
                ASSERT_EQ(store->UseProp(players[broke], 8, PropKind::NoLoss, 86400, now).result, PropUseResult::Used);
                for (WORD chair = 0; chair < 3; ++chair)
                    ASSERT_TRUE(Sit(chair + 1, 0, chair));
                for (WORD chair = 0; chair < 3; ++chair)
                    ASSERT_TRUE(Send(chair + 1, land::MAIN_FRAME, land::SUB_FRAME_READY));
                ASSERT_TRUE(server->IsTablePlaying(0));
                const DWORD watcher = (broke + 1) % 3 + 1u; // a player's link that stays to the end
                if (gaveUp)
                {
                    // The room's close during the hand, then its link ends: he is gone from the room.
                    ASSERT_TRUE(Send(broke + 1, ROOM_MAIN_USER, USER_SUB_FORCE_QUIT));
                    server->OnLinkClosed(broke + 1);
                }
                links.Take(watcher);
                for (int i = 0; i < 10 && server->IsTablePlaying(0); ++i)
                    RunUntil([&] { return !server->IsTablePlaying(0); });
                ASSERT_FALSE(server->IsTablePlaying(0)) << int(server->GetReferee(0)->GetStatus());

                land::tagLandGameEnd record{};
                bool ended = false;
                std::map<DWORD, std::int64_t> shownBeans;
                for (const Packet& p : links.Take(watcher))
                {
                    land::LandRemainingCards remaining{};
                    if (p.main == land::MAIN_GAME && p.sub == land::LAND_S_GAME_END)
                        ended = land::DecodeGameEnd(p.body.data(), p.body.size(), record, remaining);
                    if (p.main == ROOM_MAIN_USER && p.sub == USER_SUB_USER_SCORE && p.body.size() >= 16)
                    {
                        DWORD id = 0;
                        std::int64_t beans = 0;
                        std::memcpy(&id, p.body.data(), 4); // little-endian, as this machine
                        std::memcpy(&beans, p.body.data() + 8, 8);
                        shownBeans[id] = beans;
                    }
                }
                ASSERT_TRUE(ended);
                std::int64_t sum = 0;
                for (WORD chair = 0; chair < 3; ++chair)
                {
                    SCOPED_TRACE(chair);
                    const auto totals = store->Load(players[chair]);
                    ASSERT_TRUE(totals);
                    const std::int64_t change = totals->beans - (chair == broke ? 0 : 1000);
                    sum += change;
                    EXPECT_GE(totals->beans, 0);
                    EXPECT_EQ(change, record.beans[chair]) << "the game shows what was paid and got";
                    EXPECT_EQ(totals->score, record.score[chair]);
                    if (!gaveUp || chair != broke)
                        EXPECT_EQ(shownBeans[players[chair]], totals->beans) << "the room shows what was stored";
                }
                EXPECT_EQ(sum, 0) << "no bean made or lost: " << record.beans[0] << " " << record.beans[1] << " "
                                  << record.beans[2];
                if (record.resultSign[broke] < 0)
                {
                    EXPECT_EQ(record.beans[broke], 0);
                    if (gaveUp)
                        EXPECT_LT(record.score[broke], 0) << "a game given up keeps its loss";
                    else
                        EXPECT_EQ(record.score[broke], 0) << "不负分 takes no points for his loss";
                    const bool landlord = record.resultSign[(broke + 1) % 3] > 0 && record.resultSign[(broke + 2) % 3] > 0;
                    ++brokeLost[gaveUp][landlord];
                }
            }
    for (const bool gaveUp : {false, true})
        for (const bool landlord : {false, true})
            EXPECT_GT(brokeLost[gaveUp][landlord], 0) << "a game a broke " << (landlord ? "landlord" : "farmer")
                                                      << " lost, " << (gaveUp ? "given up" : "seated");
}

TEST_F(RoomServerTest, APlayerWhoLeavesMidGameIsPlayedForAndAFleeIsCounted)
{
    Enter(1, 1001);
    Enter(2, 1002);
    ASSERT_TRUE(Sit(1, 0, 0));
    ASSERT_TRUE(Sit(2, 0, 1));
    ASSERT_TRUE(Send(1, land::MAIN_FRAME, land::SUB_FRAME_READY));
    EXPECT_FALSE(server->IsTablePlaying(0)) << "waits for the other person";
    ASSERT_TRUE(Send(2, land::MAIN_FRAME, land::SUB_FRAME_READY));
    ASSERT_TRUE(server->IsTablePlaying(0));

    // 1001 gives up (force quit), 1002's link drops: computer players finish the game.
    links.Take(1);
    ASSERT_TRUE(Send(1, ROOM_MAIN_USER, USER_SUB_FORCE_QUIT));
    ASSERT_TRUE(Send(1, ROOM_MAIN_USER, USER_SUB_STAND_UP));
    server->OnLinkClosed(2);
    EXPECT_EQ(server->GetReferee(0)->GetSeatControl(0), SeatControl::Robot);
    EXPECT_EQ(server->GetReferee(0)->GetSeatControl(1), SeatControl::Robot);

    // The room sees who holds 1001's chair: the computer player that plays it, where the
    // server says the chair is taken.
    const DWORD substitute = server->GetChairUser(0, 0);
    EXPECT_GE(substitute, 0xF0000000u);
    std::vector<DWORD> came;
    std::optional<UserSeat> substituteSeat;
    for (const Packet& p : links.Take(1))
    {
        tagUserData come{};
        if (p.main == ROOM_MAIN_USER && p.sub == USER_SUB_USER_COME &&
            DecodeUserCome(p.body.data(), p.body.size(), false, "", come))
            came.push_back(come.userId);
        if (p.main == ROOM_MAIN_USER && p.sub == USER_SUB_USER_STATUS)
            if (const auto seat = DecodeUserStatus(p.body.data(), p.body.size()); seat && seat->userId == substitute)
                substituteSeat = seat;
    }
    EXPECT_EQ(came, std::vector<DWORD>{substitute});
    ASSERT_TRUE(substituteSeat);
    EXPECT_EQ(substituteSeat->table, 0);
    EXPECT_EQ(substituteSeat->chair, 0);
    EXPECT_EQ(substituteSeat->status, USER_PLAYING);
    ASSERT_TRUE(Send(1, ROOM_MAIN_USER, USER_SUB_LOOK_ON, EncodeSeatRequest(0, 0, "", true)));
    const auto refused = links.Take(1);
    ASSERT_EQ(FakeLinks::Count(refused, ROOM_MAIN_USER, USER_SUB_REQUEST_FAILED), 1u);
    EXPECT_EQ(TextOf(refused.back().body), Cp936("该位置已经有人了，本房间不能旁观。"));

    RunUntil([&] { return !server->IsTablePlaying(0); });
    ASSERT_FALSE(server->IsTablePlaying(0));
    // The game left counts once for 1001, as his flight; its beans still move.
    const PlayerTotals quitter = *store->Load(1001);
    EXPECT_EQ(quitter.flees, 1u);
    EXPECT_EQ(quitter.wins + quitter.losses, 0u);
    EXPECT_NE(quitter.beans, 1000);
    EXPECT_EQ(store->Load(1002)->flees, 0u);
    EXPECT_EQ(store->Load(1002)->wins + store->Load(1002)->losses, 1u)
        << "the dropped player's result counts";
    // The table is empty again, the substitute and the gone player have left the room, and
    // 1001 may sit at his chair again.
    EXPECT_EQ(server->GetChairUser(0, 0), 0u);
    EXPECT_EQ(server->GetChairUser(0, 1), 0u);
    EXPECT_EQ(server->GetChairUser(0, 2), 0u);
    EXPECT_EQ(server->GetUserCount(), 1u);
    links.Take(1);
    ASSERT_TRUE(Sit(1, 0, 0));
    EXPECT_EQ(server->GetChairUser(0, 0), 1001u);
    EXPECT_EQ(FakeLinks::Count(links.Take(1), ROOM_MAIN_USER, USER_SUB_REQUEST_FAILED), 0u);
}

TEST_F(RoomServerTest, ExtraBlockOfLargeRoomsIsSkippedAndChecked)
{
    server->OnLinkOpened(1);
    auto body = LogonBody(1001, "x");
    std::vector<std::uint8_t> withRoom{0x40, 0x0D, 0x03, 0x00}; // room id 200000 + 1000
    withRoom.insert(withRoom.end(), body.begin(), body.end());
    PacketHeader h;
    h.MainCmd = ROOM_MAIN_LOGON;
    h.SubCmd = LOGON_SUB_REQUEST_EX;
    h.ExtCmd = 0x00000401;
    ASSERT_TRUE(server->OnPacket(1, h, withRoom.data(), withRoom.size()));
    EXPECT_EQ(FakeLinks::Count(links.Take(1), 1, 100), 1u);
    // An extra block longer than the body is refused.
    h.MainCmd = ROOM_MAIN_USER;
    h.SubCmd = USER_SUB_ROOM_READY;
    const std::vector<std::uint8_t> three{1, 2, 3};
    EXPECT_FALSE(server->OnPacket(1, h, three.data(), three.size()));
}

TEST_F(RoomServerTest, LoggingOnAgainDuringTheGameGivesTheChairBack)
{
    Enter(1, 1001);
    ASSERT_TRUE(Sit(1, 0, 2));
    ASSERT_TRUE(Send(1, land::MAIN_FRAME, land::SUB_FRAME_READY));
    ASSERT_TRUE(server->IsTablePlaying(0));
    server->OnLinkClosed(1);
    EXPECT_EQ(server->GetReferee(0)->GetSeatControl(2), SeatControl::Robot);

    Enter(2, 1001);
    EXPECT_EQ(server->GetReferee(0)->GetSeatControl(2), SeatControl::Player);
    tagUserData me{};
    for (const Packet& p : links.Take(2))
    {
        if (p.main == 2 && p.sub == 100)
        {
            tagUserData u{};
            ASSERT_TRUE(DecodeUserCome(p.body.data(), p.body.size(), false, "", u));
            if (u.userId == 1001)
                me = u;
        }
    }
    EXPECT_EQ(me.table, 0);
    EXPECT_EQ(me.chair, 2);
    EXPECT_EQ(me.status, USER_PLAYING);
    // The game client comes back to the running game's scene and its number.
    ASSERT_TRUE(Send(2, land::MAIN_FRAME, 1, {1}));
    const auto scene = links.Take(2);
    ASSERT_EQ(scene.size(), 3u);
    EXPECT_NE(scene[0].body[0], land::LAND_STATUS_FREE);
    EXPECT_EQ(scene[1].body.size(), land::SceneSizeOf(scene[0].body[0]));
    EXPECT_EQ(scene[2].sub, 102);
    EXPECT_EQ(scene[2].body.size(), 8u);
}

// The game tasks: the list and the running task come with the room data in the records the room
// reads; each game played to its end moves the running task; the game that reaches its goal pays
// the reward once into the stored beans and the next task runs; a player who comes back hears of
// that one.
TEST_F(RoomServerTest, GameTasksMoveWithEachGameAndPayTheirRewardOnce)
{
    auto tasks = std::make_unique<CTaskStore>(); // the room's store, fed what the room hears
    const auto feed = [&](const std::vector<Packet>& packets)
    {
        std::size_t rewards = 0;
        for (const Packet& p : packets)
        {
            if (p.main != ROOM_MAIN_TASK)
                continue;
            const WORD size = static_cast<WORD>(p.body.size());
            switch (p.sub)
            {
            case 2: tasks->OnTaskList(p.body.data(), size); break;
            case 3: tasks->OnTaskProgress(p.body.data(), size, true); break;
            case 6: tasks->OnTaskState(p.body.data(), size); break;
            case 8: ++rewards; EXPECT_EQ(p.body.size(), 10u + 14u); break;
            case 9: tasks->OnTaskUpdate(p.body.data(), size); break;
            default: ADD_FAILURE() << "task record " << p.sub;
            }
        }
        return rewards;
    };
    const auto running = [&]
    {
        for (const auto& [seq, entry] : tasks->ProgressEntries())
            if (entry.state == 1 && !entry.items.empty())
                return std::pair<DWORD, DWORD>{entry.taskId, entry.items[0].value};
        return std::pair<DWORD, DWORD>{};
    };
    Enter(1, 1001);
    EXPECT_EQ(feed(links.Take(1)), 0u);
    ASSERT_EQ(tasks->Tasks().size(), 3u);
    EXPECT_EQ(running(), (std::pair<DWORD, DWORD>{1, 0}));
    EXPECT_EQ(tasks->GetUnfinishedTaskText(), Cp936("您的任务“新手上路”再玩2局就完成了，确定要离开房间吗？"));

    ASSERT_TRUE(Sit(1, 0, 2));
    std::int64_t gameBeans = 0;
    for (const auto& [game, rewards, after] :
         {std::tuple{1, 0u, std::pair<DWORD, DWORD>{1, 1}}, std::tuple{2, 1u, std::pair<DWORD, DWORD>{2, 0}}})
    {
        SCOPED_TRACE(game);
        ASSERT_TRUE(Send(1, land::MAIN_FRAME, land::SUB_FRAME_READY));
        ASSERT_TRUE(server->IsTablePlaying(0));
        RunUntil([&] { return !server->IsTablePlaying(0); });
        ASSERT_FALSE(server->IsTablePlaying(0));
        const auto end = links.Take(1);
        for (const Packet& p : end)
        {
            land::tagLandGameEnd record{};
            land::LandRemainingCards remaining{};
            if (p.main == land::MAIN_GAME && p.sub == land::LAND_S_GAME_END)
            {
                ASSERT_TRUE(land::DecodeGameEnd(p.body.data(), p.body.size(), record, remaining));
                gameBeans += record.beans[2];
            }
        }
        EXPECT_EQ(feed(end), rewards);
        EXPECT_EQ(running(), after);
    }
    EXPECT_EQ(tasks->ProgressEntries().begin()->second.state, 2) << "the first task is done";
    EXPECT_EQ(store->Load(1001)->beans, 1000 + gameBeans + 200);

    // Back on a new link: the second task runs, and nothing is paid again.
    tasks = std::make_unique<CTaskStore>();
    Enter(2, 1001);
    EXPECT_EQ(feed(links.Take(2)), 0u);
    EXPECT_EQ(running(), (std::pair<DWORD, DWORD>{2, 0}));
    EXPECT_EQ(store->Load(1001)->beans, 1000 + gameBeans + 200);
}

TEST_F(RoomServerTest, TickSlicesCarryEveryTablesGameToTheEndAsAWholeTickWould)
{
    Enter(1, 1001);
    Enter(2, 1002);
    ASSERT_TRUE(Sit(1, 0, 2));
    ASSERT_TRUE(Sit(2, 1, 2));
    ASSERT_TRUE(Send(1, land::MAIN_FRAME, land::SUB_FRAME_READY));
    ASSERT_TRUE(Send(2, land::MAIN_FRAME, land::SUB_FRAME_READY));
    ASSERT_TRUE(server->IsTablePlaying(0));
    ASSERT_TRUE(server->IsTablePlaying(1));
    // Both silent players run out of time together: a one-step slice leaves the other table's step
    // for the next slice, and the pass ends once no table has a step due.
    const auto runPass = [&]
    {
        int slices = 1;
        while (server->TickSlice(1) && slices < 1000)
            ++slices;
        return slices;
    };
    int mostSlices = 0;
    for (int i = 0; i < 3000 && (server->IsTablePlaying(0) || server->IsTablePlaying(1)); ++i)
    {
        const std::uint64_t next = server->NextDeadlineMs();
        const std::uint64_t now = clock.NowMs();
        clock.Advance(std::chrono::milliseconds(next > now ? next - now : 1));
        mostSlices = std::max(mostSlices, runPass());
    }
    EXPECT_GE(mostSlices, 2);
    EXPECT_FALSE(server->IsTablePlaying(0));
    EXPECT_FALSE(server->IsTablePlaying(1));
    EXPECT_EQ(server->GetStats().gamesPlayed, 2u);
}

TEST_F(RoomServerTest, ComputerPlayersAreShownAsPeopleAreAndKeepTheirTotalsWhileTheServerRuns)
{
    Enter(1, 1001);
    Enter(2, 1002); // watches from the room
    ASSERT_TRUE(Sit(1, 0, 2));
    ASSERT_TRUE(Send(1, land::MAIN_FRAME, land::SUB_FRAME_READY));
    ASSERT_TRUE(server->IsTablePlaying(0));
    const DWORD robots[2] = {server->GetChairUser(0, 0), server->GetChairUser(0, 1)};
    ASSERT_GE(robots[0], 0xF0000000u);
    ASSERT_GE(robots[1], 0xF0000000u);
    links.Take(1);
    // The statuses the room hears about a computer player, and his score records.
    std::map<DWORD, std::vector<BYTE>> statuses;
    std::map<DWORD, std::vector<tagUserData>> scores;
    const auto read = [&](const std::vector<Packet>& packets)
    {
        for (const Packet& p : packets)
        {
            if (p.main != ROOM_MAIN_USER)
                continue;
            if (p.sub == USER_SUB_USER_STATUS)
            {
                const auto seat = DecodeUserStatus(p.body.data(), p.body.size());
                ASSERT_TRUE(seat);
                statuses[seat->userId].push_back(seat->status);
            }
            else if (p.sub == USER_SUB_USER_SCORE)
            {
                // {DWORD user; DWORD; INT64 beans; INT64 score; DWORD wins; DWORD losses; ...}
                ASSERT_GE(p.body.size(), 32u);
                tagUserData d{};
                std::memcpy(&d.userId, p.body.data(), 4);
                std::memcpy(&d.beans, p.body.data() + 8, 8);
                std::memcpy(&d.score, p.body.data() + 16, 8);
                std::memcpy(&d.wins, p.body.data() + 24, 4);
                std::memcpy(&d.losses, p.body.data() + 28, 4);
                scores[d.userId].push_back(d);
            }
        }
    };
    read(links.Take(2));
    for (const DWORD robot : robots)
        EXPECT_EQ(statuses[robot], (std::vector<BYTE>{USER_SEATED, USER_READY, USER_PLAYING})) << robot;

    // A private line to a computer player is taken: the sender sees it, nobody answers.
    ASSERT_TRUE(Send(2, ROOM_MAIN_USER, USER_SUB_PRIVATE_CHAT, EncodeChat(1002, robots[0], "hello", 0)));
    const auto sent = links.Take(2);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].sub, USER_SUB_PRIVATE_CHAT);
    EXPECT_EQ(server->GetStats().refusedRequests, 0u);

    // The result moves their totals as it moves the person's, and they stay ready for the next game.
    statuses.clear();
    RunUntil([&] { return !server->IsTablePlaying(0); });
    ASSERT_FALSE(server->IsTablePlaying(0));
    read(links.Take(2));
    std::int64_t beanSum = 0;
    for (const DWORD id : {robots[0], robots[1], 1001u})
    {
        ASSERT_EQ(scores[id].size(), 1u) << id;
        const tagUserData& d = scores[id][0];
        EXPECT_NE(d.score, 0) << id;
        EXPECT_EQ(d.wins + d.losses, 1u) << id;
        beanSum += d.beans - 1000;
    }
    EXPECT_EQ(beanSum, 0) << "every computer player starts with the beans of a new person";
    for (const DWORD robot : robots)
        EXPECT_EQ(statuses[robot], (std::vector<BYTE>{USER_READY})) << robot;

    // They leave with the person and come back with what they had.
    ASSERT_TRUE(Send(1, ROOM_MAIN_USER, USER_SUB_STAND_UP));
    EXPECT_EQ(server->GetUserCount(), 2u);
    links.Take(2);
    ASSERT_TRUE(Sit(1, 0, 2));
    ASSERT_TRUE(Send(1, land::MAIN_FRAME, land::SUB_FRAME_READY));
    std::map<DWORD, tagUserData> came;
    for (const Packet& p : links.Take(2))
    {
        tagUserData d{};
        if (p.main == ROOM_MAIN_USER && p.sub == USER_SUB_USER_COME &&
            DecodeUserCome(p.body.data(), p.body.size(), false, "", d))
            came[d.userId] = d;
    }
    for (const DWORD robot : robots)
    {
        ASSERT_TRUE(came.count(robot)) << robot;
        EXPECT_EQ(came[robot].score, scores[robot][0].score);
        EXPECT_EQ(came[robot].beans, scores[robot][0].beans);
        EXPECT_EQ(came[robot].wins + came[robot].losses, 1u);
    }
}

// The web side's shop takes the beans in the store the room reads: a player in the room sees
// his new beans at once (and so does the room), one who enters later finds them.
TEST_F(RoomServerTest, AShopPurchaseMovesTheBeansTheRoomShows)
{
    Enter(1, 1001);
    Enter(2, 1002);
    links.Take(1);
    links.Take(2);
    const auto scoreOf = [](const std::vector<Packet>& packets, DWORD userId) -> std::optional<std::int64_t>
    {
        for (const Packet& p : packets)
            if (p.main == ROOM_MAIN_USER && p.sub == USER_SUB_USER_SCORE && p.body.size() >= 16 &&
                p.body[0] == (userId & 0xFF) && p.body[1] == ((userId >> 8) & 0xFF))
            {
                std::int64_t beans = 0;
                std::memcpy(&beans, p.body.data() + 8, 8); // little-endian, as this machine
                return beans;
            }
        return std::nullopt;
    };

    const BuyAnswer bought = server->BuyItem(1001, 1, 500, 1234);
    EXPECT_EQ(bought.result, BuyResult::Bought);
    EXPECT_EQ(bought.beans, 500);
    EXPECT_EQ(server->BeansOf(1001), 500);
    EXPECT_EQ(store->Load(1001)->beans, 500);
    EXPECT_EQ(scoreOf(links.Take(1), 1001), 500);
    EXPECT_EQ(scoreOf(links.Take(2), 1001), 500) << "the room sees the buyer's beans";
    ASSERT_EQ(server->ItemsOf(1001).size(), 1u);
    EXPECT_EQ(server->ItemsOf(1001)[0].count, 1);

    // Refused: nothing moves and nothing is sent.
    EXPECT_EQ(server->BuyItem(1001, 6, 1000, 1235).result, BuyResult::TooFewBeans);
    EXPECT_EQ(server->BeansOf(1001), 500);
    EXPECT_TRUE(links.Take(1).empty());

    // Someone not in the room buys with his start beans, and enters with what is left.
    EXPECT_EQ(server->BeansOf(3003), 1000);
    EXPECT_EQ(server->BuyItem(3003, 5, 200, 1236).beans, 800);
    Enter(3, 3003);
    tagUserData me{};
    for (const Packet& p : links.Take(3))
    {
        tagUserData come{};
        if (p.main == 2 && p.sub == 100 && DecodeUserCome(p.body.data(), p.body.size(), false, "", come) &&
            come.userId == 3003)
            me = come;
    }
    EXPECT_EQ(me.userId, 3003u);
    EXPECT_EQ(me.beans, 800);
}

namespace
{

// The room of an account service: its ids log on with their live ticket ("live"), and the
// service's word on each held log-in is what the test sets.
class RoomLoginTest : public RoomServerTest
{
protected:
    RoomLoginTest()
    {
        server->SetAccountCheck(
            [](DWORD userId, const std::string& text)
            {
                AccountTicketAnswer answer;
                answer.isAccount = userId >= kFirstServiceUserId;
                answer.valid = answer.isAccount && text == "live";
                return answer;
            });
        server->SetLoginStateCheck(
            [this](DWORD userId, const std::string& digest)
            {
                ++asked;
                EXPECT_EQ(digest, Sha256Hex("live")) << "the room asked about another ticket";
                const auto it = states.find(userId);
                return it == states.end() ? RoomLoginState::Live : it->second;
            });
    }
    std::string SystemMessage(DWORD link)
    {
        std::string text;
        for (const auto& body : links.Take(link, ROOM_MAIN_SYSTEM, 100))
            if (body.size() > 4)
                text = TextOf(body, 4);
        return text;
    }
    std::int64_t Held(DWORD userId, int prop)
    {
        for (const StoredItem& item : store->Props(userId))
            if (item.itemId == prop)
                return item.count;
        return 0;
    }

    // The trumpet's page (prop 1, no value) or the fireworks' (prop 4 with its effect) as the
    // room sends it, with the line "hi".
    static std::vector<std::uint8_t> PropPage(DWORD prop, DWORD value)
    {
        std::vector<std::uint8_t> body(prop == 4 ? 524 : 520, 0);
        std::memcpy(body.data() + 4, &prop, 4);
        std::size_t text = 8;
        if (prop == 4)
        {
            std::memcpy(body.data() + 8, &value, 4);
            text = 12;
        }
        std::memcpy(body.data() + text, "hi", 2);
        return body;
    }

    std::map<DWORD, RoomLoginState> states;
    int asked = 0;
};

// Each request that stakes or spends what the account owns asks whether its log-in still lives:
// once it ended, the request does nothing, and the link is told why and closed; while the
// service cannot tell, the request waits for a later try and the link stays.
TEST_F(RoomLoginTest, ARequestThatSpendsTheAccountsBeansIsRefusedOnceItsLogInEnded)
{
    const DWORD player = kFirstServiceUserId;
    DWORD link = 0;
    struct Case
    {
        const char* request;
        std::function<void(DWORD link)> send;
        std::function<bool()> done; // whether the request took effect
    };
    const std::vector<Case> cases = {
        {"sit down", [&](DWORD link) { ASSERT_TRUE(Sit(link, 0, 0)); },
         [&] { return server->GetChairUser(0, 0) == player; }},
        {"get ready at the table",
         [&](DWORD link)
         {
             const auto state = states[player];
             states[player] = RoomLoginState::Live;
             ASSERT_TRUE(Sit(link, 0, 0));
             states[player] = state;
             ASSERT_TRUE(Send(link, land::MAIN_FRAME, land::SUB_FRAME_READY));
         },
         [&]
         {
             for (const Packet& p : links.sent[link])
                 if (p.main == ROOM_MAIN_USER && p.sub == USER_SUB_USER_STATUS && p.body.size() >= 9 &&
                     p.body[8] == USER_READY)
                     return true;
             return false;
         }},
        {"use a prop",
         [&](DWORD link)
         {
             std::vector<std::uint8_t> body(8);
             const DWORD prop = 7;
             std::memcpy(body.data(), &player, 4);
             std::memcpy(body.data() + 4, &prop, 4);
             ASSERT_TRUE(Send(link, ROOM_MAIN_USER, USER_SUB_USE_PROP, body));
         },
         [&] { return Held(player, 7) == 0; }},
        // The pages of the trumpet and the fireworks: their line or show goes to every room.
        {"send a trumpet line", [&](DWORD link) { ASSERT_TRUE(Send(link, ROOM_MAIN_USER, USER_SUB_USE_PROP_TEXT, PropPage(1, 0))); },
         [&] { return Held(player, 1) == 0 || FakeLinks::Count(links.sent[link], ROOM_MAIN_SYSTEM, 104) > 0; }},
        {"set off fireworks", [&](DWORD link) { ASSERT_TRUE(Send(link, ROOM_MAIN_USER, USER_SUB_USE_PROP_TEXT_TO, PropPage(4, 1))); },
         [&] { return Held(player, 4) == 0 || FakeLinks::Count(links.sent[link], ROOM_MAIN_SYSTEM, 104) > 0; }},
    };
    for (const Case& c : cases)
        for (const RoomLoginState state : {RoomLoginState::Unknown, RoomLoginState::Ended, RoomLoginState::EndedElsewhere})
        {
            SCOPED_TRACE(std::string(c.request) + ", state " + std::to_string(static_cast<int>(state)));
            Restart(":memory:");
            server->SetAccountCheck(
                [](DWORD userId, const std::string& text)
                {
                    AccountTicketAnswer answer;
                    answer.isAccount = userId >= kFirstServiceUserId;
                    answer.valid = answer.isAccount && text == "live";
                    return answer;
                });
            server->SetLoginStateCheck([this](DWORD userId, const std::string&)
                                       { return states.count(userId) ? states[userId] : RoomLoginState::Live; });
            states.clear();
            for (const int prop : {1, 4, 7})
                ASSERT_EQ(server->BuyItem(player, prop, 0, 1000).result, BuyResult::Bought);
            Enter(++link, player, "live");
            ASSERT_TRUE(server->HasPerson(player));
            links.Take(link);
            states[player] = state;
            c.send(link);
            EXPECT_FALSE(c.done()) << "the request took effect";
            const std::string told = SystemMessage(link);
            if (state == RoomLoginState::Unknown)
            {
                EXPECT_EQ(told, "");
                EXPECT_FALSE(links.closed.count(link)) << "a store that cannot tell ended the log-in";
                // The service answers again: the same request goes through.
                states[player] = RoomLoginState::Live;
                if (std::string(c.request) != "get ready at the table")
                {
                    c.send(link);
                    EXPECT_TRUE(c.done()) << "the request was refused once the log-in was live again";
                }
                continue;
            }
            EXPECT_EQ(told, Cp936(state == RoomLoginState::Ended ? "您的登录已失效，请重新登录。"
                                                                  : "您的帐号已在别处登录，请重新登录。"));
            EXPECT_TRUE(links.closed.count(link)) << "the link of the ended log-in stays open";
            // What the link still sends before its close does nothing.
            states[player] = RoomLoginState::Live;
            c.send(link);
            EXPECT_FALSE(c.done()) << "the closing link acted for the account";
        }
}

// The host's sweep ends exactly the links that hold an ended ticket: not a player who logged on
// again with a new ticket, not players the service does not know.
TEST_F(RoomLoginTest, TheSweepEndsOnlyTheLinksThatHoldTheEndedTicket)
{
    const DWORD a = kFirstServiceUserId, b = kFirstServiceUserId + 1, guest = 1001;
    Enter(1, a, "live");
    Enter(2, b, "live");
    Enter(3, guest);
    std::vector<RoomLogin> held = server->HeldLogins();
    ASSERT_EQ(held.size(), 2u) << "the guest's or a missing log-in was held";
    const std::uint64_t generation = server->HeldLoginsGeneration();
    links.Take(1), links.Take(2), links.Take(3);
    server->EndLogins({{a, Sha256Hex("live"), false}, {b, Sha256Hex("another"), false}, {guest, Sha256Hex("x"), false}});
    EXPECT_EQ(SystemMessage(1), Cp936("您的登录已失效，请重新登录。"));
    EXPECT_EQ(links.closed, std::set<DWORD>{1});
    server->OnLinkClosed(1);
    EXPECT_FALSE(server->HasPerson(a));
    Enter(4, a, "live");
    EXPECT_GT(server->HeldLoginsGeneration(), generation) << "a sweep would not ask about the new log-in";
    EXPECT_EQ(server->HeldLogins().size(), 2u);
}

// A log-in that ends while its player plays goes as the lobby's close of the room would take
// it: the game is given up (a flee, the chair to a computer player), not kept for a link that
// cannot come back with that ticket.
TEST_F(RoomLoginTest, AnEndedLogInGivesUpItsRunningGame)
{
    const DWORD a = kFirstServiceUserId, b = kFirstServiceUserId + 1;
    Enter(1, a, "live");
    Enter(2, b, "live");
    ASSERT_TRUE(Sit(1, 0, 0));
    ASSERT_TRUE(Sit(2, 0, 1));
    ASSERT_TRUE(Send(1, land::MAIN_FRAME, land::SUB_FRAME_READY));
    ASSERT_TRUE(Send(2, land::MAIN_FRAME, land::SUB_FRAME_READY));
    ASSERT_TRUE(server->IsTablePlaying(0));
    links.Take(1), links.Take(2);
    server->EndLogins({{a, Sha256Hex("live"), true}});
    EXPECT_EQ(SystemMessage(1), Cp936("您的帐号已在别处登录，请重新登录。"));
    server->OnLinkClosed(1);
    EXPECT_GE(server->GetChairUser(0, 0), 0xF0000000u) << "the chair was kept for the ended log-in";
    EXPECT_FALSE(server->HasPerson(a));
    EXPECT_EQ(store->Load(a)->flees, 1u);
    EXPECT_EQ(server->GetChairUser(0, 1), b);
}

// The room of the account service itself, on a database file, asked as the program asks it.
// A logged-on player's requests read the store once, not once each, while it does not change;
// a write by another connection (the operator's command is another process) is seen by the very
// next request: one that ends nothing lets it through, a reset of the password refuses it and
// ends the link.
TEST_F(RoomServerTest, ALogInIsReadAgainOnlyOnceTheAccountStoreChanged)
{
    testkit::TempFolder folder("room-tickets");
    AccountSettings settings;
    settings.iterations = 1000; // the cost only changes the time of the set-up
    const auto now = [] { return std::int64_t{1'700'000'000'000}; };
    CAccountService service(settings, now), other(settings, now);
    std::string error;
    ASSERT_TRUE(service.Open(folder.Path() + "/accounts.sqlite", error)) << error;
    ASSERT_TRUE(other.Open(folder.Path() + "/accounts.sqlite", error)) << error;
    DWORD alice = 0, bob = 0;
    ASSERT_TRUE(service.AddAccount("alice", "", "correct horse", &alice, nullptr, error)) << error;
    ASSERT_TRUE(service.AddAccount("bob", "", "correct horse", &bob, nullptr, error)) << error;
    const LogonAnswer logon = service.Logon("alice", "correct horse", "127.0.0.1");
    ASSERT_EQ(logon.result, kAccountOk);
    server->SetAccountCheck(
        [&service](DWORD userId, const std::string& text)
        {
            const TicketAnswer answer = service.CheckTicket(userId, text);
            AccountTicketAnswer out;
            out.isAccount = answer.isAccount;
            out.valid = answer.valid;
            return out;
        });
    server->SetLoginStateCheck(
        [&service](DWORD userId, const std::string& digest)
        { return RoomLoginStateOf(service.StateOfLogin(userId, digest)); });
    Enter(1, alice, logon.ticket.c_str());
    ASSERT_TRUE(server->HasPerson(alice));
    const std::uint64_t reads = service.TicketRowReads();
    EXPECT_LE(reads, 1u) << "the log-on read the account more than once";
    // Sitting down moves between the chairs of table 0: each request is checked and goes through.
    auto sitsOn = [&](WORD chair)
    {
        return Sit(1, 0, chair) && server->GetChairUser(0, chair) == alice;
    };
    for (WORD i = 0; i < 12; ++i)
        ASSERT_TRUE(sitsOn(i % 3)) << "request " << i;
    EXPECT_EQ(service.TicketRowReads(), reads) << "requests read the store though it had not changed";

    ASSERT_EQ(other.Logon("bob", "correct horse", "127.0.0.1").result, kAccountOk);
    ASSERT_TRUE(sitsOn(0)) << "a change that ends nothing refused the request";
    EXPECT_EQ(service.TicketRowReads(), reads + 1) << "the request after a change did not read it again";
    ASSERT_TRUE(sitsOn(1));
    EXPECT_EQ(service.TicketRowReads(), reads + 1);

    std::string password;
    ASSERT_TRUE(other.ResetPassword("alice", password, error)) << error;
    links.Take(1);
    ASSERT_TRUE(Sit(1, 0, 2));
    EXPECT_NE(server->GetChairUser(0, 2), alice) << "a request after the ticket ended went through";
    std::string told;
    for (const auto& body : links.Take(1, ROOM_MAIN_SYSTEM, 100))
        if (body.size() > 4)
            told = TextOf(body, 4);
    EXPECT_EQ(told, Cp936("您的登录已失效，请重新登录。"));
    EXPECT_TRUE(links.closed.count(1)) << "the link of the ended log-in stays open";
}

} // namespace

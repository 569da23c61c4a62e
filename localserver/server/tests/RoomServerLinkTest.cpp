// The room server on the completion-port server over loopback TCP: log-on and room data, and a
// link that sends bad packets is closed while the others go on.
#include "localserver/presence/PresenceServer.h"
#include "localserver/server/RoomServerHost.h"
#include "localserver/server/ServerRecords.h"

#include "net/packet/PacketHeader.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "room/core/RoomMessages.h"
#include "room/core/RoomTypes.h"
#include "testkit/LoopbackListener.h"
#include "testkit/PacketWire.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

using namespace localserver;

namespace
{

constexpr int kWaitMs = 5000; // bound of every wait for the server

struct Received
{
    WORD main = 0;
    WORD sub = 0;
    std::vector<std::uint8_t> body;
};

// A blocking loopback client that speaks the packet framing of a room.
class RawRoomClient
{
public:
    explicit RawRoomClient(int port) : m_fd(testkit::ConnectToLoopback(port)), m_connected(m_fd >= 0) {}
    ~RawRoomClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    [[nodiscard]] bool Connected() const { return m_connected; }

    bool SendRaw(const std::vector<std::uint8_t>& bytes)
    {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    bool Send(WORD main, WORD sub, const std::vector<std::uint8_t>& body = {})
    {
        return SendRaw(testkit::EncodeWirePacket(1, 0, main, sub, body));
    }

    // The next packet, or nothing when the link closed or the wait ran out.
    std::optional<Received> Next()
    {
        std::uint8_t head[12];
        if (!ReadExactly(head, 12))
            return std::nullopt;
        platform::ByteReader r(head, 12);
        PacketHeader h;
        if (!net::DecodePacketHeader(r, h) || h.Size < 12)
            return std::nullopt;
        Received p;
        p.main = h.MainCmd;
        p.sub = h.SubCmd;
        p.body.resize(h.Size - 12u);
        if (!p.body.empty() && !ReadExactly(p.body.data(), p.body.size()))
            return std::nullopt;
        return p;
    }
    // Reads until a packet of (main, sub) arrives; false when the link closed or the wait ran out.
    bool WaitFor(WORD main, WORD sub, Received* out = nullptr)
    {
        for (int i = 0; i < 200; ++i)
        {
            auto p = Next();
            if (!p)
                return false;
            if (p->main == main && p->sub == sub)
            {
                if (out)
                    *out = *p;
                return true;
            }
        }
        return false;
    }
    // True when the server closed the link (within the bound).
    bool WaitClosed()
    {
        for (int i = 0; i < 200; ++i)
        {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, kWaitMs) <= 0)
                return false;
            std::uint8_t buffer[512];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return true;
        }
        return false;
    }

private:
    bool ReadExactly(std::uint8_t* out, std::size_t size)
    {
        std::size_t got = 0;
        while (got < size)
        {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, kWaitMs) <= 0)
                return false;
            const ssize_t n = ::recv(m_fd, out + got, size - got, 0);
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

    int m_fd = -1;
    bool m_connected = false;
};

bool Enter(RawRoomClient& client, DWORD userId)
{
    room::tagRoomStartInfo info;
    info.userId = userId;
    std::strcpy(info.logonText, "ticket");
    return client.Send(room::ROOM_MAIN_LOGON, room::LOGON_SUB_REQUEST_EX, room::EncodeLogon(info)) &&
           client.WaitFor(room::ROOM_MAIN_LOGON, room::LOGON_SUB_SUCCESS) &&
           client.Send(room::ROOM_MAIN_USER, room::USER_SUB_ROOM_READY) &&
           client.WaitFor(room::ROOM_MAIN_LOGON, room::LOGON_SUB_FINISH);
}

// Sends a log-on of `userId` with `text`; true when the room answers with a refusal.
bool Refused(RawRoomClient& client, DWORD userId, const char* text)
{
    room::tagRoomStartInfo info;
    info.userId = userId;
    std::strcpy(info.logonText, text);
    return client.Send(room::ROOM_MAIN_LOGON, room::LOGON_SUB_REQUEST_EX, room::EncodeLogon(info)) &&
           client.WaitFor(room::ROOM_MAIN_LOGON, room::LOGON_SUB_FAILURE);
}

// Waits (bounded) until `done` holds.
bool Eventually(const std::function<bool()>& done)
{
    for (int i = 0; i < kWaitMs / 5; ++i)
    {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// A web game's link to the presence service, identified as `userId` in web game `game`.
bool IdentifyInWebGame(RawRoomClient& client, int game, DWORD userId)
{
    std::vector<std::uint8_t> body(kPresenceIdentitySize, 0);
    platform::ByteWriter w(body.data(), body.size());
    w.WriteU32LE(static_cast<std::uint32_t>(game));
    w.WriteU32LE(7);
    w.WriteU32LE(userId);
    const char digest[] = "0123456789abcdef0123456789abcdef";
    w.WriteBytes(digest, std::strlen(digest));
    return client.Send(kPresenceIdentityMain, kPresenceIdentitySub, body);
}

} // namespace

// The lobby's total is the game tree's count (the room's people) plus the web game's count: with
// the presence service asking the room server who is in the room, as the server program wires
// them, each person counts once: in the room and in a web game, only in a web game, only in the
// room, and again once he has left the room for the web game alone.
TEST(RoomServerLink, TheTreeAndTheWebGamesCountEachPersonOnce)
{
    ServerConfig config;
    config.openAccounts = true;
    config.databasePath = ":memory:";
    CRoomServerHost host(config, platform::SteadyClock::Instance(), 1);
    std::string error;
    ASSERT_TRUE(host.Start(error)) << error;
    PresenceSettings settings;
    settings.enabled = true;
    CPresenceServer presence(settings, platform::SteadyClock::Instance(), false);
    ASSERT_TRUE(presence.Start(error)) << error;
    presence.SetCountedElsewhere([&host](std::int32_t userId)
                                 { return userId > 0 && host.HasPerson(static_cast<DWORD>(userId)); });
    constexpr int kGame = 5;
    const auto tree = [&host] { return static_cast<int>(host.WithServer([](CRoomServer& s) { return s.GetPeopleCount(); })); };
    const auto web = [&presence] { return presence.OnlineCount(kGame); };

    // 1001 in the room and the web game, 1002 only in the web game, 1003 only in the room.
    auto roomOf1001 = std::make_unique<RawRoomClient>(host.GetPort());
    RawRoomClient roomOf1003(host.GetPort());
    RawRoomClient webOf1001(presence.GetPort());
    RawRoomClient webOf1002(presence.GetPort());
    ASSERT_TRUE(roomOf1001->Connected() && roomOf1003.Connected() && webOf1001.Connected() && webOf1002.Connected());
    ASSERT_TRUE(Enter(*roomOf1001, 1001));
    ASSERT_TRUE(Enter(roomOf1003, 1003));
    ASSERT_TRUE(IdentifyInWebGame(webOf1001, kGame, 1001));
    ASSERT_TRUE(IdentifyInWebGame(webOf1002, kGame, 1002));
    ASSERT_TRUE(Eventually([&] { return presence.Identities().size() == 2; }));
    EXPECT_EQ(tree(), 2);
    EXPECT_EQ(web(), 1) << "the one in the room is the tree's";
    EXPECT_EQ(tree() + web(), 3);

    // 1001 leaves the room and stays in the web game: the web game counts him now.
    roomOf1001.reset();
    ASSERT_TRUE(Eventually([&] { return !host.HasPerson(1001); }));
    EXPECT_EQ(tree(), 1);
    EXPECT_EQ(web(), 2);

    presence.Stop();
    host.Stop();
}

// The socket library hands its log lines over in code page 936; the server's log is UTF-8.
TEST(RoomServerLink, TheSocketLibrarysLogLinesReachTheLogAsUtf8)
{
    const std::string path = "/tmp/localserver-log-" + std::to_string(::getpid()) + ".txt";
    std::remove(path.c_str());
    const platform::LogLevel level = platform::GetLogLevel();
    platform::SetLogLevel(platform::LogLevel::Info);
    ASSERT_TRUE(platform::SetLogFile(path.c_str()));
    {
        ServerConfig config;
        config.databasePath = ":memory:";
        CRoomServerHost host(config, platform::SteadyClock::Instance(), 1);
        host.OnLog(1, "\xC1\xAC\xBD\xD3\xB6\xCF\xBF\xAA"); // 连接断开
        host.OnLog(1, "\xFF\xFF bad");
    }
    ASSERT_TRUE(platform::SetLogFile(nullptr));
    platform::SetLogLevel(level);
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    EXPECT_NE(text.find("连接断开"), std::string::npos) << text;
    EXPECT_NE(text.find("bad"), std::string::npos) << "a bad spot is replaced, the rest stays";
}

TEST(RoomServerLink, BadPacketsCloseOnlyTheirLink)
{
    ServerConfig config;
    config.openAccounts = true;
    config.databasePath = ":memory:";
    config.chatIntervalMs = 0;
    CRoomServerHost host(config, platform::SteadyClock::Instance(), 1);
    std::string error;
    ASSERT_TRUE(host.Start(error)) << error;

    RawRoomClient good(host.GetPort());
    RawRoomClient wrongSize(host.GetPort());
    RawRoomClient badHeader(host.GetPort());
    ASSERT_TRUE(good.Connected() && wrongSize.Connected() && badHeader.Connected());
    ASSERT_TRUE(Enter(good, 1001));
    ASSERT_TRUE(Enter(wrongSize, 1002));

    // A seat request of 3 bytes, and a header whose size is below its own 12 bytes.
    ASSERT_TRUE(wrongSize.Send(room::ROOM_MAIN_USER, room::USER_SUB_SIT_DOWN, {0, 0, 0}));
    EXPECT_TRUE(wrongSize.WaitClosed());
    ASSERT_TRUE(badHeader.SendRaw({5, 0, 1, 'A', 0, 0, 0, 0, 2, 0, 1, 0}));
    EXPECT_TRUE(badHeader.WaitClosed());

    // The good link still works: its chat line comes back to it, and it hears that the other user left.
    ASSERT_TRUE(
        good.Send(room::ROOM_MAIN_USER, room::USER_SUB_CHAT, room::EncodeChat(1001, 0, "still here", 0)));
    bool chatBack = false;
    bool leftSeen = false;
    const auto left = EncodeUserStatus(1002, 0xFFFF, 0xFFFF, 0);
    for (int i = 0; i < 50 && !(chatBack && leftSeen); ++i)
    {
        const auto p = good.Next();
        ASSERT_TRUE(p) << "the good link closed or went quiet";
        if (p->main == room::ROOM_MAIN_USER && p->sub == room::USER_SUB_CHAT)
            chatBack = room::DecodeChat(p->body.data(), p->body.size())->text == "still here";
        if (p->main == room::ROOM_MAIN_USER && p->sub == room::USER_SUB_USER_STATUS && p->body == left)
            leftSeen = true;
    }
    EXPECT_TRUE(chatBack);
    EXPECT_TRUE(leftSeen);
    EXPECT_EQ(host.WithServer([](CRoomServer& s) { return s.GetStats().refusedPackets; }), 1u);
    host.Stop();
}

// A link past its bound of packets (bursts of 400, 200 a second) is closed by the socket server
// while a link that sends a burst of its own and then 100 a second is served. The room runs on a
// manual clock: the flood's packets all come at one instant, the player's second by second.
TEST(RoomServerLink, AFloodingLinkIsClosedWhileAPlayersLinkIsServed)
{
    ServerConfig config;
    config.openAccounts = true;
    config.databasePath = ":memory:";
    config.chatIntervalMs = 0;
    ASSERT_EQ(config.requestsPerSecond, 200u);
    ASSERT_EQ(config.requestBurst, 400u);
    platform::ManualClock clock;
    CRoomServerHost host(config, clock, 1);
    std::string error;
    ASSERT_TRUE(host.Start(error, false, false)) << error;

    RawRoomClient player(host.GetPort());
    RawRoomClient flooder(host.GetPort());
    ASSERT_TRUE(player.Connected() && flooder.Connected());
    ASSERT_TRUE(Enter(player, 1001));
    ASSERT_TRUE(Enter(flooder, 1002));
    const auto standUps = [](int count)
    {
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < count; ++i)
        {
            const auto one = testkit::EncodeWirePacket(1, 0, room::ROOM_MAIN_USER, room::USER_SUB_STAND_UP, {});
            bytes.insert(bytes.end(), one.begin(), one.end());
        }
        return bytes;
    };
    // Requests, then a chat line whose echo says the room has handled them all.
    const auto served = [&](int count, const char* line)
    {
        if (!player.SendRaw(standUps(count)) ||
            !player.Send(room::ROOM_MAIN_USER, room::USER_SUB_CHAT, room::EncodeChat(1001, 0, line, 0)))
            return false;
        // Each stand-up, the flooder's too, tells the room the user's status.
        for (int i = 0; i <= count + 1200; ++i)
        {
            const auto p = player.Next();
            if (!p)
                return false;
            if (p->main == room::ROOM_MAIN_USER && p->sub == room::USER_SUB_CHAT)
                return room::DecodeChat(p->body.data(), p->body.size())->text == line;
        }
        return false;
    };
    ASSERT_TRUE(served(300, "burst")) << "a burst below the bound is served";

    (void)flooder.SendRaw(standUps(1000)); // the link may close before all of it is taken
    EXPECT_TRUE(flooder.WaitClosed());
    EXPECT_EQ(host.WithServer([](CRoomServer& s) { return s.GetStats().floodingLinks; }), 1u);

    for (int second = 0; second < 10; ++second)
    {
        clock.Advance(std::chrono::seconds(1));
        ASSERT_TRUE(served(99, "paced")) << "second " << second;
    }
    EXPECT_EQ(host.WithServer([](CRoomServer& s) { return s.GetStats().floodingLinks; }), 1u);
    host.Stop();
}

// Packets leave after the room lock in batches, delivered by whichever thread finishes first: the
// order in which sections held the lock must still be every link's order, a broadcast's one copy
// of its bytes must reach every link whole, and a close must follow the packets sent before it.
TEST(RoomServerLink, EveryLinkHearsBroadcastsInLockOrderAndClosesComeAfterTheirPackets)
{
    ServerConfig config;
    config.openAccounts = true;
    config.databasePath = ":memory:";
    config.chatIntervalMs = 0;
    CRoomServerHost host(config, platform::SteadyClock::Instance(), 1);
    std::string error;
    ASSERT_TRUE(host.Start(error)) << error;

    RawRoomClient a(host.GetPort());
    RawRoomClient b(host.GetPort());
    RawRoomClient c(host.GetPort());
    ASSERT_TRUE(a.Connected() && b.Connected() && c.Connected());
    ASSERT_TRUE(Enter(a, 2001));
    ASSERT_TRUE(Enter(b, 2002));
    ASSERT_TRUE(Enter(c, 2003));

    // Two talkers at once: their lines interleave on two worker threads.
    constexpr int kLines = 40;
    for (int i = 0; i < kLines; ++i)
    {
        ASSERT_TRUE(a.Send(room::ROOM_MAIN_USER, room::USER_SUB_CHAT,
                           room::EncodeChat(2001, 0, "a" + std::to_string(i) + std::string(i * 7, 'x'), 0)));
        ASSERT_TRUE(b.Send(room::ROOM_MAIN_USER, room::USER_SUB_CHAT,
                           room::EncodeChat(2002, 0, "b" + std::to_string(i), 0)));
    }
    const auto heard = [&](RawRoomClient& client)
    {
        std::vector<std::string> lines;
        while (lines.size() < 2 * kLines)
        {
            const auto p = client.Next();
            if (!p)
                break;
            if (p->main == room::ROOM_MAIN_USER && p->sub == room::USER_SUB_CHAT)
                lines.push_back(room::DecodeChat(p->body.data(), p->body.size())->text);
        }
        return lines;
    };
    const auto atA = heard(a);
    ASSERT_EQ(atA.size(), 2u * kLines);
    int nextA = 0;
    int nextB = 0;
    for (const auto& line : atA)
    {
        if (line[0] == 'a')
        {
            EXPECT_EQ(line, "a" + std::to_string(nextA) + std::string(nextA * 7, 'x'));
            ++nextA;
        }
        else
            EXPECT_EQ(line, "b" + std::to_string(nextB++));
    }
    EXPECT_EQ(heard(b), atA);
    EXPECT_EQ(heard(c), atA);

    // The same account on a new link: the old link hears why, then ends.
    RawRoomClient again(host.GetPort());
    ASSERT_TRUE(again.Connected());
    ASSERT_TRUE(Enter(again, 2003));
    EXPECT_TRUE(c.WaitFor(room::ROOM_MAIN_SYSTEM, 100));
    EXPECT_TRUE(c.WaitClosed());
    host.Stop();
}

// With an [account] section the ids from 100001 up are the account service's: while the service
// does not answer (before it has started, after it stopped) the open room refuses them rather than
// take them as open ids, and still lets other ids in as guests; once it answers, its live ticket
// lets such an id in.
TEST(RoomServerLink, TheServicesIdsAreRefusedUntilTheServiceAnswers)
{
    ServerConfig config;
    std::string error;
    ASSERT_TRUE(ParseServerConfig("[room]\nopenAccounts=1\ndatabase=:memory:\n[account]\nport=0\n", "", config,
                                  error))
        << error;
    CRoomServerHost host(config, platform::SteadyClock::Instance(), 1);
    ASSERT_TRUE(host.Start(error)) << error;
    const auto serviceCheck = [](DWORD userId, const std::string& text)
    {
        AccountTicketAnswer answer;
        answer.isAccount = userId >= 100001;
        answer.valid = answer.isAccount && text == "ticket";
        answer.nickname = "svc";
        return answer;
    };
    for (const bool serviceAnswers : {false, true, false})
    {
        SCOPED_TRACE(serviceAnswers ? "the service answers" : "no service");
        host.WithServer([&](CRoomServer& s) { s.SetAccountCheck(serviceAnswers ? AccountTicketCheck(serviceCheck) : nullptr); });
        RawRoomClient service(host.GetPort());
        RawRoomClient guest(host.GetPort());
        ASSERT_TRUE(service.Connected() && guest.Connected());
        if (serviceAnswers)
            EXPECT_TRUE(Enter(service, 100005));
        else
            EXPECT_TRUE(Refused(service, 100005, "ticket")) << "a service id entered as an open id";
        EXPECT_TRUE(Enter(guest, 1005));
    }
    host.Stop();
}

namespace
{

// An account service's word on log-ins, set by the test from its own thread while the host's
// sweep thread asks.
class FakeLoginBook final : public IRoomLoginBook
{
public:
    bool MayHaveEnded() override
    {
        std::lock_guard lock(m_lock);
        return std::exchange(m_changed, false);
    }
    std::optional<std::vector<EndedRoomLogin>> Ended(const std::vector<RoomLogin>& held) override
    {
        std::lock_guard lock(m_lock);
        ++questions;
        std::vector<EndedRoomLogin> out;
        for (const RoomLogin& login : held)
            if (m_ended.count(login.userId))
                out.push_back({login.userId, login.ticketSha256, false});
        return out;
    }
    RoomLoginState StateOf(DWORD userId, const std::string&) override
    {
        std::lock_guard lock(m_lock);
        return m_ended.count(userId) ? RoomLoginState::Ended : RoomLoginState::Live;
    }
    void End(DWORD userId)
    {
        std::lock_guard lock(m_lock);
        m_ended.insert(userId);
        m_changed = true;
    }
    int Questions()
    {
        std::lock_guard lock(m_lock);
        return questions;
    }

private:
    std::mutex m_lock;
    std::set<DWORD> m_ended;
    bool m_changed = false;
    int questions = 0;
};

} // namespace

// The host's own sweep thread ends the link of a log-in that ended, told why first, while the
// other account's link stays; between changes it asks the service nothing.
TEST(RoomServerLink, TheSweepThreadEndsTheLinkOfAnEndedLogIn)
{
    ServerConfig config;
    std::string error;
    ASSERT_TRUE(ParseServerConfig("[room]\nopenAccounts=1\ndatabase=:memory:\n[account]\nport=0\n", "", config,
                                  error))
        << error;
    CRoomServerHost host(config, platform::SteadyClock::Instance(), 1);
    ASSERT_TRUE(host.Start(error)) << error;
    host.WithServer(
        [](CRoomServer& s)
        {
            s.SetAccountCheck(
                [](DWORD userId, const std::string& text)
                {
                    AccountTicketAnswer answer;
                    answer.isAccount = userId >= 100001;
                    answer.valid = answer.isAccount && text == "ticket";
                    return answer;
                });
        });
    auto book = std::make_shared<FakeLoginBook>();
    host.SetLoginBook(book);
    RawRoomClient ended(host.GetPort()), stays(host.GetPort());
    ASSERT_TRUE(ended.Connected() && stays.Connected());
    ASSERT_TRUE(Enter(ended, 100001));
    ASSERT_TRUE(Enter(stays, 100002));
    host.SweepLoginsNow(); // the new log-ins are asked about once
    const int asked = book->Questions();
    EXPECT_GE(asked, 1);
    host.SweepLoginsNow();
    EXPECT_EQ(book->Questions(), asked) << "a sweep asked though nothing changed";

    book->End(100001);
    Received told;
    ASSERT_TRUE(ended.WaitFor(room::ROOM_MAIN_SYSTEM, 100, &told)) << "the ended log-in was not told";
    ASSERT_GT(told.body.size(), 4u);
    EXPECT_EQ(platform::GbkToUtf8(std::string(told.body.begin() + 4, told.body.end() - 1)).value_or(""),
              "您的登录已失效，请重新登录。");
    EXPECT_TRUE(ended.WaitClosed());
    EXPECT_TRUE(host.HasPerson(100002));
    EXPECT_TRUE(stays.Send(room::ROOM_MAIN_KEEPALIVE, 0));
    host.SetLoginBook(nullptr);
    host.Stop();
}

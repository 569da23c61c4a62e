// A room link of the real server program logged on with an account's ticket, whose log-in then
// ends by a log-out, a log-on elsewhere, or the operator's --reset-password or --disable-account
// run as its own process beside the server: the room tells the link why and closes it within 10 s, and a
// sit-down the link sends after the end seats nobody.
#include "localserver/account/testing/AccountServerProcess.h"

#include "platform/Http.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "room/core/RoomMessages.h"
#include "room/core/RoomTypes.h"
#include "testkit/LoopbackListener.h"
#include "testkit/PacketWire.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using accounttest::Between;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A loopback room link that keeps every packet it reads.
class RoomLink
{
public:
    explicit RoomLink(int port) : m_fd(testkit::ConnectToLoopback(port)) {}
    ~RoomLink()
    {
        // A negative descriptor stands for a link that holds no socket, so nothing is closed then.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The link owns its descriptor; a copy would close the same number a second time, perhaps
    // after it was given to another socket.
    RoomLink(const RoomLink&) = delete;
    RoomLink& operator=(const RoomLink&) = delete;

    bool Send(WORD main, WORD sub, const std::vector<std::uint8_t>& body = {})
    {
        return testkit::SendAll(m_fd, testkit::EncodeWirePacket(1, 0, main, sub, body));
    }
    // Reads until `done` holds for a packet read (true), or the link closes or the bound runs out
    // (false). The server's heartbeats are answered.
    bool ReadUntil(const std::function<bool(const testkit::WirePacket&)>& done, std::chrono::milliseconds bound)
    {
        // The deadline is set once for the whole call, so a stream of packets or answered
        // heartbeats cannot stretch the wait.
        const auto end = Clock::now() + bound;
        for (;;)
        {
            testkit::WirePacket packet;
            // Whole packets already in m_in are taken before the socket is polled. One recv can
            // bring several packets, and those left behind when an earlier call returned would not
            // make poll report anything.
            while (testkit::TakeWirePacket(m_in, packet) == testkit::WireTake::Whole)
            {
                // Kept before `done` is asked, so the packet that ends a wait is in Packets() as
                // well.
                m_packets.push_back(packet);
                // The answer is the server's own packet sent back unchanged. A failed send is
                // ignored here, because a closed link shows itself at the next recv.
                if (packet.main == room::ROOM_MAIN_KEEPALIVE)
                    (void)Send(packet.main, packet.sub, packet.payload);
                if (done(packet))
                    return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            pollfd p{m_fd, POLLIN, 0};
            // A time left of zero or less has to return before poll, which takes a negative
            // timeout as waiting without end. m_closed is looked at only after the buffered
            // packets are handed out, so a later call still gets those that came before the close.
            if (m_closed || left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            std::uint8_t buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            // Zero is an orderly close and a negative result an error such as a reset; both count
            // as the server having ended the link.
            if (n <= 0)
            {
                m_closed = true;
                return false;
            }
            // A packet may arrive in pieces: its bytes gather here until TakeWirePacket reports a
            // whole one.
            m_in.insert(m_in.end(), buffer, buffer + n);
        }
    }
    bool WaitFor(WORD main, WORD sub, std::chrono::milliseconds bound)
    {
        // Packets read before the wanted one are passed over but stay in Packets(). One that an
        // earlier wait has already read past is not found again.
        return ReadUntil([&](const testkit::WirePacket& p) { return p.main == main && p.sub == sub; }, bound);
    }
    // True once the server has closed the link within the bound.
    bool ClosedWithin(std::chrono::milliseconds bound)
    {
        (void)ReadUntil([](const testkit::WirePacket&) { return false; }, bound);
        // The predicate above never holds, so reading goes on to the close or the bound. ReadUntil
        // returns false for both, and only the flag tells them apart.
        return m_closed;
    }
    [[nodiscard]] const std::vector<testkit::WirePacket>& Packets() const { return m_packets; }

private:
    int m_fd = -1;
    bool m_closed = false;
    std::vector<std::uint8_t> m_in;
    std::vector<testkit::WirePacket> m_packets;
};

// The text of a system message (ROOM_MAIN_SYSTEM 100: WORD flags; WORD size; text and its zero).
std::string SystemText(const testkit::WirePacket& p)
{
    // The shortest message is two WORDs and the closing zero, 5 bytes.
    if (p.payload.size() < 5)
        return {};
    WORD size = 0;
    std::memcpy(&size, p.payload.data() + 2, 2);
    // The size counts the closing zero. With size 11 the payload needs at least 15 bytes, and the
    // text is the 10 bytes from offset 4. A size of 0 has to go first, since size - 1u would wrap
    // to a huge length.
    if (size == 0 || 4u + size > p.payload.size())
        return {};
    return platform::GbkToUtf8(std::string(reinterpret_cast<const char*>(p.payload.data()) + 4, size - 1u))
        .value_or(std::string());
}

// Holds one server process on a folder of its own for the whole test. The members are public
// because the case lambdas reach them through a RoomTicketRoad reference, which protected access
// from the derived test class would not allow.
class RoomTicketRoad : public ::testing::Test
{
public:
    void SetUp() override
    {
        std::string error;
        m_server = accounttest::AccountServerProcess::Start(
            platform::JoinPath(platform::ProgramFolder(), "localserver"), m_folder.Path(), 1000, error);
        // A fatal failure in SetUp keeps the test body from running, so the body can use m_server
        // without a check.
        ASSERT_TRUE(m_server) << error;
    }

    std::string Post(const std::string& route, const std::string& form) const
    {
        const auto response = platform::HttpPost(m_server->AccountOrigin() + route, form,
                                                  "application/x-www-form-urlencoded",
                                                  accounttest::Pinned(m_server->Pin()));
        // A failed request is recorded but does not stop the test; the caller still gets the body
        // and judges the result field in it.
        EXPECT_TRUE(response.Ok()) << route << ": " << response.message;
        return response.body;
    }
    // The password must be in m_passwords before this is called: operator[] would quietly add an
    // empty one for an unknown name.
    std::string LogOn(const std::string& name)
    {
        return Post("/account/logon", "account=" + name + "&password=" + m_passwords[name] +
                                          "&platid=3&tnid=0&version=1&client=c&mode=0");
    }

    // Declared before m_server, so it is destroyed after it and the folder outlives the server
    // object that works in it.
    testkit::TempFolder m_folder{"room-ticket"};
    std::unique_ptr<accounttest::AccountServerProcess> m_server;
    std::map<std::string, std::string> m_passwords;
};

TEST_F(RoomTicketRoad, ARoomLinkWhoseLogInEndedIsToldAndClosedAndSeatsNobody)
{
    struct Case
    {
        const char* how;
        // Ends the log-in by one route and returns whether that route reported success; the link
        // is judged only after a true.
        std::function<bool(RoomTicketRoad&, const std::string& name, const std::string& ticket)> end;
        const char* told;
    };
    // A log-out and a password reset are told with the same text, while the other two endings each
    // have their own.
    const char* const kEnded = "您的登录已失效，请重新登录。";
    const Case cases[] = {
        {"logged out",
         [](RoomTicketRoad& t, const std::string& name, const std::string& ticket)
         { return Between(t.Post("/account/logout", "account=" + name + "&ticket=" + ticket), "result") == "0"; },
         kEnded},
        {"reset by the operator",
         [](RoomTicketRoad& t, const std::string& name, const std::string&)
         { return t.m_server->ResetPassword(name).has_value(); },
         kEnded},
        {"disabled by the operator",
         [](RoomTicketRoad& t, const std::string& name, const std::string&)
         { return t.m_server->RunAccountCommand("--disable-account", name); },
         "您的帐号已被停用，请联系客服。"},
        {"logged on elsewhere",
         [](RoomTicketRoad& t, const std::string& name, const std::string&)
         { return Between(t.LogOn(name), "result") == "0"; },
         "您的帐号已在别处登录，请重新登录。"},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.how);
        // Every case gets a fresh account, "player1" to "player4", so a disabled or reset one
        // cannot disturb the next case on the same server.
        const std::string name = "player" + std::to_string(++index);
        unsigned userId = 0;
        const auto password = m_server->AddAccount(name, &userId);
        ASSERT_TRUE(password);
        m_passwords[name] = *password;
        const std::string logon = LogOn(name);
        const std::string ticket = Between(logon, "ticket");
        ASSERT_EQ(ticket.size(), 32u) << logon;

        RoomLink link(m_server->RoomPort());
        room::tagRoomStartInfo info;
        info.userId = userId;
        std::strncpy(info.logonText, ticket.c_str(), sizeof info.logonText - 1);
        ASSERT_TRUE(link.Send(room::ROOM_MAIN_LOGON, room::LOGON_SUB_REQUEST_EX, room::EncodeLogon(info)));
        // The ticket has to be accepted first, and the room entered fully below. Otherwise a
        // closed link and an empty seat would prove nothing about the ended log-in.
        ASSERT_TRUE(link.WaitFor(room::ROOM_MAIN_LOGON, room::LOGON_SUB_SUCCESS, 10s)) << "the live ticket was refused";
        ASSERT_TRUE(link.Send(room::ROOM_MAIN_USER, room::USER_SUB_ROOM_READY));
        ASSERT_TRUE(link.WaitFor(room::ROOM_MAIN_LOGON, room::LOGON_SUB_FINISH, 10s));

        ASSERT_TRUE(c.end(*this, name, ticket));
        // Taken after the ending has returned, so the run time of an operator's command is not
        // charged to the 10 seconds.
        const auto ended = Clock::now();
        // A game stakes the account's beans: the sit-down is the first thing the link asks after the end.
        ASSERT_TRUE(link.Send(room::ROOM_MAIN_USER, room::USER_SUB_SIT_DOWN, room::EncodeSeatRequest(0, 0, "", false)));
        EXPECT_TRUE(link.ClosedWithin(10s)) << "the link of the ended log-in is still open 10 s later";
        // ClosedWithin counts from its own start; this check counts from the end of the log-in and
        // so includes the send.
        EXPECT_LT(Clock::now() - ended, 10s);

        std::string told;
        bool seated = false;
        for (const testkit::WirePacket& p : link.Packets())
        {
            // The last such message wins. If none came, `told` stays empty and the comparison
            // below fails.
            if (p.main == room::ROOM_MAIN_SYSTEM && p.sub == 100)
                told = SystemText(p);
            // The user id is read from the first 4 bytes and the table from the 2 after them;
            // shorter packets are skipped before the copies.
            if (p.main == room::ROOM_MAIN_USER && p.sub == room::USER_SUB_USER_STATUS && p.payload.size() >= 8)
            {
                DWORD who = 0;
                WORD table = 0;
                std::memcpy(&who, p.payload.data(), 4);
                std::memcpy(&table, p.payload.data() + 4, 2);
                // Once true it stays true, so a later status of the player leaving the table
                // cannot hide that he sat. Statuses of other users do not count. The list also
                // holds packets from before the end, so any earlier status naming table 0 for him
                // would count too.
                seated = seated || (who == userId && table == 0);
            }
        }
        EXPECT_EQ(told, c.told) << "the link was not told why it ends";
        EXPECT_FALSE(seated) << "the ended log-in sat down to a game";
    }
}

} // namespace

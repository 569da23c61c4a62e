// Links that logged on before their log-in ended, on the real server program: the sign-up
// service, the web games' presence and the messenger end them within ten seconds, whichever
// process ended the ticket (the account service on a log-out or a second log-on, the operator's
// command run as a process of its own beside the server), and the sign-up takes no fee from the
// moment it ended. A disabled account's waiting sign-up is dropped and its fee comes back, with a
// mail of it.
#include "localserver/account/testing/AccountServerProcess.h"
#include "localserver/e2e/LocalServerProcess.h"
#include "outside/nuvolet/NuvoletProtocol.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/TlsTrust.h"
#include "room/core/RoomMessages.h"
#include "room/core/RoomTypes.h"
#include "room/match/SignUpRecords.h"
#include "testkit/LoopbackListener.h"
#include "testkit/PacketWire.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the servers are given to act on an ended log-in; the tests wait this long and no longer.
constexpr auto kEndBound = 10s;
constexpr auto kStartBound = 30s;
constexpr auto kReplyBound = 10s;
constexpr std::int64_t kStartBeans = 1000;
constexpr std::int64_t kFee = 20;
constexpr WORD kMainSystem = 10;
constexpr WORD kSystemMessage = 100;

// A room, the account service, a sign-up whose match never fills on its own, presence with a
// long silence allowance (only an ended log-in closes its links here) and the messenger.
constexpr const char* kIni = R"([room]
id=1
name=test
port=0
tables=4
gameId=1
program=land
openAccounts=1
startBeans=1000

[account]
port=0
iterations=1000

[signup]
port=0
matchPort=0
players=6
fees=1:fee:20
robotWaitSeconds=3600
waitTimeoutSeconds=3600

[presence]
port=0
pingSeconds=60
deadSeconds=300

[messenger]
port=0
)";

// A raw loopback link reading whole packets.
class Wire
{
public:
    explicit Wire(int port) : m_fd(testkit::ConnectToLoopback(port)) {}
    ~Wire() { Close(); }
    Wire(const Wire&) = delete;
    Wire& operator=(const Wire&) = delete;
    [[nodiscard]] bool Connected() const { return m_fd >= 0; }
    bool Send(BYTE flag, WORD main, WORD sub, const std::vector<std::uint8_t>& body)
    {
        return testkit::SendAll(m_fd, testkit::EncodeWirePacket(flag, 0, main, sub, body));
    }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // The next packet before `until`; nothing when the link closed or the time ran out (Closed
    // tells which).
    std::optional<testkit::WirePacket> Next(Clock::time_point until)
    {
        for (;;)
        {
            testkit::WirePacket packet;
            const testkit::WireTake take = testkit::TakeWirePacket(m_received, packet);
            if (take == testkit::WireTake::Whole)
                return packet;
            if (take == testkit::WireTake::Bad || m_closed)
                return std::nullopt;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            pollfd p{m_fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
                return std::nullopt;
            std::uint8_t buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
            {
                m_closed = true;
                continue;
            }
            m_received.insert(m_received.end(), buffer, buffer + n);
        }
    }
    // The first packet of (main, sub) before `bound` runs out; what comes before it is skipped.
    std::optional<testkit::WirePacket> WaitFor(WORD main, WORD sub, std::chrono::milliseconds bound)
    {
        const auto until = Clock::now() + bound;
        while (auto packet = Next(until))
            if (packet->main == main && packet->sub == sub)
                return packet;
        return std::nullopt;
    }
    // Every packet until the server closes the link, or nothing when it is still open at `until`.
    std::optional<std::vector<testkit::WirePacket>> UntilClosed(Clock::time_point until)
    {
        std::vector<testkit::WirePacket> packets;
        while (auto packet = Next(until))
            packets.push_back(std::move(*packet));
        if (!m_closed)
            return std::nullopt;
        return packets;
    }

private:
    int m_fd = -1;
    bool m_closed = false;
    std::vector<std::uint8_t> m_received;
};

struct LogIn
{
    unsigned userId = 0;
    std::string ticket;
};

class EndedLoginRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_config = m_folder.Path() + "/localserver.ini";
        m_database = m_folder.Path() + "/totals.sqlite";
        std::ofstream(m_config) << m_ini;
        std::string error;
        m_server = e2e::LocalServerProcess::Start(Program(), m_config, m_database, kStartBound, error);
        ASSERT_TRUE(m_server) << error;
        m_signUpPort = m_server->ServicePort("signup", kStartBound);
        m_matchPort = m_server->ServicePort("matchroom", kStartBound);
        m_presencePort = m_server->ServicePort("presence", kStartBound);
        m_accountPort = m_server->ServicePort("account", kStartBound);
        m_messengerPort = m_server->ServicePort("messenger", kStartBound);
        ASSERT_GT(m_signUpPort, 0);
        ASSERT_GT(m_presencePort, 0);
        ASSERT_GT(m_accountPort, 0);
        ASSERT_GT(m_messengerPort, 0);
        const auto pin = platform::CertificateKeyPinFromPemFile(m_folder.Path() + "/localserver-cert.pem");
        ASSERT_TRUE(pin);
        m_pin = platform::KeyPinHex(*pin);
    }

    static std::string Program() { return platform::JoinPath(platform::ProgramFolder(), "localserver"); }

    // Runs the program with `flag name` on the server's files as a process of its own; what it
    // printed, or nothing when it failed.
    std::optional<std::string> Command(const std::string& flag, const std::string& name) const
    {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return std::nullopt;
        platform::SpawnOptions options;
        options.program = Program();
        options.args = {"--config", m_config, "--database", m_database, flag, name};
        options.fds = {{pipeFds[1], 1}};
        std::string error;
        auto process = platform::Process::Start(options, &error);
        ::close(pipeFds[1]);
        std::string out;
        char buffer[256];
        for (ssize_t n; process && (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            out.append(buffer, static_cast<std::size_t>(n));
        ::close(pipeFds[0]);
        if (!process || !process->Wait(30s))
            return std::nullopt;
        const auto status = process->Status();
        if (!status || !status->exited || status->code != 0)
            return std::nullopt;
        return out;
    }

    std::string Post(const std::string& route, const std::string& form) const
    {
        const auto response =
            platform::HttpPost("https://127.0.0.1:" + std::to_string(m_accountPort) + route, form,
                               "application/x-www-form-urlencoded", accounttest::Pinned(m_pin));
        EXPECT_TRUE(response.Ok()) << route << ": " << response.message;
        return response.body;
    }

    // A new account, logged on: its id and ticket.
    LogIn NewLogIn(const std::string& name)
    {
        const auto added = Command("--add-account", name);
        EXPECT_TRUE(added) << name;
        char password[64] = {};
        unsigned id = 0;
        EXPECT_EQ(std::sscanf(added.value_or("").c_str(), ("account " + name + " id %u password %63s").c_str(), &id,
                              password),
                  2);
        m_passwords[name] = password;
        return LogOnAgain(name);
    }
    LogIn LogOnAgain(const std::string& name)
    {
        const std::string body = Post("/account/logon", "account=" + name + "&password=" + m_passwords[name] +
                                                            "&platid=3&tnid=0&version=1&client=c&mode=0");
        LogIn in;
        const std::string id = accounttest::Between(body, "userid");
        in.userId = id.empty() ? 0 : static_cast<unsigned>(std::stoul(id));
        in.ticket = accounttest::Between(body, "ticket");
        EXPECT_EQ(in.ticket.size(), 32u) << body;
        return in;
    }

    // One number the database holds now, read as another process would.
    std::int64_t Number(const std::string& sql, unsigned userId) const
    {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(m_database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_bind_int64(statement, 1, userId);
        const std::int64_t value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return value;
    }
    std::int64_t Beans(unsigned userId) const
    {
        return Number("SELECT COALESCE((SELECT beans FROM totals WHERE user_id = ?1), " + std::to_string(kStartBeans) +
                          ")",
                      userId);
    }
    std::int64_t HeldFee(unsigned userId) const
    {
        return Number("SELECT COALESCE((SELECT beans FROM held_fees WHERE user_id = ?1), 0)", userId);
    }

    // A sign-up link logged on with the log-in; null (with a failure) when it was not taken.
    std::unique_ptr<Wire> SignUpLink(const LogIn& in)
    {
        auto link = std::make_unique<Wire>(m_signUpPort);
        room::tagRoomStartInfo start;
        start.userId = in.userId;
        std::strncpy(start.logonText, in.ticket.c_str(), sizeof start.logonText - 1);
        EXPECT_TRUE(link->Send(1, room::match::kMainApply, room::match::APPLY_SUB_LOGON, room::match::EncodeLogon(start)));
        const auto result = link->WaitFor(room::match::kMainApply, room::match::APPLY_SUB_LOGON_RESULT, kReplyBound);
        const auto decoded = result ? room::match::DecodeApplyResult(result->payload.data(), result->payload.size())
                                    : std::nullopt;
        EXPECT_TRUE(decoded && decoded->code == 0) << "the sign-up log-on of user " << in.userId << " was refused";
        return decoded && decoded->code == 0 ? std::move(link) : nullptr;
    }
    // A web game's presence link identified as the user; null when it was not taken.
    std::unique_ptr<Wire> PresenceLink(const LogIn& in)
    {
        auto link = std::make_unique<Wire>(m_presencePort);
        std::vector<std::uint8_t> identity(48, 0);
        const std::uint32_t fields[3] = {1, 0, in.userId}; // web game, platform id, user
        std::memcpy(identity.data(), fields, sizeof fields);
        std::memset(identity.data() + 12, 'a', 32);
        EXPECT_TRUE(link->Send(1, 32, 1, identity));
        const bool pinged = link->WaitFor(0, 1, kReplyBound).has_value();
        EXPECT_TRUE(pinged) << "presence did not take user " << in.userId;
        return pinged ? std::move(link) : nullptr;
    }
    // A messenger link logged on with the log-in; null when it was not taken.
    std::unique_ptr<Wire> MessengerLink(const LogIn& in)
    {
        auto link = std::make_unique<Wire>(m_messengerPort);
        EXPECT_TRUE(link->Send(0, nuvolet::kNuvoletMain, nuvolet::kSubLogon,
                               nuvolet::Encode(nuvolet::LogonRequest{in.userId, in.ticket})));
        const auto result = link->WaitFor(nuvolet::kNuvoletMain, nuvolet::kSubLogonResult, kReplyBound);
        const auto decoded = result ? nuvolet::DecodeLogonResult(result->payload) : std::nullopt;
        EXPECT_TRUE(decoded && decoded->result == 0) << "the messenger refused user " << in.userId;
        return decoded && decoded->result == 0 ? std::move(link) : nullptr;
    }

    // The ways a log-in ends.
    struct Ending
    {
        const char* how;
        std::function<void(EndedLoginRoad&, const std::string& name, const LogIn& in)> end;
    };
    static std::vector<Ending> Endings()
    {
        return {
            {"logged out",
             [](EndedLoginRoad& t, const std::string& name, const LogIn& in)
             {
                 const std::string body = t.Post("/account/logout", "account=" + name + "&ticket=" + in.ticket);
                 ASSERT_EQ(accounttest::Between(body, "result"), "0") << body;
             }},
            {"reset by the operator beside the server",
             [](EndedLoginRoad& t, const std::string& name, const LogIn&)
             { ASSERT_TRUE(t.Command("--reset-password", name)); }},
            {"disabled by the operator beside the server",
             [](EndedLoginRoad& t, const std::string& name, const LogIn&)
             { ASSERT_TRUE(t.Command("--disable-account", name)); }},
            {"logged on elsewhere",
             [](EndedLoginRoad& t, const std::string& name, const LogIn&) { (void)t.LogOnAgain(name); }},
        };
    }

    // Signs the user up on the link with the fee; the sign-up must be taken.
    void SignUpWithFee(Wire& link, DWORD userId)
    {
        ASSERT_TRUE(link.Send(1, room::match::kMainApply, room::match::APPLY_SUB_APPLY,
                              room::match::EncodeApply(userId, 1)));
        const auto result = link.WaitFor(room::match::kMainApply, room::match::APPLY_SUB_APPLY_RESULT, kReplyBound);
        ASSERT_TRUE(result);
        const auto decoded = room::match::DecodeApplyResult(result->payload.data(), result->payload.size());
        ASSERT_TRUE(decoded && decoded->code == 0);
    }
    // The held fee comes back within the bound, the beans whole again, with one mail of it.
    void ExpectFeeBack(DWORD userId)
    {
        const auto until = Clock::now() + kEndBound;
        while (HeldFee(userId) != 0 && Clock::now() < until)
            std::this_thread::sleep_for(100ms);
        EXPECT_EQ(HeldFee(userId), 0) << "the fee is still held " << kEndBound.count() << " s after the end";
        EXPECT_EQ(Beans(userId), kStartBeans);
        EXPECT_EQ(Number("SELECT COUNT(*) FROM mail WHERE user_id = ?1 AND kind = 5 AND beans = 20", userId), 1)
            << "no mail of the fee given back";
    }

    std::string m_ini = kIni;
    testkit::TempFolder m_folder{"ended-login-road"};
    std::string m_config, m_database, m_pin;
    std::unique_ptr<e2e::LocalServerProcess> m_server;
    int m_signUpPort = 0, m_matchPort = 0, m_presencePort = 0, m_accountPort = 0, m_messengerPort = 0;
    std::map<std::string, std::string> m_passwords;
};

// A sign-up with a fee sent at once after the log-in ended is not answered with a sign-up and
// takes nothing; that link and an idle one of the same log-in are told why and closed within
// the bound.
TEST_F(EndedLoginRoad, ASignUpLinkOfAnEndedLogInTakesNoFeeAndIsClosed)
{
    int row = 0;
    for (const Ending& ending : Endings())
    {
        SCOPED_TRACE(ending.how);
        const std::string name = "signup" + std::to_string(++row);
        const LogIn in = NewLogIn(name);
        ASSERT_GT(in.userId, 0u);
        const auto applying = SignUpLink(in);
        const auto idle = SignUpLink(in);
        ASSERT_TRUE(applying && idle);
        const std::int64_t beans = Beans(in.userId);

        ending.end(*this, name, in);
        const auto until = Clock::now() + kEndBound;
        ASSERT_TRUE(applying->Send(1, room::match::kMainApply, room::match::APPLY_SUB_APPLY,
                                   room::match::EncodeApply(in.userId, 1)));
        for (Wire* link : {applying.get(), idle.get()})
        {
            const char* which = link == idle.get() ? "idle" : "applying";
            const auto packets = link->UntilClosed(until);
            ASSERT_TRUE(packets) << "the " << which << " sign-up link was still open " << kEndBound.count()
                                 << " s after the log-in ended";
            bool told = false;
            for (const testkit::WirePacket& p : *packets)
            {
                told = told || (p.main == kMainSystem && p.sub == kSystemMessage);
                if (p.main == room::match::kMainApply && p.sub == room::match::APPLY_SUB_APPLY_RESULT)
                {
                    const auto result = room::match::DecodeApplyResult(p.payload.data(), p.payload.size());
                    EXPECT_TRUE(result && result->code != 0) << "the sign-up was taken";
                }
            }
            EXPECT_TRUE(told) << "the " << which << " link closed without a word of why";
        }
        EXPECT_EQ(HeldFee(in.userId), 0) << "a fee is held";
        EXPECT_EQ(Beans(in.userId), beans);
    }
}

// Presence takes a user while his account is logged on; the messenger, his ticket. A log-on
// elsewhere keeps the account logged on: only the messenger's link ends then. A request a
// messenger link sends at once after the end does nothing; an idle one is closed too.
TEST_F(EndedLoginRoad, PresenceAndMessengerLinksOfAnEndedLogInAreClosed)
{
    int row = 0;
    for (const Ending& ending : Endings())
    {
        SCOPED_TRACE(ending.how);
        const bool presenceEnds = std::string(ending.how) != "logged on elsewhere";
        const std::string name = "links" + std::to_string(++row);
        const LogIn in = NewLogIn(name);
        ASSERT_GT(in.userId, 0u);
        const auto messenger = MessengerLink(in);
        ASSERT_TRUE(messenger);
        const auto presence = presenceEnds ? PresenceLink(in) : nullptr;
        ASSERT_TRUE(presence || !presenceEnds);

        ending.end(*this, name, in);
        const auto until = Clock::now() + kEndBound;
        // Every other row, the link acts for the user at once after the end, which is not done;
        // in the others it sends nothing, and is closed all the same.
        if (row % 2 == 1)
        {
            nuvolet::GameMateInfo mate;
            mate.userId = 4242;
            mate.nickname = "mate";
            ASSERT_TRUE(messenger->Send(0, nuvolet::kNuvoletMain, nuvolet::kSubGameMateAdd, nuvolet::Encode(mate)));
        }
        const auto packets = messenger->UntilClosed(until);
        ASSERT_TRUE(packets) << "the messenger link was still open " << kEndBound.count()
                             << " s after the log-in ended";
        bool told = false;
        for (const testkit::WirePacket& p : *packets)
            told = told || (p.main == nuvolet::kNuvoletMain && p.sub == nuvolet::kSubNotice);
        EXPECT_TRUE(told) << "the messenger link closed without a word of why";
        EXPECT_EQ(Number("SELECT COUNT(*) FROM im_game_mates WHERE user_id = ?1", in.userId), 0)
            << "the messenger acted for an ended log-in";
        if (presence)
            EXPECT_TRUE(presence->UntilClosed(until))
                << "the presence link was still open " << kEndBound.count() << " s after the log-in ended";
    }
}

// The player signed up and his lobby is gone; the operator disables his account. His place is
// given up and the fee comes back, with a mail that says so.
TEST_F(EndedLoginRoad, ADisabledAccountsWaitingSignUpIsDroppedWithItsFeeBack)
{
    const LogIn in = NewLogIn("waiting");
    ASSERT_GT(in.userId, 0u);
    {
        const auto link = SignUpLink(in);
        ASSERT_TRUE(link);
        ASSERT_NO_FATAL_FAILURE(SignUpWithFee(*link, in.userId));
    }
    ASSERT_EQ(HeldFee(in.userId), kFee);
    ASSERT_EQ(Beans(in.userId), kStartBeans - kFee);

    ASSERT_TRUE(Command("--disable-account", "waiting"));
    ExpectFeeBack(in.userId);
}

// The player signed up and his lobby still waits with the sign-up link open when the log-in
// ends: the link is closed, and the place given up with the fee back and its mail, rather than
// spent on a match that starts without him.
TEST_F(EndedLoginRoad, AWaitingSignUpWhoseLogInEndedIsDroppedWithItsFeeBack)
{
    int row = 0;
    for (const Ending& ending : Endings())
    {
        SCOPED_TRACE(ending.how);
        const std::string name = "waits" + std::to_string(++row);
        const LogIn in = NewLogIn(name);
        ASSERT_GT(in.userId, 0u);
        const auto link = SignUpLink(in);
        ASSERT_TRUE(link);
        ASSERT_NO_FATAL_FAILURE(SignUpWithFee(*link, in.userId));
        ASSERT_EQ(HeldFee(in.userId), kFee);

        ending.end(*this, name, in);
        ExpectFeeBack(in.userId);
    }
}

// Matches of three that computer players fill a second after the sign-up: the player is in a
// running match and logged on to the match room.
class EndedLoginMatchRoad : public EndedLoginRoad
{
protected:
    EndedLoginMatchRoad()
    {
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"players=6", "players=3"},
                                       {"robotWaitSeconds=3600", "robotWaitSeconds=1"}})
            m_ini.replace(m_ini.find(from), from.size(), to);
    }
};

// The match room watches the log-ins of its links as the room does: a player in the match room
// whose log-in ends is told why and his link closed within the bound, however it ended.
TEST_F(EndedLoginMatchRoad, AMatchRoomLinkOfAnEndedLogInIsClosed)
{
    int row = 0;
    for (const Ending& ending : Endings())
    {
        SCOPED_TRACE(ending.how);
        const std::string name = "match" + std::to_string(++row);
        const LogIn in = NewLogIn(name);
        ASSERT_GT(in.userId, 0u);
        const auto signUp = SignUpLink(in);
        ASSERT_TRUE(signUp);
        ASSERT_NO_FATAL_FAILURE(SignUpWithFee(*signUp, in.userId));
        ASSERT_TRUE(signUp->WaitFor(room::match::kMainApply, room::match::APPLY_SUB_GO_MATCH, kStartBound))
            << "the match did not start";
        Wire matchRoom(m_matchPort);
        ASSERT_TRUE(matchRoom.Connected());
        room::tagRoomStartInfo start;
        start.userId = in.userId;
        std::strncpy(start.logonText, in.ticket.c_str(), sizeof start.logonText - 1);
        ASSERT_TRUE(matchRoom.Send(1, room::ROOM_MAIN_LOGON, room::LOGON_SUB_REQUEST_EX, room::EncodeLogon(start)));
        ASSERT_TRUE(matchRoom.WaitFor(room::ROOM_MAIN_LOGON, room::LOGON_SUB_SUCCESS, kReplyBound))
            << "the match room did not take the player";
        ASSERT_TRUE(matchRoom.Send(1, room::ROOM_MAIN_USER, room::USER_SUB_ROOM_READY, {}));
        ASSERT_TRUE(matchRoom.WaitFor(room::ROOM_MAIN_LOGON, room::LOGON_SUB_FINISH, kReplyBound))
            << "the match room did not let the player in";

        ending.end(*this, name, in);
        const auto packets = matchRoom.UntilClosed(Clock::now() + kEndBound);
        ASSERT_TRUE(packets) << "the match room link was still open " << kEndBound.count()
                             << " s after the log-in ended";
        bool told = false;
        for (const testkit::WirePacket& p : *packets)
            told = told || (p.main == room::ROOM_MAIN_SYSTEM && p.sub == kSystemMessage);
        EXPECT_TRUE(told) << "the match room link closed without a word of why";
    }
}

} // namespace

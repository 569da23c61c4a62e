// Two messenger logics (the shared library) against the service on loopback.
#include "localserver/messenger/MessengerServer.h"

#include "localserver/account/AccountService.h"
#include "localserver/server/ServerConfig.h"
#include "outside/nuvolet/NuvoletApi.h"

#include "testkit/LoopbackListener.h"
#include "testkit/PacketWire.h"
#include "testkit/ScopedEnv.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

using namespace localserver;

namespace
{

// Records the logic's events as lines; waits are bounded.
class Sink final : public INuvoletClientService
{
public:
    // Events become a word followed by their values, such as "state 2". The tests compare whole
    // lines, so a change of format here must be made in their strings too.
    void OnNetState(int state) override { Add("state " + std::to_string(state)); }
    void OnLogonResult(int failed, int, int, int, int) override { Add("logon " + std::to_string(failed)); }
    void OnMessage(const void* data, int length) override
    {
        // Reads the sender at offset 4, the text length at 32 and the text from 36. memcpy is used
        // because the buffer need not be aligned for a DWORD.
        const auto* bytes = static_cast<const char*>(data);
        DWORD sender = 0, textLength = 0;
        std::memcpy(&sender, bytes + 4, 4);
        std::memcpy(&textLength, bytes + 32, 4);
        // Checked before the text is read: "ok" needs 36 + 2 = 38 bytes, and a shorter message
        // fails the test.
        ASSERT_LE(36 + textLength, static_cast<DWORD>(length));
        Add("chat " + std::to_string(sender) + " " + std::string(bytes + 36, textLength));
    }
    void OnSystemNotice(const char* text, int) override { Add(std::string("notice ") + text); }
    void OnAddFriendRequest(DWORD userId, const char* name) override
    {
        Add("request " + std::to_string(userId) + " " + name);
    }
    void OnFriendStatus(DWORD userId, int status) override
    {
        Add("status " + std::to_string(userId) + " " + std::to_string(status));
    }
    // The name is dropped; the line holds the user id and the code.
    void OnAddFriendResult(DWORD userId, const char*, int code) override
    {
        Add("result " + std::to_string(userId) + " " + std::to_string(code));
    }
    void OnFriendAdded(DWORD userId) override { Add("added " + std::to_string(userId)); }
    void OnFriendDeleted(DWORD userId) override { Add("deleted " + std::to_string(userId)); }

    // Looks through everything recorded so far, so an event that came before the call counts as
    // well. A line that was seen once satisfies later waits too; use Count to tell repeats apart.
    bool WaitFor(const std::string& line)
    {
        std::unique_lock hold(m_lock);
        // The predicate runs with m_lock held and is tested again after a wake-up, so a line added
        // between two looks is not missed.
        return m_wake.wait_for(hold, std::chrono::seconds(10),
                               [&] { return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end(); });
    }
    int Count(const std::string& line)
    {
        std::lock_guard hold(m_lock);
        return static_cast<int>(std::count(m_lines.begin(), m_lines.end(), line));
    }

private:
    void Add(std::string line)
    {
        {
            // The inner scope releases the lock before the notify, so a woken waiter can take it
            // straight away.
            std::lock_guard hold(m_lock);
            m_lines.push_back(std::move(line));
        }
        m_wake.notify_all();
    }
    // Guards m_lines, which the callbacks fill while a test waits on it.
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<std::string> m_lines;
};

// Owns one logic and the sink it reports to. The mutex inside Sink makes this struct uncopyable,
// so the raw pointer cannot be destroyed twice through a copy.
struct Logic
{
    Logic() : logic(CreateNuvoletLogic()) {}
    // The destructor body runs before the members are destroyed, so the sink is still there while
    // the logic shuts down.
    ~Logic() { DestroyNuvoletLogic(logic); }
    INuvoletLogic* logic;
    Sink sink;
};

tagNuvoletLogon LogonOf(DWORD userId, const char* token)
{
    tagNuvoletLogon logon{};
    // strncpy fills the rest of the field with zeros after a short token.
    std::strncpy(logon.token, token, sizeof logon.token);
    logon.userId = userId;
    return logon;
}

// Builds a chat record in the layout that OnMessage reads: five DWORDs at the start, the text
// length at 32, the text from 36 and four zero bytes after it. "first" gives 45 bytes with length
// 5 and the text in bytes 36 to 40.
std::vector<std::uint8_t> ChatBytes(DWORD from, DWORD to, const std::string& text)
{
    std::vector<std::uint8_t> record(40 + text.size(), 0);
    const DWORD head[5] = {3, from, to, 0, 1};
    std::memcpy(record.data(), head, sizeof head);
    const DWORD length = static_cast<DWORD>(text.size());
    std::memcpy(record.data() + 32, &length, 4);
    std::memcpy(record.data() + 36, text.data(), text.size());
    return record;
}

} // namespace

// Walks two clients through connecting, logging on, a friend request, chat both ways and one of
// them leaving. Each step waits for its event, because the next one depends on it.
TEST(MessengerLink, TwoLogicsBecomeFriendsAndChat)
{
    testkit::TempFolder folder("messenger-link");
    // Set before the logics are created, so that the history checked below lands in the temporary
    // folder.
    testkit::ScopedEnv data("XDG_DATA_HOME", folder.Path().c_str());
    ServerConfig config;
    // Lets in ids that no account service knows; without it the log-on in the next test is
    // refused.
    config.openAccounts = true;
    MessengerSettings settings;
    settings.enabled = true;
    settings.chatIntervalMs = 0;
    CMessengerServer server(settings, platform::SteadyClock::Instance(), MakeMessengerLogonCheck(config, nullptr));
    std::string error;
    ASSERT_TRUE(server.Start(folder.Path() + "/db.sqlite", error)) << error;

    // Declared after the server, so the logics are destroyed first if an assertion leaves the test
    // early.
    Logic a, b;
    ASSERT_TRUE(a.logic->Init(&a.sink));
    ASSERT_TRUE(b.logic->Init(&b.sink));
    for (Logic* l : {&a, &b})
        l->logic->Connect("127.0.0.1", static_cast<WORD>(server.GetPort()));
    // Both links must be up before a log-on is sent over them.
    ASSERT_TRUE(a.sink.WaitFor("state 2"));
    ASSERT_TRUE(b.sink.WaitFor("state 2"));
    a.logic->Logon(LogonOf(101, "t"));
    b.logic->Logon(LogonOf(102, "t"));
    ASSERT_TRUE(a.sink.WaitFor("logon 0"));
    ASSERT_TRUE(b.sink.WaitFor("logon 0"));
    EXPECT_EQ(a.logic->GetData()->Self()->userId, 101u);
    tagNuvoletGroup groups[kNuvoletMaxGroups];
    // Two groups for a new user: the default one the store creates and the game mates' group
    // behind it.
    ASSERT_EQ(a.logic->GetData()->Groups(groups), 2);
    EXPECT_EQ(groups[1].id, kNuvoletGameMateGroup);

    a.logic->AddFriend(102);
    // The literal is split before 101 because a hex escape takes in every hex digit that follows,
    // and would swallow the number.
    ASSERT_TRUE(b.sink.WaitFor("request 101 \xCD\xE6\xBC\xD2" "101"));
    // The 1 accepts the request: A gets a result of 0, and both sides get an added event.
    b.logic->ReplyFriendRequest(101, 1);
    ASSERT_TRUE(a.sink.WaitFor("result 102 0"));
    ASSERT_TRUE(a.sink.WaitFor("added 102"));
    ASSERT_TRUE(b.sink.WaitFor("added 101"));
    const tagNuvoletFriend* friendOfA = a.logic->GetData()->Friend(102);
    ASSERT_NE(friendOfA, nullptr);
    EXPECT_EQ(friendOfA->online, 1u);
    // Matches kMessengerDefaultGroup, where AddFriendship puts both rows.
    EXPECT_EQ(friendOfA->group, 1);

    const std::string hello = "\xC4\xE3\xBA\xC3&lt;b&gt;"; // 你好<b> as the window sends it
    // The record claims sender 999, yet B must see 101: the sender comes from the logged-on link
    // and not from what the client wrote.
    const auto record = ChatBytes(999, 102, hello);
    a.logic->Send(record.data(), static_cast<int>(record.size()));
    // The escaped characters must arrive as they were sent, neither unescaped nor escaped twice.
    ASSERT_TRUE(b.sink.WaitFor("chat 101 " + hello));
    const auto reply = ChatBytes(102, 101, "ok");
    b.logic->Send(reply.data(), static_cast<int>(reply.size()));
    ASSERT_TRUE(a.sink.WaitFor("chat 102 ok"));

    // Both sides keep a UTF-8 history per peer in the user's folder.
    const char* history = b.logic->GetData()->HistoryFile(101);
    ASSERT_NE(history, nullptr);
    // rfind with position 0 matches at the start only, so this tests that the path begins with the
    // temporary folder.
    EXPECT_EQ(std::string(history).rfind(folder.Path(), 0), 0u);
    std::ifstream in(history);
    std::stringstream text;
    text << in.rdbuf();
    // The line went out in code page 936 and is looked up here as UTF-8, so this also covers the
    // conversion. The escapes stay in the file.
    EXPECT_NE(text.str().find("你好&lt;b&gt;"), std::string::npos);

    // B goes away: A sees it offline.
    DestroyNuvoletLogic(b.logic);
    // The old pointer is dead, so a fresh logic takes its place for ~Logic to destroy.
    b.logic = CreateNuvoletLogic();
    ASSERT_TRUE(a.sink.WaitFor("status 102 0"));
    server.Stop();
}

TEST(MessengerLink, AWrongTicketIsRefused)
{
    testkit::TempFolder folder("messenger-link");
    testkit::ScopedEnv data("XDG_DATA_HOME", folder.Path().c_str());
    ServerConfig config; // no open accounts
    MessengerSettings settings;
    // With no account service and no open accounts there is nothing that could accept the ticket.
    CMessengerServer server(settings, platform::SteadyClock::Instance(), MakeMessengerLogonCheck(config, nullptr));
    std::string error;
    ASSERT_TRUE(server.Start(folder.Path() + "/db.sqlite", error)) << error;
    Logic a;
    ASSERT_TRUE(a.logic->Init(&a.sink));
    a.logic->Connect("127.0.0.1", static_cast<WORD>(server.GetPort()));
    ASSERT_TRUE(a.sink.WaitFor("state 2"));
    a.logic->Logon(LogonOf(5, "x"));
    ASSERT_TRUE(a.sink.WaitFor("logon 1"));
    // A refused log-on leaves the client without a user folder.
    EXPECT_EQ(a.logic->GetData()->UserFolder(), nullptr);
    server.Stop();
}

// With an [account] section the ids from 100001 up are the account service's: without the
// service's answer the messenger takes none of them as an open id, and other ids still enter.
TEST(MessengerLink, TheServicesIdsAreNoOpenIdsWithoutTheService)
{
    ServerConfig config;
    std::string error;
    ASSERT_TRUE(ParseServerConfig("[room]\nopenAccounts=1\n[account]\nport=0\n", "", config, error)) << error;
    // The null service stands for an account service that gives no answer.
    const MessengerLogonCheck check = MakeMessengerLogonCheck(config, nullptr);
    // 100005 lies in the account service's range and is refused although openAccounts is set; 1005
    // lies below it and enters.
    EXPECT_FALSE(check(100005, "t"));
    EXPECT_TRUE(check(1005, "t"));
}

// Every request of a logged-on messenger link checks its ticket: with the account service on a
// file, repeated checks read the account once while the store does not change, and a reset of
// the password by another connection (the operator's command) fails the very next one.
TEST(MessengerLink, ATicketIsReadAgainOnlyOnceTheAccountStoreChanged)
{
    testkit::TempFolder folder("messenger-tickets");
    ServerConfig config;
    std::string error;
    ASSERT_TRUE(ParseServerConfig("[room]\nopenAccounts=1\n[account]\nport=0\n", "", config, error)) << error;
    AccountSettings settings;
    settings.iterations = 1000; // the cost only changes the time of the set-up
    // Two services open the same file, each with its own connection; the second plays the
    // operator's command.
    CAccountService service(settings), other(settings);
    ASSERT_TRUE(service.Open(folder / "accounts.sqlite", error)) << error;
    ASSERT_TRUE(other.Open(folder / "accounts.sqlite", error)) << error;
    DWORD id = 0;
    ASSERT_TRUE(service.AddAccount("alice", "", "correct horse", &id, nullptr, error)) << error;
    const LogonAnswer logon = service.Logon("alice", "correct horse", "127.0.0.1");
    ASSERT_EQ(logon.result, kAccountOk);
    const MessengerLogonCheck check = MakeMessengerLogonCheck(config, &service);
    ASSERT_TRUE(check(id, logon.ticket));
    // Counted after the first check, which may read the store. The five that follow must add
    // nothing.
    const std::uint64_t reads = service.TicketRowReads();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(check(id, logon.ticket));
    EXPECT_EQ(service.TicketRowReads(), reads) << "the checks read the store though it had not changed";
    std::string password;
    // Goes through the other connection, so the first service can learn of it from the file alone
    // and not from its own writes.
    ASSERT_TRUE(other.ResetPassword("alice", password, error)) << error;
    EXPECT_FALSE(check(id, logon.ticket)) << "a request after the ticket ended passed the check";
}

// Fills a small pool with links that do not log on, and shows that keep-alives do not save them
// from the log-on limit and that their places become free again.
TEST(MessengerLink, LinksThatNeverLogOnLeaveThePoolToPeople)
{
    testkit::TempFolder folder("messenger-link");
    testkit::ScopedEnv data("XDG_DATA_HOME", folder.Path().c_str());
    ServerConfig config;
    config.openAccounts = true;
    MessengerSettings settings;
    settings.enabled = true;
    settings.maxConnections = 4;
    settings.logonLimitMs = 10000;
    // This clock moves by Advance alone, so the limit is reached without waiting for real time.
    platform::ManualClock clock;
    CMessengerServer server(settings, clock, MakeMessengerLogonCheck(config, nullptr));
    std::string error;
    ASSERT_TRUE(server.Start(folder.Path() + "/db.sqlite", error, false)) << error;
    const auto linkCount = [&server] { return server.WithService([](CMessengerService& s) { return s.LinkCount(); }); };
    // Polls against the real clock, since the server handles sockets in its own time while the
    // manual clock stands still. Returns a fresh reading after the loop, so a timeout shows as
    // false.
    const auto waitForLinks = [&linkCount](std::size_t count)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (linkCount() != count && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return linkCount() == count;
    };

    // The whole pool held by links that only keep themselves alive.
    const auto keepAlive = testkit::EncodeWirePacket(0, 0, nuvolet::kNuvoletMain, nuvolet::kSubKeepAlive, {});
    // The descriptors stay open here, because closing one would free its place in the pool.
    std::vector<int> held;
    for (std::size_t i = 0; i < settings.maxConnections; ++i)
    {
        held.push_back(testkit::ConnectToLoopback(server.GetPort()));
        ASSERT_GE(held.back(), 0);
        ASSERT_TRUE(testkit::SendAll(held.back(), keepAlive));
    }
    // The four must be counted first, or the fifth link could still find a free place.
    ASSERT_TRUE(waitForLinks(settings.maxConnections));
    const int refused = testkit::ConnectToLoopback(server.GetPort());
    // Connecting works even with a full pool; the refusal shows as the service closing the link
    // afterwards.
    ASSERT_GE(refused, 0);
    pollfd p{refused, POLLIN, 0};
    // A link closed by the other end becomes readable, so poll returns before its 5 seconds are
    // over.
    ASSERT_EQ(::poll(&p, 1, 5000), 1) << "a full pool closes the next link at once";
    char byte;
    // 0 is an orderly close and -1 a reset; either will do, but a received byte would not.
    EXPECT_LE(::recv(refused, &byte, 1, 0), 0);
    ::close(refused);

    // Keep-alives go on, the log-on limit passes: the held links are closed.
    clock.Advance(std::chrono::seconds(5));
    // Sent halfway to the limit, to show that traffic without a log-on does not start the time
    // again.
    for (int fd : held)
        ASSERT_TRUE(testkit::SendAll(fd, keepAlive));
    // 5 s + 5 s reaches the logonLimitMs of 10000 counted from the connection.
    clock.Advance(std::chrono::seconds(5));
    // Has the service look at its links now that the clock has moved.
    server.TickNow();
    ASSERT_TRUE(waitForLinks(0));
    for (int fd : held)
    {
        EXPECT_LE(::recv(fd, &byte, 1, 0), 0);
        ::close(fd);
    }

    // A person now logs on.
    Logic a;
    // The same pool of four takes this client, since the wait above saw it empty.
    ASSERT_TRUE(a.logic->Init(&a.sink));
    a.logic->Connect("127.0.0.1", static_cast<WORD>(server.GetPort()));
    ASSERT_TRUE(a.sink.WaitFor("state 2"));
    a.logic->Logon(LogonOf(202, "t"));
    ASSERT_TRUE(a.sink.WaitFor("logon 0"));
    server.Stop();
}

// Offline chat stays kept until the receiver's messenger confirms it: a link that drops after the
// lines reached it (without confirming them) loses nothing, the next log-on of the messenger's
// logic brings them again in order, and once it has confirmed them they come no more.
TEST(MessengerLink, OfflineChatIsKeptOverADroppedLinkUntilTheMessengerConfirmsIt)
{
    testkit::TempFolder folder("messenger-link");
    testkit::ScopedEnv data("XDG_DATA_HOME", folder.Path().c_str());
    ServerConfig config;
    config.openAccounts = true;
    MessengerSettings settings;
    settings.enabled = true;
    settings.chatIntervalMs = 0;
    CMessengerServer server(settings, platform::SteadyClock::Instance(), MakeMessengerLogonCheck(config, nullptr));
    std::string error;
    ASSERT_TRUE(server.Start(folder.Path() + "/db.sqlite", error)) << error;
    const auto stats = [&server] { return server.WithService([](CMessengerService& s) { return s.Stats(); }); };
    // Brings a client up to an accepted log-on. The lambda returns void, as ASSERT needs, and a
    // failure inside it leaves the lambda and not the test.
    const auto logOn = [&server](Logic& l, DWORD userId)
    {
        ASSERT_TRUE(l.logic->Init(&l.sink));
        l.logic->Connect("127.0.0.1", static_cast<WORD>(server.GetPort()));
        ASSERT_TRUE(l.sink.WaitFor("state 2"));
        l.logic->Logon(LogonOf(userId, "t"));
        ASSERT_TRUE(l.sink.WaitFor("logon 0"));
    };

    // 101 and 102 become friends; 102 goes away, and 101 writes him two lines.
    Logic a;
    logOn(a, 101);
    {
        // The inner scope ends B's link by destroying its logic.
        Logic b;
        logOn(b, 102);
        a.logic->AddFriend(102);
        ASSERT_TRUE(b.sink.WaitFor("request 101 \xCD\xE6\xBC\xD2" "101"));
        b.logic->ReplyFriendRequest(101, 1);
        // Makes sure the friendship exists before B goes.
        ASSERT_TRUE(a.sink.WaitFor("added 102"));
    }
    // Without this wait the service might still hold 102 as online and pass the lines on instead
    // of keeping them.
    ASSERT_TRUE(a.sink.WaitFor("status 102 0"));
    for (const char* line : {"first", "second"})
    {
        const auto record = ChatBytes(101, 102, line);
        a.logic->Send(record.data(), static_cast<int>(record.size()));
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Send returns before the service has dealt with the line, so the counter is polled, for at
    // most 10 seconds.
    while (stats().offlineStored < 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(stats().offlineStored, 2u);

    // 102 logs on over a link that drops once both lines have reached it, before any confirmation.
    {
        // A bare socket is used because the messenger's logic confirms offline lines by itself;
        // this link reads them and sends no confirmation.
        const int fd = testkit::ConnectToLoopback(server.GetPort());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(testkit::SendAll(fd, testkit::EncodeWirePacket(0, 0, nuvolet::kNuvoletMain, nuvolet::kSubLogon,
                                                                   nuvolet::Encode(nuvolet::LogonRequest{102, "t"}))));
        std::vector<std::uint8_t> buffer;
        std::vector<std::string> lines;
        while (lines.size() < 2)
        {
            testkit::WirePacket packet;
            // A receive may bring part of a packet or several at once, so the buffer is emptied of
            // whole packets before more bytes are read.
            const testkit::WireTake take = testkit::TakeWirePacket(buffer, packet);
            ASSERT_NE(take, testkit::WireTake::Bad);
            if (take == testkit::WireTake::Whole)
            {
                // Other packets after the log-on are passed over. A chat that cannot be decoded
                // counts as an empty text, so it fails the comparison below rather than keeping
                // the loop going.
                if (packet.sub == nuvolet::kSubChat)
                    lines.push_back(nuvolet::DecodeChat(packet.payload).value_or(nuvolet::ChatRecord{}).text);
                continue;
            }
            pollfd p{fd, POLLIN, 0};
            ASSERT_EQ(::poll(&p, 1, 10000), 1) << "the offline lines did not come";
            std::uint8_t bytes[4096];
            const ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
            ASSERT_GT(n, 0) << "the service closed the link";
            buffer.insert(buffer.end(), bytes, bytes + n);
        }
        EXPECT_EQ(lines, (std::vector<std::string>{"first", "second"}));
        ::close(fd);
    }

    // The messenger logs on: both lines come again, in order, and it confirms them.
    {
        Logic b;
        logOn(b, 102);
        // The second line is awaited, so finding the first already recorded, and just once, proves
        // both the order and that it was not doubled.
        ASSERT_TRUE(b.sink.WaitFor("chat 101 second"));
        EXPECT_EQ(b.sink.Count("chat 101 first"), 1);
        const auto confirmed = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The confirmation travels back after the lines are shown, so the counter may lag behind
        // the sink. B must stay alive until it arrives.
        while (stats().offlineConfirmed < 2 && std::chrono::steady_clock::now() < confirmed)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(stats().offlineConfirmed, 2u);
    }

    // Confirmed lines are gone: the next log-on brings none, and a new line still comes.
    Logic c;
    logOn(c, 102);
    const auto record = ChatBytes(101, 102, "third");
    a.logic->Send(record.data(), static_cast<int>(record.size()));
    // The third line is sent after the log-on, so lines brought by the log-on should be recorded
    // by the time it comes. That is what gives the two zero counts their meaning.
    ASSERT_TRUE(c.sink.WaitFor("chat 101 third"));
    EXPECT_EQ(c.sink.Count("chat 101 first"), 0);
    EXPECT_EQ(c.sink.Count("chat 101 second"), 0);
    server.Stop();
}

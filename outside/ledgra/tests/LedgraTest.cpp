// Ledgra against the real localserver program and its account service: log-on with the record
// and a ticket the room server takes, the failures and their codes, the pin and the https-only
// rule, proxies with a login, cancel and the signature.
#include "localserver/account/testing/AccountServerProcess.h"
#include "localserver/web/HttpsHost.h"
#include "localserver/web/TlsIdentity.h"
#include "outside/ledgra/ILedgra.h"
#include "platform/EpollDispatcher.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "testkit/LoopbackHttpServer.h"
#include "testkit/RealProxy.h"
#include "testkit/ScopedEnv.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>

using namespace std::chrono_literals;

namespace
{

// Records every event.
class RecordingSink final : public ILedgraSink
{
public:
    LONG AddRef() override { return 1; }
    LONG Release() override { return 1; }
    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        if (IsInterfaceMatch(iid, version, IID_ILedgraSink, VER_ILedgraSink))
            return static_cast<ILedgraSink*>(this);
        return nullptr;
    }
    void OnAccountEvent(int event, int code) override { events.emplace_back(event, code); }
    std::vector<std::pair<int, int>> events;
};

// The room link's log-on as a room sends it; the server's first answer: LOGON_SUB_SUCCESS (100)
// or LOGON_SUB_FAILURE (101), 0 when none came.
int RoomLogon(int port, DWORD userId, const std::string& ticket)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        ::close(fd);
        return 0;
    }
    std::uint8_t packet[12 + 48] = {};
    const std::uint16_t size = sizeof packet, main = 1, sub = 2;
    std::memcpy(packet, &size, 2);
    packet[2] = 1;   // room link
    packet[3] = 'A'; // version
    std::memcpy(packet + 8, &main, 2);
    std::memcpy(packet + 10, &sub, 2);
    std::memcpy(packet + 12 + 8, &userId, 4);
    std::memcpy(packet + 12 + 12, ticket.data(), std::min<std::size_t>(ticket.size(), 32));
    int answer = 0;
    std::uint8_t head[12];
    if (::send(fd, packet, sizeof packet, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof packet) &&
        ::recv(fd, head, sizeof head, MSG_WAITALL) == static_cast<ssize_t>(sizeof head))
    {
        std::uint16_t mainCmd = 0, subCmd = 0;
        std::memcpy(&mainCmd, head + 8, 2);
        std::memcpy(&subCmd, head + 10, 2);
        answer = mainCmd == 1 ? subCmd : -1;
    }
    ::close(fd);
    return answer;
}

class LedgraTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = new testkit::TempFolder("ledgra");
        std::string error;
        // A low cost: this test is about the client; the service's cost is its own test's.
        s_server = accounttest::AccountServerProcess::Start(platform::JoinPath(platform::ProgramFolder(), "localserver"),
                                                            s_folder->Path(), 1000, error)
                       .release();
        ASSERT_NE(s_server, nullptr) << error;
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        delete s_folder;
        s_server = nullptr;
        s_folder = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(s_server, nullptr);
        WritePin(s_server->Pin());
        m_ui.BindToCurrentThread();
        m_ledgra = CreateILedgraObj();
        m_ledgra->SetDispatcher(&m_ui);
        tagLedgraInit init;
        init.platId = 3;
        init.version = 0x01010101;
        std::strcpy(init.client, "test");
        ASSERT_TRUE(m_ledgra->Init(init, nullptr));
        auto* container = static_cast<IAsyncDataContainer*>(
            m_ledgra->QueryInterface(&IID_IAsyncDataContainer, VER_IAsyncDataContainer));
        ASSERT_NE(container, nullptr);
        EXPECT_NE(container->AddSink(&m_sink), 0u);
    }
    void TearDown() override
    {
        if (m_ledgra)
            m_ledgra->Release();
    }

    void WritePin(const std::string& pin)
    {
        const std::string folder = m_config.Path() + "/Corvessa/CorvessaGame";
        ASSERT_TRUE(platform::CreateFolders(folder));
        std::ofstream(folder + "/cfg") << "[account]\npinSha256=" << pin << "\n";
    }
    // Waits for the next log-on event; its code, or -1.
    int WaitLogon()
    {
        const std::size_t seen = m_sink.events.size();
        m_ui.RunUntil([&] { return m_sink.events.size() > seen; }, 30s);
        return m_sink.events.size() > seen && m_sink.events[seen].first == 0 ? m_sink.events[seen].second : -1;
    }
    int Logon(const std::string& account, const std::string& password, const std::string& url = "")
    {
        if (!m_ledgra->LogonHttp(account.c_str(), password.c_str(),
                                 (url.empty() ? s_server->AccountOrigin() : url).c_str(), 2, 0))
            return -2;
        return WaitLogon();
    }
    tagLedgraError LastError()
    {
        tagLedgraError error;
        EXPECT_TRUE(m_ledgra->GetLastError(&error));
        return error;
    }

    static inline testkit::TempFolder* s_folder = nullptr;
    static inline accounttest::AccountServerProcess* s_server = nullptr;
    testkit::TempFolder m_config{"ledgra-cfg"};
    testkit::ScopedEnv m_xdg{"XDG_CONFIG_HOME", m_config.Path().c_str()};
    platform::EpollDispatcher m_ui;
    RecordingSink m_sink;
    ILedgraObj* m_ledgra = nullptr;
};

TEST_F(LedgraTest, LogsOnWithTheRecordAndATicketTheRoomTakes)
{
    unsigned id = 0;
    const auto password = s_server->AddAccount("alice", &id);
    ASSERT_TRUE(password);
    EXPECT_EQ(m_ledgra->GetState(), kLedgraStateIdle);
    ASSERT_TRUE(m_ledgra->LogonHttp("alice", password->c_str(), (s_server->AccountOrigin() + "/").c_str(), 2, 0));
    EXPECT_EQ(m_ledgra->GetState(), kLedgraStateBusy);
    EXPECT_FALSE(m_ledgra->LogonHttp("alice", password->c_str(), s_server->AccountOrigin().c_str(), 2, 0));
    ASSERT_EQ(WaitLogon(), kLedgraLogonOk);
    EXPECT_EQ(m_ledgra->GetState(), kLedgraStateLoggedIn);

    tagAccountUserInfo info{};
    EXPECT_FALSE(m_ledgra->GetUserInfo(&info)); // the caller must set the size
    info.size = sizeof info;
    ASSERT_TRUE(m_ledgra->GetUserInfo(&info));
    EXPECT_EQ(info.userId, static_cast<std::int32_t>(id));
    EXPECT_EQ(info.secondUserId, static_cast<std::int32_t>(id));
    EXPECT_STREQ(info.account, "alice");
    EXPECT_STREQ(info.nickname, "alice");
    EXPECT_EQ(info.memberOrder, 1);
    const std::string ticket = info.logonText;
    ASSERT_EQ(ticket.size(), 32u);

    char account[64], pass[64];
    int flag = 2;
    ASSERT_TRUE(m_ledgra->GetAccount(account, 64, pass, 64, &flag));
    EXPECT_STREQ(account, "alice");
    EXPECT_EQ(pass, *password);

    // The room server takes the account's id only with its live ticket, though any other id may
    // enter as a guest.
    EXPECT_EQ(RoomLogon(s_server->RoomPort(), id, ticket), 100);
    EXPECT_EQ(RoomLogon(s_server->RoomPort(), id, std::string(32, 'x')), 101);
    EXPECT_EQ(RoomLogon(s_server->RoomPort(), id, ""), 101);
    EXPECT_EQ(RoomLogon(s_server->RoomPort(), 777, ""), 100);

    // Logging out revokes the ticket at the service.
    ASSERT_TRUE(m_ledgra->Logout());
    EXPECT_EQ(m_ledgra->GetState(), kLedgraStateIdle);
    EXPECT_FALSE(m_ledgra->GetUserInfo(&info));
    int answer = 0;
    for (int i = 0; i < 200 && (answer = RoomLogon(s_server->RoomPort(), id, ticket)) == 100; ++i)
        m_ui.RunOnce(20ms);
    EXPECT_EQ(answer, 101);
}

// A log-in brings the page key of the log-in (the record's api key); a new log-in on the same
// object, as another account, ends the one before at the service: its ticket opens no room.
TEST_F(LedgraTest, ANewLogInEndsTheOneBefore)
{
    unsigned first = 0, second = 0;
    const auto firstPassword = s_server->AddAccount("heidi", &first);
    const auto secondPassword = s_server->AddAccount("ivan", &second);
    ASSERT_TRUE(firstPassword && secondPassword);
    ASSERT_EQ(Logon("heidi", *firstPassword), kLedgraLogonOk);
    tagAccountUserInfo info{};
    info.size = sizeof info;
    ASSERT_TRUE(m_ledgra->GetUserInfo(&info));
    const std::string ticket = info.logonText;
    const std::string pageKey = info.apiKey;
    EXPECT_EQ(pageKey.size(), 32u);
    EXPECT_EQ(RoomLogon(s_server->RoomPort(), first, ticket), 100);

    ASSERT_EQ(Logon("ivan", *secondPassword), kLedgraLogonOk);
    ASSERT_TRUE(m_ledgra->GetUserInfo(&info));
    EXPECT_EQ(info.userId, static_cast<std::int32_t>(second));
    EXPECT_NE(std::string(info.apiKey), pageKey);
    EXPECT_EQ(RoomLogon(s_server->RoomPort(), first, ticket), 101) << "the first log-in outlived the second";
    EXPECT_EQ(RoomLogon(s_server->RoomPort(), second, info.logonText), 100);
}

// The service's word that a log-in has ended reaches the lobby: a log-in of the same account
// elsewhere (another client of the service) ends this one at its next check, with event 0 code 9
// and the service's reason, and leaves the other one logged in.
TEST_F(LedgraTest, ALogInElsewhereEndsThisOneAtTheNextCheck)
{
    std::ofstream(m_config.Path() + "/Corvessa/CorvessaGame/cfg", std::ios::app) << "checkSeconds=1\n";
    unsigned id = 0;
    const auto password = s_server->AddAccount("judy", &id);
    ASSERT_TRUE(password);
    ASSERT_EQ(Logon("judy", *password), kLedgraLogonOk);
    // Checks of the live log-in change nothing.
    m_ui.RunUntil([] { return false; }, 2500ms);
    EXPECT_EQ(m_ledgra->GetState(), kLedgraStateLoggedIn);
    ASSERT_EQ(m_sink.events.size(), 1u);

    ILedgraObj* elsewhere = CreateILedgraObj();
    elsewhere->SetDispatcher(&m_ui);
    tagLedgraInit init;
    init.platId = 3;
    std::strcpy(init.client, "other");
    ASSERT_TRUE(elsewhere->Init(init, nullptr));
    ASSERT_TRUE(elsewhere->LogonHttp("judy", password->c_str(), s_server->AccountOrigin().c_str(), 2, 0));
    EXPECT_EQ(WaitLogon(), kLedgraLogonEnded) << "the first log-in was not told it had ended";
    const tagLedgraError why = LastError();
    EXPECT_EQ(why.code, 11);
    EXPECT_EQ(platform::GbkToUtf8(why.text).value_or(""), "您的帐号已在别处登录，请重新登录。");
    EXPECT_EQ(m_ledgra->GetState(), kLedgraStateIdle);
    tagAccountUserInfo info{};
    info.size = sizeof info;
    EXPECT_FALSE(m_ledgra->GetUserInfo(&info));
    m_ui.RunUntil([&] { return elsewhere->GetState() == kLedgraStateLoggedIn; }, 30s);
    ASSERT_TRUE(elsewhere->GetUserInfo(&info));
    EXPECT_EQ(RoomLogon(s_server->RoomPort(), id, info.logonText), 100)
        << "the log-in elsewhere was ended too";
    elsewhere->Release();
}

TEST_F(LedgraTest, WrongPasswordAndUnknownAccountFailAlikeAndFiveLockTheAccount)
{
    const auto password = s_server->AddAccount("bob");
    ASSERT_TRUE(password);
    EXPECT_EQ(Logon("nobody", "whatever"), kLedgraLogonFailed);
    const tagLedgraError unknown = LastError();
    EXPECT_EQ(Logon("bob", "whatever"), kLedgraLogonFailed);
    const tagLedgraError wrong = LastError();
    EXPECT_EQ(unknown.code, 1);
    EXPECT_EQ(wrong.code, 1);
    EXPECT_STREQ(unknown.text, wrong.text);
    EXPECT_EQ(m_ledgra->GetState(), kLedgraStateIdle);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Logon("bob", "whatever"), kLedgraLogonFailed);
    EXPECT_EQ(LastError().code, 1);
    EXPECT_EQ(Logon("bob", "whatever"), kLedgraLogonFailed);
    EXPECT_EQ(LastError().code, 2);
    EXPECT_EQ(LastError().value, 15);
    EXPECT_EQ(Logon("bob", *password), kLedgraLogonFailed);
    EXPECT_EQ(LastError().code, 2);
}

TEST_F(LedgraTest, AWrongPinOrAPlainAddressSendsNothing)
{
    const auto password = s_server->AddAccount("carol");
    ASSERT_TRUE(password);
    // Five wrong passwords under a wrong pin: had one reached the service, the account would be
    // locked and the right password refused below.
    WritePin(std::string(64, 'f'));
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(Logon("carol", "wrong password"), kLedgraLogonFailed);
        EXPECT_EQ(LastError().code, 7);
    }
    WritePin(s_server->Pin());
    EXPECT_EQ(Logon("carol", *password), kLedgraLogonOk);

    testkit::LoopbackHttpServer plain;
    ASSERT_TRUE(plain.Start()) << plain.Error();
    for (const std::string& url : {plain.Url(""), std::string("ftp://127.0.0.1/"), std::string("")})
    {
        EXPECT_EQ(Logon("carol", *password, url.empty() ? "https://" : url), kLedgraLogonFailed) << url;
        EXPECT_EQ(LastError().code, 7);
    }
    EXPECT_EQ(plain.RequestCount(), 0u);

    // The TCP log-in is not served.
    EXPECT_FALSE(m_ledgra->LogonTcp("carol", password->c_str(), "127.0.0.1", s_server->RoomPort(), 2, 0));
    EXPECT_EQ(WaitLogon(), kLedgraLogonFailed);
    EXPECT_EQ(LastError().code, 4);
}

TEST_F(LedgraTest, ThroughProxiesWithALogin)
{
    const auto password = s_server->AddAccount("dave");
    ASSERT_TRUE(password);
    for (const auto kind : {testkit::RealProxy::Kind::Http, testkit::RealProxy::Kind::Socks5})
    {
        if (!testkit::RealProxy::IsInstalled(kind))
        {
            ADD_FAILURE() << testkit::RealProxy::Program(kind) << " is not installed";
            continue;
        }
        testkit::RealProxy proxy;
        ASSERT_TRUE(proxy.Start(kind, "proxyuser", "proxypass")) << proxy.Error();
        tagProxyRecord record{};
        record.mode = 2;
        record.type = kind == testkit::RealProxy::Kind::Http ? 1 : 2;
        std::strcpy(record.host, "127.0.0.1");
        record.port = proxy.Port();
        std::strcpy(record.user, "proxyuser");
        std::strcpy(record.password, "wrong");
        ASSERT_TRUE(m_ledgra->SetProxy(record));
        EXPECT_EQ(Logon("dave", *password), kLedgraLogonFailed) << proxy.Program(kind);
        EXPECT_EQ(LastError().code, 7);
        std::strcpy(record.password, "proxypass");
        ASSERT_TRUE(m_ledgra->SetProxy(record));
        EXPECT_EQ(Logon("dave", *password), kLedgraLogonOk) << proxy.Program(kind);
        record.mode = 0; // switched off: direct again
        ASSERT_TRUE(m_ledgra->SetProxy(record));
    }
}

// A log-in under way ended by Cancel or by Logout: either answers it with the cancel (the lobby
// counts on one answer for every log-in the service took), drops the answer that still comes,
// and a new log-on works.
TEST_F(LedgraTest, ACancelOrALogOutEndsTheWaitAndDropsTheAnswer)
{
    const auto password = s_server->AddAccount("erin");
    ASSERT_TRUE(password);
    const struct
    {
        const char* name;
        std::function<void(ILedgraObj&)> end;
    } cases[] = {
        {"Cancel", [](ILedgraObj& ledgra) { ledgra.Cancel(); }},
        {"Logout", [](ILedgraObj& ledgra) { EXPECT_TRUE(ledgra.Logout()); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_sink.events.clear();
        ASSERT_TRUE(m_ledgra->LogonHttp("erin", password->c_str(), s_server->AccountOrigin().c_str(), 2, 0));
        c.end(*m_ledgra);
        EXPECT_EQ(m_ledgra->GetState(), kLedgraStateIdle);
        EXPECT_EQ(WaitLogon(), kLedgraLogonCancelled);
        EXPECT_EQ(LastError().code, 8);
        // The answer that still comes changes nothing.
        m_ui.RunUntil([] { return false; }, 1500ms);
        EXPECT_EQ(m_sink.events.size(), 1u);
        EXPECT_EQ(m_ledgra->GetState(), kLedgraStateIdle);
        // A new log-on works.
        EXPECT_EQ(Logon("erin", *password), kLedgraLogonOk);
        EXPECT_TRUE(m_ledgra->Logout());
    }
}

TEST_F(LedgraTest, ASignatureChangeGivesEventOneCodeFive)
{
    const auto password = s_server->AddAccount("frank");
    ASSERT_TRUE(password);
    EXPECT_FALSE(m_ledgra->SetSignature(1, "x", 32)); // not logged in
    ASSERT_EQ(Logon("frank", *password), kLedgraLogonOk);
    const std::string gbk = "\xC4\xE3\xBA\xC3"; // 你好
    ASSERT_TRUE(m_ledgra->SetSignature(1, gbk.c_str(), 32));
    const std::size_t seen = m_sink.events.size();
    m_ui.RunUntil([&] { return m_sink.events.size() > seen; }, 30s);
    ASSERT_EQ(m_sink.events.size(), seen + 1);
    EXPECT_EQ(m_sink.events.back(), std::make_pair(1, 5));
    tagAccountUserInfo info{};
    info.size = sizeof info;
    ASSERT_TRUE(m_ledgra->GetUserInfo(&info));
    EXPECT_EQ(std::string(info.signature), gbk);
    // The next log-on brings it back from the service.
    ASSERT_TRUE(m_ledgra->Logout());
    ASSERT_EQ(Logon("frank", *password), kLedgraLogonOk);
    ASSERT_TRUE(m_ledgra->GetUserInfo(&info));
    EXPECT_EQ(std::string(info.signature), gbk);
}

// Member order 0 is a guest. The local account service gives every account order 1, so the
// guest's answer comes from an HTTPS host of the test's own, under the same pin rule.
TEST_F(LedgraTest, AnAccountOfMemberOrderZeroIsAGuestWhileLoggedIn)
{
    testkit::TempFolder identityFolder{"ledgra-guest"};
    localserver::TlsIdentity identity;
    std::string error;
    ASSERT_TRUE(localserver::EnsureTlsIdentity(identityFolder.Path(), identity, error)) << error;
    std::atomic<int> memberOrder = 0;
    localserver::CHttpsHost host;
    ASSERT_TRUE(host.Start(
        identity, "127.0.0.1", 0, {},
        [&memberOrder](const localserver::HttpsRequest& request, localserver::HttpsResponse& response)
        {
            response.contentType = "text/xml; charset=utf-8";
            response.body = request.path != "/account/logon"
                                ? "<logout><result>0</result></logout>"
                                : "<logon><result>0</result><userid>31</userid>"
                                  "<nickname>visitor</nickname><memberorder>" +
                                      std::to_string(memberOrder.load()) + "</memberorder><ticket>" +
                                      std::string(32, 'g') + "</ticket></logon>";
        },
        error))
        << error;
    WritePin(identity.pinSha256);

    EXPECT_FALSE(m_ledgra->IsGuest()) << "no account logged in";
    ASSERT_EQ(Logon("visitor", "pw", host.Origin()), kLedgraLogonOk);
    EXPECT_TRUE(m_ledgra->IsGuest());
    ASSERT_TRUE(m_ledgra->Logout());
    EXPECT_FALSE(m_ledgra->IsGuest()) << "logged out";
    memberOrder = 1;
    ASSERT_EQ(Logon("visitor", "pw", host.Origin()), kLedgraLogonOk);
    EXPECT_FALSE(m_ledgra->IsGuest()) << "a member";
}

// An account the local service's operator marked: its web log-in sends the user back to the
// lobby once (event 0 code 6, last error 10 with the user id, the account kept for the lobby to
// remember), and the next log-on goes on as usual.
TEST_F(LedgraTest, AMarkedAccountIsSentBackToTheLobbyOnce)
{
    unsigned id = 0;
    const auto password = s_server->AddAccount("grace", &id);
    ASSERT_TRUE(password);
    ASSERT_TRUE(s_server->ReturnToLobby("grace"));
    ASSERT_EQ(Logon("grace", *password), kLedgraLogonFailed);
    const tagLedgraError error = LastError();
    EXPECT_EQ(error.code, 10);
    EXPECT_EQ(error.value, static_cast<int>(id));
    EXPECT_STRNE(error.text, "");
    EXPECT_EQ(m_ledgra->GetState(), kLedgraStateIdle);
    tagAccountUserInfo info{};
    info.size = sizeof info;
    EXPECT_FALSE(m_ledgra->GetUserInfo(&info));
    char account[64], pass[64];
    ASSERT_TRUE(m_ledgra->GetAccount(account, 64, pass, 64, nullptr));
    EXPECT_STREQ(account, "grace");
    EXPECT_EQ(pass, *password);
    ASSERT_EQ(Logon("grace", *password), kLedgraLogonOk);
    ASSERT_TRUE(m_ledgra->GetUserInfo(&info));
    EXPECT_EQ(info.userId, static_cast<std::int32_t>(id));
}

// How answers map to the last error, from an HTTPS host of the test's own: result 10 with a
// user id is the return to the lobby; without one it is a server fault; codes the protocol
// does not have are refusals.
TEST_F(LedgraTest, ResultTenMapsToTheReturnToLobbyWithTheUserId)
{
    testkit::TempFolder identityFolder{"ledgra-return"};
    localserver::TlsIdentity identity;
    std::string error;
    ASSERT_TRUE(localserver::EnsureTlsIdentity(identityFolder.Path(), identity, error)) << error;
    std::string body;
    std::mutex bodyLock;
    localserver::CHttpsHost host;
    ASSERT_TRUE(host.Start(
        identity, "127.0.0.1", 0, {},
        [&](const localserver::HttpsRequest&, localserver::HttpsResponse& response)
        {
            std::lock_guard lock(bodyLock);
            response.contentType = "text/xml; charset=utf-8";
            response.body = body;
        },
        error))
        << error;
    WritePin(identity.pinSha256);
    struct Case
    {
        const char* answer;
        int code;
        int value;
        const char* text; // UTF-8
    } cases[] = {
        {"<logon><result>10</result><text>请回到大厅</text><userid>100042</userid></logon>", 10, 100042, "请回到大厅"},
        {"<logon><result>10</result><userid>7</userid></logon>", 10, 7, "请返回游戏大厅。"},
        {"<logon><result>10</result><text>x</text></logon>", 5, 0, nullptr},
        {"<logon><result>10</result><userid>-3</userid></logon>", 5, 0, nullptr},
        {"<logon><result>9</result><userid>7</userid></logon>", 4, 0, nullptr},
        {"<logon><result>11</result><userid>7</userid></logon>", 4, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        {
            std::lock_guard lock(bodyLock);
            body = c.answer;
        }
        EXPECT_EQ(Logon("webuser", "pw", host.Origin()), kLedgraLogonFailed) << c.answer;
        const tagLedgraError last = LastError();
        EXPECT_EQ(last.code, c.code) << c.answer;
        EXPECT_EQ(last.value, c.value) << c.answer;
        if (c.text)
            EXPECT_EQ(platform::GbkToUtf8(last.text).value_or(""), c.text) << c.answer;
        EXPECT_EQ(m_ledgra->GetState(), kLedgraStateIdle);
    }
}

} // namespace

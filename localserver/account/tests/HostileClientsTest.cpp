// The real server program under hostile loopback clients: connections that trickle bytes into
// the TLS handshake or the request head, heads with too many header lines, guessed page codes.
// After each attack a normal log-on and a page still come through and the account is intact.
#include "localserver/account/testing/AccountServerProcess.h"

#include "outside/sealvorn/Sealvorn.h"
#include "platform/FileIo.h"
#include "platform/Http.h"
#include "platform/IniFile.h"
#include "platform/NicknameRule.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;

int Connect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
    {
        timeval tv{10, 0}; // every read and write of the test is bounded
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        return fd;
    }
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// A TLS link of the test's own, at the byte level (the server's key is not checked: only the
// server's handling of what comes through matters here).
class TlsLink
{
public:
    explicit TlsLink(int port) : m_fd(Connect(port))
    {
        static SSL_CTX* const context = SSL_CTX_new(TLS_client_method());
        if (m_fd < 0 || !context)
            return;
        m_ssl = SSL_new(context);
        SSL_set_fd(m_ssl, m_fd);
        if (SSL_connect(m_ssl) != 1)
        {
            SSL_free(m_ssl);
            m_ssl = nullptr;
        }
    }
    ~TlsLink()
    {
        if (m_ssl)
            SSL_free(m_ssl);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TlsLink(const TlsLink&) = delete;
    TlsLink& operator=(const TlsLink&) = delete;

    [[nodiscard]] bool Up() const { return m_ssl != nullptr; }
    bool Write(std::string_view bytes)
    {
        const int size = static_cast<int>(bytes.size());
        return m_ssl && SSL_write(m_ssl, bytes.data(), size) == size;
    }
    // What arrives until the server closes (or the 10 s bound of a read).
    std::string ReadAll()
    {
        std::string out;
        char buffer[4096];
        int n = 0;
        while (m_ssl && (n = SSL_read(m_ssl, buffer, sizeof buffer)) > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }

private:
    int m_fd;
    SSL* m_ssl = nullptr;
};

using accounttest::Pinned;

std::string Hex(const unsigned char* bytes, std::size_t size)
{
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i)
    {
        out.push_back(kHex[bytes[i] >> 4]);
        out.push_back(kHex[bytes[i] & 15]);
    }
    return out;
}

std::string Sha256Hex(const std::string& text)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return Hex(digest, sizeof digest);
}

// A room account of the ini (with a ticket), beside the service's accounts.
constexpr unsigned kIniUserId = 77;
const std::string kIniTicket = "ini-room-ticket";

class HostileClients : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ::signal(SIGPIPE, SIG_IGN); // writes to links the server has closed fail instead
        s_folder = std::make_unique<testkit::TempFolder>("hostile");
        std::string error;
        s_server = accounttest::AccountServerProcess::Start(
            platform::JoinPath(platform::ProgramFolder(), "localserver"), s_folder->Path(), 1000, error,
            {"--client-config", *s_folder / "client"},
            "[account." + std::to_string(kIniUserId) + "]\nnickname=ini\nticketSha256=" + Sha256Hex(kIniTicket) + "\n");
        ASSERT_TRUE(s_server) << error;
        const auto password = s_server->AddAccount("alice", &s_userId);
        ASSERT_TRUE(password);
        s_password = *password;
    }
    static void TearDownTestSuite()
    {
        s_server.reset();
        s_folder.reset();
    }
    void SetUp() override { ASSERT_TRUE(s_server); }

    // A normal log-on through the platform's HTTP layer, as the lobby makes it.
    static platform::HttpResponse LogOn()
    {
        return platform::HttpPost(s_server->AccountOrigin() + "/account/logon",
                                  "account=alice&password=" + s_password +
                                      "&platid=3&tnid=0&version=1&client=c&mode=0",
                                  "application/x-www-form-urlencoded", Pinned(s_server->Pin()));
    }
    static void ExpectStillServing()
    {
        const auto logon = LogOn();
        ASSERT_TRUE(logon.Ok()) << logon.message;
        EXPECT_NE(logon.body.find("<userid>" + std::to_string(s_userId) + "</userid>"), std::string::npos)
            << logon.body;
        EXPECT_EQ(platform::HttpGet(s_server->WebOrigin() + "/web?urlid=99999", Pinned(s_server->Pin())).head.status,
                  404);
    }

    static std::unique_ptr<testkit::TempFolder> s_folder;
    static std::unique_ptr<accounttest::AccountServerProcess> s_server;
    static std::string s_password;
    static unsigned s_userId;
};

std::unique_ptr<testkit::TempFolder> HostileClients::s_folder;
std::unique_ptr<accounttest::AccountServerProcess> HostileClients::s_server;
std::string HostileClients::s_password;
unsigned HostileClients::s_userId = 0;

TEST_F(HostileClients, TricklingConnectionsHoldNoThreadAndEndAtTheirDeadline)
{
    // 100 connections on each HTTPS port: half stop inside the TLS handshake, half inside the
    // request head, and every one sends a byte every 100 ms so that no idle time-out ends it.
    struct Slow
    {
        int fd = -1;
        std::unique_ptr<TlsLink> tls;
        bool closed = false;
    };
    std::vector<Slow> slow;
    for (const int port : {s_server->AccountPort(), s_server->WebPort()})
        for (int i = 0; i < 100; ++i)
        {
            Slow s;
            if (i % 2 == 0)
            {
                s.fd = Connect(port);
                ASSERT_GE(s.fd, 0);
                // A handshake record of 16 KB begins, and its bytes come one at a time.
                ASSERT_EQ(::send(s.fd, "\x16\x03\x01\x3f\xff", 5, MSG_NOSIGNAL), 5);
            }
            else
            {
                s.tls = std::make_unique<TlsLink>(port);
                ASSERT_TRUE(s.tls->Up());
                ASSERT_TRUE(s.tls->Write("GET /web?urlid=36 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
            }
            slow.push_back(std::move(s));
        }
    std::atomic<bool> stop{false};
    std::atomic<int> open{static_cast<int>(slow.size())};
    std::thread trickle(
        [&]
        {
            for (int round = 0; round < 200 && !stop && open > 0; ++round) // 20 s at most
            {
                for (Slow& s : slow)
                    if (!s.closed && !(s.tls ? s.tls->Write("a") : ::send(s.fd, "\x00", 1, MSG_NOSIGNAL) == 1))
                    {
                        s.closed = true;
                        --open;
                    }
                std::this_thread::sleep_for(100ms);
            }
        });

    const auto logon = LogOn();
    EXPECT_TRUE(logon.Ok()) << logon.message;
    EXPECT_NE(logon.body.find("<result>0</result>"), std::string::npos) << logon.body;
    // The deadlines (5 s for the handshake, 5 s for the head) end every slow connection.
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (open > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(open.load(), 0);
    stop = true;
    trickle.join();
    for (Slow& s : slow)
        if (s.fd >= 0)
            ::close(s.fd);
    ExpectStillServing();
}

TEST_F(HostileClients, RequestHeadsAreBoundedInLinesAndBytes)
{
    const std::string start = "GET /web?urlid=36 HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    std::string lines;
    for (int i = 0; i < 150; ++i)
        lines += "X-Many: " + std::to_string(i) + "\r\n";
    // Small enough in bytes, too many in lines: refused whole.
    {
        TlsLink link(s_server->AccountPort());
        ASSERT_TRUE(link.Up());
        ASSERT_TRUE(link.Write(start + lines + "\r\n"));
        EXPECT_EQ(link.ReadAll().substr(0, 12), "HTTP/1.1 431");
    }
    // Two million header lines: the server stops reading long before the end.
    for (const int port : {s_server->AccountPort(), s_server->WebPort()})
    {
        TlsLink link(port);
        ASSERT_TRUE(link.Up());
        bool sentAll = link.Write(start);
        const std::string block = [] {
            std::string b;
            for (int i = 0; i < 1000; ++i)
                b += "X-Many: header line\r\n";
            return b;
        }();
        for (int i = 0; i < 2000 && sentAll; ++i)
            sentAll = link.Write(block);
        EXPECT_FALSE(sentAll) << "the server took a head of two million lines";
        const std::string answer = link.ReadAll();
        EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 431", 0) == 0) << answer.substr(0, 40);
    }
    ExpectStillServing();
}

// An account's pages open to a code made with the page key its live log-in brought (the log-on
// answer's api key), not to one made with the check text every client's cfg carries: the next
// log-on's key replaces it, and a log-out ends it.
TEST_F(HostileClients, PageCodesNeedTheLogInsOwnKey)
{
    std::string cfgText;
    ASSERT_TRUE(platform::ReadFileCapped(*s_folder / "client/cfg", cfgText, 1 << 20));
    const std::string shared = platform::IniDocument(cfgText).GetString("web", "CheckText", "");
    ASSERT_GE(shared.size(), 16u);
    const std::string id = std::to_string(s_userId);
    const auto page = [&](const std::string& key)
    {
        return platform::HttpGet(s_server->WebOrigin() + "/web?urlid=21&userid=" + id +
                                     "&code=" + sealvorn::Digest(id + key),
                                 Pinned(s_server->Pin()))
            .head.status;
    };
    const auto between = [](const std::string& body, const std::string& tag)
    {
        const std::size_t from = body.find("<" + tag + ">");
        const std::size_t to = body.find("</" + tag + ">");
        return from == std::string::npos || to == std::string::npos ? std::string()
                                                                    : body.substr(from + tag.size() + 2, to - from - tag.size() - 2);
    };
    const auto first = LogOn();
    ASSERT_TRUE(first.Ok()) << first.message;
    const std::string key = between(first.body, "apikey");
    ASSERT_EQ(key.size(), 32u) << first.body;
    EXPECT_EQ(page(key), 200);
    EXPECT_EQ(page(shared), 403);                // the cfg's text opens nothing of an account
    EXPECT_EQ(page("CorvessaLobbyCheck1"), 403); // nor the lobby's default
    const auto second = LogOn();
    ASSERT_TRUE(second.Ok()) << second.message;
    const std::string newKey = between(second.body, "apikey");
    EXPECT_NE(newKey, key);
    EXPECT_EQ(page(key), 403) << "the key of the log-on before still opens the pages";
    EXPECT_EQ(page(newKey), 200);
    const auto logout = platform::HttpPost(s_server->AccountOrigin() + "/account/logout",
                                           "account=alice&ticket=" + between(second.body, "ticket"),
                                           "application/x-www-form-urlencoded", Pinned(s_server->Pin()));
    ASSERT_TRUE(logout.Ok()) << logout.message;
    EXPECT_EQ(page(newKey), 403) << "the key outlived the log-out";
    ExpectStillServing();
}

// Others may read the ini and the database: the ticket digests they keep (a room account's in the
// ini, a log-in's in the database, which is the SHA-256 of the ticket the log-on answered) make
// no key that opens a page. The keys need the server's own secret, kept owner-only beside its
// TLS key; with it the ini account's pages open, and the log-in's own key still does.
TEST_F(HostileClients, TheDigestsInTheIniAndTheDatabaseOpenNoPage)
{
    const auto page = [&](unsigned userId, const std::string& key)
    {
        const std::string id = std::to_string(userId);
        return platform::HttpGet(s_server->WebOrigin() + "/web?urlid=21&userid=" + id +
                                     "&code=" + sealvorn::Digest(id + key),
                                 Pinned(s_server->Pin()))
            .head.status;
    };
    // The key as the digest alone would make it.
    const auto keyOfDigestAlone = [](const std::string& digest)
    { return Sha256Hex("lobby pages:" + digest).substr(0, 32); };

    const std::string secretPath = *s_folder / "page-secret";
    std::string secret;
    ASSERT_TRUE(platform::ReadFileCapped(secretPath, secret, 256));
    ASSERT_GE(secret.size(), 16u);
    struct stat info{};
    ASSERT_EQ(::stat(secretPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto keyWithSecret = [&secret](const std::string& digest)
    {
        const std::string message = "lobby pages:" + digest;
        unsigned char mac[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
             reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &size);
        return Hex(mac, 16);
    };

    // The room account of the ini.
    const std::string iniDigest = Sha256Hex(kIniTicket);
    EXPECT_EQ(page(kIniUserId, keyOfDigestAlone(iniDigest)), 403) << "the ini's digest alone opened a page";
    EXPECT_EQ(page(kIniUserId, keyWithSecret(iniDigest)), 200);

    // An account of the service: the database keeps the digest of its live ticket.
    const auto logon = LogOn();
    ASSERT_TRUE(logon.Ok()) << logon.message;
    const auto between = [&logon](const std::string& tag)
    {
        const std::size_t from = logon.body.find("<" + tag + ">");
        const std::size_t to = logon.body.find("</" + tag + ">");
        return from == std::string::npos || to == std::string::npos
                   ? std::string()
                   : logon.body.substr(from + tag.size() + 2, to - from - tag.size() - 2);
    };
    const std::string ticket = between("ticket");
    const std::string key = between("apikey");
    ASSERT_EQ(ticket.size(), 32u) << logon.body;
    EXPECT_EQ(page(s_userId, keyOfDigestAlone(Sha256Hex(ticket))), 403) << "the database's digest alone opened a page";
    EXPECT_EQ(page(s_userId, key), 200);
    ExpectStillServing();
}

// One rule for a nickname on every road, with one set of words: a registration whose nickname
// would be blank (none typed, and an account name of two full-width spaces) or holds a control
// character or bytes that are not UTF-8 is refused with the words the home page's rename gives,
// and makes no account (the name can be registered right after with a good nickname).
TEST_F(HostileClients, RegistrationKeepsTheNicknameRuleWithTheRenamesWords)
{
    struct Case
    {
        const char* what;
        std::string name, nickname; // as the form sends them
        const char* words;
    };
    const Case cases[] = {
        {"an account name of full-width blanks, no nickname", "%E3%80%80%E3%80%80", "",
         platform::kNicknameLengthRefusal},
        {"a control character", "bobby", "ab%01cd", platform::kNicknameCharacterRefusal},
        {"bytes that are not UTF-8", "carol", "ab%FFcd", platform::kNicknameCharacterRefusal},
    };
    const auto registration = [](const std::string& name, const std::string& nickname)
    {
        return platform::HttpPost(s_server->AccountOrigin() + "/account/register",
                                  "urlid=36&name=" + name + "&nickname=" + nickname +
                                      "&password=secret12&password2=secret12&agree=1",
                                  "application/x-www-form-urlencoded", Pinned(s_server->Pin()));
    };
    for (const Case& c : cases)
    {
        const auto refused = registration(c.name, c.nickname);
        EXPECT_EQ(refused.head.status, 400) << c.what;
        EXPECT_NE(refused.body.find(c.words), std::string::npos) << c.what << ": " << refused.body;
    }
    EXPECT_EQ(registration("bobby", "Bobby").head.status, 200) << "a refused registration kept its name";
}

// An account of the file inside the service's range without a ticket would be an id any client
// may take: the program refuses the file at load, saying why, and does not start.
TEST(AccountRange, AnIniAccountInTheServicesRangeWithoutATicketIsRefusedAtLoad)
{
    testkit::TempFolder folder("account-range");
    const std::string config = folder / "localserver.ini";
    {
        std::ofstream ini(config);
        ini << "[room]\nport=0\nopenAccounts=1\n[account]\nport=0\niterations=1000\n"
               "[account.100002]\nnickname=x\n";
    }
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    platform::SpawnOptions options;
    options.program = platform::JoinPath(platform::ProgramFolder(), "localserver");
    options.args = {"--config", config, "--database", folder / "totals.sqlite"};
    options.fds = {{pipeFds[1], 2}};
    std::string error;
    auto process = platform::Process::Start(options, &error);
    ::close(pipeFds[1]);
    ASSERT_TRUE(process) << error;
    // What it prints is a few lines: the pipe holds them until it ends.
    const bool ended = process->Wait(std::chrono::seconds(30)).has_value();
    if (!ended)
        (void)process->Terminate(std::chrono::seconds(5));
    std::string printed;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        printed.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    ASSERT_TRUE(ended) << "the program started with the file";
    const auto status = process->Status();
    ASSERT_TRUE(status && status->exited);
    EXPECT_EQ(status->code, 1);
    EXPECT_NE(printed.find("[account.100002]"), std::string::npos) << printed;
    EXPECT_NE(printed.find("ticketSha256"), std::string::npos) << printed;
}

} // namespace

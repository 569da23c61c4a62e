// One log-in through Ledgra (a fresh TLS connection, the form, the service's PBKDF2 check at
// its default 200,000 rounds, the ticket) against what it cannot avoid: a bare TLS handshake to
// the same port plus one hash of the same cost. Each iteration times all three; the counters
// give their means and the ratio log-in / (handshake + hash), whose goal is 1.5 or less.
// The second case times a log-on while 100 connections trickle bytes into the same port (half
// inside the TLS handshake, half inside a request head), opened again as the server ends them.
#include "localserver/account/AccountService.h"
#include "localserver/account/testing/AccountServerProcess.h"
#include "outside/ledgra/ILedgra.h"
#include "platform/EpollDispatcher.h"
#include "platform/Http.h"
#include "platform/Paths.h"
#include "testkit/ScopedEnv.h"
#include "testkit/TempFolder.h"

#include <benchmark/benchmark.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// Holds the outcome of one log-in for the loop that waits on it. It is a local of the benchmark,
// so the reference counts stay at 1 and Release deletes nothing. last is a plain int, so events
// have to arrive on the thread that runs the dispatcher.
class Sink final : public ILedgraSink
{
public:
    LONG AddRef() override { return 1; }
    LONG Release() override { return 1; }
    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        return IsInterfaceMatch(iid, version, IID_ILedgraSink, VER_ILedgraSink) ? this : nullptr;
    }
    // Other events leave last alone, so they cannot end the wait for a log-in.
    void OnAccountEvent(int event, int code) override
    {
        if (event == 0)
            last = code;
    }
    int last = -1;
};

// A TLS handshake to 127.0.0.1:port and a clean close; false when it fails.
bool Handshake(SSL_CTX* ctx, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
    {
        SSL* ssl = SSL_new(ctx);
        // SSL_set_fd does not hand over the descriptor: SSL_free leaves it open and the close
        // below is still needed.
        SSL_set_fd(ssl, fd);
        SSL_set_tlsext_host_name(ssl, "127.0.0.1");
        ok = SSL_connect(ssl) == 1;
        // Sends the close notice without waiting for the peer's, and only when there is a finished
        // handshake to close.
        if (ok)
            SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    ::close(fd);
    return ok;
}

void BM_LogonAgainstHandshakeAndHash(benchmark::State& state)
{
    testkit::TempFolder folder("bench-login");
    std::string error;
    // These rounds have to equal those given to HashPassword in the loop, or the ratio compares
    // two different costs.
    auto server = accounttest::AccountServerProcess::Start(platform::JoinPath(platform::ProgramFolder(), "localserver"),
                                                           folder.Path(), 200000, error);
    if (!server)
    {
        state.SkipWithError(error.c_str());
        return;
    }
    const auto password = server->AddAccount("benchuser");
    if (!password)
    {
        state.SkipWithError("no account");
        return;
    }
    testkit::ScopedEnv config("XDG_CONFIG_HOME", folder.Path().c_str());
    (void)platform::CreateFolders(folder / "Corvessa/CorvessaGame");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the Ledgra object that needs the pin is created.
    std::ofstream(folder / "Corvessa/CorvessaGame/cfg") << "[account]\npinSha256=" << server->Pin() << "\n";

    platform::EpollDispatcher ui;
    ui.BindToCurrentThread();
    ILedgraObj* ledgra = CreateILedgraObj();
    ledgra->SetDispatcher(&ui);
    ledgra->Init(tagLedgraInit{}, nullptr);
    Sink sink;
    static_cast<IAsyncDataContainer*>(ledgra->QueryInterface(&IID_IAsyncDataContainer, VER_IAsyncDataContainer))
        ->AddSink(&sink);
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // A fixed salt will do: the hash is thrown away and only its duration counts.
    const std::string salt(16, 's');

    double logonMs = 0, handshakeMs = 0, hashMs = 0, postMs = 0;
    platform::HttpOptions post;
    post.pinSha256 = server->Pin();
    post.proxyMode = platform::ProxyMode::None;
    post.failOnErrorStatus = false;
    for (auto _ : state)
    {
        auto start = Clock::now();
        // Has to come before LogonHttp: with the last round's code still there, the wait would end
        // at once.
        sink.last = -1;
        ledgra->LogonHttp("benchuser", password->c_str(), server->AccountOrigin().c_str(), 2, 0);
        // Runs the dispatcher on this thread until the sink has a code. Without an answer it gives
        // up after 30 seconds and last is still -1.
        ui.RunUntil([&] { return sink.last != -1; }, std::chrono::seconds(30));
        logonMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (sink.last != kLedgraLogonOk)
        {
            state.SkipWithError("the log-in failed");
            break;
        }
        // Stands after the log-in time has been taken, so logging out is not counted, and the next
        // round starts logged out.
        ledgra->Logout();

        start = Clock::now();
        if (!Handshake(ctx, server->AccountPort()))
        {
            state.SkipWithError("the handshake failed");
            break;
        }
        handshakeMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();

        // The client's share: an HTTPS request the service answers without a hash.
        start = Clock::now();
        benchmark::DoNotOptimize(platform::HttpPost(server->AccountOrigin() + "/account/logout", "account=x&ticket=y", "", post));
        postMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();

        start = Clock::now();
        // DoNotOptimize keeps the compiler from dropping a hash whose result nobody reads.
        benchmark::DoNotOptimize(localserver::CAccountService::HashPassword(*password, salt, 200000));
        hashMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    const double n = static_cast<double>(state.iterations());
    if (n > 0)
    {
        state.counters["logon_ms"] = logonMs / n;
        state.counters["handshake_ms"] = handshakeMs / n;
        state.counters["hash_ms"] = hashMs / n;
        state.counters["https_post_ms"] = postMs / n;
        // Built from the sums, since n would cancel out. With sums of 3000 ms for log-ins, 80 ms
        // for handshakes and 1920 ms for hashes it is 3000 / 2000 = 1.5. The HTTPS post is
        // reported separately and is not part of it.
        state.counters["ratio"] = logonMs / (handshakeMs + hashMs);
    }
    SSL_CTX_free(ctx);
    // Released while sink and ui, to which it was given pointers, still exist.
    ledgra->Release();
}
BENCHMARK(BM_LogonAgainstHandshakeAndHash)->Unit(benchmark::kMillisecond)->Iterations(20);

// Returns a connected socket the caller has to close, or -1 with nothing left open.
int Connect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// One slow client: a raw socket stuck in the handshake, or a TLS link stuck in a request head.
struct SlowLink
{
    int fd = -1;
    // Null while the link is the handshake kind; Trickle chooses between a raw and a TLS write by
    // it.
    SSL* ssl = nullptr;

    void Open(SSL_CTX* ctx, int port, bool inHead)
    {
        // Lets an ended link be opened again without leaking its old socket. If the new connection
        // fails, fd stays -1 and the next Trickle reports false, which brings another try.
        Close();
        fd = Connect(port);
        if (fd < 0)
            return;
        if (!inHead)
        {
            (void)::send(fd, "\x16\x03\x01\x3f\xff", 5, MSG_NOSIGNAL);
            return;
        }
        ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        // Stops inside a header value with no line end, so each "a" from Trickle only lengthens
        // that value and the head is never complete.
        const std::string head = "POST /account/logon HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        if (SSL_connect(ssl) != 1 || SSL_write(ssl, head.data(), static_cast<int>(head.size())) <= 0)
            Close();
    }
    // Sends one byte; false means the link is closed or the write failed, and the caller should
    // open it again.
    bool Trickle()
    {
        if (fd < 0)
            return false;
        // The empty literal still holds its terminating zero, which is the one byte sent.
        // MSG_NOSIGNAL covers only this raw send; SSL_write depends on SIGPIPE being ignored for
        // the process.
        return ssl ? SSL_write(ssl, "a", 1) == 1 : ::send(fd, "", 1, MSG_NOSIGNAL) == 1;
    }
    // Can be called repeatedly, as both fields return to their empty values. The TLS object goes
    // first, while its socket is still open.
    void Close()
    {
        if (ssl)
            SSL_free(ssl);
        if (fd >= 0)
            ::close(fd);
        ssl = nullptr;
        fd = -1;
    }
};

void BM_LogonBesideSlowConnections(benchmark::State& state)
{
    ::signal(SIGPIPE, SIG_IGN); // writes to links the server has ended fail instead
    testkit::TempFolder folder("bench-login-slow");
    std::string error;
    auto server = accounttest::AccountServerProcess::Start(platform::JoinPath(platform::ProgramFolder(), "localserver"),
                                                           folder.Path(), 200000, error);
    const auto password = server ? server->AddAccount("benchuser") : std::nullopt;
    if (!server || !password)
    {
        state.SkipWithError(server ? "no account" : error.c_str());
        return;
    }
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    std::vector<SlowLink> slow(100);
    // Even indexes stall in the handshake and odd ones in the request head, 50 of each. All are
    // opened before the trickle thread starts.
    for (std::size_t i = 0; i < slow.size(); ++i)
        slow[i].Open(ctx, server->AccountPort(), i % 2 == 1);
    std::atomic<bool> stop{false};
    std::atomic<long> reopened{0};
    // From here until the join, only this thread may touch slow; the two atomics are all that both
    // threads use while it runs.
    std::thread trickle(
        [&]
        {
            while (!stop)
            {
                for (std::size_t i = 0; i < slow.size(); ++i)
                    if (!slow[i].Trickle())
                    {
                        // The same parity test as at the start keeps the halves equal however
                        // often links are replaced.
                        slow[i].Open(ctx, server->AccountPort(), i % 2 == 1);
                        // Counts attempts, so a link that fails to open is counted again on the
                        // next pass.
                        ++reopened;
                    }
                // With this pause a link gets at most about ten bytes a second.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    platform::HttpOptions post;
    post.pinSha256 = server->Pin();
    post.proxyMode = platform::ProxyMode::None;
    post.failOnErrorStatus = false;
    post.totalTimeout = std::chrono::seconds(30);
    const std::string form = "account=benchuser&password=" + *password + "&platid=3&tnid=0&version=1&client=c&mode=0";
    double logonMs = 0, worstMs = 0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        const auto answer = platform::HttpPost(server->AccountOrigin() + "/account/logon", form,
                                               "application/x-www-form-urlencoded", post);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        logonMs += ms;
        worstMs = std::max(worstMs, ms);
        // Success is read from the body, since error statuses are not treated as failures here.
        if (answer.body.find("<result>0</result>") == std::string::npos)
        {
            state.SkipWithError("the log-on failed");
            break;
        }
        // Outside the measured ms but inside the library's iteration, so the real time it reports
        // includes this half second; logon_ms and worst_logon_ms do not.
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // spread over the slow links' deadlines
    }
    stop = true;
    // Must precede the Close calls, or two threads could use and free the same link at once.
    trickle.join();
    for (SlowLink& link : slow)
        link.Close();
    SSL_CTX_free(ctx);
    const double n = static_cast<double>(state.iterations());
    if (n > 0)
    {
        state.counters["logon_ms"] = logonMs / n;
        state.counters["worst_logon_ms"] = worstMs;
        state.counters["slow_reopened"] = static_cast<double>(reopened.load());
    }
}
BENCHMARK(BM_LogonBesideSlowConnections)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

// A presence ping answered through the web-game control's link (socket thread, hand-over to the
// UI thread, echo from there) against a bare socket client that echoes on its own thread; both on
// the same loopback server, in one run. The UI thread spins its event loop while it waits in both.
#include "panels/vimbrel/PresenceLink.h"
#include "net/wirrand/TcpClient.h"
#include "net/wirrand/TcpServer.h"
#include "platform/Clock.h"
#include "platform/qt/QtDispatcher.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>

namespace
{

// The server side: learns each client's connection and counts echoes.
class Server final : public TXR::TcpServerServiceInterface
{
public:
    void OnStart() override {}
    void OnStop() override {}
    void OnAccept(DWORD) override {}
    void OnClose(DWORD) override {}
    int OnRecv(DWORD id, const PacketHeader* h, const void*, int) override
    {
        // A connection is told apart by the main command it sends, so the order in which the two
        // clients connect does not matter. The last branch matches the command pair that Pings
        // sends, so it counts pings that came back.
        if (h->MainCmd == 32)
            control = id; // the control's identity
        else if (h->MainCmd == 33)
            bare = id;    // the bare client's hello
        else if (h->MainCmd == 0 && h->SubCmd == 1)
            ++echoes;
        return 0;
    }
    void OnLog(int, const char*) override {}

    // Zero means that the client has not been heard from yet; Pings waits for another value. The
    // fields are atomic because the server's callback writes them while the main thread polls
    // them.
    std::atomic<DWORD> control{0};
    std::atomic<DWORD> bare{0};
    std::atomic<std::uint64_t> echoes{0};
};

// Echoes on its own network thread.
class BareClient final : public TXR::TcpClientServiceInterface
{
public:
    void OnConnect(int) override {}
    void OnClose(int) override {}
    int OnRecv(const PacketHeader* h, const void* body, int len) override
    {
        // The header and body go back as they came, without passing through the UI thread.
        if (h->MainCmd == 0 && h->SubCmd == 1)
            socket.Send(*h, body, len);
        return 0;
    }
    TXR::CTcpClientImpl socket;
};

Server g_sink;
std::unique_ptr<TXR::CTcpServerImpl> g_server;

// Polls the condition and runs pending UI events between the tests, for at most five seconds. The
// control's echo needs these events to get through the UI thread; the bare client does not, but
// waits the same way so that the cost of polling is in both figures.
bool WaitFor(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done())
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (std::chrono::steady_clock::now() > end)
            return false;
    }
    return true;
}

// Sends one ping at a time and waits for its echo, so one shared counter is enough for both
// clients.
void Pings(benchmark::State& state, const std::atomic<DWORD>& connection)
{
    if (!WaitFor([&] { return connection.load() != 0; }))
    {
        state.SkipWithError("no link");
        return;
    }
    PacketHeader ping;
    ping.Flag = 1;
    ping.MainCmd = 0;
    ping.SubCmd = 1;
    const std::uint8_t body[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state)
    {
        // The count is read before the send. Read afterwards, it could already include a quick
        // echo, and the wait would then run into its time limit. With 7 before the send, the wait
        // ends once the counter shows 8.
        const std::uint64_t before = g_sink.echoes.load();
        g_server->Send(connection.load(), ping, body, sizeof body);
        if (!WaitFor([&] { return g_sink.echoes.load() != before; }))
        {
            state.SkipWithError("no echo");
            return;
        }
    }
}

void BM_Ping_Control(benchmark::State& state)
{
    Pings(state, g_sink.control);
}
BENCHMARK(BM_Ping_Control)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_Ping_BareClient(benchmark::State& state)
{
    Pings(state, g_sink.bare);
}
BENCHMARK(BM_Ping_BareClient)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_server = std::make_unique<TXR::CTcpServerImpl>();
    TXR::TcpServerParam param;
    param.bindAddress = htonl(INADDR_LOOPBACK);
    param.connectionCount = 8;
    param.bufferSize = 4096;
    param.workerCount = 2;
    param.sink = &g_sink;
    if (g_server->Init(&param) != 0 || g_server->Start() != 0)
        return 1;
    // Both clients dial this port, so it is read once the server has started.
    const int port = g_server->GetListenPort();

    platform::QtDispatcher ui;
    auto control = std::make_unique<vimbrel::CGameClientModule>(ui, platform::SteadyClock::Instance());
    tagVimbrelInit init;
    init.webGameId = 1;
    std::snprintf(init.serverHost, sizeof init.serverHost, "127.0.0.1");
    init.serverPort = port;
    if (!control->Start(init))
        return 1;
    control->Connect();

    BareClient bare;
    TXR::TcpClientParam clientParam;
    clientParam.sink = &bare;
    clientParam.recvBufferSize = 10240;
    if (bare.socket.Init(&clientParam) != 0 || bare.socket.Connect("127.0.0.1", port) != 0)
        return 1;
    // Without this hello the server would not learn which connection is the bare one, and that
    // benchmark would end with "no link".
    PacketHeader hello;
    hello.MainCmd = 33;
    bare.socket.Send(hello, nullptr, 0);

    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    bare.socket.Close(false);
    // The control goes before the dispatcher it was given is closed, and the server stops after
    // both of its clients are gone.
    control.reset();
    ui.Close();
    g_server->Stop();
    g_server->Uninit();
    return 0;
}

// CConnectTest: the net-line test. While the lobby's net line is 2 (not tested yet) it connects
// to one test server of each line at the same time, through the socket library Wirrand and the
// stored proxy, and the line whose server answers first becomes the lobby's net line.
#pragma once

#include "lobby/core/ServerEntries.h"
#include "net/wirrand/WirrandApi.h"
#include "stores/pranvel/IPranvel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace lobbyviews
{

class CConnectTest final
{
public:
    // Called once, on a worker thread, with the line (0 or 1) whose server connected first; the
    // lobby stores it (net line and lobbyconfig.xml) on its own thread.
    using LineChosen = std::function<void(int line)>;

    CConnectTest() = default;
    // Stops the test (joins the workers).
    ~CConnectTest();
    CConnectTest(const CConnectTest&) = delete;
    CConnectTest& operator=(const CConnectTest&) = delete;

    // Starts the test when `netLine` is 2: loads the socket library at `library` (once per
    // process, never unloaded: other modules hold it too), makes two client sockets with the
    // proxy when `proxy.mode` is 2, and starts one worker per line towards the servers of
    // `servers.netLine` (a missing one is an empty address: its connect fails). False when
    // nothing was started (another line, a test already running, no library, export or socket).
    bool Start(int netLine, const std::string& library, const tagProxyRecord& proxy,
               const lobby::ServerEntries& servers, LineChosen chosen);
    // Closes both links (a connect under way is woken), joins the workers and gives the sockets
    // back. Safe to call more than once.
    void Stop();

    // The line decided by this test (2 while none).
    [[nodiscard]] int Line() const { return m_line.load(); }
    [[nodiscard]] bool Running() const { return m_running; }
    // True once both workers have ended (or none ran).
    [[nodiscard]] bool Finished() const { return m_finished.load() == 2; }
    // How many times the socket library was asked for (loaded or found loaded): a test that does
    // not start never asks.
    [[nodiscard]] static int LibraryRequests();
    // Bound on each connect with its proxy handshake, in milliseconds.
    static constexpr int kConnectBoundMs = 10000;

private:
    struct Target
    {
        std::string host;
        int port = 0;
    };

    // One line's sink: the outcome of its connect (after the proxy's handshake when one is
    // set), which the worker waits for. Called on the socket's network thread.
    class LineSink final : public TXR::TcpClientServiceInterface
    {
    public:
        void Reset();
        // Waits for the outcome until `bound` or `stopping`; true when connected.
        bool WaitConnected(std::chrono::milliseconds bound, const std::atomic<bool>& stopping);
        void Wake();
        void OnConnect(int code) override;
        void OnClose(int reason) override;
        int OnRecv(const PacketHeader*, const void*, int) override { return 0; }

    private:
        std::mutex m_lock;
        std::condition_variable m_changed;
        int m_outcome = -1; // -1 pending, 0 failed, 2 connected
    };

    void Work(int line, Target target);

    std::mutex m_lock;                            // the decision of the line
    std::atomic<int> m_line{2};                   // the line chosen, 2 until one is
    LineChosen m_chosen;                          // told of the choice
    TXR::IWirrandFactory* m_factory = nullptr;    // the library's factory (process-wide)
    TXR::TcpClientInterface* m_sockets[2] = {nullptr, nullptr};
    LineSink m_sinks[2];
    std::thread m_workers[2];
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_finished{2};
    bool m_running = false;
};

} // namespace lobbyviews

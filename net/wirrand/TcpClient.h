// The TCP client socket: framed packets over one connection, with one network thread.
#pragma once

#include "net/packet/PacketSplitter.h"
#include "net/wirrand/ProxyHandshake.h"
#include "net/wirrand/WirrandApi.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TXR
{

// Thread rules: Init, Connect and SetProxy run on module threads; Send and Close on any
// thread; the sink is called on the network thread (which polls the socket and an eventfd)
// and, for Connect's own failure reports and the module's own Close, on the caller's thread.
// The sink is never called under a lock of the client. A module must not destroy the client
// from inside one of its sink calls.
class CTcpClientImpl final : public TcpClientInterface
{
public:
    static constexpr int kDefaultRecvBuffer = 51200;
    static constexpr int kDefaultConnectTimeoutMs = 10000;
    static constexpr int kSendTimeoutMs = 5000;

    CTcpClientImpl();
    ~CTcpClientImpl() override;
    CTcpClientImpl(const CTcpClientImpl&) = delete;
    CTcpClientImpl& operator=(const CTcpClientImpl&) = delete;

    [[nodiscard]] int GetType() override { return 1; }
    [[nodiscard]] int Init(const TcpClientParam* param) override;
    int Connect(DWORD address, int port) override;
    int Connect(const char* host, int port) override;
    int Close(bool notify) override;
    [[nodiscard]] bool IsConnected() override;
    int Send(PacketHeader header, const void* body, int bodyLen) override;
    [[nodiscard]] int GetState() override { return m_state.load(); }
    void SetProxy(const char* host, int port, const char* user, const char* password, int type) override;

    // Bound on the TCP connect (default 10 s).
    void SetConnectTimeout(int ms) { m_connectTimeoutMs = ms; }
    [[nodiscard]] std::size_t RecvBufferSize() const { return m_splitter.Capacity(); }
    // Tests: points on module threads where a Connect and a Close meet. Set while no Connect
    // or Close runs.
    enum class Step
    {
        TornDown,   // a Close or Connect has torn the old link down and goes on
        CloseWaits, // a Close has woken a pending connect and waits for the connect lock
    };
    void SetStepHook(std::function<void(Step)> hook) { m_stepHook = std::move(hook); }

private:
    // Network thread.
    void Run();
    void OnConnected();
    // The network thread's link has ended: its state (connecting or connected) becomes idle.
    void LeaveState(bool connected);
    [[nodiscard]] bool Receive();
    [[nodiscard]] bool DeliverPackets();
    void FinishHandshake(net::ProxyHandshake::Result result);

    // Reports 1 (a connect is under way) or 0 (called on the network thread) and returns false;
    // otherwise moves the state to connecting and returns true.
    [[nodiscard]] bool ClaimConnect();
    // Connect once the state is claimed.
    int ConnectClaimed(DWORD address, int port);
    // Socket teardown; leaves the state at `stateAfter` (a Connect keeps it connecting). On a
    // module thread it wakes and joins the network thread first.
    void InternalClose(int stateAfter = 0);
    [[nodiscard]] bool OnNetworkThread() const { return std::this_thread::get_id() == m_threadId.load(); }
    long SendRaw(const void* data, std::size_t size);

    void NotifyConnect(int code);
    void NotifyClose(int reason);

    // ---- sink and settings (module thread, while no link is open)
    TcpClientServiceInterface* m_sink = nullptr;
    std::atomic<bool> m_silent{false}; // set by the destructor: no more sink calls
    int m_connectTimeoutMs = kDefaultConnectTimeoutMs;

    // ---- proxy settings and handshake (handshake: network thread)
    std::string m_proxyUser;
    std::string m_proxyPassword;
    std::string m_proxyHost;
    std::string m_targetHost;
    std::uint16_t m_proxyPort = 0;
    std::uint16_t m_targetPort = 0;
    int m_proxyType = net::kProxyNone;
    net::ProxyHandshake m_handshake;
    std::atomic<bool> m_handshaking{false};

    // ---- link
    std::atomic<int> m_fd{-1};
    std::atomic<int> m_state{0}; // 0 idle, 1 connecting, 2 connected
    std::atomic<bool> m_linkOpen{false};
    std::atomic<bool> m_running{false};
    std::atomic<int> m_closesWaiting{0}; // module threads' Closes between their wake and their teardown
    const int m_wakeFd; // eventfd: wakes the network thread and a pending connect
    DWORD m_peerAddress = 0;
    std::uint16_t m_peerPort = 0;

    // ---- receive (network thread)
    net::PacketSplitter m_splitter;

    // ---- locks: m_connectLock serialises Connect and Close on module threads; m_sendLock
    // serialises senders and guards closing the fd against a send in progress.
    std::recursive_mutex m_connectLock;
    std::mutex m_sendLock;

    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};
    std::function<void(Step)> m_stepHook; // tests: see SetStepHook
};

} // namespace TXR

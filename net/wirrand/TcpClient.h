// The TCP client socket: framed packets over one connection, with one network thread.
#pragma once

#include "net/packet/PacketSplitter.h"
#include "net/wirrand/ProxyHandshake.h"
#include "net/wirrand/WirrandApi.h"

#include <atomic>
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

private:
    // Network thread.
    void Run();
    void OnConnected();
    [[nodiscard]] bool Receive();
    [[nodiscard]] bool DeliverPackets();
    void FinishHandshake(net::ProxyHandshake::Result result);

    // Socket teardown. On a module thread it wakes and joins the network thread first.
    void InternalClose();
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
};

} // namespace TXR

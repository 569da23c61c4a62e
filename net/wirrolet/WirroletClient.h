// The messenger build's client socket.
#pragma once

#include "net/packet/PacketSplitter.h"
#include "net/wirrand/ProxyHandshake.h"
#include "net/wirrolet/WirroletApi.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace TXR
{

// Mode 0 runs one network thread per link (polling the socket and an eventfd); mode 1 has no
// thread: the socket is watched through the dispatcher, and every call and sink call happens on
// the dispatcher's thread (calls from other threads are carried over with PostAndWait).
class CWirroletClient final : public TcpClientInterface
{
public:
    static constexpr int kDefaultRecvBuffer = 51200;
    // Largest body whose Size still fits the 16-bit field.
    static constexpr int kMaxBody = 0xFFFF - static_cast<int>(net::kPacketHeaderSize);

    CWirroletClient();
    ~CWirroletClient() override;
    CWirroletClient(const CWirroletClient&) = delete;
    CWirroletClient& operator=(const CWirroletClient&) = delete;

    [[nodiscard]] int GetType() override { return 1; }
    [[nodiscard]] int Init(const TcpClientParam* param) override;
    int Connect(DWORD address, int port) override;
    int Connect(const char* host, int port) override;
    int Close(bool notify) override;
    [[nodiscard]] bool IsConnected() override { return m_fd.load() >= 0 && m_state == 2; }
    int Send(PacketHeader header, const void* body, int bodyLen) override;
    [[nodiscard]] int GetState() override { return m_state.load(); }
    void SetProxy(const char* host, int port, const char* user, const char* password, int type) override;
    char* GetErrorText(int code, char* buffer, int size) override;

private:
    // Socket events, from the network thread (mode 0) or the dispatcher (mode 1). False once
    // the link is over.
    [[nodiscard]] bool HandleEvents(bool readable, bool writable, bool error);
    [[nodiscard]] bool Receive();
    [[nodiscard]] bool DeliverPackets();
    void OnConnected();
    void FinishHandshake(net::ProxyHandshake::Result result);
    void ThreadLoop();
    void Watch(bool connecting);

    // Ends the link: state 0, socket released (or released by the exiting thread), and one
    // OnClose(0) per link when `notify`.
    void EndLink(bool notify);
    void ReleaseSocket();
    [[nodiscard]] bool OnNetworkThread() const { return std::this_thread::get_id() == m_threadId.load(); }
    [[nodiscard]] bool NeedsHop() const;

    void NotifyConnect(int code);
    void NotifyClose();

    TcpClientServiceInterface* m_sink = nullptr;
    platform::IUiDispatcher* m_dispatcher = nullptr;
    int m_mode = 0;
    std::atomic<bool> m_silent{false};

    std::string m_proxyUser, m_proxyPassword, m_proxyHost, m_targetHost;
    std::uint16_t m_proxyPort = 0, m_targetPort = 0;
    int m_proxyType = net::kProxyNone;
    net::ProxyHandshake m_handshake;
    std::atomic<bool> m_handshaking{false};

    std::atomic<int> m_fd{-1};
    std::atomic<int> m_state{0};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_closeReported{true};
    const int m_wakeFd;
    net::PacketSplitter m_splitter;

    std::recursive_mutex m_connectLock;
    std::mutex m_sendLock;
    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};
};

} // namespace TXR

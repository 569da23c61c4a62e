// CClientSocket: the room socket over a UI dispatcher's fd watch, with its proxy handshakes.
#pragma once

#include "net/packet/PacketSplitter.h"
#include "net/postrane/ClientSocket.h"
#include "platform/Clock.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform
{
class IUiDispatcher;
}

// The socket's work (connect completion, handshake, receiving, splitting, closing) runs in the
// fd callback on the dispatcher thread; so must every interface call. No locks are taken.
class CClientSocket : public IClientSocket
{
public:
    static constexpr std::size_t kReceiveBuffer = 20660;
    static constexpr std::size_t kMaxPacket = 2058;
    static constexpr std::size_t kMaxBody = kMaxPacket - 12;
    static constexpr std::size_t kMaxHost = 19;
    // Unsent bytes held for the next write event; beyond this a send is refused.
    static constexpr std::size_t kMaxPending = 1 << 20;

    // `ui` and `clock` are borrowed and must outlive the socket.
    CClientSocket(platform::IUiDispatcher& ui, const platform::IClock& clock);
    virtual ~CClientSocket();
    CClientSocket(const CClientSocket&) = delete;
    CClientSocket& operator=(const CClientSocket&) = delete;

    void* QueryInterface(const GUID* iid, DWORD version) override;

    void ClearProxy() override;
    void SetProxy(const tagSocketProxy* proxy) override;
    bool SetSink(IUnknownEx* sink) override;
    void* QuerySinkInterface(const GUID* iid, DWORD version) override;
    DWORD GetLastSendTime() override { return m_lastSend; }
    DWORD GetLastRecvTime() override { return m_lastRecv; }
    DWORD GetSendCount() override { return m_sendCount; }
    DWORD GetRecvCount() override { return m_recvCount; }
    int GetState() override { return m_state; }
    bool Connect(const char* host, WORD port) override;
    bool Connect(DWORD address, WORD port) override;
    bool SendData(WORD mainCmd, WORD subCmd, const void* data, WORD size) override;
    bool SendData(WORD mainCmd, WORD subCmd) override;
    bool SendDataEx(WORD mainCmd, WORD subCmd, const void* data, WORD size, DWORD extCmd,
                    const void* extra) override;
    bool SendDataEx(WORD mainCmd, WORD subCmd, DWORD extCmd, const void* extra) override;
    bool Close(bool notify) override;
    int GetCloseReason() override { return m_closeReason; }

    // The text of a socket error code (code page 936), also copied into `buffer` when given:
    // cut to `size` - 1 bytes on a character boundary and terminated.
    static std::string GetErrorText(int code, char* buffer = nullptr, std::size_t size = 0);

    // Unsent bytes waiting for the socket to take them (for tests).
    [[nodiscard]] std::size_t GetPendingBytes() const { return m_pending.size(); }

private:
    // --- events (dispatcher thread) ---------------------------------------------------------
    void OnEvents(unsigned events);
    void OnConnectEvent(int error);
    // False when the link ended.
    bool OnReadable();
    bool OnWritable();
    // Splits the held bytes and hands whole packets to the sink; false when the link ended.
    bool SplitPackets();
    // Ends the link for `reason` with notification.
    void Fail(int reason);
    // Watches readable, plus writable while connecting or while bytes wait.
    void UpdateWatch();
    DWORD NowSeconds() const { return static_cast<DWORD>(m_clock.NowMs() / 1000); }

    // --- sending ----------------------------------------------------------------------------
    bool SendPacket(WORD mainCmd, WORD subCmd, const void* data, std::size_t size, DWORD extCmd,
                    const void* extra, std::size_t extraSize);
    // Sends `bytes` after anything still waiting; false on a socket error.
    bool SendRaw(const std::uint8_t* bytes, std::size_t size);

    // --- proxy handshake --------------------------------------------------------------------
    void StartHandshake();
    // Feeds reply bytes; returns the number of bytes that belong to the server behind them.
    // A refused step ends the link; `ended` tells.
    std::size_t FeedHandshake(const std::uint8_t* data, std::size_t size, bool& ended);
    bool SendSocks5Connect();
    void HandshakeDone();
    // Sink calls with exceptions caught.
    void NotifyConnect(int code);

    // Marks a sink call in progress. While one is (at any depth), nothing is read, committed or
    // split: a sink that runs an event loop inside its call cannot make the socket re-enter
    // its reader. The read watch taken off meanwhile comes back when the outermost call ends.
    class DeliveryScope
    {
    public:
        explicit DeliveryScope(CClientSocket& socket);
        ~DeliveryScope();
        DeliveryScope(const DeliveryScope&) = delete;
        DeliveryScope& operator=(const DeliveryScope&) = delete;

    private:
        CClientSocket& m_socket;
    };

    platform::IUiDispatcher& m_ui;       // runs the fd watch (borrowed)
    const platform::IClock& m_clock;     // tick count of the send and receive times (borrowed)
    bool m_closedByPeer = false;         // the server closed the link
    tagSocketProxy m_proxy;              // proxy of the next connect
    int m_state = 0;                     // 0 idle, 1 connecting, 2 connected
    IClientSocketSink* m_sink = nullptr; // borrowed
    net::PacketSplitter m_splitter;      // receive buffer of 20,660 bytes
    int m_socket = -1;                   // the connection, -1 when closed
    DWORD m_lastSend = 0;                // seconds of the last send
    DWORD m_lastRecv = 0;                // seconds of the last receive
    DWORD m_sendCount = 0;               // packets sent since the last close
    DWORD m_recvCount = 0;               // packets received since the last close
    WORD m_targetPort = 0;               // server port
    std::string m_targetHost;            // server host, at most 19 characters
    int m_closeReason = kCloseNone;      // why the last link ended
    int m_phase = 0;                     // proxy handshake phase, 0 none or done
    std::vector<std::uint8_t> m_reply;   // proxy reply bytes collected so far
    std::vector<std::uint8_t> m_pending; // bytes the socket has not taken yet
    std::uint64_t m_link = 0;            // counts links, so a callback can tell its link ended
    bool m_splitting = false;            // inside the split loop (the buffer is being walked)
    bool m_clearSplitter = false;        // a close during the split loop clears the buffer after it
    int m_delivering = 0;                // sink calls in progress (nested when the sink runs a loop)
    bool m_readHeld = false;             // the read watch is off until the sink calls end
};

// The room socket: non-blocking TCP on the owner's dispatcher thread, packets under the
// 12-byte header with Flag 1, and the room variants of the HTTP CONNECT and SOCKS5 handshakes.
#include "net/postrane/CClientSocket.h"
#include "platform/Log.h"

#include "net/packet/Base64.h"
#include "platform/ByteWriter.h"
#include "platform/Text.h"
#include "platform/UiDispatcher.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace
{

// Reply bytes are collected until a blank line ends them. A reply that passes this size without
// one ends the link, so m_reply cannot grow without bound.
constexpr std::size_t kMaxHttpReply = 8192;
// Both limits are tested with >=, so the longest accepted credentials are 519 bytes and the
// longest accepted request is 511.
constexpr std::size_t kCredentialLimit = 520;
constexpr std::size_t kProxyRequestLimit = 512;

// Socket error codes as the room knows them.
constexpr int kErrAddressNotAvailable = 10049;
constexpr int kErrTimedOut = 10060;
constexpr int kErrRefused = 10061;
constexpr int kErrUnreachable = 10065;

// Maps the errno values that GetErrorText has a text for. ECONNREFUSED becomes 10061, for example,
// and gives the text for a busy or stopped server. Other values pass through unchanged and appear
// as a number in the default text.
int ToSocketError(int error)
{
    switch (error)
    {
    case ECONNREFUSED:
        return kErrRefused;
    case ETIMEDOUT:
        return kErrTimedOut;
    case ENETUNREACH:
    case EHOSTUNREACH:
        return kErrUnreachable;
    case EADDRNOTAVAIL:
        return kErrAddressNotAvailable;
    default:
        return error;
    }
}

// IPv4 address of a dotted address or the first address of a name lookup.
std::optional<in_addr_t> ResolveIPv4(const std::string& host)
{
    // An empty host, such as a proxy entry with no host set, ends here and never reaches the
    // resolver.
    if (host.empty())
        return std::nullopt;
    in_addr a{};
    // A dotted address is answered without a lookup. A name goes on to getaddrinfo, which is
    // synchronous, so the calling thread waits for the answer.
    if (::inet_pton(AF_INET, host.c_str(), &a) == 1)
        return a.s_addr;
    addrinfo hints{};
    // Asking for AF_INET alone is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result)
        return std::nullopt;
    // The address is copied out before the list that holds it is freed. It stays in network byte
    // order, as Connect and SendSocks5Connect expect.
    const in_addr_t address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(result);
    return address;
}

std::string ToGbk(const std::string& utf8)
{
    // If the conversion fails, the UTF-8 text is returned as it is, so the caller still gets a
    // message.
    return platform::Utf8ToGbk(utf8).value_or(utf8);
}

} // namespace

std::string CClientSocket::GetErrorText(int code, char* buffer, std::size_t size)
{
    std::string utf8;
    switch (code)
    {
    case 0:
        utf8 = "操作执行成功";
        break;
    case kErrAddressNotAvailable:
        utf8 = "目标服务器地址格式不正确，请检查后再次尝试！";
        break;
    case kErrTimedOut:
        utf8 = "链接超时，可能是目标服务器不存在或者服务器地址格式不正确！";
        break;
    case kErrRefused:
        utf8 = "目标服务器繁忙或者没有启动！";
        break;
    case kErrUnreachable:
        utf8 = "网络链接失败，请检查是否已经成功拨号和链接 Internet ！";
        break;
    default:
        utf8 = "链接错误号：" + std::to_string(code) + "，详细错误信息请参考操作帮助手册！";
        break;
    }
    const std::string text = ToGbk(utf8);
    // With size 10 at most 9 bytes are taken. The text for code 0 is made of two-byte characters,
    // so the cut falls at 8 and the terminator goes to index 8. With size 1 only the terminator is
    // written. The returned string is never cut.
    if (buffer && size > 0)
    {
        const std::string_view cut = platform::GbkCut(text, size - 1);
        std::memcpy(buffer, cut.data(), cut.size());
        buffer[cut.size()] = '\0';
    }
    return text;
}

CClientSocket::CClientSocket(platform::IUiDispatcher& ui, const platform::IClock& clock)
    : m_ui(ui), m_clock(clock), m_splitter(kReceiveBuffer, net::SplitLimits{12, kMaxPacket, true})
{
}

CClientSocket::~CClientSocket()
{
    // The watch callback captures this, so it must be removed before the object goes. The sink is
    // not told, because it would be handed a socket that is being destroyed.
    Close(false);
}

void* CClientSocket::QueryInterface(const GUID* iid, DWORD version)
{
    if (IsInterfaceMatch(iid, version, IID_IClientSocket, VER_IClientSocket) ||
        IsInterfaceMatch(iid, version, IID_IUnknownEx, VER_IClientSocket))
        return static_cast<IClientSocket*>(this);
    return nullptr;
}

void CClientSocket::ClearProxy()
{
    m_proxy = tagSocketProxy{};
}

void CClientSocket::SetProxy(const tagSocketProxy* proxy)
{
    // A null pointer leaves the current proxy in place; ClearProxy is the way to remove it. The
    // handshake reads m_proxy again after the TCP connect, so the setting must not change while a
    // connect is running.
    if (proxy)
        m_proxy = *proxy;
}

bool CClientSocket::SetSink(IUnknownEx* sink)
{
    // Null detaches the sink. While none is set, connect and close go unreported and a packet that
    // needs delivery counts as refused, which ends the link.
    if (!sink)
    {
        m_sink = nullptr;
        return true;
    }
    auto* s =
        static_cast<IClientSocketSink*>(sink->QueryInterface(&IID_IClientSocketSink, VER_IClientSocketSink));
    // A sink that lacks the interface is rejected and the previous one stays in use.
    if (!s)
        return false;
    m_sink = s;
    return true;
}

void* CClientSocket::QuerySinkInterface(const GUID* iid, DWORD version)
{
    return m_sink ? m_sink->QueryInterface(iid, version) : nullptr;
}

// --- connect -----------------------------------------------------------------------------------

bool CClientSocket::Connect(const char* host, WORD port)
{
    if (!host || port == 0)
        return false;
    // Both tests are needed: m_socket covers an open descriptor and m_state covers a connect or
    // link in progress. Nothing but the close reason changes here.
    if (m_socket >= 0 || m_state != 0)
    {
        m_closeReason = kCloseNone;
        return false; // the running link stays as it is
    }
    if (std::strlen(host) > kMaxHost)
    {
        LAND_LOG(platform::LogLevel::Warning, "postrane", "host name of %zu characters refused (at most %zu)",
                 std::strlen(host), kMaxHost);
        m_closeReason = kCloseConnectFailed;
        return false;
    }
    if (m_proxy.type > 2)
    {
        LAND_LOG(platform::LogLevel::Warning, "postrane", "unknown proxy type %u", unsigned(m_proxy.type));
        m_closeReason = kCloseConnectFailed;
        return false;
    }
    // The target is kept even when the TCP connection goes to a proxy, because StartHandshake and
    // SendSocks5Connect name it to the proxy later.
    m_targetPort = port;
    m_targetHost = host;
    const bool viaProxy = m_proxy.type != 0;
    // With a proxy it is the proxy's host that is resolved and dialled here. An HTTP proxy is
    // given the target by name, while for SOCKS5 the target is resolved in SendSocks5Connect.
    const auto address = ResolveIPv4(viaProxy ? m_proxy.host : m_targetHost);
    if (!address)
    {
        m_closeReason = kCloseConnectFailed;
        return false;
    }
    return Connect(static_cast<DWORD>(*address), viaProxy ? m_proxy.port : port);
}

bool CClientSocket::Connect(DWORD address, WORD port)
{
    m_closeReason = kCloseNone;
    // All bits set is INADDR_NONE, the value inet_addr gives for a bad address, so it is refused
    // before a socket is made.
    if (m_socket >= 0 || m_state != 0 || address == 0xFFFFFFFFu)
        return false;
    // A sink may reconnect from inside OnSocketRead while Split is still walking the buffer.
    // Clearing is then left to SplitPackets, which does it once the walk is over.
    if (m_splitting)
        m_clearSplitter = true;
    else
        m_splitter.Clear();
    m_lastSend = m_lastRecv = NowSeconds();

    auto fail = [this]
    {
        m_closeReason = kCloseConnectFailed;
        Close(false);
        return false;
    };
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail();
    m_socket = fd;
    // The new number marks callbacks that began on an earlier link as stale; they compare their
    // saved copy with m_link after each sink call.
    ++m_link;
    // Every packet is written whole in one call: Nagle's algorithm would only hold a small one
    // back until the server acknowledges the one before (up to its delayed-acknowledgement time).
    const int on = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = address;
    // EINPROGRESS is the normal answer of a non-blocking connect. A connect that succeeds at once
    // takes the same path, since the socket is then writable and the event reports it.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 && errno != EINPROGRESS)
        return fail();
    m_state = 1;
    if (!m_ui.WatchFd(fd, platform::FdReadable | platform::FdWritable,
                      [this](unsigned events) { OnEvents(events); }))
    {
        m_state = 0;
        return fail();
    }
    return true;
}

// --- events ------------------------------------------------------------------------------------

void CClientSocket::OnEvents(unsigned events)
{
    // The sink may drop the last reference inside a callback; the object lives until this ends.
    AddRef();
    // Any callback below may close the socket or open another one. The descriptor number can be
    // reused by the system, so the link number is compared instead.
    const std::uint64_t link = m_link;
    if (m_delivering > 0 && m_state == 2 && (events & (platform::FdReadable | platform::FdError)))
    {
        // The sink runs an event loop inside one of its calls: reading now would commit and split
        // under the delivery still walking the buffer. The read waits (its watch is taken off,
        // so the loop does not spin on it) until the outermost sink call returns.
        UpdateWatch();
        events &= ~unsigned(platform::FdReadable | platform::FdError);
    }
    if (m_state == 1)
    {
        // Writability marks the end of a connect attempt, whether it succeeded or failed. A
        // readable event alone is ignored in this state.
        if (events & (platform::FdWritable | platform::FdError))
        {
            int error = 0;
            socklen_t len = sizeof error;
            // SO_ERROR holds the outcome of the connect, 0 for success. If the query itself fails,
            // its errno stands in for that outcome.
            if (::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
                error = errno;
            OnConnectEvent(error);
        }
    }
    else
    {
        bool alive = true;
        if (events & (platform::FdReadable | platform::FdError))
            alive = OnReadable();
        // Reading may have ended this link or replaced it, and pending bytes must not be written
        // to a different connection.
        if (alive && link == m_link && m_socket >= 0 && (events & platform::FdWritable))
            (void)OnWritable();
    }
    Release();
}

void CClientSocket::OnConnectEvent(int error)
{
    // A reset at the connect's completion means the handshake was made and the peer dropped the
    // link before this event ran (a peer that accepts and aborts at once, seen late on a busy
    // machine). It is the same link as when this event runs first: made, then ended as its read
    // would end it, never a connect that failed.
    const bool resetAfterHandshake = error == ECONNRESET || error == EPIPE;
    if (error != 0 && !resetAfterHandshake)
    {
        // The socket is closed without a close notification, since the sink never heard of a
        // connection. The reason is set before NotifyConnect, so the sink can read it there, and a
        // connect made from that call can reset it without being overwritten.
        Close(false);
        m_closeReason = kCloseConnectFailed;
        NotifyConnect(ToSocketError(error));
        return;
    }
    const std::uint64_t link = m_link;
    m_state = 2;
    // With a proxy the sink is not told yet: only the path to the proxy exists, and HandshakeDone
    // reports the connection after the proxy agrees.
    if (m_proxy.type == 1 || m_proxy.type == 2)
        StartHandshake();
    else
    {
        // The state is now 2, so this drops the write watch when nothing is pending. An idle
        // connected socket is nearly always writable and would otherwise keep waking the loop.
        UpdateWatch();
        NotifyConnect(0);
    }
    if (resetAfterHandshake && link == m_link && m_socket >= 0)
        Fail(kCloseRecvFailed);
}

CClientSocket::DeliveryScope::DeliveryScope(CClientSocket& socket) : m_socket(socket)
{
    ++m_socket.m_delivering;
}

CClientSocket::DeliveryScope::~DeliveryScope()
{
    // Scopes can nest, so only the last one to end restores the read watch. If the link was closed
    // meanwhile, UpdateWatch finds no socket and does nothing.
    if (--m_socket.m_delivering == 0 && m_socket.m_readHeld)
    {
        m_socket.m_readHeld = false;
        m_socket.UpdateWatch();
    }
}

void CClientSocket::NotifyConnect(int code)
{
    if (!m_sink)
        return;
    const std::string text = GetErrorText(code);
    DeliveryScope delivering(*this);
    try
    {
        m_sink->OnSocketConnect(code, text.c_str(), this);
    }
    catch (...)
    {
        LAND_LOG(platform::LogLevel::Error, "postrane", "OnSocketConnect threw");
    }
}

bool CClientSocket::OnReadable()
{
    const std::uint64_t link = m_link;
    auto space = m_splitter.FreeSpace();
    // No free space means the next bytes could not be stored, and recv with a zero length would
    // return 0 and look like a close by the peer.
    if (space.empty())
    {
        Fail(kCloseRecvFailed);
        return false;
    }
    const ssize_t n = ::recv(m_socket, space.data(), space.size(), 0);
    if (n == 0)
    {
        m_closeReason = kClosePeer;
        m_closedByPeer = true;
        Close(true);
        return false;
    }
    if (n < 0)
    {
        // Nothing to read yet is not an error; the link stays up and a later event tries again.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return true;
        Fail(kCloseRecvFailed);
        return false;
    }
    m_lastRecv = NowSeconds();
    std::size_t count = std::size_t(n);
    // Proxy replies use the splitter's free space only as scratch. They are not committed, so the
    // packet parser never sees them.
    if (m_phase != 0)
    {
        bool ended = false;
        // If 30 bytes arrive and the proxy's reply ends after 10, this returns 20. Those 20 are
        // moved from offset 10 to the front and committed as packet data.
        const std::size_t serverBytes = FeedHandshake(space.data(), count, ended);
        if (ended || link != m_link || m_socket < 0)
            return false;
        if (serverBytes == 0)
            return true;
        // Bytes right behind the proxy's last reply are the server's first packets.
        std::memmove(space.data(), space.data() + (count - serverBytes), serverBytes);
        count = serverBytes;
    }
    m_splitter.Commit(count);
    return SplitPackets();
}

bool CClientSocket::SplitPackets()
{
    const std::uint64_t link = m_link;
    const bool proxyMode = m_proxy.type != 0;
    bool refused = false;
    bool ended = false;
    // The sink reads from this copy, not from the receive buffer. The next packet overwrites it,
    // so the pointer is good only for the length of the OnSocketRead call.
    std::uint8_t copy[kMaxPacket];
    DeliveryScope delivering(*this);
    // While this is set, Close and Connect only request a clear of the buffer, because Split still
    // holds positions in it.
    m_splitting = true;
    const net::SplitStatus status = m_splitter.Split(
        [&](const PacketHeader& h, const std::uint8_t* body, std::size_t length)
        {
            ++m_recvCount;
            if (length)
                std::memcpy(copy, body, length);
            // The main command is the low word and the sub command the high word: main 1 and sub 2
            // give 0x00020001.
            const DWORD command = MAKELONG(h.MainCmd, h.SubCmd);
            auto deliver = [&]() -> bool
            {
                if (!m_sink)
                    return false;
                try
                {
                    return m_sink->OnSocketRead(command, copy, static_cast<WORD>(length), this);
                }
                catch (...)
                {
                    LAND_LOG(platform::LogLevel::Error, "postrane", "OnSocketRead (%u, %u) threw",
                             unsigned(h.MainCmd), unsigned(h.SubCmd));
                    return false;
                }
            };
            bool accepted = true;
            // In proxy mode, main command 0 cannot end the link by refusal. Sub command 1 reaches
            // the sink with its answer ignored, and other sub commands are dropped. Without a
            // proxy these packets are delivered and judged like the rest.
            if (proxyMode && h.MainCmd == 0)
            {
                if (h.SubCmd == 1)
                    (void)deliver();
            }
            else
            {
                accepted = deliver();
            }
            // Checked before the sink's answer, because a refusal must not fail a link that the
            // sink has already closed or replaced.
            if (link != m_link || m_socket < 0)
            {
                ended = true; // the sink closed (or reconnected) the socket
                return false;
            }
            if (!accepted)
            {
                refused = true;
                return false;
            }
            return true;
        });
    m_splitting = false;
    // Drops what is left of the ended link. Bytes of a reconnected link cannot be lost here, since
    // OnEvents reads nothing while a delivery is in progress.
    if (m_clearSplitter)
    {
        m_clearSplitter = false;
        m_splitter.Clear();
    }
    // The old link is gone and its close already handled. Calling Fail here could close the new
    // connection made by the sink.
    if (ended)
        return false;
    if (refused || status == net::SplitStatus::BadSize || status == net::SplitStatus::BadVersion)
    {
        if (!refused)
            LAND_LOG(platform::LogLevel::Warning, "postrane", "packet refused (%s)",
                     status == net::SplitStatus::BadSize ? "bad size" : "bad version");
        Fail(kCloseRecvFailed);
        return false;
    }
    return true;
}

bool CClientSocket::OnWritable()
{
    while (!m_pending.empty())
    {
        const ssize_t n = ::send(m_socket, m_pending.data(), m_pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0)
        {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return true;
            Fail(kCloseSendFailed);
            return false;
        }
        // A partial write removes just the bytes taken, and the loop offers the rest until the
        // queue is empty or the socket is full.
        m_pending.erase(m_pending.begin(), m_pending.begin() + n);
    }
    // The queue is empty, so the write watch can come off.
    UpdateWatch();
    return true;
}

void CClientSocket::UpdateWatch()
{
    if (m_socket < 0)
        return;
    unsigned events = 0;
    // Reads are held only on a connected link. A connect started from inside a sink call is in
    // state 1 and keeps its full watch, so it can complete in a nested event loop.
    if (m_delivering > 0 && m_state == 2)
        m_readHeld = true; // given back when the outermost sink call returns
    else
        events |= platform::FdReadable;
    if (m_state == 1 || !m_pending.empty())
        events |= platform::FdWritable;
    if (events == 0)
    {
        // Nothing to wait for while the read is held; a watch of no direction would still wake
        // on every byte that arrives.
        m_ui.UnwatchFd(m_socket);
        return;
    }
    if (!m_ui.WatchFd(m_socket, events, [this](unsigned e) { OnEvents(e); }))
        LAND_LOG(platform::LogLevel::Error, "postrane", "the watch of the socket could not be changed");
}

void CClientSocket::Fail(int reason)
{
    // Set before Close, which leaves the reason alone, so the sink can query it from
    // OnSocketClose.
    m_closeReason = reason;
    Close(true);
}

bool CClientSocket::Close(bool notify)
{
    m_state = 0;
    // Remembered so that a second Close does not report the same link twice.
    const bool wasOpen = m_socket >= 0;
    if (wasOpen)
    {
        // The watch goes before the descriptor is closed, because the system may give the same
        // number to the next socket.
        m_ui.UnwatchFd(m_socket);
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_socket = -1;
        ++m_link;
    }
    // Saved because the member is reset before the sink is told.
    const bool closedByPeer = m_closedByPeer;
    // Cleared before the sink hears of it, so that a connect made from OnSocketClose starts clean.
    if (m_splitting)
        m_clearSplitter = true;
    else
        m_splitter.Clear();
    m_lastSend = m_lastRecv = 0;
    m_sendCount = m_recvCount = 0;
    m_closedByPeer = false;
    // Bytes still waiting are discarded, not flushed; closing does not wait for the server to take
    // them.
    m_pending.clear();
    m_phase = 0;
    m_reply.clear();
    if (notify && wasOpen && m_sink)
    {
        DeliveryScope delivering(*this);
        try
        {
            m_sink->OnSocketClose(this, closedByPeer);
        }
        catch (...)
        {
            LAND_LOG(platform::LogLevel::Error, "postrane", "OnSocketClose threw");
        }
    }
    return true;
}

// --- sending -----------------------------------------------------------------------------------

bool CClientSocket::SendData(WORD mainCmd, WORD subCmd, const void* data, WORD size)
{
    // A null pointer counts as an empty body whatever size says.
    return SendPacket(mainCmd, subCmd, data, data ? size : 0, 0, nullptr, 0);
}

bool CClientSocket::SendData(WORD mainCmd, WORD subCmd)
{
    return SendPacket(mainCmd, subCmd, nullptr, 0, 0, nullptr, 0);
}

bool CClientSocket::SendDataEx(WORD mainCmd, WORD subCmd, const void* data, WORD size, DWORD extCmd,
                               const void* extra)
{
    // The length of extra is not a parameter but bits 8 to 15 of extCmd: 0x1205 means 0x12, so 18
    // bytes are read from extra. The caller must provide that many.
    return SendPacket(mainCmd, subCmd, data, data ? size : 0, extCmd, extra,
                      extra ? (extCmd >> 8) & 0xFF : 0);
}

bool CClientSocket::SendDataEx(WORD mainCmd, WORD subCmd, DWORD extCmd, const void* extra)
{
    return SendPacket(mainCmd, subCmd, nullptr, 0, extCmd, extra, extra ? (extCmd >> 8) & 0xFF : 0);
}

// Builds the packet on the stack and passes it to SendRaw. True means it was sent or queued, not
// that it arrived. A refusal for state, size or a full queue leaves the link up, while a socket
// error ends it.
bool CClientSocket::SendPacket(WORD mainCmd, WORD subCmd, const void* data, std::size_t size, DWORD extCmd,
                               const void* extra, std::size_t extraSize)
{
    // Packets wait until the proxy handshake is over: before that the bytes would go to the proxy.
    if (m_socket < 0 || m_state != 2 || m_phase != 0)
        return false;
    const std::size_t body = extraSize + size;
    if (body > kMaxBody)
        return false;
    std::uint8_t packet[kMaxPacket];
    platform::ByteWriter w(packet, sizeof packet);
    PacketHeader h;
    // Size covers the header as well: a 5-byte body gives 17. The body limit of 2046 keeps the
    // total within kMaxPacket.
    h.Size = static_cast<WORD>(net::kPacketHeaderSize + body);
    h.Flag = 1;
    h.Version = net::kPacketVersion;
    h.ExtCmd = extCmd;
    h.MainCmd = mainCmd;
    h.SubCmd = subCmd;
    (void)net::EncodePacketHeader(w, h);
    // The extra bytes go before the data, directly behind the header.
    if (extraSize)
        (void)w.WriteBytes(extra, extraSize);
    if (size)
        (void)w.WriteBytes(data, size);
    if (!w.Ok())
        return false;
    // The whole packet is refused before any byte is queued, so the stream never holds part of
    // one.
    if (m_pending.size() + w.Size() > kMaxPending)
    {
        LAND_LOG(platform::LogLevel::Warning, "postrane",
                 "%zu bytes wait to be sent, packet (%u, %u) refused", m_pending.size(), unsigned(mainCmd),
                 unsigned(subCmd));
        return false;
    }
    ++m_sendCount;
    if (!SendRaw(packet, w.Size()))
    {
        // Closing also resets the counters, so the increment above does not outlive a failed send.
        Fail(kCloseSendFailed);
        return false;
    }
    m_lastSend = NowSeconds();
    return true;
}

bool CClientSocket::SendRaw(const std::uint8_t* bytes, std::size_t size)
{
    // With bytes already waiting, a direct send would overtake them. The write watch is on by
    // then, so appending is enough.
    if (!m_pending.empty())
    {
        m_pending.insert(m_pending.end(), bytes, bytes + size);
        return true;
    }
    ssize_t n = ::send(m_socket, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0)
    {
        // A full socket buffer counts as zero bytes sent and the whole block is queued. Other
        // errors go back to the caller, which ends the link.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        n = 0;
    }
    if (std::size_t(n) < size)
    {
        // The rest waits for the next write event, so that packets stay whole on the stream.
        m_pending.insert(m_pending.end(), bytes + n, bytes + size);
        UpdateWatch();
    }
    return true;
}

// --- proxy handshake ---------------------------------------------------------------------------

void CClientSocket::StartHandshake()
{
    // Begins phase 1 for either proxy type. The HTTP handshake stays in phase 1 until its reply is
    // complete, while SOCKS5 moves on to phase 2 or 3.
    m_reply.clear();
    const std::string target = m_targetHost + ":" + std::to_string(m_targetPort);
    if (m_proxy.type == 1)
    {
        std::string request;
        if (m_proxy.user.empty())
        {
            request = "CONNECT " + target + " HTTP/1.0\r\nHost: " + target + "\r\n\r\n";
        }
        else
        {
            const std::string credentials = m_proxy.user + ":" + m_proxy.password;
            // The encoded form is longer than the credentials and appears twice in the request, so
            // the request limit below can refuse credentials that pass this test.
            if (credentials.size() >= kCredentialLimit)
            {
                LAND_LOG(platform::LogLevel::Warning, "postrane", "proxy credentials too long to encode");
                Fail(kCloseProxyEncode);
                return;
            }
            const std::string encoded = CBase64CodingChar::Encode(credentials);
            request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\nAuthorization: Basic " +
                      encoded + "\r\nProxy-Authorization: Basic " + encoded +
                      "\r\nProxy-Connection: Keep-Alive\r\n\r\n";
        }
        if (request.size() >= kProxyRequestLimit)
        {
            LAND_LOG(platform::LogLevel::Warning, "postrane", "proxy request of %zu bytes refused",
                     request.size());
            Fail(kCloseProxyEncode);
            return;
        }
        m_phase = 1;
        if (!SendRaw(reinterpret_cast<const std::uint8_t*>(request.data()), request.size()))
            Fail(kCloseSendFailed);
        else
            UpdateWatch();
        return;
    }
    // SOCKS version 5 with two methods offered: user name and password (2), and no authentication
    // (0). The proxy picks one in its reply.
    const std::uint8_t greeting[] = {0x05, 0x02, 0x02, 0x00};
    m_phase = 1;
    if (!SendRaw(greeting, sizeof greeting))
        Fail(kCloseSendFailed);
    else
        UpdateWatch();
}

bool CClientSocket::SendSocks5Connect()
{
    // The request carries an IPv4 address and not a name, so the target is looked up on this
    // machine.
    const auto address = ResolveIPv4(m_targetHost);
    if (!address)
    {
        LAND_LOG(platform::LogLevel::Error, "postrane",
                 "the target host cannot be resolved for the SOCKS5 proxy");
        return false;
    }
    std::uint8_t request[10] = {0x05, 0x01, 0x00, 0x01};
    std::memcpy(request + 4, &*address, 4); // already in network byte order
    // The port goes high byte first: 8080 is 0x1F90 and is sent as 0x1F, 0x90.
    request[8] = static_cast<std::uint8_t>(m_targetPort >> 8);
    request[9] = static_cast<std::uint8_t>(m_targetPort & 0xFF);
    // The phase is set and the old reply cleared first, so the next byte that arrives starts the
    // reply to this request.
    m_phase = 3;
    m_reply.clear();
    return SendRaw(request, sizeof request);
}

void CClientSocket::HandshakeDone()
{
    // The phase must be 0 before the sink is told, because SendPacket refuses packets during the
    // handshake and a sink may send from OnSocketConnect.
    m_phase = 0;
    m_reply.clear();
    UpdateWatch();
    NotifyConnect(0);
}

std::size_t CClientSocket::FeedHandshake(const std::uint8_t* data, std::size_t size, bool& ended)
{
    const std::uint64_t link = m_link;
    auto fail = [&](int reason)
    {
        Fail(reason);
        ended = true;
        return std::size_t(0);
    };
    std::size_t used = 0;
    // Bytes are taken one at a time, so a reply may arrive in pieces, and the loop stops exactly
    // at its last byte. What follows is left for the packet parser.
    while (used < size && m_phase != 0)
    {
        m_reply.push_back(data[used++]);
        const auto& r = m_reply;
        if (m_proxy.type == 1)
        {
            const bool complete = r.size() >= 4 && std::memcmp(r.data() + r.size() - 4, "\r\n\r\n", 4) == 0;
            if (!complete)
            {
                if (r.size() > kMaxHttpReply)
                    return fail(kCloseHttpProxy);
                continue;
            }
            // In a status line such as "HTTP/1.0 200" the code starts at offset 9 and ends at 12.
            // Any code other than 200 is a refusal.
            if (r.size() < 12 || std::memcmp(r.data() + 9, "200", 3) != 0)
                return fail(kCloseHttpProxy);
            HandshakeDone();
        }
        else if (m_phase == 1)
        {
            if (r.size() < 2)
                continue;
            if (r[0] != 0x05)
                return fail(kCloseSocks5Proxy);
            if (r[1] == 0x02)
            {
                // User name and password (RFC 1929); a name of fewer than 2 characters is not sent.
                if (m_proxy.user.size() < 2 || m_proxy.user.size() > 255 || m_proxy.password.size() > 255)
                    return fail(kCloseSocks5Proxy);
                LAND_LOG(platform::LogLevel::Trace, "postrane", "发送登陆用户\n");
                std::vector<std::uint8_t> auth;
                auth.reserve(520);
                platform::ByteWriter w(auth);
                w.WriteU8(0x01);
                // Each length is sent as one byte, which is why names and passwords over 255 bytes
                // were refused above.
                w.WriteU8(std::uint8_t(m_proxy.user.size()));
                w.WriteBytes(m_proxy.user.data(), m_proxy.user.size());
                w.WriteU8(std::uint8_t(m_proxy.password.size()));
                w.WriteBytes(m_proxy.password.data(), m_proxy.password.size());
                m_phase = 2;
                m_reply.clear();
                if (!SendRaw(auth.data(), auth.size()))
                    return fail(kCloseSendFailed);
            }
            else if (r[1] == 0x00)
            {
                if (!SendSocks5Connect())
                    return fail(kCloseSocks5Proxy);
            }
            else
            {
                return fail(kCloseSocks5Proxy); // no acceptable method
            }
        }
        else if (m_phase == 2)
        {
            if (r.size() < 2)
                continue;
            // The reply has its own version byte, 1 and not 5, followed by a status where 0 means
            // accepted.
            if (r[0] != 0x01 || r[1] != 0x00)
            {
                LAND_LOG(platform::LogLevel::Trace, "postrane", "代理服务器用户验证不成功!\n");
                return fail(kCloseSocks5Proxy);
            }
            if (!SendSocks5Connect())
                return fail(kCloseSocks5Proxy);
        }
        else // phase 3: the reply to CONNECT, read whole
        {
            // Five bytes are needed because the fifth holds the length when the address is a name.
            if (r.size() < 5)
                continue;
            if (r[0] != 0x05 || r[1] != 0x00)
                return fail(kCloseSocks5Proxy);
            // The length follows from the address type: 4 header bytes, the address and 2 port
            // bytes. IPv4 gives 10 and IPv6 gives 22. A name adds its length byte, so an
            // 11-character name gives 18. Stopping short would pass the remaining bytes to the
            // packet parser.
            std::size_t total = 0;
            if (r[3] == 0x01)
                total = 10;
            else if (r[3] == 0x04)
                total = 22;
            else if (r[3] == 0x03)
                total = 7 + std::size_t(r[4]);
            else
                return fail(kCloseSocks5Proxy);
            if (r.size() < total)
                continue;
            LAND_LOG(platform::LogLevel::Trace, "postrane", "链接成功\n");
            HandshakeDone();
        }
        // The connect notification may have closed or replaced the link, in which case the
        // remaining bytes belong to no current connection.
        if (link != m_link || m_socket < 0)
        {
            ended = true;
            return 0;
        }
    }
    return m_phase == 0 ? size - used : 0;
}

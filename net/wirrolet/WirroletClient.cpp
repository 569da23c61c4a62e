/*
 * Runs one TCP link at a time, direct or through a proxy, with state 0 for none, 1 for connecting
 * and 2 for connected. Connect ends the previous link, starts a non-blocking connect and gives the
 * socket to a new network thread in mode 0 or to a dispatcher watch in mode 1. Both feed
 * HandleEvents, which completes the connect, drives the proxy handshake and passes received bytes
 * through the splitter to the sink. EndLink does the teardown, with m_closeReported limiting
 * OnClose to one call per link. Init sets sink and mode and is refused while a socket is open.
 */
#include "net/wirrolet/WirroletClient.h"
#include "platform/Log.h"

#include "net/wirrand/SocketUtil.h"
#include "platform/UiDispatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace TXR
{

namespace
{
// Error texts by Windows Sockets code (code page 936).
struct ErrorText
{
    int code;
    const char* text;
};
constexpr ErrorText kErrorTexts[] = {
    {0, "\xb2\xd9\xd7\xf7\xd6\xb4\xd0\xd0\xb3\xc9\xb9\xa6"},
    {10049, "\xc4\xbf\xb1\xea\xb7\xfe\xce\xf1\xc6\xf7\xb5\xd8\xd6\xb7\xb8\xf1\xca\xbd\xb2\xbb\xd5\xfd\xc8\xb7"
            "\xa3\xac"
            "\xc7\xeb\xbc\xec\xb2\xe9\xba\xf3\xd4\xd9\xb4\xce\xb3\xa2\xca\xd4\xa3\xa1"},
    {10060, "\xc1\xac\xbd\xd3\xb3\xac\xca\xb1\xa3\xac\xbf\xc9\xc4\xdc\xca\xc7\xc4\xbf\xb1\xea\xb7\xfe\xce\xf1"
            "\xc6\xf7"
            "\xb2\xbb\xb4\xe6\xd4\xda\xbb\xf2\xd5\xdf\xb7\xfe\xce\xf1\xc6\xf7\xb5\xd8\xd6\xb7\xb8\xf1\xca\xbd"
            "\xb2\xbb"
            "\xd5\xfd\xc8\xb7\xa3\xa1"},
    {10061, "\xc4\xbf\xb1\xea\xb7\xfe\xce\xf1\xc6\xf7\xb7\xb1\xc3\xa6\xbb\xf2\xd5\xdf\xc3\xbb\xd3\xd0\xc6\xf4"
            "\xb6\xaf"
            "\xa3\xa1"},
    {10065, "\xcd\xf8\xc2\xe7\xc1\xac\xbd\xd3\xca\xa7\xb0\xdc\xa3\xac\xc7\xeb\xbc\xec\xb2\xe9\xca\xc7\xb7\xf1"
            "\xd2\xd1"
            "\xbe\xad\xb3\xc9\xb9\xa6\xb2\xa6\xba\xc5\xba\xcd\xc1\xac\xbd\xd3 Internet \xa3\xa1"},
};
constexpr const char kOtherError[] =
    "\xc1\xac\xbd\xd3\xb4\xed\xce\xf3\xba\xc5\xa3\xba%ld\xa3\xac\xcf\xea\xcf\xb8\xb4"
    "\xed\xce\xf3\xd0\xc5\xcf\xa2\xc7\xeb\xb2\xce\xbf\xbc\xb2\xd9\xd7\xf7\xb0\xef\xd6"
    "\xfa\xca\xd6\xb2\xe1\xa3\xa1";
} // namespace

// The eventfd lives as long as the client and is reused by each link. It is non-blocking, so
// draining it with no signal pending returns at once.
CWirroletClient::CWirroletClient()
    : m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_splitter(kDefaultRecvBuffer, net::SplitLimits{net::kPacketHeaderSize, 0xFFFF, false})
{
}

CWirroletClient::~CWirroletClient()
{
    // Set first, so that ending a live link below starts no further sink calls.
    m_silent = true;
    // In mode 1 the link is ended on the dispatcher's thread, and the empty branch means that this
    // has been done. If the post fails, ReleaseSocket below still closes the socket.
    if (NeedsHop() && m_dispatcher->PostAndWait([this] { EndLink(false); }))
    {
    }
    else if (m_mode == 0 || !NeedsHop())
    {
        EndLink(false);
    }
    if (m_thread.joinable())
    {
        if (OnNetworkThread())
            m_thread.detach();
        else
            m_thread.join();
    }
    ReleaseSocket();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool CWirroletClient::NeedsHop() const
{
    // False once the carried-over call runs on the dispatcher's thread, which is what ends the
    // recursion in both Connect overloads.
    return m_mode == 1 && m_dispatcher && !m_dispatcher->IsDispatcherThread();
}

int CWirroletClient::Init(const TcpClientParam* param)
{
    // The running thread or watch uses the sink and mode, so they may not change while a socket is
    // open. The checks come before the assignments, so a refused Init leaves the old settings in
    // place.
    if (!param || m_fd.load() >= 0)
        return -1;
    if (param->mode == 1 && !param->dispatcher)
        return -1;
    if (param->mode != 0 && param->mode != 1)
        return -1;
    m_sink = param->sink;
    m_mode = param->mode;
    m_dispatcher = param->dispatcher;
    // A positive size is raised to at least kMaxPacketSize, so that the largest packet can still
    // be held.
    if (param->recvBufferSize > 0)
        m_splitter.Reset(
            std::max<std::size_t>(static_cast<std::size_t>(param->recvBufferSize), net::kMaxPacketSize));
    return 0;
}

void CWirroletClient::SetProxy(const char* host, int port, const char* user, const char* password, int type)
{
    m_proxyHost = host ? host : "";
    m_proxyUser = user ? user : "";
    m_proxyPassword = password ? password : "";
    m_proxyPort = static_cast<std::uint16_t>(port);
    // Any type other than these two switches the proxy off. Connect and later OnConnected read
    // these settings, so set them before connecting.
    m_proxyType = (type == net::kProxyHttp || type == net::kProxySocks5) ? type : net::kProxyNone;
}

char* CWirroletClient::GetErrorText(int code, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return buffer;
    char other[256];
    const char* text = nullptr;
    for (const ErrorText& e : kErrorTexts)
        if (e.code == code)
            text = e.text;
    if (!text)
    {
        // The format holds a %ld, so the int is widened to long to match it.
        std::snprintf(other, sizeof(other), kOtherError, static_cast<long>(code));
        text = other;
    }
    // The cut counts bytes: a buffer of 8 gets at most 7 bytes of text and the terminator.
    const std::size_t len = std::min(std::strlen(text), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text, len);
    buffer[len] = '\0';
    return buffer;
}

int CWirroletClient::Connect(const char* host, int port)
{
    if (NeedsHop())
    {
        // Starts at -1, so a post that never ran reads as a failed connect.
        int result = -1;
        (void)m_dispatcher->PostAndWait([&] { result = Connect(host, port); });
        return result;
    }
    // The lock is recursive because this overload calls the other one, which takes it again.
    std::lock_guard<std::recursive_mutex> hold(m_connectLock);
    DWORD address = 0;
    if (m_proxyType != net::kProxyNone)
    {
        // Only the proxy's name is resolved here. The target's name and port are kept as given for
        // the handshake, and the socket itself connects to the proxy.
        if (!host || !net::ResolveIPv4(m_proxyHost.c_str(), address))
            return -1;
        m_targetHost = host;
        m_targetPort = static_cast<std::uint16_t>(port);
        return Connect(address, m_proxyPort);
    }
    if (!net::ResolveIPv4(host, address))
        return -1;
    return Connect(address, port);
}

int CWirroletClient::Connect(DWORD address, int port)
{
    if (NeedsHop())
    {
        int result = -1;
        (void)m_dispatcher->PostAndWait([&] { result = Connect(address, port); });
        return result;
    }
    // Refused on the network thread because a new link needs the old thread joined first, and a
    // thread cannot join itself. In mode 0 a sink call therefore cannot reconnect directly.
    if (OnNetworkThread() || address == 0xFFFFFFFFu || port <= 0 || port > 0xFFFF)
        return -1;
    std::lock_guard<std::recursive_mutex> hold(m_connectLock);
    // The order matters: EndLink first stops the old thread, which uses the splitter, and only
    // then is the buffer reset. The drain comes last to take away the signal EndLink itself
    // raised.
    EndLink(false);
    m_splitter.Reset(m_splitter.Capacity()); // a fresh, zero-filled buffer for each link
    net::DrainEventFd(m_wakeFd);
    const net::ConnectResult r = net::StartConnectTcp(address, static_cast<std::uint16_t>(port));
    if (r.fd < 0)
        return -1;
    m_closeReported = true; // nothing to report until the link is up
    // Set before the thread or watch starts, since ThreadLoop reads m_fd once on entry and leaves
    // at once if m_running is false.
    m_fd = r.fd;
    m_state = 1;
    m_running = true;
    if (m_mode == 1)
    {
        Watch(true);
        return 0;
    }
    try
    {
        m_thread = std::thread([this] { ThreadLoop(); });
    }
    catch (...)
    {
        // The thread could not be created, so there is nothing to join and EndLink closes the
        // socket directly.
        EndLink(false);
        return -1;
    }
    return 0;
}

void CWirroletClient::Watch(bool connecting)
{
    const int fd = m_fd.load();
    if (fd < 0)
        return;
    // Writability signals the end of the connect. OnConnected calls again without it, because a
    // connected socket is writable nearly all the time and would keep raising events.
    const unsigned events = platform::FdReadable | (connecting ? platform::FdWritable : 0u);
    (void)m_dispatcher->WatchFd(fd, events,
                                [this](unsigned ev)
                                {
                                    const bool more =
                                        HandleEvents(ev & platform::FdReadable, ev & platform::FdWritable,
                                                     ev & platform::FdError);
                                    if (!more && m_fd.load() >= 0)
                                        EndLink(false);
                                });
}

int CWirroletClient::Close(bool notify)
{
    if (NeedsHop())
    {
        if (!m_dispatcher->PostAndWait([&] { EndLink(notify); }))
            LAND_LOG(platform::LogLevel::Error, "wirrolet", "Close could not reach the owner thread");
        return 0;
    }
    net::SignalEventFd(m_wakeFd);
    std::lock_guard<std::recursive_mutex> hold(m_connectLock);
    EndLink(notify);
    return 0;
}

void CWirroletClient::ReleaseSocket()
{
    // Send reads m_fd and writes under this lock, so the descriptor cannot be closed and its
    // number reused in the middle of a send. The exchange makes sure only one caller closes it.
    std::lock_guard<std::mutex> send(m_sendLock);
    const int old = m_fd.exchange(-1);
    if (old >= 0)
        ::close(old);
}

void CWirroletClient::EndLink(bool notify)
{
    // Cleared before the shutdown and the wake-up, so the thread they rouse sees it and leaves.
    // The shutdown also makes a send in progress fail rather than keep ReleaseSocket waiting for
    // the lock.
    m_running = false;
    const int fd = m_fd.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    if (m_mode == 1)
    {
        // The watch goes before the close, so the dispatcher is not left watching a number that a
        // new socket may get.
        if (fd >= 0 && m_dispatcher)
            m_dispatcher->UnwatchFd(fd);
        ReleaseSocket();
    }
    else
    {
        net::SignalEventFd(m_wakeFd);
        if (!OnNetworkThread())
        {
            // After the join the old link makes no more sink calls. The caller must not hold a
            // lock that a sink call needs, or both threads wait for each other.
            if (m_thread.joinable())
                m_thread.join();
            ReleaseSocket();
        }
        // On the network thread the socket is released when the thread leaves its loop.
    }
    m_handshaking = false;
    m_state = 0;
    // A silent end also uses up the report, so a later Close(true) stays quiet. While still
    // connecting the flag is already true, so no OnClose follows a connect that never succeeded.
    if (!notify)
        m_closeReported = true;
    else if (!m_closeReported.exchange(true))
        NotifyClose();
}

int CWirroletClient::Send(PacketHeader header, const void* body, int bodyLen)
{
    // The largest body is 65535 - 12 = 65523 bytes. Sending is also refused during the proxy
    // handshake, where packet bytes would mix with the proxy exchange.
    if (bodyLen < 0 || bodyLen > kMaxBody || (bodyLen > 0 && !body) || m_fd.load() < 0 || m_handshaking)
        return -1;
    // The caller's Size and Version are overwritten: a body of 3000 bytes gives Size 3012.
    header.Size = static_cast<WORD>(bodyLen + static_cast<int>(net::kPacketHeaderSize));
    header.Version = net::kPacketVersion;
    std::vector<std::uint8_t> packet(header.Size);
    net::EncodePacketHeader(packet.data(), header);
    if (bodyLen)
        std::memcpy(packet.data() + net::kPacketHeaderSize, body, static_cast<std::size_t>(bodyLen));
    long sent = 0;
    {
        // Keeps packets from several threads whole on the wire. The scope ends before Close, which
        // takes this non-recursive lock again in ReleaseSocket.
        std::lock_guard<std::mutex> send(m_sendLock);
        sent = net::SendWhole(m_fd.load(), packet.data(), packet.size(), 5000);
    }
    if (sent == 0)
        return 0;
    if (sent < 0)
    {
        // May run OnClose before Send returns, so a sink must expect a close from within its own
        // Send call.
        Close(true);
        return -1;
    }
    return bodyLen;
}

void CWirroletClient::NotifyConnect(int code)
{
    if (!m_sink || m_silent)
        return;
    // In mode 0 an exception leaving the network thread would terminate the process.
    try
    {
        m_sink->OnConnect(code);
    }
    catch (...)
    {
    }
}

void CWirroletClient::NotifyClose()
{
    if (!m_sink || m_silent)
        return;
    try
    {
        m_sink->OnClose(0);
    }
    catch (...)
    {
    }
}

// ---- events ------------------------------------------------------------------------------------

void CWirroletClient::ThreadLoop()
{
    // Set before any sink call, so that a Close made from within one is recognised and does not
    // try to join its own thread.
    m_threadId = std::this_thread::get_id();
    const int fd = m_fd.load();
    while (m_running)
    {
        // POLLOUT is asked for only while connecting; on a connected socket it would make poll
        // return at once, over and over.
        pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (m_state == 1 ? POLLOUT : 0)), 0},
                         {m_wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        if (!m_running)
            break;
        if (fds[1].revents & POLLIN)
        {
            // A wake-up that is not a stop is just consumed. Pending socket events are not lost,
            // since the next poll reports them again.
            net::DrainEventFd(m_wakeFd);
            continue;
        }
        const short ev = fds[0].revents;
        if (!HandleEvents(ev & POLLIN, ev & POLLOUT, ev & (POLLERR | POLLHUP)))
            break;
    }
    m_running = false;
    ReleaseSocket();
    m_threadId = std::thread::id();
}

bool CWirroletClient::HandleEvents(bool readable, bool writable, bool error)
{
    if (m_state == 1)
    {
        if (!writable && !error)
            return true;
        int soError = 0;
        socklen_t len = sizeof(soError);
        // SO_ERROR holds the outcome of the non-blocking connect: 0 for success, otherwise the
        // errno value, such as ECONNREFUSED.
        if (::getsockopt(m_fd.load(), SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
            soError = errno;
        if (soError != 0 || !writable)
        {
            // A failed connect reported by the network: state 0, no sink call.
            EndLink(false);
            return false;
        }
        OnConnected();
        return m_running.load();
    }
    // Errors go to Receive too, so data still queued is delivered before recv reports the end.
    if (readable || error)
        return Receive();
    return true;
}

void CWirroletClient::OnConnected()
{
    m_state = 2;
    // From here on the link owes one OnClose. This holds during the handshake as well, so a proxy
    // failure gives OnClose(0) although OnConnect(2) never came.
    m_closeReported = false;
    if (m_mode == 1)
        Watch(false);
    if (m_proxyType == net::kProxyNone)
    {
        NotifyConnect(2);
        return;
    }
    std::vector<std::uint8_t> request;
    if (m_handshake.Begin(m_proxyType, m_proxyUser, m_proxyPassword, m_targetHost, m_targetPort, request) !=
        net::ProxyHandshake::Result::NeedMore)
    {
        FinishHandshake(net::ProxyHandshake::Result::BadSettings);
        return;
    }
    m_handshaking = true;
    long sent = 0;
    {
        std::lock_guard<std::mutex> send(m_sendLock);
        sent = net::SendWhole(m_fd.load(), request.data(), request.size(), 5000);
    }
    if (sent != static_cast<long>(request.size()))
    {
        m_handshake.Reset();
        FinishHandshake(net::ProxyHandshake::Result::BadReply);
    }
}

void CWirroletClient::FinishHandshake(net::ProxyHandshake::Result result)
{
    // Cleared before OnConnect(2), so the sink can already call Send from inside it.
    m_handshaking = false;
    if (result == net::ProxyHandshake::Result::Done)
    {
        NotifyConnect(2);
        return;
    }
    // The link is torn down first, so the sink gets OnClose(0) before OnConnect(0) and finds state
    // 0 in both.
    EndLink(true);
    NotifyConnect(0);
}

bool CWirroletClient::Receive()
{
    const int fd = m_fd.load();
    if (m_handshaking)
    {
        std::uint8_t buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        if (n <= 0)
        {
            // The link was ended on this side, so a failed read is no proxy error and nothing is
            // reported.
            if (!m_running)
                return false;
            m_handshake.Reset();
            FinishHandshake(net::ProxyHandshake::Result::BadReply);
            return false;
        }
        std::vector<std::uint8_t> reply;
        std::size_t serverBytes = 0;
        const auto r = m_handshake.Feed({buffer, static_cast<std::size_t>(n)}, reply, serverBytes);
        if (!reply.empty())
        {
            std::lock_guard<std::mutex> send(m_sendLock);
            if (net::SendWhole(fd, reply.data(), reply.size(), 5000) != static_cast<long>(reply.size()))
            {
                m_handshake.Reset();
                m_handshaking = false;
            }
        }
        if (!m_handshaking)
        {
            FinishHandshake(net::ProxyHandshake::Result::BadReply);
            return false;
        }
        if (r == net::ProxyHandshake::Result::NeedMore)
            return true;
        FinishHandshake(r);
        // The sink may have closed the link during OnConnect(2), so m_running is checked again.
        if (r != net::ProxyHandshake::Result::Done || !m_running)
            return false;
        // The last serverBytes bytes of the read already belong to the server. With a 10-byte
        // proxy reply and a 15-byte packet read together, n is 25 and the copy starts at buffer +
        // 10.
        if (serverBytes && !m_splitter.Append(buffer + n - serverBytes, serverBytes))
        {
            EndLink(true);
            return false;
        }
        return DeliverPackets();
    }
    auto free = m_splitter.FreeSpace();
    const ssize_t n = free.empty() ? -1 : ::recv(fd, free.data(), free.size(), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (n <= 0)
    {
        if (m_running)
            EndLink(true); // the server closed the link, or the receive failed
        return false;
    }
    m_splitter.Commit(static_cast<std::size_t>(n));
    return DeliverPackets();
}

bool CWirroletClient::DeliverPackets()
{
    bool refused = false;
    const net::SplitStatus status = m_splitter.Split(
        [&](const PacketHeader& h, const std::uint8_t* body, std::size_t len)
        {
            int result = 0;
            if (m_sink && !m_silent)
            {
                try
                {
                    result = m_sink->OnRecv(&h, body, static_cast<int>(len));
                }
                catch (...)
                {
                    // A throwing sink is treated like one that returned -1.
                    result = -1;
                }
            }
            if (result == -1)
            {
                refused = true;
                return false;
            }
            // Stops the split when the sink closed the link during OnRecv, so packets still
            // buffered are not delivered after that.
            return m_running.load();
        });
    if (refused || status == net::SplitStatus::BadSize || status == net::SplitStatus::BadVersion)
    {
        // A refused packet, a Size below 12, or a Size the buffer can never hold.
        if (m_running)
            EndLink(true);
        return false;
    }
    return m_running.load();
}

} // namespace TXR

#include "net/wirrand/TcpClient.h"
#include "platform/Log.h"

#include "net/wirrand/SocketUtil.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace TXR
{

CTcpClientImpl::CTcpClientImpl()
    : m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_splitter(kDefaultRecvBuffer)
{
}

CTcpClientImpl::~CTcpClientImpl()
{
    m_silent = true;
    Close(false);
    if (m_thread.joinable())
    {
        if (OnNetworkThread())
            m_thread.detach(); // destroyed from its own sink call: nothing may touch *this after
        else
            m_thread.join();
    }
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

int CTcpClientImpl::Init(const TcpClientParam* param)
{
    if (m_linkOpen || !param)
        return -1;
    m_sink = param->sink;
    if (param->recvBufferSize > 0)
    {
        // A buffer must hold the largest packet, or that packet could never be completed.
        const std::size_t wanted =
            std::max<std::size_t>(static_cast<std::size_t>(param->recvBufferSize), net::kMaxPacketSize);
        if (wanted != m_splitter.Capacity())
            m_splitter.Reset(wanted);
    }
    return 0;
}

void CTcpClientImpl::SetProxy(const char* host, int port, const char* user, const char* password, int type)
{
    m_proxyHost = host ? host : "";
    m_proxyUser = user ? user : "";
    m_proxyPassword = password ? password : "";
    m_proxyPort = static_cast<std::uint16_t>(port);
    if (type != net::kProxyNone && type != net::kProxyHttp && type != net::kProxySocks5)
    {
        LAND_LOG(platform::LogLevel::Warning, "wirrand", "unknown proxy type %d, connecting directly", type);
        type = net::kProxyNone;
    }
    m_proxyType = type;
}

bool CTcpClientImpl::ClaimConnect()
{
    if (OnNetworkThread())
    {
        // The network thread cannot join itself; reconnects come from a module thread.
        LAND_LOG(platform::LogLevel::Warning, "wirrand",
                 "Connect refused on the client's own network thread");
        NotifyConnect(0);
        return false;
    }
    // One step from idle or connected to connecting, so two Connects cannot both pass; the
    // state stays 1 until this connect has ended, the old link's teardown included.
    int state = m_state.load();
    do
    {
        if (state == 1)
        {
            NotifyConnect(1);
            return false;
        }
    } while (!m_state.compare_exchange_weak(state, 1));
    return true;
}

int CTcpClientImpl::Connect(const char* host, int port)
{
    if (!ClaimConnect())
        return -1;
    std::lock_guard<std::recursive_mutex> hold(m_connectLock);
    if (m_proxyType != net::kProxyNone)
    {
        DWORD proxy = 0;
        if (!host || !net::ResolveIPv4(m_proxyHost.c_str(), proxy))
        {
            LAND_LOG(platform::LogLevel::Error, "wirrand", "proxy host '%s' cannot be resolved",
                     m_proxyHost.c_str());
            m_state = 0;
            NotifyConnect(0);
            return -1;
        }
        m_targetHost = host;
        m_targetPort = static_cast<std::uint16_t>(port);
        return ConnectClaimed(proxy, m_proxyPort);
    }
    DWORD address = 0;
    if (!net::ResolveIPv4(host, address))
    {
        LAND_LOG(platform::LogLevel::Error, "wirrand", "host '%s' cannot be resolved",
                 host ? host : "(null)");
        m_state = 0;
        NotifyConnect(0);
        return -1;
    }
    return ConnectClaimed(address, port);
}

int CTcpClientImpl::Connect(DWORD address, int port)
{
    if (!ClaimConnect())
        return -1;
    return ConnectClaimed(address, port);
}

int CTcpClientImpl::ConnectClaimed(DWORD address, int port)
{
    std::lock_guard<std::recursive_mutex> hold(m_connectLock);
    const auto fail = [this](const char* why, int error)
    {
        LAND_LOG(platform::LogLevel::Error, "wirrand", "connect failed: %s (%s)", why,
                 error ? std::strerror(error) : "-");
        m_state = 0;
        m_linkOpen = false;
        NotifyConnect(0);
        return -1;
    };
    if (address == 0xFFFFFFFFu || port <= 0 || port > 0xFFFF)
        return fail("bad address or port", 0);
    InternalClose(1);
    // A Close that ran between the claim and the lock left the state idle.
    m_state = 1;
    m_splitter.Clear();
    m_linkOpen = true;
    m_peerAddress = address;
    m_peerPort = static_cast<std::uint16_t>(port);
    net::DrainEventFd(m_wakeFd);
    // A Close that woke the eventfd before the drain above is still owed its wake-up.
    if (m_closesWaiting.load() > 0)
        return fail("closed while connecting", ECANCELED);
    const net::ConnectResult r =
        net::ConnectTcp(address, static_cast<std::uint16_t>(port), m_connectTimeoutMs, m_wakeFd);
    if (r.fd < 0)
        return fail(r.error == ECANCELED ? "closed while connecting" : "no connection", r.error);
    m_fd = r.fd;
    m_running = true;
    try
    {
        m_thread = std::thread([this] { Run(); });
    }
    catch (...)
    {
        m_running = false;
        {
            std::lock_guard<std::mutex> send(m_sendLock);
            ::close(m_fd.exchange(-1));
        }
        return fail("no network thread", 0);
    }
    return 0;
}

int CTcpClientImpl::Close(bool notify)
{
    // Wake first: a Connect waiting for its TCP connection holds the connect lock.
    if (OnNetworkThread())
    {
        net::SignalEventFd(m_wakeFd);
        InternalClose();
    }
    else
    {
        ++m_closesWaiting;
        net::SignalEventFd(m_wakeFd);
        if (m_stepHook)
            m_stepHook(Step::CloseWaits);
        std::lock_guard<std::recursive_mutex> hold(m_connectLock);
        InternalClose();
        --m_closesWaiting;
    }
    if (notify)
        NotifyClose(0);
    return 0;
}

void CTcpClientImpl::InternalClose(int stateAfter)
{
    m_running = false;
    const int fd = m_fd.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    net::SignalEventFd(m_wakeFd);
    if (!OnNetworkThread() && m_thread.joinable())
        m_thread.join();
    if (!OnNetworkThread())
    {
        std::lock_guard<std::mutex> send(m_sendLock);
        const int old = m_fd.exchange(-1);
        if (old >= 0)
            ::close(old);
    }
    // On the network thread the socket is closed when the thread leaves its loop.
    m_handshaking = false;
    if (OnNetworkThread())
        LeaveState(true); // the sink is called only once the link is up
    else
        m_state = stateAfter;
    m_linkOpen = false;
    if (m_stepHook && !OnNetworkThread())
        m_stepHook(Step::TornDown);
}

bool CTcpClientImpl::IsConnected()
{
    return m_fd.load() >= 0 && m_state == 2;
}

long CTcpClientImpl::SendRaw(const void* data, std::size_t size)
{
    std::lock_guard<std::mutex> send(m_sendLock);
    return net::SendWhole(m_fd.load(), data, size, kSendTimeoutMs);
}

int CTcpClientImpl::Send(PacketHeader header, const void* body, int bodyLen)
{
    if (bodyLen < 0 || static_cast<std::size_t>(bodyLen) > net::kMaxPacketBody || (bodyLen > 0 && !body))
    {
        LAND_LOG(platform::LogLevel::Warning, "wirrand",
                 "packet %u/%u with %d body bytes refused (limit %zu)", header.MainCmd, header.SubCmd,
                 bodyLen, net::kMaxPacketBody);
        return -1;
    }
    if (m_fd.load() < 0 || m_handshaking)
        return -1; // no link, or the proxy handshake still owns the stream
    header.Size = static_cast<WORD>(bodyLen + net::kPacketHeaderSize);
    header.Version = net::kPacketVersion;
    std::uint8_t packet[net::kMaxPacketSize];
    net::EncodePacketHeader(packet, header);
    if (bodyLen)
        std::memcpy(packet + net::kPacketHeaderSize, body, static_cast<std::size_t>(bodyLen));
    const long sent = SendRaw(packet, header.Size);
    if (sent == 0)
        return 0;
    if (sent < 0)
    {
        Close(true);
        return -1;
    }
    return bodyLen;
}

void CTcpClientImpl::NotifyConnect(int code)
{
    if (!m_sink || m_silent)
        return;
    try
    {
        m_sink->OnConnect(code);
    }
    catch (...)
    {
        LAND_LOG(platform::LogLevel::Error, "wirrand", "OnConnect(%d) threw; ignored", code);
    }
}

void CTcpClientImpl::NotifyClose(int reason)
{
    if (!m_sink || m_silent)
        return;
    try
    {
        m_sink->OnClose(reason);
    }
    catch (...)
    {
        LAND_LOG(platform::LogLevel::Error, "wirrand", "OnClose(%d) threw; ignored", reason);
    }
}

// ---- network thread ------------------------------------------------------------------------

void CTcpClientImpl::Run()
{
    m_threadId = std::this_thread::get_id();
    const int fd = m_fd.load();
    // The thread's own view: the state may already be a new Connect's, which this link's
    // writability must not report as its own.
    bool connected = false;
    while (m_running)
    {
        pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (connected ? 0 : POLLOUT)), 0},
                         {m_wakeFd, POLLIN, 0}};
        const int n = ::poll(fds, 2, -1);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents & POLLIN)
        {
            if (!m_running)
                break;
            net::DrainEventFd(m_wakeFd);
            continue;
        }
        if ((fds[0].revents & POLLOUT) && !connected)
        {
            connected = true;
            OnConnected();
            if (!m_running)
                break;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
        {
            if (!Receive())
                break;
        }
    }
    // Leave the link closed: state 0 and the socket released (a module thread's close may
    // have done it already while joining).
    m_running = false;
    m_handshaking = false;
    LeaveState(connected);
    m_linkOpen = false;
    {
        std::lock_guard<std::mutex> send(m_sendLock);
        const int old = m_fd.exchange(-1);
        if (old >= 0)
            ::close(old);
    }
    NotifyClose(-1);
    m_threadId = std::thread::id();
}

void CTcpClientImpl::LeaveState(bool connected)
{
    // Idle, unless a new Connect has claimed the state: that one is not this link's to end.
    int own = connected ? 2 : 1;
    m_state.compare_exchange_strong(own, 0);
}

void CTcpClientImpl::OnConnected()
{
    m_state = 2;
    if (m_proxyType == net::kProxyNone)
    {
        NotifyConnect(2);
        return;
    }
    std::vector<std::uint8_t> request;
    const auto r =
        m_handshake.Begin(m_proxyType, m_proxyUser, m_proxyPassword, m_targetHost, m_targetPort, request);
    if (r != net::ProxyHandshake::Result::NeedMore)
    {
        FinishHandshake(r);
        return;
    }
    m_handshaking = true;
    if (SendRaw(request.data(), request.size()) != static_cast<long>(request.size()))
    {
        m_handshake.Reset();
        FinishHandshake(net::ProxyHandshake::Result::BadReply);
    }
}

void CTcpClientImpl::FinishHandshake(net::ProxyHandshake::Result result)
{
    m_handshaking = false;
    if (result == net::ProxyHandshake::Result::Done)
    {
        NotifyConnect(m_state == 2 ? 2 : 0);
        return;
    }
    LAND_LOG(platform::LogLevel::Error, "wirrand", "proxy handshake with %s:%u failed (%d)",
             m_proxyHost.c_str(), m_proxyPort, static_cast<int>(result));
    // Every failed handshake ends the link and reports the failed connect.
    Close(true);
    NotifyConnect(0);
}

bool CTcpClientImpl::Receive()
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
            if (!m_running)
                return false; // the module closed the link
            m_handshake.Reset();
            FinishHandshake(net::ProxyHandshake::Result::BadReply);
            return false;
        }
        std::vector<std::uint8_t> reply;
        std::size_t serverBytes = 0;
        const auto r = m_handshake.Feed({buffer, static_cast<std::size_t>(n)}, reply, serverBytes);
        if (!reply.empty() && SendRaw(reply.data(), reply.size()) != static_cast<long>(reply.size()))
        {
            m_handshake.Reset();
            FinishHandshake(net::ProxyHandshake::Result::BadReply);
            return false;
        }
        if (r == net::ProxyHandshake::Result::NeedMore)
            return true;
        FinishHandshake(r);
        if (r != net::ProxyHandshake::Result::Done || !m_running)
            return false;
        // Server bytes that came right behind the proxy's reply.
        if (serverBytes && !m_splitter.Append(buffer + n - serverBytes, serverBytes))
            return false;
        return DeliverPackets();
    }

    auto free = m_splitter.FreeSpace();
    if (free.empty())
        return false; // cannot happen: the buffer holds at least one whole packet
    const ssize_t n = ::recv(fd, free.data(), free.size(), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (n == 0)
    {
        // End of stream after the module's own close (which shuts the socket down first and
        // clears the running flag before that) is not the server closing the link.
        if (m_running)
            Close(true); // the server closed the link
        return false;
    }
    if (n < 0)
        return false;
    m_splitter.Commit(static_cast<std::size_t>(n));
    return DeliverPackets();
}

bool CTcpClientImpl::DeliverPackets()
{
    bool closeLink = false;
    const net::SplitStatus status = m_splitter.Split(
        [&](const PacketHeader& h, const std::uint8_t* body, std::size_t len)
        {
            int result = -1;
            if (m_sink && !m_silent)
            {
                try
                {
                    result = m_sink->OnRecv(&h, body, static_cast<int>(len));
                }
                catch (...)
                {
                    LAND_LOG(platform::LogLevel::Error, "wirrand", "OnRecv threw on packet %u/%u; closing",
                             h.MainCmd, h.SubCmd);
                    result = -1;
                }
            }
            else
            {
                result = 0;
            }
            if (result == -1)
            {
                closeLink = true;
                return false;
            }
            return m_running.load(); // the sink may have closed the link
        });
    if (closeLink)
    {
        Close(true);
        return false;
    }
    if (status == net::SplitStatus::BadSize || status == net::SplitStatus::BadVersion)
    {
        LAND_LOG(platform::LogLevel::Warning, "wirrand", "packet with a bad size from %s:%u; link ends",
                 inet_ntoa(in_addr{m_peerAddress}), m_peerPort);
        return false;
    }
    return m_running.load();
}

} // namespace TXR

// Loopback helpers for socket tests: a listener, bounded reads, a recording client sink.
#pragma once

#include "net/packet/PacketHeader.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace nettest
{

// Shared limit for the accept, read and wait helpers. A wait returns as soon as its event arrives,
// so the full five seconds are spent only when the event stays away.
inline constexpr auto kWait = std::chrono::seconds(5);

// A listening socket on 127.0.0.1 with a random port.
class Listener
{
public:
    // The port is left at 0, so the kernel picks a free one at bind and getsockname reads it back.
    // The socket listens from construction on, so a client can connect before Accept is called and
    // waits in the backlog.
    explicit Listener(int backlog = 16)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
        ::listen(m_fd, backlog);
        socklen_t len = sizeof(sa);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len);
        m_port = ntohs(sa.sin_port);
    }
    ~Listener() { ::close(m_fd); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    [[nodiscard]] int Port() const { return m_port; }
    [[nodiscard]] int Fd() const { return m_fd; }
    // Accepts one connection within the bound; -1 on time-out.
    [[nodiscard]] int Accept() const
    {
        // The listening socket is blocking, so poll sets the limit (5 s becomes 5000 ms) and
        // accept4 runs only once a connection is waiting.
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kWait).count())) != 1)
            return -1;
        return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Opens a blocking loopback connection; -1 on failure.
inline int ConnectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    // On failure the descriptor is closed here; the caller owns one only when the result is not
    // -1.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads exactly n bytes within the bound; returns what was read (shorter on EOF or time-out).
inline std::vector<std::uint8_t> ReadExactly(int fd, std::size_t n)
{
    std::vector<std::uint8_t> out;
    // One deadline covers the whole read, and each poll gets only the time left, so a peer that
    // trickles bytes cannot stretch the limit.
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (out.size() < n)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) != 1)
            break;
        std::uint8_t buf[4096];
        // Asks for no more than is still missing, so later bytes stay in the socket for the next
        // call. With n = 5000 the first read takes up to 4096 bytes and, if that came in full, the
        // second at most 904.
        const ssize_t r = ::recv(fd, buf, std::min(sizeof(buf), n - out.size()), 0);
        if (r <= 0)
            break;
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

// True when the peer closed the connection (EOF or reset) within the bound.
inline bool WaitForEof(int fd)
{
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    for (;;)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) != 1)
            return false;
        // Data queued ahead of the end is read and dropped, because recv returns 0 only after it
        // has been drained.
        std::uint8_t buf[4096];
        const ssize_t r = ::recv(fd, buf, sizeof(buf), 0);
        if (r <= 0)
            return true;
    }
}

// TCP_NODELAY of each connected TCP socket of this process whose own port (`ownPort` true) or
// peer's port is `port`, in descriptor order.
inline std::vector<bool> NoDelayOfLinks(int port, bool ownPort)
{
    std::vector<bool> found;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return found;
    while (const dirent* e = ::readdir(dir))
    {
        const int fd = std::atoi(e->d_name);
        // atoi turns "." and ".." into 0, which would pass for descriptor 0, so the first
        // character is checked too. The descriptor of the directory scan itself is left out.
        if (e->d_name[0] < '0' || e->d_name[0] > '9' || fd == ::dirfd(dir))
            continue;
        sockaddr_in own{};
        sockaddr_in peer{};
        socklen_t ownLen = sizeof(own);
        socklen_t peerLen = sizeof(peer);
        int type = 0;
        socklen_t typeLen = sizeof(type);
        // Files and pipes fail the SO_TYPE query, datagram sockets fail the type test, and a
        // listening socket has no peer, so getpeername drops it.
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLen) != 0 || type != SOCK_STREAM ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownLen) != 0 || own.sin_family != AF_INET ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
            continue;
        // Both ends of a loopback link can live in this process. For a listener on port 4000,
        // ownPort true finds the accepted sockets and false finds the connecting ones.
        if (ntohs(ownPort ? own.sin_port : peer.sin_port) != port)
            continue;
        int on = 0;
        socklen_t onLen = sizeof(on);
        // A failed query counts as false, which keeps one entry for each matching socket.
        found.push_back(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &onLen) == 0 && on != 0);
    }
    ::closedir(dir);
    return found;
}

// Builds a packet with a 12-byte header and a body counting 0, 1, 2 and so on, wrapping after 255.
// sizeOverride changes only the Size field, not the bytes produced: Packet(1, 0, 11) is 12 bytes
// long but claims 11.
inline std::vector<std::uint8_t> Packet(WORD main, std::size_t bodyLen, int sizeOverride = -1, DWORD ext = 0)
{
    std::vector<std::uint8_t> bytes(12 + bodyLen);
    PacketHeader h;
    h.Size = static_cast<WORD>(sizeOverride >= 0 ? sizeOverride : 12 + bodyLen);
    h.Version = 'A';
    h.ExtCmd = ext;
    h.MainCmd = main;
    net::EncodePacketHeader(bytes.data(), h);
    for (std::size_t i = 0; i < bodyLen; ++i)
        bytes[12 + i] = static_cast<std::uint8_t>(i);
    return bytes;
}

inline void WriteAll(int fd, const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size())
    {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an error instead of a SIGPIPE that would end the test process; the
        // error just stops the writing.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// Records every call of a client-socket sink (`Base`, the build's sink interface) as a line:
// "connect:2", "recv:5:100", "close:0".
template <class Base> class RecordingSinkT : public Base
{
public:
    void OnConnect(int code) override { Add("connect:" + std::to_string(code)); }
    void OnClose(int reason) override { Add("close:" + std::to_string(reason)); }
    int OnRecv(const PacketHeader* h, const void* body, int len) override
    {
        // An empty body has to arrive as a null pointer; otherwise an extra line is recorded,
        // which makes exact comparisons with Lines() fail.
        if (len == 0 && body != nullptr)
            Add("error:body-not-null");
        {
            // The body is stored before the line is added, so a test woken by the recv line finds
            // lastBody already filled.
            std::lock_guard<std::mutex> hold(m_lock);
            lastBody.assign(static_cast<const std::uint8_t*>(body),
                            static_cast<const std::uint8_t*>(body) + len);
        }
        Add("recv:" + std::to_string(h->MainCmd) + ":" + std::to_string(len));
        // Thrown after recording, so the call shows up in the lines even when the sink fails.
        if (throwOnRecv)
            throw std::runtime_error("sink failure");
        return recvResult;
    }

    // Waits until `line` has been recorded (bounded); true when it was.
    bool WaitFor(const std::string& line)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        // The condition is checked before sleeping, so a line recorded earlier counts as well.
        // Call Clear first when only a new one will do.
        return m_changed.wait_for(hold, kWait,
                                  [&]
                                  {
                                      for (const auto& l : m_lines)
                                          if (l == line)
                                              return true;
                                      return false;
                                  });
    }
    // Waits until any of `lines` has been recorded (bounded); true when one was.
    bool WaitForAny(std::initializer_list<std::string> wanted)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, kWait,
                                  [&]
                                  {
                                      for (const auto& l : m_lines)
                                          for (const auto& w : wanted)
                                              if (l == w)
                                                  return true;
                                      return false;
                                  });
    }
    std::vector<std::string> Lines()
    {
        // Returns a copy made under the lock, so a test can compare it while another thread goes
        // on recording.
        std::lock_guard<std::mutex> hold(m_lock);
        return m_lines;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_lines.clear();
    }

    // Result handed back by OnRecv; -1 makes the client refuse the packet and end the link. Set it
    // before sending the traffic it is meant for.
    int recvResult = 0;
    bool throwOnRecv = false;
    std::vector<std::uint8_t> lastBody;

private:
    void Add(std::string line)
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_lines.push_back(std::move(line));
        }
        // Notified after the lock is released, so a woken waiter does not run straight into it.
        m_changed.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

} // namespace nettest

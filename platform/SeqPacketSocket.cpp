// A local datagram-preserving socket (AF_UNIX, SOCK_SEQPACKET) for talk between two processes.
#include "platform/SeqPacketSocket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace platform
{
namespace
{

// Wraps local sockets that keep message borders, from set-up to closing. Listen, Connect, Pair and
// Accept each hand a ready descriptor to a new object, which owns it until its destructor runs.
// Only Listen passes on a path, and that decides whether the destructor removes a file. Sending
// and receiving never wait; they turn errno into a status the caller can act on. FillAddress vets
// the path for both Listen and Connect before a socket is made.
bool FillAddress(const std::string& path, sockaddr_un& addr, std::string* error)
{
    addr = {};
    addr.sun_family = AF_UNIX;
    // The >= leaves room for the ending zero, which the cleared addr already holds. A zero byte
    // inside the path would cut the file name short, or in front select Linux's abstract
    // namespace.
    if (path.empty() || path.size() >= sizeof(addr.sun_path) || path.find('\0') != std::string::npos)
    {
        if (error)
            *error = "socket path unusable: " + path;
        return false;
    }
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// Reads errno, so call it straight after the failed call, before close or unlink can change the
// value.
void SetError(std::string* error, const char* what, const std::string& path)
{
    if (error)
        *error = std::string(what) + " " + path + ": " + std::strerror(errno);
}

} // namespace

std::unique_ptr<SeqPacketSocket> SeqPacketSocket::Listen(const std::string& path, std::string* error)
{
    sockaddr_un addr{};
    if (!FillAddress(path, addr, error))
        return nullptr;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        SetError(error, "cannot make socket for", path);
        return nullptr;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0)
    {
        // The path is not unlinked here: after a failed bind, a file of that name is not ours.
        SetError(error, "cannot bind", path);
        ::close(fd);
        return nullptr;
    }
    // Only the user may connect. The folder should already keep others out; the file mode is set
    // too (not through the umask, which is shared by every thread of the process).
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 4) != 0)
    {
        // bind has created the file by now, so this failure must remove it as well as close the
        // descriptor.
        SetError(error, "cannot listen on", path);
        ::close(fd);
        ::unlink(path.c_str());
        return nullptr;
    }
    return std::unique_ptr<SeqPacketSocket>(new SeqPacketSocket(fd, path));
}

std::unique_ptr<SeqPacketSocket> SeqPacketSocket::Connect(const std::string& path, std::string* error,
                                                          std::chrono::milliseconds bound)
{
    sockaddr_un addr{};
    if (!FillAddress(path, addr, error))
        return nullptr;
    // Connect blocking (a local connect completes at once or fails), then switch to non-blocking.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        SetError(error, "cannot make socket for", path);
        return nullptr;
    }
    // A local connect waits only while the listener's queue is full, and for no longer than the
    // send time-out.
    const auto ms = std::max<std::int64_t>(1, bound.count());
    // 1500 ms becomes 1 s and 500000 us. The minimum of 1 ms above matters because a zero timeval
    // means no time limit at all.
    const timeval limit{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    const timeval none{};
    int rc = ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    if (rc == 0)
    {
        do
            rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
        while (rc != 0 && errno == EINTR);
    }
    // Puts the send time-out back to none once connected. If an earlier call failed, rc skips this
    // one and errno still tells the first cause.
    if (rc != 0 || ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof(none)) != 0)
    {
        SetError(error, "cannot connect to", path);
        ::close(fd);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
    {
        SetError(error, "cannot configure socket to", path);
        ::close(fd);
        return nullptr;
    }
    // The empty path keeps the connecting side from deleting the listener's file when it closes.
    return std::unique_ptr<SeqPacketSocket>(new SeqPacketSocket(fd, {}));
}

bool SeqPacketSocket::Pair(std::unique_ptr<SeqPacketSocket>& a, std::unique_ptr<SeqPacketSocket>& b)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
        return false;
    // reset destroys whatever socket the caller's pointer held before; when socketpair fails, both
    // pointers are left as they were.
    a.reset(new SeqPacketSocket(fds[0], {}));
    b.reset(new SeqPacketSocket(fds[1], {}));
    return true;
}

SeqPacketSocket::~SeqPacketSocket()
{
    ::close(m_fd);
    if (!m_boundPath.empty())
        ::unlink(m_boundPath.c_str());
}

std::unique_ptr<SeqPacketSocket> SeqPacketSocket::Accept()
{
    int fd;
    // On Linux an accepted socket does not inherit the listener's non-blocking and close-on-exec
    // flags, so they are asked for again.
    do
        fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    // Null covers every failure, not just an empty queue; errno is the only way to tell them
    // apart.
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<SeqPacketSocket>(new SeqPacketSocket(fd, {}));
}

std::optional<PeerCredentials> SeqPacketSocket::Peer() const
{
    // The kernel records these values when the connection is made, so they do not follow a later
    // change of user in the peer.
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(m_fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
        return std::nullopt;
    return PeerCredentials{cred.pid, cred.uid, cred.gid};
}

SendStatus SeqPacketSocket::TrySend(std::span<const std::uint8_t> datagram)
{
    ssize_t sent;
    // MSG_NOSIGNAL makes a closed peer show up as EPIPE, reported as Failed, instead of a signal
    // that would end the process.
    do
        sent = ::send(m_fd, datagram.data(), datagram.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    if (sent < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? SendStatus::WouldBlock : SendStatus::Failed;
    // A datagram socket takes all or nothing.
    return static_cast<std::size_t>(sent) == datagram.size() ? SendStatus::Sent : SendStatus::Failed;
}

ReceiveResult SeqPacketSocket::Receive(std::span<std::uint8_t> buffer)
{
    iovec iov{buffer.data(), buffer.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    ssize_t got;
    // MSG_TRUNC makes the call return the datagram's real length: 100 bytes sent to a 64-byte
    // buffer give Truncated with size 100, and the last 36 are lost.
    do
        got = ::recvmsg(m_fd, &msg, MSG_DONTWAIT | MSG_TRUNC);
    while (got < 0 && errno == EINTR);
    if (got < 0)
    {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return {ReceiveStatus::WouldBlock, 0};
        // A reset also means the peer has gone, so callers see the same Closed as for an orderly
        // end.
        if (errno == ECONNRESET)
            return {ReceiveStatus::Closed, 0};
        return {ReceiveStatus::Error, 0};
    }
    // A zero-length read is the end of stream; the channel never sends empty datagrams.
    if (got == 0)
        return {ReceiveStatus::Closed, 0};
    const auto size = static_cast<std::size_t>(got);
    if ((msg.msg_flags & MSG_TRUNC) != 0 || size > buffer.size())
        return {ReceiveStatus::Truncated, size};
    return {ReceiveStatus::Message, size};
}

} // namespace platform

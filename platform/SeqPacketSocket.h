// A local datagram-preserving socket (AF_UNIX, SOCK_SEQPACKET) for talk between two processes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace platform
{

// The process on the other end of a local socket, as the kernel reports it.
struct PeerCredentials
{
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

// What one Receive found.
enum class ReceiveStatus
{
    Message,    // one whole datagram, `size` bytes
    Truncated,  // a datagram larger than the buffer; it was consumed, `size` is its real size
    WouldBlock, // nothing waiting (non-blocking socket)
    Closed,     // end of stream: the peer closed or died
    Error,      // any other failure; the connection is unusable
};

// What one TrySend did.
enum class SendStatus
{
    Sent,       // the whole datagram was taken
    WouldBlock, // the socket is full for now; nothing was taken
    Failed,     // closed, too large, or any other failure; nothing was taken
};

struct ReceiveResult
{
    ReceiveStatus status = ReceiveStatus::Error;
    std::size_t size = 0;
};

// One listening or connected SOCK_SEQPACKET socket, non-blocking and close-on-exec. Sends never
// raise SIGPIPE. Not thread-safe.
class SeqPacketSocket
{
public:
    // Binds and listens at `path` (which must not exist; at most 107 bytes) with file mode 0600.
    [[nodiscard]] static std::unique_ptr<SeqPacketSocket> Listen(const std::string& path,
                                                                 std::string* error = nullptr);
    // Connects to a listener at `path`. A listener whose queue of pending connections is full
    // (it does not accept) is waited for at most `bound`.
    [[nodiscard]] static std::unique_ptr<SeqPacketSocket>
    Connect(const std::string& path, std::string* error = nullptr,
            std::chrono::milliseconds bound = std::chrono::milliseconds(2000));
    // A connected pair (for tests and in-process use).
    [[nodiscard]] static bool Pair(std::unique_ptr<SeqPacketSocket>& a, std::unique_ptr<SeqPacketSocket>& b);

    SeqPacketSocket(const SeqPacketSocket&) = delete;
    SeqPacketSocket& operator=(const SeqPacketSocket&) = delete;
    // Closes the descriptor; a listener also removes its socket file.
    ~SeqPacketSocket();

    // Listener only: the next pending connection, or null when none waits.
    [[nodiscard]] std::unique_ptr<SeqPacketSocket> Accept();
    // The peer of a connected socket, or nothing when the kernel cannot say.
    [[nodiscard]] std::optional<PeerCredentials> Peer() const;

    // Sends one datagram without blocking; false when it was not taken (full, closed, too large).
    [[nodiscard]] bool Send(std::span<const std::uint8_t> datagram)
    {
        return TrySend(datagram) == SendStatus::Sent;
    }
    // The same, telling a full socket (try again when writable) from a failed one.
    [[nodiscard]] SendStatus TrySend(std::span<const std::uint8_t> datagram);
    // Receives one datagram into `buffer` without blocking. A zero-length datagram cannot be told
    // from the end of stream and is reported as Closed.
    [[nodiscard]] ReceiveResult Receive(std::span<std::uint8_t> buffer);

    [[nodiscard]] int Fd() const { return m_fd; }

private:
    SeqPacketSocket(int fd, std::string boundPath) : m_fd(fd), m_boundPath(std::move(boundPath)) {}

    int m_fd;                // the socket
    std::string m_boundPath; // the file a listener bound, removed at the end; empty otherwise
};

} // namespace platform

// Small POSIX socket helpers shared by the TCP client builds.
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>
#include <cstdint>

namespace net
{

// Resolves a dotted IPv4 address, else the first IPv4 address of a host-name lookup, into
// network byte order. False when the host is null, empty or unknown.
[[nodiscard]] bool ResolveIPv4(const char* host, DWORD& address);

// Outcome of a connect attempt; error is an errno value (0 on success).
struct ConnectResult
{
    int fd = -1;
    int error = 0;
};

// Switches Nagle's algorithm off on a TCP socket: a small packet leaves at once instead of
// waiting for the acknowledgement of the one before it, which a peer may delay by up to 40 ms.
// Every packet of these links is written whole in one call, so nothing is gained by holding it.
void SetNoDelay(int fd);

// Opens a non-blocking IPv4 TCP socket and connects it, waiting at most timeoutMs; a readable
// `wakeFd` (an eventfd, or -1) aborts the wait with ECANCELED. The socket gets a 1-MiB send
// buffer and TCP_NODELAY. On failure the socket is closed and fd is -1.
[[nodiscard]] ConnectResult ConnectTcp(DWORD address, std::uint16_t port, int timeoutMs, int wakeFd);

// Starts a non-blocking connect and returns at once (EINPROGRESS counts as success).
[[nodiscard]] ConnectResult StartConnectTcp(DWORD address, std::uint16_t port);

// Sends all `size` bytes on a non-blocking socket. Returns size; 0 when nothing could be
// taken right now (nothing sent); -1 on an error or when a started packet could not be
// finished within timeoutMs (the stream is then broken and the caller must close the link).
[[nodiscard]] long SendWhole(int fd, const void* data, std::size_t size, int timeoutMs);

// Drains an eventfd.
void DrainEventFd(int fd);
void SignalEventFd(int fd);

// Maps an errno value to the Windows Sockets code the system's error texts are keyed by.
[[nodiscard]] int ToWsaError(int error);

} // namespace net

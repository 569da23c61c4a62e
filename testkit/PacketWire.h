// Packets under the 12-byte header as the fake servers of the tests send and take them apart:
// size (whole packet), flag, version 'A', extended command, main and sub command, then the body.
#pragma once

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/WinTypes.h"

#include <sys/socket.h>

#include <cstdint>
#include <vector>

namespace testkit
{

// The bytes of one packet.
inline std::vector<std::uint8_t> EncodeWirePacket(BYTE flag, DWORD ext, WORD main, WORD sub,
                                                  const std::vector<std::uint8_t>& body)
{
    std::vector<std::uint8_t> bytes;
    platform::ByteWriter w(bytes);
    w.WriteU16LE(static_cast<WORD>(12 + body.size()));
    w.WriteU8(flag);
    w.WriteU8('A');
    w.WriteU32LE(ext);
    w.WriteU16LE(main);
    w.WriteU16LE(sub);
    w.WriteBytes(body.data(), body.size());
    return bytes;
}

// Writes every byte to a connected socket (no SIGPIPE); false when the link fails first.
inline bool SendAll(int fd, const std::vector<std::uint8_t>& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size())
    {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// One packet taken off a received stream; `payload` is everything after the header.
struct WirePacket
{
    DWORD ext = 0;
    WORD main = 0;
    WORD sub = 0;
    std::vector<std::uint8_t> payload;
};

enum class WireTake
{
    Partial, // the first packet has not fully arrived
    Bad,     // its size is below the header's: the stream cannot be read on
    Whole,   // `packet` holds it and it is gone from the buffer
};

// Takes the first packet off `buffer` once it has fully arrived.
inline WireTake TakeWirePacket(std::vector<std::uint8_t>& buffer, WirePacket& packet)
{
    if (buffer.size() < 12)
        return WireTake::Partial;
    platform::ByteReader r(buffer.data(), buffer.size());
    WORD size = 0;
    BYTE flag = 0, version = 0;
    r.ReadU16LE(size);
    r.ReadU8(flag);
    r.ReadU8(version);
    r.ReadU32LE(packet.ext);
    r.ReadU16LE(packet.main);
    r.ReadU16LE(packet.sub);
    if (size < 12)
        return WireTake::Bad;
    if (buffer.size() < size)
        return WireTake::Partial;
    packet.payload.assign(buffer.begin() + 12, buffer.begin() + size);
    buffer.erase(buffer.begin(), buffer.begin() + size);
    return WireTake::Whole;
}

} // namespace testkit

// The 12-byte header in front of every TCP packet of the platform, and its encoding.
#pragma once

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/WinTypes.h"

#include <cstddef>
#include <cstdint>

// Wire layout, little-endian, no gaps; the body follows directly:
//   WORD  Size     total length including these 12 bytes
//   BYTE  Flag     0 on links of the TCP socket library, 1 on room links
//   BYTE  Version  'A'
//   DWORD ExtCmd   extra command value, meaning given by each protocol
//   WORD  MainCmd
//   WORD  SubCmd
struct PacketHeader
{
    WORD Size = 0;
    BYTE Flag = 0;
    BYTE Version = 0;
    DWORD ExtCmd = 0;
    WORD MainCmd = 0;
    WORD SubCmd = 0;
};
static_assert(sizeof(PacketHeader) == 12);
static_assert(offsetof(PacketHeader, Size) == 0);
static_assert(offsetof(PacketHeader, Flag) == 2);
static_assert(offsetof(PacketHeader, Version) == 3);
static_assert(offsetof(PacketHeader, ExtCmd) == 4);
static_assert(offsetof(PacketHeader, MainCmd) == 8);
static_assert(offsetof(PacketHeader, SubCmd) == 10);

namespace net
{

inline constexpr std::size_t kPacketHeaderSize = 12;
inline constexpr BYTE kPacketVersion = 'A';
// Largest packet the TCP socket library sends or accepts: at most 2,000 body bytes.
inline constexpr std::size_t kMaxPacketSize = 2012;
inline constexpr std::size_t kMaxPacketBody = kMaxPacketSize - kPacketHeaderSize;

// Appends the 12 header bytes. False (nothing usable written) when the writer is full.
inline bool EncodePacketHeader(platform::ByteWriter& w, const PacketHeader& h)
{
    w.WriteU16LE(h.Size);
    w.WriteU8(h.Flag);
    w.WriteU8(h.Version);
    w.WriteU32LE(h.ExtCmd);
    w.WriteU16LE(h.MainCmd);
    return w.WriteU16LE(h.SubCmd) && w.Ok();
}

// Writes the 12 header bytes into `out`, which must hold at least 12 bytes.
inline void EncodePacketHeader(std::uint8_t* out, const PacketHeader& h)
{
    platform::ByteWriter w(out, kPacketHeaderSize);
    (void)EncodePacketHeader(w, h);
}

// Reads 12 header bytes. False, consuming nothing useful, when fewer than 12 remain.
inline bool DecodePacketHeader(platform::ByteReader& r, PacketHeader& h)
{
    PacketHeader t;
    r.ReadU16LE(t.Size);
    r.ReadU8(t.Flag);
    r.ReadU8(t.Version);
    r.ReadU32LE(t.ExtCmd);
    r.ReadU16LE(t.MainCmd);
    if (!r.ReadU16LE(t.SubCmd) || !r.Ok())
        return false;
    h = t;
    return true;
}

} // namespace net

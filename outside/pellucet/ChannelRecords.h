// The records of the game channel between a room and the game program it starts, and their codec.
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Head of every channel message, little-endian, 8 bytes; the data follow directly:
//   WORD Version     always 1
//   WORD PacketSize  8 + data size (one datagram carries exactly one message)
//   WORD MainCmd     main command
//   WORD SubCmd      sub command
struct IPCPacketHead
{
    WORD Version = 0;
    WORD PacketSize = 0;
    WORD MainCmd = 0;
    WORD SubCmd = 0;
};
static_assert(sizeof(IPCPacketHead) == 8);
static_assert(offsetof(IPCPacketHead, Version) == 0);
static_assert(offsetof(IPCPacketHead, PacketSize) == 2);
static_assert(offsetof(IPCPacketHead, MainCmd) == 4);
static_assert(offsetof(IPCPacketHead, SubCmd) == 6);

// The 16-byte record in the shared-memory block the room creates for one channel, little-endian:
//   WORD  Size       16 (a reader requires at least 16)
//   WORD  Reserved   0
//   DWORD GamePid    the game's process id, written by the game once it opened the block
//                    ("announced"); the room clears it whenever it starts or closes a game
//   DWORD RoomPid    the room's process id
//   DWORD ChannelId  random, non-zero, chosen by the room; names the room's socket
struct IPCMapRecord
{
    WORD Size = 0;
    WORD Reserved = 0;
    DWORD GamePid = 0;
    DWORD RoomPid = 0;
    DWORD ChannelId = 0;
};
static_assert(sizeof(IPCMapRecord) == 16);
static_assert(offsetof(IPCMapRecord, Size) == 0);
static_assert(offsetof(IPCMapRecord, Reserved) == 2);
static_assert(offsetof(IPCMapRecord, GamePid) == 4);
static_assert(offsetof(IPCMapRecord, RoomPid) == 8);
static_assert(offsetof(IPCMapRecord, ChannelId) == 12);

// Main 0 belongs to the channel itself: the game side sends connect as its first message and
// close when it ends the channel on purpose.
inline constexpr WORD IPC_MAIN_CHANNEL = 0;
inline constexpr WORD IPC_SUB_CHANNEL_CONNECT = 1;
inline constexpr WORD IPC_SUB_CHANNEL_CLOSE = 3;

namespace pellucet
{

inline constexpr WORD kPacketVersion = 1;
inline constexpr std::size_t kHeadSize = sizeof(IPCPacketHead);
// Largest data part of one message, in both directions (the room's own limit).
inline constexpr std::size_t kMaxDataSize = 4096;
inline constexpr std::size_t kMaxPacketSize = kHeadSize + kMaxDataSize;
inline constexpr std::size_t kMapRecordSize = sizeof(IPCMapRecord);
// Longest /RoomToken: or /ExtToken: value taken (the room's ExtToken field holds 63 characters).
inline constexpr std::size_t kMaxTokenLength = 63;

// Why a received datagram was refused.
enum class DecodeStatus
{
    Ok,
    Truncated,    // shorter than a head, or cut by the receive buffer
    BadVersion,   // version is not 1
    SizeMismatch, // the head's size is not the datagram's size
    TooLarge,     // more than kMaxDataSize data bytes
};
[[nodiscard]] const char* DescribeDecodeStatus(DecodeStatus status);

// One received message: the head as sent and a view of its data (valid while the datagram lives;
// empty when the message has no data).
struct ChannelMessage
{
    IPCPacketHead head;
    std::span<const std::uint8_t> data;
};

// Checks and splits one datagram exactly as received (the whole datagram, never a prefix).
[[nodiscard]] DecodeStatus DecodeChannelMessage(std::span<const std::uint8_t> datagram, ChannelMessage& out);

// Builds the datagram of one message into `out` (at least kHeadSize + size bytes). Returns the
// datagram size, or 0 when `size` exceeds kMaxDataSize or `out` is too small.
[[nodiscard]] std::size_t EncodeChannelMessage(WORD main, WORD sub, const void* data, std::size_t size,
                                               std::span<std::uint8_t> out);

// The map record from the 16 bytes of the block, or false when fewer than 16 bytes are given or
// the record's size field is below 16.
[[nodiscard]] bool DecodeMapRecord(std::span<const std::uint8_t> bytes, IPCMapRecord& out);
// Writes the record into the first 16 bytes of `bytes`; false when fewer are given.
[[nodiscard]] bool EncodeMapRecord(const IPCMapRecord& record, std::span<std::uint8_t> bytes);
// Writes only the game's process id at offset 4 (what the game does to announce itself).
[[nodiscard]] bool WriteGamePid(std::span<std::uint8_t> bytes, DWORD pid);

// True when `token` is 1..kMaxTokenLength characters of letters, digits and . _ : -
[[nodiscard]] bool IsValidToken(std::string_view token);
// The shared-memory name of a channel: "/" + roomToken + extToken, or empty when either token
// is not valid (an empty extToken is allowed; the room token must not be empty).
[[nodiscard]] std::string MapRecordName(std::string_view roomToken, std::string_view extToken);
// The socket path of a channel: "<runtime folder>/pellucet-<channel id as 8 hex digits>.sock".
// Empty when the channel id is 0 or the runtime folder cannot be had (see platform/RuntimeFolder.h).
[[nodiscard]] std::string ChannelSocketPath(DWORD channelId);

} // namespace pellucet

// The records of the game channel between a room and the game program it starts, and their codec.
#include "outside/pellucet/ChannelRecords.h"

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/RuntimeFolder.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace pellucet
{

// Converts channel messages and the shared map record to bytes and back, checks tokens, and
// derives the record name and socket path. Nothing here keeps state between calls. The decoders
// fill a local first and copy it to the caller only after the checks pass, so a refused input
// leaves the output as it was. The encoders let the writer note a lack of space and ask it once at
// the end.
const char* DescribeDecodeStatus(DecodeStatus status)
{
    switch (status)
    {
    case DecodeStatus::Ok:
        return "ok";
    case DecodeStatus::Truncated:
        return "truncated datagram";
    case DecodeStatus::BadVersion:
        return "unknown version";
    case DecodeStatus::SizeMismatch:
        return "head size differs from datagram size";
    case DecodeStatus::TooLarge:
        return "more data than a message may carry";
    }
    return "unknown";
}

DecodeStatus DecodeChannelMessage(std::span<const std::uint8_t> datagram, ChannelMessage& out)
{
    platform::ByteReader r(datagram);
    IPCPacketHead head;
    r.ReadU16LE(head.Version);
    r.ReadU16LE(head.PacketSize);
    r.ReadU16LE(head.MainCmd);
    r.ReadU16LE(head.SubCmd);
    // One test after four reads: a datagram of 7 bytes fails here, before any field is trusted.
    if (!r.Ok())
        return DecodeStatus::Truncated;
    if (head.Version != kPacketVersion)
        return DecodeStatus::BadVersion;
    // The limit is 8 + 4096 = 4104 bytes. Both receivers offer a buffer one byte larger, so a
    // datagram of 4105 bytes arrives whole and is refused here, whatever its head says.
    if (datagram.size() > kMaxPacketSize)
        return DecodeStatus::TooLarge;
    if (head.PacketSize != datagram.size())
        return DecodeStatus::SizeMismatch;
    out.head = head;
    // A view into the caller's datagram, not a copy.
    out.data = r.Rest();
    return DecodeStatus::Ok;
}

std::size_t EncodeChannelMessage(WORD main, WORD sub, const void* data, std::size_t size,
                                 std::span<std::uint8_t> out)
{
    // The size limit also keeps the cast to WORD below exact: the largest total is 4104.
    if (size > kMaxDataSize || (size > 0 && data == nullptr))
        return 0;
    platform::ByteWriter w(out);
    w.WriteU16LE(kPacketVersion);
    w.WriteU16LE(static_cast<WORD>(kHeadSize + size));
    w.WriteU16LE(main);
    w.WriteU16LE(sub);
    w.WriteBytes(data, size);
    // 0 can stand for failure because even a message without data takes 8 bytes.
    return w.Ok() ? w.Size() : 0;
}

bool DecodeMapRecord(std::span<const std::uint8_t> bytes, IPCMapRecord& out)
{
    platform::ByteReader r(bytes);
    IPCMapRecord rec;
    r.ReadU16LE(rec.Size);
    r.ReadU16LE(rec.Reserved);
    r.ReadU32LE(rec.GamePid);
    r.ReadU32LE(rec.RoomPid);
    r.ReadU32LE(rec.ChannelId);
    // A larger Size passes; only the first 16 bytes are read either way.
    if (!r.Ok() || rec.Size < kMapRecordSize)
        return false;
    out = rec;
    return true;
}

bool EncodeMapRecord(const IPCMapRecord& record, std::span<std::uint8_t> bytes)
{
    // Cut to 16 bytes so the writer cannot touch the rest of a larger block; a shorter one makes
    // it fail.
    platform::ByteWriter w(bytes.first(std::min(bytes.size(), kMapRecordSize)));
    w.WriteU16LE(record.Size);
    w.WriteU16LE(record.Reserved);
    w.WriteU32LE(record.GamePid);
    w.WriteU32LE(record.RoomPid);
    w.WriteU32LE(record.ChannelId);
    return w.Ok();
}

bool WriteGamePid(std::span<std::uint8_t> bytes, DWORD pid)
{
    if (bytes.size() < kMapRecordSize)
        return false;
    // Covers bytes 4 to 7 only, so the other fields keep their values.
    platform::ByteWriter w(bytes.subspan(offsetof(IPCMapRecord, GamePid), sizeof(DWORD)));
    return w.WriteU32LE(pid);
}

bool IsValidToken(std::string_view token)
{
    if (token.empty() || token.size() > kMaxTokenLength)
        return false;
    for (const char c : token)
    {
        // No slash is accepted, so the one MapRecordName puts in front stays the only one.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '_' || c == ':' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::string MapRecordName(std::string_view roomToken, std::string_view extToken)
{
    if (!IsValidToken(roomToken) || (!extToken.empty() && !IsValidToken(extToken)))
        return {};
    std::string name = "/";
    name.append(roomToken);
    name.append(extToken);
    return name;
}

std::string ChannelSocketPath(DWORD channelId)
{
    if (channelId == 0)
        return {};
    const std::string folder = platform::UserRuntimeFolder();
    if (folder.empty())
        return {};
    // The longest text is 10 + 8 + 5 = 23 characters plus the terminator. Id 0x1a2b gives
    // /pellucet-00001a2b.sock.
    char leaf[32];
    std::snprintf(leaf, sizeof(leaf), "/pellucet-%08x.sock", static_cast<unsigned>(channelId));
    return folder + leaf;
}

} // namespace pellucet

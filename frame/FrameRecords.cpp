// Readers of the room's records and of the frame's server records.
#include "frame/FrameRecords.h"

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Text.h"

#include <cstring>
#include <vector>

namespace TXR
{

// The scan stops at the first NUL, at size or at maxBytes, whichever comes first, and the bytes
// are copied, so the result outlives the packet. The null test covers an empty span, whose data
// pointer may be null.
std::string ReadBoundedText(const void* data, std::size_t size, std::size_t maxBytes)
{
    if (!data)
        return {};
    const auto* text = static_cast<const char*>(data);
    const std::size_t len = strnlen(text, size < maxBytes ? size : maxBytes);
    return std::string(text, len);
}

// The fields are read without a check on each; one Ok() afterwards decides. The other readers here
// follow the same pattern and assign `out` last, so a refused record leaves the caller's copy
// untouched.
bool ReadRoomSeat(const void* data, std::size_t size, RoomSeat& out)
{
    platform::ByteReader in(data, size);
    RoomSeat seat;
    in.ReadU32LE(seat.userId);
    in.ReadU16LE(seat.table);
    in.ReadU16LE(seat.chair);
    for (WORD& w : seat.words)
        in.ReadU16LE(w);
    // The reader stands at 16 here (4 + 2 + 2 + 8), and the names begin at 24.
    in.Skip(8);
    in.ReadFixedString(seat.gameName, sizeof seat.gameName, 32);
    in.ReadFixedString(seat.roomName, sizeof seat.roomName, 32);
    in.ReadU32LE(seat.flags);
    if (!in.Ok())
        return false;
    // The chair count sizes a 100-entry seat table and divides the view-seat arithmetic.
    if (seat.words[3] == 0 || seat.words[3] > kMaxChairs)
        return false;
    out = seat;
    return true;
}

bool ReadUserEnter(const void* data, std::size_t size, bool queueRoom, tagUserData& out)
{
    platform::ByteReader in(data, size);
    tagUserData u;
    std::memset(&u, 0, sizeof u);
    ReadUserHead(in, u);
    if (!in.Ok())
        return false;
    // Taken after the head, when the reader stands at the first descriptor byte.
    const auto rest = in.Rest();
    // A run cut short leaves the texts empty; the fixed part still counts.
    (void)ReadUserDescriptors(rest.data(), rest.size(),
                              queueRoom ? UserDescriptorReader::GameInQueueRoom : UserDescriptorReader::Game, u);
    out = u;
    return true;
}

bool ReadUserState(const void* data, std::size_t size, UserStateRecord& out)
{
    platform::ByteReader in(data, size);
    UserStateRecord r;
    in.ReadU32LE(r.userId);
    in.Skip(2);
    in.ReadU8(r.status);
    // This byte is not used, but skipping it makes 8 bytes the least accepted size.
    in.Skip(1);
    if (!in.Ok())
        return false;
    out = r;
    return true;
}

bool ReadUserStats(const void* data, std::size_t size, UserStatsRecord& out)
{
    platform::ByteReader in(data, size);
    UserStatsRecord r;
    in.ReadU32LE(r.userId);
    in.Skip(4);
    in.ReadI64LE(r.beans);
    in.ReadI64LE(r.score);
    for (DWORD& c : r.counts)
        in.ReadU32LE(c);
    // Brings the total to 48: 4 + 4 + 8 + 8 + 5 * 4 + 4. A record that ends right after the counts
    // is refused.
    in.Skip(4);
    if (!in.Ok())
        return false;
    out = r;
    return true;
}

bool ReadPropResult(const void* data, std::size_t size, PropResult& out)
{
    platform::ByteReader in(data, size);
    PropResult r;
    in.Skip(4);
    in.ReadU32LE(r.propId);
    in.ReadU32LE(r.kind);
    if (!in.Ok())
        return false;
    out = r;
    return true;
}

bool ReadPropConfirm(const void* data, std::size_t size, PropConfirm& out)
{
    platform::ByteReader in(data, size);
    PropConfirm r;
    BYTE len = 0;
    in.ReadU32LE(r.propId);
    in.ReadU8(len);
    std::span<const std::uint8_t> text;
    // The length byte comes from the message, so the span is used only after Ok(). Bytes after the
    // text are tolerated, unlike in ReadChatRecord.
    in.ReadSpan(text, len);
    if (!in.Ok())
        return false;
    r.text = ReadBoundedText(text.data(), text.size(), text.size());
    out = std::move(r);
    return true;
}

bool ReadChatRecord(const void* data, std::size_t size, ChatRecord& out)
{
    platform::ByteReader in(data, size);
    ChatRecord r;
    WORD len = 0;
    in.ReadU16LE(len);
    in.Skip(2);
    in.ReadU32LE(r.colour);
    in.ReadU32LE(r.sender);
    in.ReadU32LE(r.target);
    std::span<const std::uint8_t> text;
    in.ReadSpan(text, len);
    // The record must end exactly with its text: length 6 needs 22 bytes in all. Refusing length 0
    // also keeps text.size() - 1 below from wrapping.
    if (!in.Ok() || in.Remaining() != 0 || len == 0 || len > kMaxChatText)
        return false;
    // The last byte is left out as the terminator's place, whatever it holds.
    r.text = ReadBoundedText(text.data(), text.size(), text.size() - 1);
    if (r.text.empty())
        return false;
    out = std::move(r);
    return true;
}

// Mirrors ReadChatRecord. "hello" gives a length field of 6 and 22 bytes. The result is binary
// with NULs inside, so callers must use its size() and not treat it as a C string. A null or empty
// text still makes a 17-byte record, which ReadChatRecord refuses.
std::string WriteChatRecord(DWORD sender, DWORD target, DWORD colour, const char* text)
{
    const std::string_view body = platform::GbkCut(text ? text : "", kMaxChatText - 1);
    std::vector<std::uint8_t> bytes;
    platform::ByteWriter w(bytes);
    // The body is at most 511 bytes, so the sum is at most 512 and fits a WORD.
    w.WriteU16LE(static_cast<WORD>(body.size() + 1));
    w.WriteU16LE(0);
    w.WriteU32LE(colour);
    w.WriteU32LE(sender);
    w.WriteU32LE(target);
    w.WriteBytes(body.data(), body.size());
    w.WriteU8(0);
    return std::string(bytes.begin(), bytes.end());
}

// The fields after the name move with its length. A 5-byte name and a 10-byte text put the colour
// at 9, the text length at 13 and the text at 15, 25 bytes in all.
bool ReadChatExRecord(const void* data, std::size_t size, ChatExRecord& out)
{
    platform::ByteReader in(data, size);
    ChatExRecord r;
    BYTE gm = 0;
    BYTE nameLen = 0;
    WORD textLen = 0;
    std::span<const std::uint8_t> name;
    std::span<const std::uint8_t> text;
    in.ReadU8(r.flags);
    in.Skip(1);
    in.ReadU8(gm);
    in.ReadU8(nameLen);
    in.ReadSpan(name, nameLen);
    in.ReadU32LE(r.colour);
    in.ReadU16LE(textLen);
    in.ReadSpan(text, textLen);
    if (!in.Ok())
        return false;
    r.gm = gm != 0;
    r.name = std::string(platform::GbkCut(ReadBoundedText(name.data(), name.size(), name.size()), 31));
    r.text = std::string(platform::GbkCut(ReadBoundedText(text.data(), text.size(), text.size()), 511));
    // An empty text refuses the record, while an empty name is accepted.
    if (r.text.empty())
        return false;
    out = std::move(r);
    return true;
}

bool ReadMessageRecord(const void* data, std::size_t size, MessageRecord& out)
{
    platform::ByteReader in(data, size);
    MessageRecord r;
    WORD len = 0;
    in.ReadU16LE(r.flags);
    in.ReadU16LE(len);
    // Size 4 with length 0 would satisfy the equality, so the size test is what keeps len - 1 from
    // wrapping. A 14-byte record needs length 10 and yields at most 9 bytes of text.
    if (!in.Ok() || size <= 4 || size != std::size_t{len} + 4)
        return false;
    // The record's last byte counts as its terminator.
    r.text = ReadBoundedText(in.Rest().data(), len - 1, len - 1);
    out = std::move(r);
    return true;
}

} // namespace TXR

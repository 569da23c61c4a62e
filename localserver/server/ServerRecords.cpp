// Server-side codecs of the room link's records.
#include "localserver/server/ServerRecords.h"

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "room/userdata/UserData.h"

#include <cstring>

namespace localserver
{

namespace
{

// The bytes of a field up to its first NUL.
std::string UpToNul(const std::uint8_t* data, std::size_t size)
{
    // The bound is tested before the byte is read, so a field filled to its end without a NUL is
    // taken whole.
    std::size_t n = 0;
    while (n < size && data[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(data), n);
}

// Sub commands of the two log-on forms; their bodies are 48 and 52 bytes long.
constexpr WORD kLogonShort = 2;
constexpr WORD kLogonLong = 7;

} // namespace

// Accepts a body only at the exact size of its form; another sub command leaves `expected` at 0
// and is refused. The reads are not tested one by one: a single Ok() after the last decides for
// all of them.
std::optional<LogonRequest> DecodeLogonRequest(WORD sub, const void* body, std::size_t size)
{
    const std::size_t expected = sub == kLogonShort ? 48 : (sub == kLogonLong ? 52 : 0);
    if (expected == 0 || size != expected || body == nullptr)
        return std::nullopt;
    platform::ByteReader in(body, size);
    LogonRequest r;
    DWORD zero = 0;
    in.ReadU32LE(r.logonValue);
    // Read to step over these four bytes; the value is not looked at.
    in.ReadU32LE(zero);
    in.ReadU32LE(r.userId);
    std::span<const std::uint8_t> text;
    in.ReadSpan(text, 33);
    // Ends at offset 46 (three DWORDs, 33 bytes of text, this one). The long form's three WORDs
    // fill the rest up to 52; the short form's last two bytes stay unread.
    in.Skip(1);
    if (sub == kLogonLong)
    {
        WORD member = 0;
        in.ReadU16LE(r.platId);
        in.ReadU16LE(r.tnId);
        in.ReadU16LE(member);
        r.member = member != 0;
    }
    if (!in.Ok())
        return std::nullopt;
    r.logonText = UpToNul(text.data(), text.size());
    return r;
}

// Table and chair come back as sent, not compared with the room's number of tables or chairs.
std::optional<SeatRequest> DecodeSeatRequest(const void* body, std::size_t size)
{
    platform::ByteReader in(body, size);
    SeatRequest r;
    BYTE n = 0;
    in.ReadU16LE(r.table);
    in.ReadU16LE(r.chair);
    in.ReadU8(n);
    // The length byte must match what is left exactly: with n = 3 the body is 5 + 3 = 8 bytes.
    // Zero is allowed and gives an empty password.
    if (!in.Ok() || n > 33 || in.Remaining() != n)
        return std::nullopt;
    std::span<const std::uint8_t> password;
    in.ReadSpan(password, n);
    r.password = UpToNul(password.data(), password.size());
    return r;
}

// A head of 4 bytes, then 1 to 511 bytes of text that must end the body. The text is cut at its
// first NUL, so it can still come back empty.
std::optional<ManageMessage> DecodeManageMessage(const void* body, std::size_t size)
{
    platform::ByteReader in(body, size);
    ManageMessage m;
    WORD n = 0;
    in.ReadU8(m.first);
    in.ReadU8(m.second);
    in.ReadU16LE(n);
    if (!in.Ok() || n == 0 || n >= 512 || in.Remaining() != n)
        return std::nullopt;
    std::span<const std::uint8_t> text;
    in.ReadSpan(text, n);
    m.text = UpToNul(text.data(), text.size());
    return m;
}

// Always 16 bytes; the zero fields hold the others at their offsets.
Bytes EncodeServerConfig(WORD tables, WORD chairs, WORD roomKind, WORD serverType, BYTE gameValue)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU16LE(0);
    w.WriteU16LE(tables);
    w.WriteU16LE(chairs);
    w.WriteU16LE(roomKind);
    w.WriteU32LE(0);
    w.WriteU16LE(serverType);
    w.WriteU8(gameValue);
    w.WriteU8(0);
    return out;
}

Bytes EncodeRoomOptions(DWORD options)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU32LE(options);
    w.WriteZeros(8);
    return out;
}

// A count, then 20 bytes for each column, so three columns make 62 bytes.
Bytes EncodeColumns(const std::vector<Column>& columns)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU16LE(static_cast<WORD>(columns.size()));
    for (const Column& c : columns)
    {
        w.WriteU16LE(c.width);
        w.WriteU16LE(c.kind);
        // Cut to 15 bytes so that the 16-byte field has room for a closing NUL.
        w.WriteFixedString(std::string_view(c.title).substr(0, 15), 16);
    }
    return out;
}

// Entries carry no table number: the position in the list is the table, so the caller must pass
// all tables in order. EncodeTableStatus names its table instead.
Bytes EncodeTableStatusList(const std::vector<std::pair<bool, bool>>& tables)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU16LE(static_cast<WORD>(tables.size()));
    for (const auto& [locked, playing] : tables)
    {
        w.WriteU8(locked ? 1 : 0);
        w.WriteU8(playing ? 1 : 0);
    }
    return out;
}

Bytes EncodeTableStatus(WORD table, bool locked, bool playing)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU16LE(table);
    w.WriteU8(locked ? 1 : 0);
    w.WriteU8(playing ? 1 : 0);
    return out;
}

// 12 bytes, the last three of them zero.
Bytes EncodeUserStatus(DWORD userId, WORD table, WORD chair, BYTE status)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU32LE(userId);
    w.WriteU16LE(table);
    w.WriteU16LE(chair);
    w.WriteU8(status);
    w.WriteZeros(3);
    return out;
}

// 48 bytes: beans at offset 8, score at 16, the five counters from 24, and a zero DWORD at the
// end.
Bytes EncodeUserScore(const tagUserData& user)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU32LE(user.userId);
    w.WriteU32LE(0);
    w.WriteI64LE(user.beans);
    w.WriteI64LE(user.score);
    w.WriteU32LE(user.wins);
    w.WriteU32LE(user.losses);
    w.WriteU32LE(user.draws);
    w.WriteU32LE(user.flights);
    w.WriteU32LE(user.scoreDword9);
    w.WriteU32LE(0);
    return out;
}

// No length goes ahead of the text; an empty one gives a single NUL byte.
Bytes EncodeText(std::string_view text)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteBytes(text.data(), text.size());
    w.WriteU8(0);
    return out;
}

Bytes EncodeLogonFailure(DWORD code, std::string_view text)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU32LE(code);
    w.WriteBytes(text.data(), text.size());
    w.WriteU8(0);
    return out;
}

// The length field counts the closing NUL: "abc" is sent with length 4 in a record of 8 bytes. The
// cut at 1000 bytes keeps the length at 1001 or less.
Bytes EncodeSystemMessage(WORD flags, std::string_view text)
{
    const std::string_view cut = text.substr(0, 1000);
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU16LE(flags);
    w.WriteU16LE(static_cast<WORD>(cut.size() + 1));
    w.WriteBytes(cut.data(), cut.size());
    w.WriteU8(0);
    return out;
}

// Unlike EncodeSystemMessage this carries neither flags nor a length: six zero bytes, the text and
// its NUL, so "abc" makes 10 bytes.
Bytes EncodeSystemLine(std::string_view text)
{
    const std::string_view cut = text.substr(0, 1000);
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteZeros(6);
    w.WriteBytes(cut.data(), cut.size());
    w.WriteU8(0);
    return out;
}

} // namespace localserver

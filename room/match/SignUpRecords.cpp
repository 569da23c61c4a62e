/*
 * Packs and unpacks the bodies of the sign-up messages, one function per layout, with integers in
 * little-endian order. The functions share no state and may be called in any order. Decoders read
 * front to back and report a packet that ends early as an empty optional, except the match
 * description's, which returns a result code and fills a record the caller passes. Message texts
 * travel as UTF-8 and go through ReadText and ConvertText to code page 936 on decoding, while
 * encoders write the bytes of their strings unconverted. Bytes left over after the last field are
 * not treated as an error.
 */
#include "room/match/SignUpRecords.h"

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace room::match
{
namespace
{

// Reads a length-prefixed text of `length` bytes; false when the packet ends first.
bool ReadText(platform::ByteReader& r, std::size_t length, std::string& out)
{
    std::span<const std::uint8_t> bytes;
    // The length comes from the packet itself, so the span is taken before anything is converted;
    // `out` stays untouched when the read fails.
    if (!r.ReadSpan(bytes, length))
        return false;
    out = ConvertText(bytes.data(), bytes.size());
    return true;
}

// One ApplyItem; nullopt with `tooLong` when the name exceeds 64 bytes, nullopt alone when short.
std::optional<ApplyItem> ReadItem(platform::ByteReader& r, bool& tooLong)
{
    ApplyItem item;
    // Cleared first because the caller passes the same flag for item after item and tells the two
    // kinds of failure apart by it.
    tooLong = false;
    if (!r.ReadU8(item.id) || !r.ReadBytes(item.kept.data(), item.kept.size()) || !r.ReadU8(item.nameLength))
        return std::nullopt;
    // The limit applies to the length on the wire, in UTF-8 bytes, before the name is converted.
    // The name's bytes are not consumed here, so the reader is left in the middle of the item and
    // the caller cannot go on to the next one.
    if (item.nameLength > kItemNameMax)
    {
        tooLong = true;
        return std::nullopt;
    }
    std::string name;
    if (!ReadText(r, item.nameLength, name))
        return std::nullopt;
    item.name = std::string(platform::GbkCut(name, 63));
    return item;
}

// The length byte comes from the string itself, cut to kItemNameMax so that ReadItem accepts it;
// `item.nameLength` is ignored. The name must already be UTF-8.
void WriteUtf8Item(platform::ByteWriter& w, const ApplyItem& item)
{
    w.WriteU8(item.id);
    w.WriteBytes(item.kept.data(), item.kept.size());
    const std::size_t n = std::min(item.name.size(), kItemNameMax);
    w.WriteU8(static_cast<std::uint8_t>(n));
    w.WriteBytes(item.name.data(), n);
}

} // namespace

std::string ConvertText(const std::uint8_t* data, std::size_t size)
{
    // An empty text is a valid value, not an error, so ReadText still succeeds for it.
    if (!data || size == 0)
        return {};
    const std::string_view utf8(reinterpret_cast<const char*>(data), size);
    // A conversion that yields nothing becomes an empty text, so callers cannot tell it from a
    // text that was sent empty, and the packet is still accepted.
    return platform::Utf8ToGbk(utf8, platform::Conversion::Lossy).value_or(std::string());
}

std::optional<ApplyResult> DecodeApplyResult(const void* data, std::size_t size)
{
    platform::ByteReader r(data, size);
    ApplyResult result;
    BYTE length = 0;
    if (!r.ReadU8(result.code) || !r.ReadU8(length) || !ReadText(r, length, result.text))
        return std::nullopt;
    return result;
}

std::optional<std::string> DecodeApplyNotice(const void* data, std::size_t size)
{
    platform::ByteReader r(data, size);
    BYTE unused = 0;
    WORD length = 0;
    std::string text;
    if (!r.ReadU8(unused) || !r.ReadU16LE(length) || !ReadText(r, length, text))
        return std::nullopt;
    // The cut comes after the conversion, so 1023 counts bytes of the converted text, not the
    // UTF-8 length that the packet states.
    return std::string(platform::GbkCut(text, 1023));
}

std::optional<std::string> DecodeApplyText(const void* data, std::size_t size)
{
    platform::ByteReader r(data, size);
    WORD length = 0;
    std::string text;
    if (!r.ReadU16LE(length) || !ReadText(r, length, text))
        return std::nullopt;
    return text;
}

MatchInfoRead DecodeMatchInfo(const void* data, std::size_t size, ApplyMatchInfo& out)
{
    // Reset first, so nothing from an earlier description survives in a reused record.
    out = ApplyMatchInfo{};
    platform::ByteReader r(data, size);
    BYTE titleLength = 0, rewardLength = 0, conditionCount = 0, feeCount = 0;
    WORD unusedWord = 0;
    DWORD unused1 = 0, unused2 = 0;
    r.ReadU8(titleLength);
    r.ReadU8(rewardLength);
    r.ReadU16LE(out.urlId);
    r.ReadU16LE(out.urlSubId);
    r.ReadU16LE(unusedWord);
    r.ReadU32LE(out.capacity);
    r.ReadU32LE(unused1);
    r.ReadU32LE(unused2);
    r.ReadU16LE(out.minutes);
    r.ReadU8(conditionCount);
    r.ReadU8(feeCount);
    std::string title, reward;
    // One Ok() check covers the whole run of fixed fields above; the counts and lengths are not
    // used before it. On refusal the numbers already read stay in `out`, so only the return value
    // says whether the record is usable.
    if (!r.Ok() || !ReadText(r, titleLength, title) || !ReadText(r, rewardLength, reward))
    {
        out.conditions.clear();
        out.fees.clear();
        return MatchInfoRead::Refused;
    }
    out.title = std::move(title);
    out.reward = std::move(reward);
    bool tooLong = false;
    for (int i = 0; i < conditionCount; ++i)
    {
        auto item = ReadItem(r, tooLong);
        // An overlong condition name has its own result: title, reward and numbers stay filled and
        // the fees are still empty, as they follow the conditions in the packet. An overlong fee
        // name, further down, gets the plain refusal instead.
        if (tooLong)
        {
            out.conditions.clear();
            return MatchInfoRead::BadCondition;
        }
        if (!item)
        {
            out.conditions.clear();
            out.fees.clear();
            return MatchInfoRead::Refused;
        }
        out.conditions.push_back(std::move(*item));
    }
    for (int i = 0; i < feeCount; ++i)
    {
        auto item = ReadItem(r, tooLong);
        if (!item)
        {
            out.conditions.clear();
            out.fees.clear();
            return MatchInfoRead::Refused;
        }
        out.fees.push_back(std::move(*item));
    }
    return MatchInfoRead::Ok;
}

std::optional<ApplyMatchRoom> DecodeMatchRoom(const void* data, std::size_t size)
{
    platform::ByteReader r(data, size);
    ApplyMatchRoom room;
    if (!r.ReadU32LE(room.roomId) || !r.ReadU32LE(room.address) || !r.ReadU16LE(room.port))
        return std::nullopt;
    return room;
}

std::optional<ApplyOwnStatus> DecodeOwnStatus(const void* data, std::size_t size)
{
    platform::ByteReader r(data, size);
    ApplyOwnStatus s;
    r.ReadU32LE(s.head.first);
    r.ReadU32LE(s.head.second);
    r.ReadU32LE(s.head.third);
    r.ReadU8(s.head.status);
    r.ReadU8(s.head.conditionCount);
    r.ReadU8(s.head.feeCount);
    // Each entry takes two bytes, an id and a flag, so 2 conditions and 1 fee need 6 more bytes.
    // Checking the total here is what lets the loop below read without testing each call.
    if (!r.Ok() || r.Remaining() < 2u * (s.head.conditionCount + s.head.feeCount))
        return std::nullopt;
    // Both lists form one run, conditions first: with 2 conditions and 1 fee, indexes 0 and 1 go
    // to the conditions and index 2 to the fees.
    for (int i = 0; i < s.head.conditionCount + s.head.feeCount; ++i)
    {
        ApplyFlag f;
        r.ReadU8(f.id);
        r.ReadU8(f.flag);
        (i < s.head.conditionCount ? s.conditions : s.fees).push_back(f);
    }
    // The room follows the entries only from status 3 up. If its bytes are short, `room` stays
    // empty but the status is still returned, so callers must test it.
    if (s.head.status >= 3)
        s.room = DecodeMatchRoom(r.Rest().data(), r.Remaining());
    return s;
}

std::optional<DWORD> DecodeCounts(const void* data, std::size_t size)
{
    platform::ByteReader r(data, size);
    DWORD unused = 0, applied = 0;
    if (!r.ReadU32LE(unused) || !r.ReadU32LE(applied))
        return std::nullopt;
    // The first number is read only to step over it; the second is the one returned.
    return applied;
}

std::optional<MatchProgress> DecodeMatchProgress(const void* data, std::size_t size)
{
    platform::ByteReader r(data, size);
    MatchProgress p;
    if (!r.ReadU32LE(p.seconds) || !r.ReadU32LE(p.participants) || !r.ReadU32LE(p.remaining) || !r.ReadU32LE(p.unused))
        return std::nullopt;
    return p;
}

std::vector<std::uint8_t> EncodeLogon(const tagRoomStartInfo& start)
{
    std::vector<std::uint8_t> out;
    platform::ByteWriter w(out);
    // The text need not be terminated within its first 32 bytes: strnlen stops there, which also
    // matches the longest length DecodeLogon accepts.
    const std::size_t textLength = strnlen(start.logonText, 32);
    w.WriteU32LE(start.logonValue);
    w.WriteU32LE(0);
    w.WriteU32LE(start.userId);
    // Only the low 16 bits of this id and the next are sent, widened with zeros: 0x12345 goes out
    // as 0x2345.
    w.WriteU32LE(static_cast<WORD>(start.platId));
    w.WriteU32LE(static_cast<WORD>(start.tnId));
    w.WriteU8(static_cast<std::uint8_t>(textLength));
    w.WriteFixedString(std::string_view(start.logonText, textLength), 64);
    return out;
}

std::optional<ApplyLogonRequest> DecodeLogon(const void* data, std::size_t size)
{
    platform::ByteReader r(data, size);
    ApplyLogonRequest q;
    DWORD zero = 0;
    BYTE length = 0;
    char text[64] = {};
    r.ReadU32LE(q.logonValue);
    r.ReadU32LE(zero);
    r.ReadU32LE(q.userId);
    r.ReadU32LE(q.platId);
    r.ReadU32LE(q.tnId);
    r.ReadU8(length);
    r.ReadBytes(text, sizeof text);
    // The text field occupies 64 bytes whatever the length says, but a length above 32 refuses the
    // packet. The text then ends at that length or at the first zero byte, whichever comes first,
    // and is not converted.
    if (!r.Ok() || length > 32)
        return std::nullopt;
    q.logonText.assign(text, strnlen(text, length));
    return q;
}

std::vector<std::uint8_t> EncodeApply(DWORD userId, BYTE feeId)
{
    std::vector<std::uint8_t> out;
    platform::ByteWriter w(out);
    w.WriteU32LE(userId);
    w.WriteU8(feeId);
    return out;
}

std::vector<std::uint8_t> EncodeUserId(DWORD userId)
{
    std::vector<std::uint8_t> out;
    platform::ByteWriter w(out);
    w.WriteU32LE(userId);
    return out;
}

std::vector<std::uint8_t> EncodeRunningMatchQuit(DWORD userId)
{
    // Starts from the plain user id body and adds one byte after it, so it relies on the writer
    // appending to what the vector already holds.
    std::vector<std::uint8_t> out = EncodeUserId(userId);
    platform::ByteWriter w(out);
    w.WriteU8(kQuitRunningMatch);
    return out;
}

std::string DottedAddress(DWORD a)
{
    char text[20];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a & 0xFF, (a >> 8) & 0xFF, (a >> 16) & 0xFF, (a >> 24) & 0xFF);
    return text;
}

std::vector<std::uint8_t> EncodeApplyResult(BYTE code, const std::string& utf8)
{
    std::vector<std::uint8_t> out;
    platform::ByteWriter w(out);
    // The length is sent in one byte, so the text is cut to 255 bytes to keep the length and the
    // bytes that follow in step.
    const std::size_t n = std::min<std::size_t>(utf8.size(), 255);
    w.WriteU8(code);
    w.WriteU8(static_cast<std::uint8_t>(n));
    w.WriteBytes(utf8.data(), n);
    return out;
}

std::vector<std::uint8_t> EncodeMatchRoom(const ApplyMatchRoom& room)
{
    std::vector<std::uint8_t> out;
    platform::ByteWriter w(out);
    w.WriteU32LE(room.roomId);
    w.WriteU32LE(room.address);
    w.WriteU16LE(room.port);
    return out;
}

std::vector<std::uint8_t> EncodeOwnStatus(const ApplyOwnStatus& s)
{
    std::vector<std::uint8_t> out;
    platform::ByteWriter w(out);
    w.WriteU32LE(s.head.first);
    w.WriteU32LE(s.head.second);
    w.WriteU32LE(s.head.third);
    w.WriteU8(s.head.status);
    // The counts are taken from the lists, not from `head.conditionCount` and `head.feeCount`, so
    // they match the entries written. Each must fit in one byte, so a list may hold at most 255
    // entries.
    w.WriteU8(static_cast<std::uint8_t>(s.conditions.size()));
    w.WriteU8(static_cast<std::uint8_t>(s.fees.size()));
    for (const auto* list : {&s.conditions, &s.fees})
        for (const ApplyFlag& f : *list)
        {
            w.WriteU8(f.id);
            w.WriteU8(f.flag);
        }
    // Written whenever it is set, whatever the status; DecodeOwnStatus looks for it only from
    // status 3 up, so the caller must keep the two consistent.
    if (s.room)
    {
        const auto room = EncodeMatchRoom(*s.room);
        w.WriteBytes(room.data(), room.size());
    }
    return out;
}

// The texts in `info` must be UTF-8. A record filled by DecodeMatchInfo holds converted texts, so
// passing it straight back here does not reproduce the packet.
std::vector<std::uint8_t> EncodeMatchInfo(const ApplyMatchInfo& info)
{
    std::vector<std::uint8_t> out;
    platform::ByteWriter w(out);
    const std::size_t title = std::min<std::size_t>(info.title.size(), 255);
    const std::size_t reward = std::min<std::size_t>(info.reward.size(), 255);
    w.WriteU8(static_cast<std::uint8_t>(title));
    w.WriteU8(static_cast<std::uint8_t>(reward));
    w.WriteU16LE(info.urlId);
    w.WriteU16LE(info.urlSubId);
    w.WriteU16LE(0);
    w.WriteU32LE(info.capacity);
    w.WriteU32LE(0);
    w.WriteU32LE(0);
    w.WriteU16LE(info.minutes);
    w.WriteU8(static_cast<std::uint8_t>(info.conditions.size()));
    w.WriteU8(static_cast<std::uint8_t>(info.fees.size()));
    w.WriteBytes(info.title.data(), title);
    w.WriteBytes(info.reward.data(), reward);
    for (const auto& item : info.conditions)
        WriteUtf8Item(w, item);
    for (const auto& item : info.fees)
        WriteUtf8Item(w, item);
    return out;
}

std::vector<std::uint8_t> EncodeNotice(const std::string& utf8)
{
    std::vector<std::uint8_t> out;
    platform::ByteWriter w(out);
    // The length field is two bytes wide, so this cap of 1800 is a chosen limit on the body rather
    // than what the field could hold.
    const std::size_t n = std::min<std::size_t>(utf8.size(), 1800);
    w.WriteU8(0);
    w.WriteU16LE(static_cast<WORD>(n));
    w.WriteBytes(utf8.data(), n);
    return out;
}

std::vector<std::uint8_t> EncodeCounts(DWORD needed, DWORD applied)
{
    std::vector<std::uint8_t> out;
    platform::ByteWriter w(out);
    w.WriteU32LE(needed);
    w.WriteU32LE(applied);
    return out;
}

std::vector<std::uint8_t> EncodeMatchProgress(const MatchProgress& p)
{
    std::vector<std::uint8_t> out;
    platform::ByteWriter w(out);
    w.WriteU32LE(p.seconds);
    w.WriteU32LE(p.participants);
    w.WriteU32LE(p.remaining);
    w.WriteU32LE(p.unused);
    return out;
}

} // namespace room::match

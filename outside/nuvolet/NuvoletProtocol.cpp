/*
 * Turns the messenger's structs into packet bodies and back. Numbers are little-endian and most
 * texts sit in fixed-width, zero-filled fields; chat and notice texts vary in length and end in a
 * zero. Each Encode has a Decode that reads the same fields in the same order, so a layout change
 * must be made in both. Most decoders ignore the result of single reads and ask Exact once at the
 * end, so a body that is too short or too long gives nullopt.
 */
#include "outside/nuvolet/NuvoletProtocol.h"

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"

#include <cstring>

namespace nuvolet
{
namespace
{

// Five 4-byte numbers, 12 zero bytes and the 4-byte text length: 20 + 12 + 4 = 36. The text starts
// at this offset.
constexpr std::size_t kChatHead = 36;
constexpr std::size_t kChatTextMax = 499;

// Writes exactly `field` bytes: 5 bytes of text in a 32-byte field are followed by 27 zeros.
// Longer text is cut, and text that fills the field has no zero after it. The buffer limits
// `field` to 128.
void WriteField(platform::ByteWriter& w, const std::string& text, std::size_t field)
{
    std::uint8_t buffer[128] = {};
    std::memcpy(buffer, text.data(), std::min(text.size(), field));
    w.WriteBytes(buffer, field);
}

// Reads a fixed text field; the text stops at its first zero.
bool ReadField(platform::ByteReader& r, std::string& out, std::size_t field)
{
    return r.ReadFixedString(out, field);
}

// Demands that the reads succeeded and that nothing is left over, so extra bytes are refused as
// well.
bool Exact(const platform::ByteReader& r)
{
    return r.Ok() && r.Remaining() == 0;
}

} // namespace

Bytes Encode(const LogonRequest& v)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU32LE(v.userId);
    WriteField(w, v.token, kTokenField);
    return out;
}

Bytes Encode(const LogonResult& v)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteI32LE(v.result);
    return out;
}

Bytes Encode(const SelfInfo& v)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU32LE(v.userId);
    WriteField(w, v.nickname, kNameField);
    return out;
}

// Groups beyond kMaxGroupsOnWire are left out, and the count written is the reduced one, because
// DecodeGroups checks the body size against it.
Bytes EncodeGroups(const std::vector<GroupInfo>& groups)
{
    Bytes out;
    platform::ByteWriter w(out);
    const std::size_t count = std::min(groups.size(), kMaxGroupsOnWire);
    w.WriteU32LE(static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i)
    {
        w.WriteI32LE(groups[i].id);
        WriteField(w, groups[i].name, kNameField);
    }
    return out;
}

// The two flags are single bytes after the numbers; the three text fields follow at fixed offsets.
Bytes Encode(const FriendInfo& v)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU32LE(v.userId);
    w.WriteI32LE(v.group);
    w.WriteU8(v.online ? 1 : 0);
    w.WriteU8(v.male ? 1 : 0);
    WriteField(w, v.nickname, kNameField);
    WriteField(w, v.remark, kNameField);
    WriteField(w, v.signature, kSignatureField);
    return out;
}

Bytes Encode(const GameMateInfo& v)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU32LE(v.userId);
    w.WriteU8(v.male ? 1 : 0);
    WriteField(w, v.nickname, kNameField);
    WriteField(w, v.text, kTextField);
    return out;
}

// Five bytes: user 1001 online becomes E9 03 00 00 01.
Bytes Encode(const Presence& v)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU32LE(v.userId);
    w.WriteU8(v.online ? 1 : 0);
    return out;
}

Bytes Encode(const UserName& v)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU32LE(v.userId);
    WriteField(w, v.name, kNameField);
    return out;
}

Bytes Encode(const FriendReply& v)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU32LE(v.userId);
    w.WriteU8(v.accept ? 1 : 0);
    return out;
}

Bytes Encode(const FriendResult& v)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU32LE(v.userId);
    WriteField(w, v.name, kNameField);
    w.WriteI32LE(v.code);
    return out;
}

Bytes Encode(const Remark& v)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU32LE(v.userId);
    WriteField(w, v.remark, kNameField);
    return out;
}

// The body is 36 + n + 4 bytes, so a 5-byte text gives 45. Text over 499 bytes is cut, and the
// length field holds the cut size. The text must hold no zero of its own, because DecodeChat
// refuses one.
Bytes Encode(const ChatRecord& v)
{
    const std::size_t n = std::min(v.text.size(), kChatTextMax);
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU32LE(v.kind);
    w.WriteU32LE(v.sender);
    w.WriteU32LE(v.receiver);
    w.WriteU32LE(v.colour);
    w.WriteU32LE(1);
    const std::uint8_t zero[12] = {};
    w.WriteBytes(zero, 12);
    w.WriteU32LE(static_cast<std::uint32_t>(n));
    w.WriteBytes(v.text.data(), n);
    w.WriteBytes(zero, 4); // the zero and three bytes of padding
    return out;
}

Bytes EncodeUserId(DWORD userId)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU32LE(userId);
    return out;
}

// No length is written; the reader takes it from the body size. A zero inside the text would make
// DecodeNotice refuse it.
Bytes EncodeNotice(const std::string& text)
{
    const std::size_t n = std::min(text.size(), kNoticeMax);
    Bytes out(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
    out.push_back(0);
    return out;
}

std::optional<LogonRequest> DecodeLogonRequest(Span body)
{
    platform::ByteReader r(body);
    LogonRequest v;
    r.ReadU32LE(v.userId);
    ReadField(r, v.token, kTokenField);
    return Exact(r) ? std::optional(v) : std::nullopt;
}

std::optional<LogonResult> DecodeLogonResult(Span body)
{
    platform::ByteReader r(body);
    LogonResult v;
    r.ReadI32LE(v.result);
    return Exact(r) ? std::optional(v) : std::nullopt;
}

std::optional<SelfInfo> DecodeSelf(Span body)
{
    platform::ByteReader r(body);
    SelfInfo v;
    r.ReadU32LE(v.userId);
    ReadField(r, v.nickname, kNameField);
    return Exact(r) ? std::optional(v) : std::nullopt;
}

std::optional<std::vector<GroupInfo>> DecodeGroups(Span body)
{
    platform::ByteReader r(body);
    std::uint32_t count = 0;
    // The count is checked before the vector is sized from it, so a wrong count cannot cause a
    // huge allocation. The limit also keeps the product small; a count of 3 needs exactly 3 * (4 +
    // kNameField) more bytes.
    if (!r.ReadU32LE(count) || count > kMaxGroupsOnWire || r.Remaining() != count * (4 + kNameField))
        return std::nullopt;
    std::vector<GroupInfo> out(count);
    for (auto& g : out)
    {
        r.ReadI32LE(g.id);
        ReadField(r, g.name, kNameField);
    }
    return Exact(r) ? std::optional(std::move(out)) : std::nullopt;
}

std::optional<FriendInfo> DecodeFriend(Span body)
{
    platform::ByteReader r(body);
    FriendInfo v;
    std::uint8_t online = 0, male = 0;
    r.ReadU32LE(v.userId);
    r.ReadI32LE(v.group);
    r.ReadU8(online);
    r.ReadU8(male);
    ReadField(r, v.nickname, kNameField);
    ReadField(r, v.remark, kNameField);
    ReadField(r, v.signature, kSignatureField);
    // Any non-zero byte counts as true, although Encode writes only 0 or 1.
    v.online = online != 0;
    v.male = male != 0;
    return Exact(r) ? std::optional(v) : std::nullopt;
}

std::optional<GameMateInfo> DecodeGameMate(Span body)
{
    platform::ByteReader r(body);
    GameMateInfo v;
    std::uint8_t male = 0;
    r.ReadU32LE(v.userId);
    r.ReadU8(male);
    ReadField(r, v.nickname, kNameField);
    ReadField(r, v.text, kTextField);
    v.male = male != 0;
    return Exact(r) ? std::optional(v) : std::nullopt;
}

std::optional<Presence> DecodePresence(Span body)
{
    platform::ByteReader r(body);
    Presence v;
    std::uint8_t online = 0;
    r.ReadU32LE(v.userId);
    r.ReadU8(online);
    v.online = online != 0;
    return Exact(r) ? std::optional(v) : std::nullopt;
}

std::optional<UserName> DecodeUserName(Span body)
{
    platform::ByteReader r(body);
    UserName v;
    r.ReadU32LE(v.userId);
    ReadField(r, v.name, kNameField);
    return Exact(r) ? std::optional(v) : std::nullopt;
}

std::optional<FriendReply> DecodeFriendReply(Span body)
{
    platform::ByteReader r(body);
    FriendReply v;
    std::uint8_t accept = 0;
    r.ReadU32LE(v.userId);
    r.ReadU8(accept);
    v.accept = accept != 0;
    return Exact(r) ? std::optional(v) : std::nullopt;
}

// The code comes after the name field, not next to the user id, as Encode writes it.
std::optional<FriendResult> DecodeFriendResult(Span body)
{
    platform::ByteReader r(body);
    FriendResult v;
    r.ReadU32LE(v.userId);
    ReadField(r, v.name, kNameField);
    r.ReadI32LE(v.code);
    return Exact(r) ? std::optional(v) : std::nullopt;
}

std::optional<Remark> DecodeRemark(Span body)
{
    platform::ByteReader r(body);
    Remark v;
    r.ReadU32LE(v.userId);
    ReadField(r, v.remark, kNameField);
    return Exact(r) ? std::optional(v) : std::nullopt;
}

// Exact is not used here, because the padding after the text may be zero to three bytes long.
std::optional<ChatRecord> DecodeChat(Span body)
{
    // The shortest record is 37 bytes: the head and the zero that ends an empty text.
    if (body.size() < kChatHead + 1)
        return std::nullopt;
    platform::ByteReader r(body);
    ChatRecord v;
    std::uint32_t one = 0, length = 0;
    r.ReadU32LE(v.kind);
    r.ReadU32LE(v.sender);
    r.ReadU32LE(v.receiver);
    r.ReadU32LE(v.colour);
    r.ReadU32LE(one);
    r.Skip(12);
    r.ReadU32LE(length);
    if (!r.Ok() || length > kChatTextMax)
        return std::nullopt;
    // For a 5-byte text in 45 bytes, end is 41 and 45 - 41 - 1 = 3 bytes of padding remain, which
    // is accepted; 46 bytes would be refused. end is compared with the size first, because the
    // unsigned subtraction would wrap otherwise.
    const std::size_t end = kChatHead + length; // the zero's offset
    if (end >= body.size() || body.size() - end - 1 > 3 || body[end] != 0)
        return std::nullopt;
    v.text.assign(reinterpret_cast<const char*>(body.data()) + kChatHead, length);
    // An inner zero would make the text look shorter to code that reads it as a C string than its
    // length says.
    if (v.text.find('\0') != std::string::npos)
        return std::nullopt;
    return v;
}

std::optional<DWORD> DecodeUserId(Span body)
{
    platform::ByteReader r(body);
    DWORD v = 0;
    r.ReadU32LE(v);
    return Exact(r) ? std::optional(v) : std::nullopt;
}

std::optional<std::string> DecodeNotice(Span body)
{
    // The body is the text and one closing zero, so a single zero byte is a valid empty notice,
    // while an empty body is refused.
    if (body.empty() || body.size() > kNoticeMax + 1 || body.back() != 0)
        return std::nullopt;
    std::string text(reinterpret_cast<const char*>(body.data()), body.size() - 1);
    if (text.find('\0') != std::string::npos)
        return std::nullopt;
    return text;
}

} // namespace nuvolet

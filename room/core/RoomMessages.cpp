/*
 * Converts between the room link's byte records and plain structs, keeping no state between calls.
 * Integers are little-endian and the order of the read, skip and write calls is the record layout,
 * so moving one call shifts the fields after it. Decoders take a run of fields and then test the
 * reader once, or check the size first, and give back an empty result or false for a short body.
 * Texts with a declared length are bounded by the body, by a keep limit and by their first NUL. A
 * packed system message is first decoded and then laid out again at fixed offsets for the dialog;
 * bulletin and proxy texts are handled as plain strings.
 */
#include "room/core/RoomMessages.h"

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace room
{

// Leaves the field terminated and free of old bytes: at most size - 1 characters are copied and
// the rest is zeroed. With size 4, "abcdef" becomes "abc" and a NUL.
void CopyField(char* field, std::size_t size, std::string_view text)
{
    // A zero size must leave here, since size - 1 below would wrap to a huge count.
    if (size == 0)
        return;
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, size - n);
}

// Converts UTF-8 literals to the code page of the link's texts. When the conversion gives no value
// the result is an empty string.
std::string Gbk(std::string_view utf8)
{
    return platform::Utf8ToGbk(utf8, platform::Conversion::Lossy).value_or(std::string());
}

namespace
{

// The text of `bytes` up to its first NUL.
std::string TextOf(std::span<const std::uint8_t> bytes, std::size_t keep)
{
    const char* p = reinterpret_cast<const char*>(bytes.data());
    // The scan is bounded by both limits, so the bytes need no terminator of their own.
    std::size_t n = strnlen(p, std::min(bytes.size(), keep));
    return std::string(p, n);
}

// Takes up to `length` bytes at `offset` of the body (only what the body holds).
std::string TakeText(const std::uint8_t* body, std::size_t size, std::size_t offset, std::size_t length,
                     std::size_t keep)
{
    // This test also keeps size - offset from wrapping. A text that starts at or past the end of
    // the body comes back empty and is not an error.
    if (offset >= size)
        return std::string();
    const std::size_t n = std::min(length, size - offset);
    return TextOf(std::span<const std::uint8_t>(body + offset, n), keep);
}

} // namespace

WORD LogonSubFor(const tagRoomStartInfo& info)
{
    return info.platId == 2 ? LOGON_SUB_REQUEST : LOGON_SUB_REQUEST_EX;
}

// The common part is 4 + 4 + 4 + 33 + 1 = 46 bytes. The long form adds three WORDs to make 52; the
// short form leaves its last two bytes at the zeros the buffer was created with.
Bytes EncodeLogon(const tagRoomStartInfo& info)
{
    const bool shortForm = LogonSubFor(info) == LOGON_SUB_REQUEST;
    Bytes out(shortForm ? 48 : 52, 0);
    platform::ByteWriter w(out.data(), out.size());
    w.WriteU32LE(info.logonValue);
    w.WriteU32LE(0);
    w.WriteU32LE(info.userId);
    w.WriteBytes(info.logonText, sizeof info.logonText);
    w.WriteU8(0);
    if (!shortForm)
    {
        w.WriteU16LE(static_cast<WORD>(info.platId));
        w.WriteU16LE(static_cast<WORD>(info.tnId));
        w.WriteU16LE(info.memberOrder != 0 ? 1 : 0);
    }
    // The log-on text is sent as it stands in its field, but always terminated.
    out[44] = 0;
    return out;
}

Bytes EncodeSeatRequest(WORD table, WORD chair, std::string_view password, bool lookOn)
{
    // Without a NUL, find returns npos, the largest value, so the minimum falls to 32. The count n
    // is then at most 33 and fits its BYTE.
    password = password.substr(0, std::min<std::size_t>(password.find('\0'), 32));
    const std::size_t n = (lookOn || !password.empty()) ? password.size() + 1 : 0;
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU16LE(table);
    w.WriteU16LE(chair);
    w.WriteU8(static_cast<std::uint8_t>(n));
    if (n)
    {
        w.WriteBytes(password.data(), password.size());
        w.WriteU8(0);
    }
    return out;
}

// The length WORD counts the terminator: "hi" is sent with length 3 in a body of 19 bytes.
// DecodeChat demands this exact match, so the count and the bytes written must change together.
Bytes EncodeChat(DWORD sender, DWORD target, std::string_view text, DWORD colour)
{
    text = text.substr(0, std::min<std::size_t>(text.find('\0'), 511));
    text = platform::GbkCut(text, 511);
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU16LE(static_cast<WORD>(text.size() + 1));
    w.WriteU16LE(0);
    w.WriteU32LE(colour);
    w.WriteU32LE(sender);
    w.WriteU32LE(target);
    w.WriteBytes(text.data(), text.size());
    w.WriteU8(0);
    return out;
}

std::optional<ChatRecord> DecodeChat(const void* body, std::size_t size)
{
    platform::ByteReader r(body, size);
    WORD length = 0, zero = 0;
    ChatRecord c;
    r.ReadU16LE(length);
    r.ReadU16LE(zero);
    r.ReadU32LE(c.colour);
    r.ReadU32LE(c.sender);
    r.ReadU32LE(c.target);
    // Trailing bytes are refused as well as missing ones. A length of 0 with nothing after the
    // head is accepted and gives an empty text.
    if (!r.Ok() || r.Remaining() != length)
        return std::nullopt;
    c.text = TextOf(r.Rest(), 511);
    return c;
}

// With a name length of 6, the colour is bytes 4 to 7, the name bytes 4 to 9, the text length is
// byte 14 and the text starts at byte 16.
std::optional<OutsideChat> DecodeOutsideChat(const void* body, std::size_t size)
{
    platform::ByteReader r(body, size);
    BYTE hidden = 0, n = 0, t = 0;
    OutsideChat c;
    r.Skip(2);
    r.ReadU8(hidden);
    r.ReadU8(n);
    if (!r.Ok() || size < 10 || size < std::size_t(n) + 10)
        return std::nullopt;
    // A second reader takes the colour so that the main one stays at byte 4, where the name begins
    // as well. The size test above leaves at least 6 bytes here, so this read cannot run short.
    platform::ByteReader colour(r.Rest());
    colour.ReadU32LE(c.colour);
    std::span<const std::uint8_t> name, text;
    r.ReadSpan(name, n); // the name shares its first bytes with the colour
    r.Skip(4);
    r.ReadU8(t);
    r.Skip(1);
    // The sum allows for only 8 bytes besides the two texts, while the text starts at n + 10. The
    // span read is the stricter test and decides whether the whole text is present.
    if (!r.Ok() || size < std::size_t(n) + t + 8 || !r.ReadSpan(text, t))
        return std::nullopt;
    c.hidden = hidden != 0;
    c.name = TextOf(name, 35);
    c.text = TextOf(text, 255);
    return c;
}

std::optional<LogonMessage> DecodeLogonMessage(const void* body, std::size_t size)
{
    platform::ByteReader r(body, size);
    WORD len[3] = {};
    LogonMessage m;
    r.ReadU16LE(len[0]);
    r.ReadU16LE(len[1]);
    r.ReadU16LE(len[2]);
    r.ReadU16LE(m.number);
    if (!r.Ok())
        return std::nullopt;
    const auto* b = static_cast<const std::uint8_t*>(body);
    std::size_t offset = 8;
    for (int i = 0; i < 3; ++i)
    {
        m.texts[i] = TakeText(b, size, offset, len[i], 263);
        // The offset moves by the declared length, not by the number of characters kept, so a text
        // cut to 263 bytes or ended by an early NUL does not shift the next one.
        offset += len[i];
    }
    return m;
}

std::vector<UserName> DecodeUserNames(const void* body, std::size_t size)
{
    std::vector<UserName> names;
    platform::ByteReader r(body, size);
    WORD count = 0;
    if (!r.ReadU16LE(count))
        return names;
    // The count is only an upper limit. If it says 10 but the body holds 3 whole entries, 3 are
    // returned, and a partial entry at the end is ignored.
    for (WORD i = 0; i < count && r.Remaining() >= 36; ++i)
    {
        DWORD id = 0;
        std::string name;
        r.ReadU32LE(id);
        r.ReadFixedString(name, 32);
        names.emplace_back(id, std::move(name));
    }
    return names;
}

// The skips put the user id at byte 4, the table at 28, the chair at 30 and the status at 32, the
// same places DecodeUserCome reads. The size test covers the whole fixed part, although only 33
// bytes are needed.
std::optional<UserSeat> DecodeUserSeat(const void* body, std::size_t size)
{
    if (size < kUserHeadSize)
        return std::nullopt;
    platform::ByteReader r(body, size);
    UserSeat s;
    r.Skip(4);
    r.ReadU32LE(s.userId);
    r.Skip(20);
    r.ReadU16LE(s.table);
    r.ReadU16LE(s.chair);
    r.ReadU8(s.status);
    return s;
}

// The record is built in a local and assigned to the output only on success, so a refused body
// leaves the caller's record as it was.
bool DecodeUserCome(const void* body, std::size_t size, bool othersHidden, std::string_view hiddenName,
                    tagUserData& out)
{
    if (size < kUserHeadSize || !body)
        return false;
    platform::ByteReader r(body, size);
    tagUserData u;
    // Clears the whole record, including padding and any default member values, so each field not
    // filled below is zero.
    std::memset(static_cast<void*>(&u), 0, sizeof u);
    WORD firstWord = 0;
    DWORD d8 = 0, d12 = 0;
    r.ReadU16LE(firstWord);
    r.Skip(2);
    r.ReadU32LE(u.userId);
    r.ReadU32LE(d8);
    r.ReadU32LE(d12);
    r.ReadU32LE(u.serverDword16);
    r.ReadU32LE(u.gmRights);
    BYTE gender = 0, member = 0, op = 0;
    r.ReadU8(gender);
    r.ReadU8(member);
    r.ReadU8(op);
    r.Skip(1);
    r.ReadU16LE(u.table);
    r.ReadU16LE(u.chair);
    r.ReadU8(u.status);
    r.Skip(7);
    // These values wait in locals, as do the first ones above, because they may be copied to the
    // record only when the user is not hidden. Fields read straight into the record are the ones a
    // hidden user keeps.
    std::int64_t beans = 0, score = 0;
    DWORD wins = 0, losses = 0, draws = 0, flights = 0, ninth = 0, avatar = 0;
    BYTE titleKind = 0, mobile = 0;
    r.ReadI64LE(beans);
    r.ReadI64LE(score);
    r.ReadU32LE(wins);
    r.ReadU32LE(losses);
    r.ReadU32LE(draws);
    r.ReadU32LE(flights);
    r.ReadU32LE(ninth);
    r.Skip(4);
    r.ReadU8(titleKind);
    r.Skip(3);
    r.ReadU32LE(avatar);
    r.ReadU8(mobile);
    // This skip ends the fixed part at byte 104, where the descriptors start. A change to any read
    // or skip above must keep that total.
    r.Skip(15);
    if (!r.Ok())
        return false;
    // Returns before the descriptors are read, so the real names and texts in the body never reach
    // the output.
    if (othersHidden)
    {
        CopyField(u.nickname, hiddenName);
        out = u;
        return true;
    }
    u.firstWord = firstWord;
    u.serverDword12 = d12;
    u.serverDword8 = d8;
    u.gender = gender;
    u.memberLevel = member;
    u.operatorFlag = op;
    u.beans = beans;
    u.score = score;
    u.wins = wins;
    u.losses = losses;
    u.draws = draws;
    u.flights = flights;
    u.scoreDword9 = ninth;
    u.titleKind = titleKind;
    u.avatar = avatar;
    u.mobileFlag = mobile;
    // A run that ends early keeps the fixed fields; the texts stay empty.
    (void)ReadUserDescriptors(r.Rest().data(), r.Remaining(), UserDescriptorReader::Room, u);
    out = u;
    return true;
}

// The head must be written first, since the descriptors are appended to the same buffer behind it.
// Empty texts get no descriptor.
Bytes EncodeUserCome(const tagUserData& u)
{
    Bytes out;
    platform::ByteWriter w(out);
    WriteUserHead(w, u);
    const std::pair<UserDescriptorType, std::string_view> texts[] = {
        {UserDescriptorType::SecondName, FieldText(u.secondName)}, {UserDescriptorType::Nickname, FieldText(u.nickname)},
        {UserDescriptorType::Text120, FieldText(u.text120)},       {UserDescriptorType::Text88, FieldText(u.text88)},
        {UserDescriptorType::Title, FieldText(u.title)},           {UserDescriptorType::Province, FieldText(u.province)},
        {UserDescriptorType::City, FieldText(u.city)},
    };
    for (const auto& [type, text] : texts)
        if (!text.empty())
            (void)AppendUserDescriptorText(out, type, text);
    return out;
}

// Only the first 9 bytes are used, but a body under 12 bytes is refused.
std::optional<UserSeat> DecodeUserStatus(const void* body, std::size_t size)
{
    if (size < 12)
        return std::nullopt;
    platform::ByteReader r(body, size);
    UserSeat s;
    r.ReadU32LE(s.userId);
    r.ReadU16LE(s.table);
    r.ReadU16LE(s.chair);
    r.ReadU8(s.status);
    return s;
}

ServerConfig DecodeServerConfig(const std::uint8_t (&raw)[16])
{
    platform::ByteReader r(raw, sizeof raw);
    ServerConfig c;
    r.Skip(2);
    r.ReadU16LE(c.tableCount);
    r.ReadU16LE(c.chairCount);
    r.ReadU16LE(c.roomKind);
    r.Skip(4);
    r.ReadU16LE(c.serverType);
    r.ReadU8(c.gameValue);
    return c;
}

// Sub 200 layout: BYTE text offset (first addend); WORD type; WORD text offset (second addend);
// BYTE routing; BYTE -;
// DWORD end flags (7); DWORD show flags (11); BYTE -; BYTE font (16); DWORD colour (17);
// BYTE title length (21); WORD message length (22); WORD value 1 (24); WORD value 2 (26);
// BYTE dialog kind | third length << 4 (28); BYTE second label length | first label length << 4
// (29); DWORD item (30); WORD URL id (34). A shorter body reads as if zero-filled to 36 bytes.
std::optional<PackedSystemMessage> DecodePackedSystemMessage(const void* body, std::size_t size)
{
    if (!body)
        return std::nullopt;
    // The head is copied into a zeroed buffer, so a short body gives zeros for its absent fields
    // and the reads below cannot fail. Even an empty body with a valid pointer decodes, to a
    // message with the default title and labels.
    std::uint8_t head[36] = {};
    std::memcpy(head, body, std::min(size, sizeof head));
    platform::ByteReader r(head, sizeof head);
    PackedSystemMessage m;
    BYTE off1 = 0, titleLen = 0, lens28 = 0, lens29 = 0;
    WORD off2 = 0, msgLen = 0;
    r.ReadU8(off1);
    r.ReadU16LE(m.type);
    r.ReadU16LE(off2);
    r.ReadU8(m.routing);
    r.Skip(1);
    r.ReadU32LE(m.endFlags);
    r.ReadU32LE(m.showFlags);
    r.Skip(1);
    r.ReadU8(m.font);
    r.ReadU32LE(m.colour);
    r.ReadU8(titleLen);
    r.ReadU16LE(msgLen);
    r.ReadU16LE(m.value1);
    r.ReadU16LE(m.value2);
    r.ReadU8(lens28);
    r.ReadU8(lens29);
    r.ReadU32LE(m.item);
    r.ReadU16LE(m.urlId);
    m.dialogKind = lens28 & 0x0F;
    const auto* b = static_cast<const std::uint8_t*>(body);
    // The text area's offset comes from the record: every text is taken only from the body.
    std::size_t at = static_cast<std::size_t>(off1) + off2;
    // The order here is the order of the texts in the body: title, message, third text, second
    // label, first label. A byte 29 of 0x42 means a second label of 2 bytes followed by a first
    // label of 4.
    const std::size_t lengths[5] = {titleLen, msgLen, static_cast<std::size_t>(lens28 >> 4),
                                    static_cast<std::size_t>(lens29 & 0x0F), static_cast<std::size_t>(lens29 >> 4)};
    std::string texts[5];
    // A keep of 0 marks the third text as not wanted. Its length still advances the offset,
    // otherwise both labels would be read from the wrong place.
    const std::size_t keep[5] = {35, 255, 0, 15, 15};
    for (int i = 0; i < 5; ++i)
    {
        if (keep[i] && lengths[i])
            texts[i] = TakeText(b, size, at, lengths[i], keep[i]);
        at += lengths[i];
    }
    // The defaults depend on the declared length, not on the text found. A title with a length but
    // no bytes inside the body stays empty, and the message has no default.
    m.title = lengths[0] ? texts[0] : Gbk("信息提示");
    m.message = texts[1];
    m.button2 = lengths[3] ? texts[3] : Gbk("取消");
    m.button1 = lengths[4] ? texts[4] : Gbk("确定");
    return m;
}

// The text fields lie back to back: 10 + 32 = 42, 42 + 256 = 298, 298 + 272 = 570 and 570 + 274 =
// 844, where the two values follow, widened to DWORDs. The second button comes before the first.
Bytes BuildMessageDialog(const PackedSystemMessage& m)
{
    Bytes out(1876, 0);
    auto put = [&](std::size_t offset, std::size_t field, const std::string& text) {
        // One byte of the field is held back. The buffer starts zeroed, so that byte is the
        // terminator and none has to be written.
        const std::size_t n = platform::GbkCutLength(text, field - 1);
        std::memcpy(out.data() + offset, text.data(), n);
    };
    out[8] = m.dialogKind;
    put(10, 32, m.title);
    put(42, 256, m.message);
    put(298, 272, m.button2);
    put(570, 274, m.button1);
    platform::ByteWriter w(out.data() + 844, 8);
    w.WriteU32LE(m.value1);
    w.WriteU32LE(m.value2);
    return out;
}

// Each input character is looked at once, so the ampersands of inserted entities are not escaped
// again. Working by bytes suits GBK text too, as its trail bytes start at 0x40, above the four
// characters replaced here.
std::string EscapeXmlAttribute(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
    {
        switch (c)
        {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string BuildBulletin(int font, DWORD colour, int icon, std::string_view text, int urlId)
{
    char head[160];
    // Only numbers go through the fixed buffers, which hold them at full width; the text is joined
    // as a string and has no length limit here. The colour is printed signed, so 0xFFFFFFFF
    // appears as -1.
    std::snprintf(head, sizeof head,
                  "<bulletin> <room ver=\"1\" delay=\"30\"> <msg font=\"%d\" color=\"%d\" event=\"0\" iconid=\"%d\" text=\"",
                  font, static_cast<int>(colour), icon);
    char tail[64];
    std::snprintf(tail, sizeof tail, "\" urlid=\"%d\"/> </room> </bulletin>", urlId);
    return std::string(head) + EscapeXmlAttribute(text) + tail;
}

// For "http=proxy:8080 ftp=x:21", asking for "http" gives host "PROXY", port 8080 and result 3,
// while "ftp" gives -1 because no blank follows its entry. The host is taken from the upper-cased
// copy, so its case is lost.
ProxyChoice ParseProxyList(std::string_view list, std::string_view protocol)
{
    ProxyChoice choice;
    if (list.empty())
        return choice;
    std::string upper(list), proto(protocol);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : proto)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto split = [&](std::string_view entry) {
        const std::size_t colon = entry.find(':');
        choice.host = std::string(entry.substr(0, colon));
        // An entry without a colon is all host and gets port 0. The number ends at the first
        // character that is not a digit.
        const std::string port = colon == std::string_view::npos ? std::string() : std::string(entry.substr(colon + 1));
        choice.port = static_cast<WORD>(std::atoi(port.c_str()));
        choice.result = 3;
    };
    const std::size_t at = upper.find(proto + "=");
    // With no entry for the protocol, the whole list is taken as a single "host:port".
    if (at == std::string::npos)
    {
        split(upper);
        return choice;
    }
    const std::size_t start = at + proto.size() + 1;
    const std::size_t blank = upper.find(' ', start);
    if (blank == std::string::npos)
        return choice;
    split(std::string_view(upper).substr(start, blank - start));
    return choice;
}

} // namespace room

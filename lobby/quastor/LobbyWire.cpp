/*
 * Converts lobby records between their structs and the bytes of packet bodies, in two forms: fixed
 * records of constant size, and variable-length ones with length-prefixed texts behind a four-byte
 * head. Readers fill a local record and hand it over only once it was read whole, so a short body
 * never yields a half-filled record. The list readers keep the records before the failing one; the
 * variable-length ones also set `complete` only at the end. Text fields pass through the same
 * helpers, which cut on a character boundary and leave a terminating zero in the struct. Each
 * writer must keep the field order of its reader.
 */
#include "lobby/quastor/LobbyWire.h"

#include "platform/Text.h"

#include <algorithm>
#include <cstring>

namespace quastor
{

ListVersion MakeVersion(std::string_view text)
{
    ListVersion v{};
    // Longer text is cut and shorter text is padded with zeros. Text that fills the array leaves
    // no terminator, which is why VersionText bounds its length by the array size.
    std::memcpy(v.data(), text.data(), std::min(text.size(), v.size()));
    return v;
}

std::string VersionText(const ListVersion& version)
{
    return std::string(version.data(), strnlen(version.data(), version.size()));
}

void TerminateField(char* field, std::size_t size)
{
    // A field that already holds a zero is left as it is, including the bytes behind that zero.
    if (size == 0 || std::memchr(field, 0, size))
        return;
    // One byte is reserved for the terminator. If the cut would split a two-byte character, the
    // whole character goes: a 4-byte field filled by two such characters keeps 2 bytes and gets 2
    // zeros.
    const std::size_t keep = platform::GbkCutLength(std::string_view(field, size), size - 1);
    std::memset(field + keep, 0, size - keep);
}

void PutField(char* field, std::size_t size, std::string_view text)
{
    // Clearing the whole field first supplies the terminator and leaves no old bytes behind a
    // shorter text.
    std::memset(field, 0, size);
    if (size == 0)
        return;
    const std::size_t keep = platform::GbkCutLength(text, size - 1);
    std::memcpy(field, text.data(), keep);
}

// ---- fixed records ----

bool ReadGameConfig(platform::ByteReader& r, tagGameConfig& out)
{
    tagGameConfig c{};
    DWORD id = 0, version = 0;
    r.ReadU32LE(id);
    r.ReadU32LE(version);
    r.ReadBytes(c.GameName, sizeof c.GameName);
    // The reads above go unchecked because Ok() reports a failure of any of them here, before
    // `out` is touched.
    if (!r.ReadBytes(c.ProcessName, sizeof c.ProcessName) || !r.Ok())
        return false;
    c.GameID = id;
    c.dwMaxVersion = version;
    TerminateField(c.GameName, sizeof c.GameName);
    TerminateField(c.ProcessName, sizeof c.ProcessName);
    out = c;
    return true;
}

namespace
{

// The 103 bytes of a node record into `n`. Packed fields are read into locals first: a packed
// member cannot be bound to a reference.
bool ReadNodePart(platform::ByteReader& r, tagNodeInfo& n)
{
    // The record is nine DWORDs (36 bytes), three single bytes, a 51-byte label, three DWORDs (12)
    // and a flag byte: 36 + 3 + 51 + 12 + 1 = 103.
    DWORD v[9] = {};
    for (DWORD& d : v)
        r.ReadU32LE(d);
    BYTE show[3] = {};
    for (BYTE& b : show)
        r.ReadU8(b);
    char label[51];
    r.ReadBytes(label, sizeof label);
    DWORD enter[3] = {};
    for (DWORD& d : enter)
        r.ReadU32LE(d);
    BYTE flags = 0;
    if (!r.ReadU8(flags) || !r.Ok())
        return false;
    n.NodeID = v[0];
    n.ParentID = v[1];
    n.NodeType = v[2];
    n.GameID = v[3];
    n.IconID = v[4];
    n.UrlID = v[5];
    n.nFontSize = v[6];
    n.TextColor = v[7];
    n.TextBkColor = v[8];
    n.bShowPeople = show[0];
    n.bShowStatus = show[1];
    n.bExpand = show[2];
    std::memcpy(n.Label, label, sizeof label);
    // The wire label may fill all 51 bytes without a zero, while later code measures it as text.
    TerminateField(n.Label, sizeof n.Label);
    n.EnterCurrencyMin = enter[0];
    n.EnterExpMin = enter[1];
    n.EnterMemberOrder = enter[2];
    n.Flags = flags;
    return true;
}

void WriteNodePart(platform::ByteWriter& w, const tagNodeInfo& n)
{
    for (DWORD d : {n.NodeID, n.ParentID, n.NodeType, n.GameID, n.IconID, n.UrlID, n.nFontSize, n.TextColor,
                    n.TextBkColor})
        w.WriteU32LE(d);
    w.WriteU8(n.bShowPeople);
    w.WriteU8(n.bShowStatus);
    w.WriteU8(n.bExpand);
    // The label goes out at its full field size, padding included, since the reader expects a
    // constant record length.
    w.WriteBytes(n.Label, sizeof n.Label);
    w.WriteU32LE(n.EnterCurrencyMin);
    w.WriteU32LE(n.EnterExpMin);
    w.WriteU32LE(n.EnterMemberOrder);
    w.WriteU8(n.Flags);
}

} // namespace

bool ReadNodeInfo(platform::ByteReader& r, tagRoomInfo& out)
{
    // Node records are kept in the larger room struct, so both kinds share one type; the room part
    // stays zero here.
    tagRoomInfo record{};
    if (!ReadNodePart(r, record.Node))
        return false;
    out = record;
    return true;
}

bool ReadRoomInfo(platform::ByteReader& r, tagRoomInfo& out)
{
    tagRoomInfo record{};
    if (!ReadNodePart(r, record.Node))
        return false;
    DWORD second = 0, ip = 0;
    WORD maxPeople = 0, port = 0;
    r.ReadU32LE(second);
    r.ReadU16LE(maxPeople);
    r.ReadU16LE(port);
    r.ReadU32LE(ip);
    // Extra is a byte array and can be read in place, unlike the numeric fields, which go through
    // locals.
    if (!r.ReadBytes(record.Extra, sizeof record.Extra) || !r.Ok())
        return false;
    record.SecondServerIP = second;
    record.MaxPeople = maxPeople;
    record.Port = port;
    record.iServerIP = ip;
    out = record;
    return true;
}

bool ReadNodeOnline(platform::ByteReader& r, tagNodeOnline& out)
{
    tagNodeOnline o{};
    DWORD id = 0, count = 0;
    r.ReadU32LE(id);
    r.ReadU32LE(count);
    if (!r.ReadBytes(o.Status, sizeof o.Status) || !r.Ok())
        return false;
    o.NodeID = id;
    o.dwOnline = count;
    TerminateField(o.Status, sizeof o.Status);
    out = o;
    return true;
}

void WriteGameConfig(platform::ByteWriter& w, const tagGameConfig& in)
{
    w.WriteU32LE(in.GameID);
    w.WriteU32LE(in.dwMaxVersion);
    w.WriteBytes(in.GameName, sizeof in.GameName);
    w.WriteBytes(in.ProcessName, sizeof in.ProcessName);
}

void WriteNodeInfo(platform::ByteWriter& w, const tagNodeInfo& in)
{
    WriteNodePart(w, in);
}

void WriteRoomInfo(platform::ByteWriter& w, const tagRoomInfo& in)
{
    WriteNodePart(w, in.Node);
    w.WriteU32LE(in.SecondServerIP);
    w.WriteU16LE(in.MaxPeople);
    w.WriteU16LE(in.Port);
    w.WriteU32LE(in.iServerIP);
    w.WriteBytes(in.Extra, sizeof in.Extra);
}

void WriteNodeOnline(platform::ByteWriter& w, const tagNodeOnline& in)
{
    w.WriteU32LE(in.NodeID);
    w.WriteU32LE(in.dwOnline);
    w.WriteBytes(in.Status, sizeof in.Status);
}

namespace
{

// `size` is the record's length on the wire, which may be smaller than T. Only whole records
// count: a body of 250 bytes with 103-byte records gives 2, and the last 44 bytes are ignored.
// `limit` caps the result however long the body is.
template <class T, class Read>
std::vector<T> ReadAll(std::span<const std::uint8_t> body, std::size_t size, std::size_t limit, Read read)
{
    std::vector<T> out;
    const std::size_t n = std::min(body.size() / size, limit);
    out.reserve(n);
    platform::ByteReader r(body);
    for (std::size_t i = 0; i < n; ++i)
    {
        T record;
        if (!read(r, record))
            break;
        out.push_back(record);
    }
    return out;
}

} // namespace

std::vector<tagGameConfig> ReadGameConfigs(std::span<const std::uint8_t> body, std::size_t limit)
{
    return ReadAll<tagGameConfig>(body, sizeof(tagGameConfig), limit,
                                  [](platform::ByteReader& r, tagGameConfig& c) { return ReadGameConfig(r, c); });
}

std::vector<tagRoomInfo> ReadNodeInfos(std::span<const std::uint8_t> body, std::size_t limit)
{
    // The step is the size of the node part, not of the tagRoomInfo that receives it; the struct's
    // size has to equal the wire length for the count to be right.
    return ReadAll<tagRoomInfo>(body, sizeof(tagNodeInfo), limit,
                                [](platform::ByteReader& r, tagRoomInfo& n) { return ReadNodeInfo(r, n); });
}

std::vector<tagRoomInfo> ReadRoomInfos(std::span<const std::uint8_t> body, std::size_t limit)
{
    return ReadAll<tagRoomInfo>(body, sizeof(tagRoomInfo), limit,
                                [](platform::ByteReader& r, tagRoomInfo& n) { return ReadRoomInfo(r, n); });
}

std::vector<tagNodeOnline> ReadNodeOnlines(std::span<const std::uint8_t> body, std::size_t limit)
{
    return ReadAll<tagNodeOnline>(body, sizeof(tagNodeOnline), limit,
                                  [](platform::ByteReader& r, tagNodeOnline& o) { return ReadNodeOnline(r, o); });
}

// ---- variable-length forms ----

namespace
{

// A text of `length` bytes from the form into a field, cut on a character boundary.
bool ReadCompactText(platform::ByteReader& r, std::size_t length, char* field, std::size_t size)
{
    std::span<const std::uint8_t> text;
    // The reader moves on by the full wire length even when the field is too small for the text,
    // so the next field is still read from the right place.
    if (!r.ReadSpan(text, length))
        return false;
    PutField(field, size, std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    return true;
}

template <class T> bool ReadHead(platform::ByteReader& r, CompactPacket<T>& packet)
{
    WORD remaining = 0, count = 0;
    r.ReadU16LE(remaining);
    // The first number covers this packet's records too, so a count above it contradicts itself
    // and the packet is refused with headOk not set.
    if (!r.ReadU16LE(count) || count > remaining)
        return false;
    packet.headOk = true;
    packet.head = {remaining, count};
    // The count comes from the wire, so the reservation is bounded by the bytes left: a 10-byte
    // body claiming 65535 records reserves 6, because a record takes at least one byte.
    packet.records.reserve(std::min<std::size_t>(count, r.Remaining()));
    return true;
}

// The length travels in a single byte, so maxLength must not exceed 255.
void PutCompactText(platform::ByteWriter& w, const char* field, std::size_t size, std::size_t maxLength)
{
    const std::size_t len = std::min(strnlen(field, size), maxLength);
    const std::size_t keep = platform::GbkCutLength(std::string_view(field, len), maxLength);
    w.WriteU8(static_cast<BYTE>(keep));
    w.WriteBytes(field, keep);
}

} // namespace

CompactPacket<tagGameConfig> ReadCompactConfigs(std::span<const std::uint8_t> body)
{
    CompactPacket<tagGameConfig> packet;
    platform::ByteReader r(body);
    if (!ReadHead(r, packet))
        return packet;
    for (WORD i = 0; i < packet.head.count; ++i)
    {
        tagGameConfig c{};
        DWORD id = 0, version = 0;
        BYTE l1 = 0, l2 = 0;
        r.ReadU32LE(id);
        r.ReadU32LE(version);
        r.ReadU8(l1);
        if (!r.Ok() || !ReadCompactText(r, l1, c.GameName, sizeof c.GameName) || !r.ReadU8(l2) ||
            !ReadCompactText(r, l2, c.ProcessName, sizeof c.ProcessName))
            return packet;
        // The form carries the game id in the upper half of the DWORD: 0x00070000 is game 7. The
        // lower half is dropped.
        c.GameID = id >> 16;
        c.dwMaxVersion = version;
        packet.records.push_back(c);
    }
    packet.complete = true;
    return packet;
}

CompactPacket<CompactNode> ReadCompactNodes(std::span<const std::uint8_t> body)
{
    CompactPacket<CompactNode> packet;
    platform::ByteReader r(body);
    if (!ReadHead(r, packet))
        return packet;
    for (WORD i = 0; i < packet.head.count; ++i)
    {
        // The record's offset is kept because its size field counts from here, while the reader
        // moves on through the fields.
        const std::size_t start = r.Position();
        WORD size = 0, gameId = 0, urlId = 0, flags = 0;
        DWORD nodeId = 0, parentId = 0, color = 0, background = 0;
        BYTE type = 0, unused = 0, labelLength = 0;
        r.ReadU16LE(size);
        r.ReadU32LE(nodeId);
        r.ReadU32LE(parentId);
        r.ReadU16LE(gameId);
        r.ReadU16LE(urlId);
        r.ReadU32LE(color);
        r.ReadU32LE(background);
        r.ReadU8(type);
        r.ReadU8(unused);
        r.ReadU16LE(flags);
        r.ReadU8(labelLength);
        // The fixed part is 2 + 4 + 4 + 2 + 2 + 4 + 4 + 1 + 1 + 2 + 1 = 27 bytes, so a 10-byte
        // label ends at offset 37.
        const std::size_t labelEnd = 27u + labelLength;
        // The record must cover its label and lie inside the body.
        if (!r.Ok() || size < labelEnd || size > body.size() - start)
            return packet;
        CompactNode node;
        tagNodeInfo& n = node.record.Node;
        if (!ReadCompactText(r, labelLength, n.Label, sizeof n.Label))
            return packet;
        n.NodeID = nodeId;
        n.ParentID = parentId;
        n.GameID = gameId;
        n.UrlID = urlId;
        n.TextColor = color;
        n.TextBkColor = background;
        n.NodeType = type;
        // The low byte is the icon and the bits above it are switches: 0x0B05 gives icon 5,
        // people, status and expand set, and font size 0.
        n.IconID = flags & 0xFF;
        n.bShowPeople = (flags >> 8) & 1;
        n.bShowStatus = (flags >> 9) & 1;
        n.nFontSize = (flags >> 10) & 1;
        n.bExpand = (flags >> 11) & 1;
        node.first = (flags >> 14) & 1;
        if (flags & 0x8000)
        {
            // Extension items up to the record's size; each must fit whole.
            platform::ByteReader items(body.subspan(start + labelEnd, size - labelEnd));
            while (items.Remaining() > 0)
            {
                DWORD itemType = 0;
                // A second reader looks at the type without consuming it, since the item's size
                // depends on the type and includes those four bytes.
                platform::ByteReader peek(items.Rest());
                if (!peek.ReadU32LE(itemType))
                    return packet;
                // The upper half of the type selects the size: 0x03E90000 has 0x03E9 = 1001 there
                // and takes the long form.
                const std::size_t itemSize = (itemType >> 16) == 1001 ? kLongItemSize : kShortItemSize;
                std::span<const std::uint8_t> item;
                if (!items.ReadSpan(item, itemSize))
                    return packet;
                if (itemType == kSignUpItemType)
                {
                    // The four type bytes are skipped. If the item occurs more than once, the last
                    // one stays.
                    platform::ByteReader fields(item.subspan(4));
                    SignUpServer server;
                    fields.ReadU32LE(server.address);
                    fields.ReadU16LE(server.port);
                    node.signUp = server;
                }
                else
                {
                    // Unknown items are counted and stepped over by their size, so they do not
                    // make the packet fail.
                    ++node.otherItems;
                }
            }
            // The items were read through their own reader, so the main one still stands at the
            // end of the label and has to be moved to the next record.
            r.Skip(size - labelEnd);
        }
        packet.records.push_back(node);
    }
    packet.complete = true;
    return packet;
}

CompactPacket<tagNodeOnline> ReadCompactOnlines(std::span<const std::uint8_t> body)
{
    CompactPacket<tagNodeOnline> packet;
    platform::ByteReader r(body);
    if (!ReadHead(r, packet))
        return packet;
    for (WORD i = 0; i < packet.head.count; ++i)
    {
        tagNodeOnline o{};
        BYTE unused = 0, length = 0;
        DWORD id = 0, count = 0;
        r.ReadU8(unused);
        r.ReadU32LE(id);
        r.ReadU32LE(count);
        r.ReadU8(length);
        // The fixed fields are checked before the text, so a length byte that was not read is
        // never used.
        if (!r.Ok() || !ReadCompactText(r, length, o.Status, sizeof o.Status))
            return packet;
        o.NodeID = id;
        o.dwOnline = count;
        packet.records.push_back(o);
    }
    packet.complete = true;
    return packet;
}

void WriteCompactConfig(platform::ByteWriter& w, const tagGameConfig& in)
{
    // This mirrors the shift in ReadCompactConfigs; only ids up to 65535 survive the round trip.
    w.WriteU32LE(in.GameID << 16);
    w.WriteU32LE(in.dwMaxVersion);
    PutCompactText(w, in.GameName, sizeof in.GameName, 255);
    PutCompactText(w, in.ProcessName, sizeof in.ProcessName, 255);
}

std::size_t CompactNodeSize(const tagNodeInfo& in, bool withSignUp)
{
    // The label is measured up to its zero and cut to 50 bytes, one less than the field, so that
    // it fits again with a terminator when read.
    const std::size_t label = platform::GbkCutLength(std::string_view(in.Label, strnlen(in.Label, sizeof in.Label)), 50);
    return 27 + label + (withSignUp ? kLongItemSize : 0);
}

void WriteCompactNode(platform::ByteWriter& w, const tagNodeInfo& in, const std::optional<SignUpServer>& signUp)
{
    // The icon keeps its low 8 bits, and any non-zero font size becomes a single bit, so a size of
    // 12 is read back as 1.
    WORD flags = static_cast<WORD>(in.IconID & 0xFF);
    flags |= in.bShowPeople ? 0x0100 : 0;
    flags |= in.bShowStatus ? 0x0200 : 0;
    flags |= in.nFontSize ? 0x0400 : 0;
    flags |= in.bExpand ? 0x0800 : 0;
    // This bit tells the reader that extension items follow the label. Without it the sign-up item
    // would be taken for the start of the next record.
    flags |= signUp ? 0x8000 : 0;
    w.WriteU16LE(static_cast<WORD>(CompactNodeSize(in, signUp.has_value())));
    w.WriteU32LE(in.NodeID);
    w.WriteU32LE(in.ParentID);
    // The form has 16 bits for the game and url ids and 8 for the node type; higher bits are lost.
    w.WriteU16LE(static_cast<WORD>(in.GameID));
    w.WriteU16LE(static_cast<WORD>(in.UrlID));
    w.WriteU32LE(in.TextColor);
    w.WriteU32LE(in.TextBkColor);
    w.WriteU8(static_cast<BYTE>(in.NodeType));
    w.WriteU8(0);
    w.WriteU16LE(flags);
    PutCompactText(w, in.Label, sizeof in.Label, 50);
    if (signUp)
    {
        w.WriteU32LE(kSignUpItemType);
        w.WriteU32LE(signUp->address);
        w.WriteU16LE(signUp->port);
        // Type, address and port take 4 + 4 + 2 = 10 bytes; zeros fill the item to the fixed
        // length the reader steps by.
        w.WriteZeros(kLongItemSize - 10);
    }
}

// Passes the node through the real writer and reader, so the result shows exactly what a client
// would get: narrowed numbers, a cut label, and none of the entry minimums, which the form does
// not carry.
tagRoomInfo CompactNodeView(const tagNodeInfo& in)
{
    std::vector<std::uint8_t> bytes;
    platform::ByteWriter w(bytes);
    // A head announcing one record of one, which ReadHead requires before it accepts the record.
    w.WriteU16LE(1);
    w.WriteU16LE(1);
    WriteCompactNode(w, in, std::nullopt);
    const auto packet = ReadCompactNodes(bytes);
    return packet.records.empty() ? tagRoomInfo{} : packet.records.front().record;
}

void WriteCompactOnline(platform::ByteWriter& w, const tagNodeOnline& in)
{
    // Filler for the leading byte that ReadCompactOnlines reads and drops.
    w.WriteU8(0);
    w.WriteU32LE(in.NodeID);
    w.WriteU32LE(in.dwOnline);
    PutCompactText(w, in.Status, sizeof in.Status, 255);
}

std::vector<std::uint8_t> MakeNoteBody(std::string_view first, std::string_view second)
{
    // Both texts sit in fixed fields, so the second starts at kNoteFieldSize whatever the first
    // one's length. Each is cut to kNoteFieldSize - 1 bytes, and empty texts still give a body of
    // full size.
    std::vector<std::uint8_t> body(2 * kNoteFieldSize, 0);
    PutField(reinterpret_cast<char*>(body.data()), kNoteFieldSize, first);
    PutField(reinterpret_cast<char*>(body.data() + kNoteFieldSize), kNoteFieldSize, second);
    return body;
}

} // namespace quastor

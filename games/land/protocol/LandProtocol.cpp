// Codecs of the card game's records: exact sizes, little-endian fields, bounded counts and texts.
#include "games/land/protocol/LandProtocol.h"

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace land
{

// The in-memory structs have exactly the wire layout (natural alignment leaves no gap), which the
// asserts pin down; the codecs still go field by field.
#define LAND_AT(record, field, offset) static_assert(offsetof(record, field) == (offset))
// DecodeFixed compares the packet size with sizeof(T), so the struct size doubles as the wire
// size. A field added or retyped in a way that brings in padding stops the build here instead of
// making the codec expect the wrong number of bytes.
static_assert(sizeof(tagLandCallReq) == 1);
static_assert(sizeof(tagLandOutCardsReq) == 21);
LAND_AT(tagLandOutCardsReq, cards, 1);
static_assert(sizeof(tagLandDoubleReq) == 1);
static_assert(sizeof(tagLandTrustee) == 4);
LAND_AT(tagLandTrustee, trustee, 2);
// 2 bytes of chair, 3 * 20 cards, 3 bottom cards and the closing unused byte make 66. Without that
// last byte the WORD alignment would add a hidden one in its place.
static_assert(sizeof(tagLandDeal) == 66);
LAND_AT(tagLandDeal, cards, 2);
LAND_AT(tagLandDeal, bottomCards, 62);
LAND_AT(tagLandDeal, unused, 65);
static_assert(sizeof(tagLandCall) == 6);
LAND_AT(tagLandCall, nextChair, 2);
LAND_AT(tagLandCall, score, 4);
LAND_AT(tagLandCall, highest, 5);
static_assert(sizeof(tagLandPlayBegin) == 8);
LAND_AT(tagLandPlayBegin, firstChair, 2);
LAND_AT(tagLandPlayBegin, unused2, 4);
// This record has no sizeof assert, unlike its neighbours: on the wire it is 6 + count bytes, so
// its in-memory size is not compared with a packet.
LAND_AT(tagLandOutCards, nextChair, 2);
LAND_AT(tagLandOutCards, chair, 4);
LAND_AT(tagLandOutCards, cards, 6);
static_assert(sizeof(tagLandPass) == 6);
LAND_AT(tagLandPass, chair, 2);
LAND_AT(tagLandPass, nextChair, 4);
static_assert(sizeof(tagLandLandlord) == 16);
LAND_AT(tagLandLandlord, doubleChair, 2);
LAND_AT(tagLandLandlord, nextChair, 4);
LAND_AT(tagLandLandlord, doubled, 6);
LAND_AT(tagLandLandlord, bottomCards, 7);
LAND_AT(tagLandLandlord, decided, 10);
LAND_AT(tagLandLandlord, scoreChair, 12);
LAND_AT(tagLandLandlord, finalScore, 14);
static_assert(sizeof(tagLandGameEnd) == 112);
LAND_AT(tagLandGameEnd, cost, 4);
LAND_AT(tagLandGameEnd, score, 8);
LAND_AT(tagLandGameEnd, beans, 20);
LAND_AT(tagLandGameEnd, remainCount, 32);
// 57 bytes of cards from offset 35 end exactly at 92, a multiple of 4, so springTimes follows
// without a gap.
LAND_AT(tagLandGameEnd, remainCards, 35);
LAND_AT(tagLandGameEnd, springTimes, 92);
LAND_AT(tagLandGameEnd, resultSign, 96);
LAND_AT(tagLandGameEnd, stay, 108);
static_assert(sizeof(tagLandReplaceHand) == 21);
static_assert(sizeof(tagLandPlayFlag) == 4);
static_assert(sizeof(tagLandFlagCount) == 48);
LAND_AT(tagLandFlagCount, chair, 4);
LAND_AT(tagLandFlagCount, text, 12);
LAND_AT(tagLandFlagCount, flagCount, 44);
LAND_AT(tagLandFlagCount, smallFlagCount, 46);
static_assert(sizeof(tagLandSceneFree) == 56);
LAND_AT(tagLandSceneFree, readyTime, 4);
LAND_AT(tagLandSceneFree, trusteeDelay, 6);
static_assert(sizeof(tagLandSceneCall) == 128);
LAND_AT(tagLandSceneCall, baseScore, 4);
LAND_AT(tagLandSceneCall, currentChair, 8);
LAND_AT(tagLandSceneCall, cards, 13);
LAND_AT(tagLandSceneCall, trustee, 73);
LAND_AT(tagLandSceneCall, readyTime, 76);
LAND_AT(tagLandSceneCall, trusteeDelay, 78);
static_assert(sizeof(tagLandSceneDouble) == 136);
LAND_AT(tagLandSceneDouble, baseScore, 4);
LAND_AT(tagLandSceneDouble, currentChair, 8);
LAND_AT(tagLandSceneDouble, doubled, 10);
LAND_AT(tagLandSceneDouble, bottomCards, 13);
LAND_AT(tagLandSceneDouble, cards, 16);
LAND_AT(tagLandSceneDouble, cardCount, 76);
LAND_AT(tagLandSceneDouble, trustee, 79);
LAND_AT(tagLandSceneDouble, readyTime, 82);
LAND_AT(tagLandSceneDouble, trusteeDelay, 84);
static_assert(sizeof(tagLandScenePlay) == 184);
LAND_AT(tagLandScenePlay, baseScore, 4);
LAND_AT(tagLandScenePlay, matchFactor, 8);
LAND_AT(tagLandScenePlay, doubled, 9);
LAND_AT(tagLandScenePlay, tableChair, 12);
LAND_AT(tagLandScenePlay, currentChair, 14);
LAND_AT(tagLandScenePlay, bottomCards, 16);
LAND_AT(tagLandScenePlay, cards, 19);
LAND_AT(tagLandScenePlay, cardCount, 79);
LAND_AT(tagLandScenePlay, tableCount, 82);
LAND_AT(tagLandScenePlay, tableCards, 83);
LAND_AT(tagLandScenePlay, trustee, 124);
LAND_AT(tagLandScenePlay, readyTime, 127);
LAND_AT(tagLandScenePlay, trusteeDelay, 129);
#undef LAND_AT

namespace
{

// count (1), unused (1), nextChair (2) and chair (2): the part of an out-cards record that is
// there whatever the count.
constexpr std::size_t kOutCardsHead = 6;
// 57 bytes shared by three chairs, less than 3 * 20, so limiting each count to 20 is not enough to
// stay inside the array.
constexpr std::size_t kRemainCardsTotal = sizeof(tagLandGameEnd::remainCards);

// Reads each field in little-endian order; a failure latches in the reader.
struct FieldReader
{
    // Held by reference, so that DecodeFixed sees the position and the latched failure on its own
    // reader once the fields are through.
    platform::ByteReader& in;

    // The field's declared type picks the overload and with it the width on the wire; changing a
    // BYTE to a WORD in the header changes the record's format too.
    void operator()(BYTE& v) { in.ReadU8(v); }
    void operator()(WORD& v) { in.ReadU16LE(v); }
    void operator()(std::int32_t& v) { in.ReadI32LE(v); }
    template <std::size_t N> void operator()(BYTE (&v)[N]) { in.ReadBytes(v, N); }
    // The rows of a two-dimensional array lie one after another in memory, so a single read of M *
    // N bytes (3 * 20 = 60 for the hands) fills chair 0's row, then chair 1's, then chair 2's.
    template <std::size_t M, std::size_t N> void operator()(BYTE (&v)[M][N]) { in.ReadBytes(v, M * N); }
    template <std::size_t N> void operator()(std::int32_t (&v)[N])
    {
        // Goes item by item, because a raw byte copy would depend on the byte order of the
        // machine.
        for (auto& item : v)
            in.ReadI32LE(item);
    }
    // A text from the server: stops at its NUL, cut to N - 1 bytes and terminated.
    template <std::size_t N> void operator()(char (&v)[N])
    {
        // Clears the whole field first, so no indeterminate bytes stay behind the text. The read
        // must use up all N bytes however short the text is, since the next field follows at a
        // fixed offset.
        std::memset(v, 0, N);
        in.ReadFixedString(v, N, N);
    }
};

// Writes each field in little-endian order; a failure latches in the writer.
struct FieldWriter
{
    platform::ByteWriter& out;

    // The overloads mirror FieldReader's type for type, taking const references because Fields
    // passes the members of a const record when encoding. A field type added to one struct needs
    // its twin in the other.
    void operator()(const BYTE& v) { out.WriteU8(v); }
    void operator()(const WORD& v) { out.WriteU16LE(v); }
    void operator()(const std::int32_t& v) { out.WriteI32LE(v); }
    template <std::size_t N> void operator()(const BYTE (&v)[N]) { out.WriteBytes(v, N); }
    template <std::size_t M, std::size_t N> void operator()(const BYTE (&v)[M][N])
    {
        out.WriteBytes(v, M * N);
    }
    template <std::size_t N> void operator()(const std::int32_t (&v)[N])
    {
        for (const auto& item : v)
            out.WriteI32LE(item);
    }
    // Writes all N bytes as they stand, including those after the NUL, which keeps the fields
    // behind the text at their offsets.
    template <std::size_t N> void operator()(const char (&v)[N]) { out.WriteBytes(v, N); }
};

// The fields of each fixed record in wire order, for reading (R = T) and writing (R = const T).
template <class F, class R>
requires std::is_same_v<std::remove_const_t<R>, tagLandTrustee>
void Fields(F& f, R& r)
{
    // The comma operator runs the calls strictly from left to right, so the order written here is
    // the byte order on the wire. Unused bytes must be listed as well: DecodeFixed refuses a
    // record that leaves bytes unread.
    f(r.chair), f(r.trustee), f(r.unused);
}
// The requires clause ties each overload to one record type, const or not. A record without its
// own overload fails to compile in DecodeFixed and EncodeFixed.
template <class F, class R>
requires std::is_same_v<std::remove_const_t<R>, tagLandDeal>
void Fields(F& f, R& r)
{
    f(r.firstChair), f(r.cards), f(r.bottomCards), f(r.unused);
}
template <class F, class R>
requires std::is_same_v<std::remove_const_t<R>, tagLandCall>
void Fields(F& f, R& r)
{
    f(r.chair), f(r.nextChair), f(r.score), f(r.highest);
}
// Here the chair comes second: bytes 0 and 1 are unused and firstChair is at 2, whereas in
// tagLandDeal it opens the record.
template <class F, class R>
requires std::is_same_v<std::remove_const_t<R>, tagLandPlayBegin>
void Fields(F& f, R& r)
{
    f(r.unused), f(r.firstChair), f(r.unused2);
}
template <class F, class R>
requires std::is_same_v<std::remove_const_t<R>, tagLandPass>
void Fields(F& f, R& r)
{
    f(r.newTrick), f(r.unused), f(r.chair), f(r.nextChair);
}
template <class F, class R>
requires std::is_same_v<std::remove_const_t<R>, tagLandLandlord>
void Fields(F& f, R& r)
{
    f(r.landlordChair), f(r.doubleChair), f(r.nextChair), f(r.doubled), f(r.bottomCards), f(r.decided),
        f(r.unused), f(r.scoreChair), f(r.finalScore), f(r.unused2);
}
template <class F, class R>
requires std::is_same_v<std::remove_const_t<R>, tagLandGameEnd>
void Fields(F& f, R& r)
{
    f(r.endKind), f(r.unused), f(r.cost), f(r.score), f(r.beans), f(r.remainCount), f(r.remainCards),
        f(r.springTimes), f(r.resultSign), f(r.stay), f(r.unused2);
}
// All 20 card bytes travel whatever the count says, so the record is 21 bytes long even for a hand
// of three cards.
template <class F, class R>
requires std::is_same_v<std::remove_const_t<R>, tagLandReplaceHand>
void Fields(F& f, R& r)
{
    f(r.count), f(r.cards);
}
template <class F, class R>
requires std::is_same_v<std::remove_const_t<R>, tagLandPlayFlag>
void Fields(F& f, R& r)
{
    f(r.showFaces), f(r.unused);
}
// 4 + 2 + 6 + 32 + 2 + 2 = 48 bytes; the chair sits between two unused runs, and swapping those
// would move it.
template <class F, class R>
requires std::is_same_v<std::remove_const_t<R>, tagLandFlagCount>
void Fields(F& f, R& r)
{
    f(r.unused), f(r.chair), f(r.unused2), f(r.text), f(r.flagCount), f(r.smallFlagCount);
}
template <class F, class R>
requires std::is_same_v<std::remove_const_t<R>, tagLandSceneFree>
void Fields(F& f, R& r)
{
    f(r.baseScore), f(r.readyTime), f(r.stepTime), f(r.trusteeDelay), f(r.unused);
}
template <class F, class R>
requires std::is_same_v<std::remove_const_t<R>, tagLandSceneCall>
void Fields(F& f, R& r)
{
    f(r.highest), f(r.unused), f(r.baseScore), f(r.currentChair), f(r.unused2), f(r.cards), f(r.trustee),
        f(r.readyTime), f(r.stepTime), f(r.trusteeDelay), f(r.unused3);
}
template <class F, class R>
requires std::is_same_v<std::remove_const_t<R>, tagLandSceneDouble>
void Fields(F& f, R& r)
{
    f(r.landlordChair), f(r.unused), f(r.baseScore), f(r.currentChair), f(r.doubled), f(r.bottomCards),
        f(r.cards), f(r.cardCount), f(r.trustee), f(r.readyTime), f(r.stepTime), f(r.trusteeDelay),
        f(r.unused2);
}
// The hands, their counts and the table cards are followed by 21 unused bytes (103 to 123), which
// have to be passed over before trustee can be read at 124.
template <class F, class R>
requires std::is_same_v<std::remove_const_t<R>, tagLandScenePlay>
void Fields(F& f, R& r)
{
    f(r.landlordChair), f(r.multiple), f(r.baseScore), f(r.matchFactor), f(r.doubled), f(r.tableChair),
        f(r.currentChair), f(r.bottomCards), f(r.cards), f(r.cardCount), f(r.tableCount), f(r.tableCards),
        f(r.unused), f(r.trustee), f(r.readyTime), f(r.stepTime), f(r.trusteeDelay), f(r.unused2);
}

// Decodes a fixed record of exactly sizeof(T) bytes into a fresh value.
template <class T> bool DecodeFixed(const void* data, std::size_t size, T& out)
{
    // The size is compared before anything is read, so a longer or shorter packet is refused as a
    // whole. The null test covers a missing buffer announced with the right size.
    if (size != sizeof(T) || !data)
        return false;
    platform::ByteReader in(data, size);
    // Fields are read into a local value, which is why a failure halfway leaves the caller's
    // record as it was.
    T record{};
    FieldReader reader{in};
    Fields(reader, record);
    // The size already equals sizeof(T), so bytes left over here mean that the Fields list and the
    // struct disagree, for example after a new member was left out of the list.
    if (!in.Ok() || in.Remaining() != 0)
        return false;
    out = record;
    return true;
}

// Writes the fields through the same Fields list that decoding uses, so both directions share one
// order. Values are not range-checked here: a caller has to supply counts that the matching
// decoder accepts.
template <class T> bool EncodeFixed(const T& record, std::vector<std::uint8_t>& out)
{
    platform::ByteWriter writer(out);
    FieldWriter fields{writer};
    Fields(fields, record);
    return writer.Ok();
}

// Tests the three per-chair counts against the hand limit, which itself is allowed, as is 0. Code
// that uses a count as a length into a 20-byte row relies on this having passed.
bool CountsFit(const BYTE (&counts)[3])
{
    for (BYTE count : counts)
    {
        if (count > LAND_MAX_CARDS)
            return false;
    }
    return true;
}

} // namespace

// Runs the matching decoder into a throwaway record and keeps only its verdict, so this gate and a
// later real decode cannot disagree. A sub outside the list is Ignored rather than Refused, which
// includes client subs such as 1; sub 4 is the trustee record in both directions.
GamePacketCheck CheckGamePacket(WORD sub, const void* data, std::size_t size)
{
    bool ok = false;
    switch (sub)
    {
    case LAND_S_TRUSTEE:
    {
        tagLandTrustee r;
        ok = DecodeTrustee(data, size, r);
        break;
    }
    case LAND_S_DEAL:
    {
        tagLandDeal r;
        ok = DecodeDeal(data, size, r);
        break;
    }
    case LAND_S_CALL:
    {
        tagLandCall r;
        ok = DecodeCall(data, size, r);
        break;
    }
    case LAND_S_PLAY_BEGIN:
    {
        tagLandPlayBegin r;
        ok = DecodePlayBegin(data, size, r);
        break;
    }
    case LAND_S_OUT_CARDS:
    {
        tagLandOutCards r;
        ok = DecodeOutCards(data, size, r);
        break;
    }
    case LAND_S_PASS:
    {
        tagLandPass r;
        ok = DecodePass(data, size, r);
        break;
    }
    case LAND_S_GAME_END:
    {
        tagLandGameEnd r;
        // Needed only to call the decoder, whose check of the card counts is part of the verdict.
        LandRemainingCards remaining;
        ok = DecodeGameEnd(data, size, r, remaining);
        break;
    }
    case LAND_S_LANDLORD:
    {
        tagLandLandlord r;
        ok = DecodeLandlord(data, size, r);
        break;
    }
    case LAND_S_REPLACE_HAND:
    {
        tagLandReplaceHand r;
        ok = DecodeReplaceHand(data, size, r);
        break;
    }
    case LAND_S_TIMEOUT_LIMIT:
    {
        BYTE limit;
        ok = DecodeTimeoutLimit(data, size, limit);
        break;
    }
    case LAND_S_PLAY_FLAG:
    {
        tagLandPlayFlag r;
        ok = DecodePlayFlag(data, size, r);
        break;
    }
    case LAND_S_CLOSE:
        ok = true; // any size; nothing is read
        break;
    // These carry no body, so the size alone decides and the pointer is not looked at.
    case LAND_F_MATCH_REFRESH:
    case LAND_F_MATCH_INFO:
        ok = size == 0;
        break;
    // Only presence and length are tested here; the bytes of the text are not examined.
    case LAND_F_TASK_REWARD:
        ok = data != nullptr && size > 0 && size < 256;
        break;
    default:
        return GamePacketCheck::Ignored;
    }
    return ok ? GamePacketCheck::Accepted : GamePacketCheck::Refused;
}

bool DecodeTrustee(const void* data, std::size_t size, tagLandTrustee& out)
{
    return DecodeFixed(data, size, out);
}

bool DecodeDeal(const void* data, std::size_t size, tagLandDeal& out)
{
    return DecodeFixed(data, size, out);
}

bool DecodeCall(const void* data, std::size_t size, tagLandCall& out)
{
    return DecodeFixed(data, size, out);
}

bool DecodePlayBegin(const void* data, std::size_t size, tagLandPlayBegin& out)
{
    return DecodeFixed(data, size, out);
}

// Cannot go through DecodeFixed because the length depends on the count byte. It reads the
// six-byte head, validates the count against what is left, and then reads that many cards.
bool DecodeOutCards(const void* data, std::size_t size, tagLandOutCards& out)
{
    if (size < kOutCardsHead || !data)
        return false;
    platform::ByteReader in(data, size);
    // Zeroed first, so the entries of cards beyond count are 0 in the result.
    tagLandOutCards record{};
    in.ReadU8(record.count);
    in.ReadU8(record.unused);
    in.ReadU16LE(record.nextChair);
    in.ReadU16LE(record.chair);
    // The count must be in range and match the rest of the packet exactly: with count 5 the size
    // has to be 11, and 12 is refused because 6 bytes remain. Testing the limit before ReadBytes
    // keeps the read within the 20-byte array.
    if (!in.Ok() || record.count == 0 || record.count > LAND_MAX_CARDS || in.Remaining() != record.count)
        return false;
    if (!in.ReadBytes(record.cards, record.count))
        return false;
    out = record;
    return true;
}

bool DecodePass(const void* data, std::size_t size, tagLandPass& out)
{
    return DecodeFixed(data, size, out);
}

// Decodes the fixed record, then splits its packed run of cards into one row per chair. Both
// outputs are assigned at the end, so the caller gets either both or neither.
bool DecodeGameEnd(const void* data, std::size_t size, tagLandGameEnd& out, LandRemainingCards& remaining)
{
    tagLandGameEnd record;
    if (!DecodeFixed(data, size, record) || !CountsFit(record.remainCount))
        return false;
    const std::size_t total =
        std::size_t{record.remainCount[0]} + record.remainCount[1] + record.remainCount[2];
    // Counts of 20, 20 and 20 each pass CountsFit but add up to 60, and the last copy would run
    // past the 57 packed bytes.
    if (total > kRemainCardsTotal)
        return false;
    LandRemainingCards unpacked{};
    // Start of the current chair's cards in the packed run. With counts 17, 0 and 5 the rows start
    // at 0, 17 and 17, and the run ends at 22; an empty hand copies nothing and does not move the
    // position.
    std::size_t at = 0;
    for (int chair = 0; chair < 3; ++chair)
    {
        unpacked.count[chair] = record.remainCount[chair];
        std::memcpy(unpacked.cards[chair], record.remainCards + at, record.remainCount[chair]);
        at += record.remainCount[chair];
    }
    out = record;
    remaining = unpacked;
    return true;
}

bool DecodeLandlord(const void* data, std::size_t size, tagLandLandlord& out)
{
    return DecodeFixed(data, size, out);
}

bool DecodeReplaceHand(const void* data, std::size_t size, tagLandReplaceHand& out)
{
    tagLandReplaceHand record;
    // The order matters: record holds no values until DecodeFixed succeeds, and the short circuit
    // keeps count from being read before that. A count of 0 is accepted here, unlike in a play.
    if (!DecodeFixed(data, size, record) || record.count > LAND_MAX_CARDS)
        return false;
    out = record;
    return true;
}

bool DecodeTimeoutLimit(const void* data, std::size_t size, BYTE& out)
{
    // A single byte has no byte order, so it is read directly; every value from 0 to 255 is
    // accepted.
    if (size != 1 || !data)
        return false;
    out = *static_cast<const BYTE*>(data);
    return true;
}

bool DecodePlayFlag(const void* data, std::size_t size, tagLandPlayFlag& out)
{
    return DecodeFixed(data, size, out);
}

// Has no case in CheckGamePacket, since this record comes under MAIN_FRAME and not MAIN_GAME.
bool DecodeFlagCount(const void* data, std::size_t size, tagLandFlagCount& out)
{
    return DecodeFixed(data, size, out);
}

// 0 is free to mean "no scene record" because each of the four records has a non-zero size, even
// that of LAND_STATUS_FREE, whose status value is itself 0.
std::size_t SceneSizeOf(BYTE status)
{
    switch (status)
    {
    case LAND_STATUS_FREE:
        return sizeof(tagLandSceneFree);
    case LAND_STATUS_CALL:
        return sizeof(tagLandSceneCall);
    case LAND_STATUS_DOUBLE:
        return sizeof(tagLandSceneDouble);
    case LAND_STATUS_PLAY:
        return sizeof(tagLandScenePlay);
    default:
        return 0;
    }
}

// The packet does not say which scene it holds; the caller's status selects the layout, and the
// type stored in `out` then tells later code which one was decoded.
bool DecodeScene(BYTE status, const void* data, std::size_t size, LandScene& out)
{
    switch (status)
    {
    case LAND_STATUS_FREE:
    {
        tagLandSceneFree scene;
        if (!DecodeFixed(data, size, scene))
            return false;
        out = scene;
        return true;
    }
    // This scene has hands but no card counts, so the exact size is the whole check.
    case LAND_STATUS_CALL:
    {
        tagLandSceneCall scene;
        if (!DecodeFixed(data, size, scene))
            return false;
        out = scene;
        return true;
    }
    case LAND_STATUS_DOUBLE:
    {
        tagLandSceneDouble scene;
        if (!DecodeFixed(data, size, scene) || !CountsFit(scene.cardCount))
            return false;
        out = scene;
        return true;
    }
    case LAND_STATUS_PLAY:
    {
        tagLandScenePlay scene;
        // The table count is tested beside the hand counts because it describes a 20-byte array of
        // its own; 0 passes and means no cards on the table.
        if (!DecodeFixed(data, size, scene) || !CountsFit(scene.cardCount) ||
            scene.tableCount > LAND_MAX_CARDS)
            return false;
        out = scene;
        return true;
    }
    default:
        // Data and size are ignored here, and a scene that `out` held before is replaced by the
        // empty one.
        out = std::monostate{};
        return true;
    }
}

// Shared by EncodeCallReq and DecodeCallReq, so both ends accept the same set: 1, 2, 3 and 255. A
// score of 0 is not a way to decline and is refused.
bool IsCallScore(BYTE score)
{
    return (score >= 1 && score <= 3) || score == LAND_CALL_NONE;
}

bool EncodeCallReq(const tagLandCallReq& record, std::vector<std::uint8_t>& out)
{
    if (!IsCallScore(record.score))
        return false;
    out.push_back(record.score);
    return true;
}

bool EncodeOutCardsReq(const tagLandOutCardsReq& record, std::vector<std::uint8_t>& out)
{
    // An empty play is refused because passing has its own command, LAND_C_PASS. The upper limit
    // also keeps WriteBytes from reading beyond the 20-byte array.
    if (record.count == 0 || record.count > LAND_MAX_CARDS)
        return false;
    platform::ByteWriter writer(out);
    writer.WriteU8(record.count);
    // Sends just the used part of the array: three cards make a record of 4 bytes.
    writer.WriteBytes(record.cards, record.count);
    return writer.Ok();
}

// Serves both directions, as LAND_C_TRUSTEE and LAND_S_TRUSTEE carry the same four bytes.
bool EncodeTrustee(const tagLandTrustee& record, std::vector<std::uint8_t>& out)
{
    return EncodeFixed(record, out);
}

bool EncodeDoubleReq(const tagLandDoubleReq& record, std::vector<std::uint8_t>& out)
{
    if (record.doubled > 1)
        return false;
    out.push_back(record.doubled);
    return true;
}

// The server-side counterpart of CheckGamePacket, built the same way: decode, drop the record,
// report the verdict. Server subs from 100 up fall to the default and are Ignored.
GamePacketCheck CheckClientPacket(WORD sub, const void* data, std::size_t size)
{
    bool ok = false;
    switch (sub)
    {
    case LAND_C_CALL:
    {
        tagLandCallReq r;
        ok = DecodeCallReq(data, size, r);
        break;
    }
    case LAND_C_OUT_CARDS:
    {
        tagLandOutCardsReq r;
        ok = DecodeOutCardsReq(data, size, r);
        break;
    }
    // A pass must have an empty body; a single stray byte makes it Refused.
    case LAND_C_PASS:
        ok = size == 0;
        break;
    case LAND_C_TRUSTEE:
    {
        tagLandTrustee r;
        ok = DecodeTrustee(data, size, r);
        break;
    }
    case LAND_C_DOUBLE:
    {
        tagLandDoubleReq r;
        ok = DecodeDoubleReq(data, size, r);
        break;
    }
    default:
        return GamePacketCheck::Ignored;
    }
    return ok ? GamePacketCheck::Accepted : GamePacketCheck::Refused;
}

bool DecodeCallReq(const void* data, std::size_t size, tagLandCallReq& out)
{
    // The tests run from left to right, so the byte is not touched until the size and the pointer
    // have been checked.
    if (size != 1 || !data || !IsCallScore(*static_cast<const BYTE*>(data)))
        return false;
    out.score = *static_cast<const BYTE*>(data);
    return true;
}

bool DecodeOutCardsReq(const void* data, std::size_t size, tagLandOutCardsReq& out)
{
    // At least one byte is required so that the count can be read; how many more there must be
    // depends on its value.
    if (size < 1 || !data)
        return false;
    platform::ByteReader in(data, size);
    tagLandOutCardsReq record{};
    in.ReadU8(record.count);
    // Checks the range, then the exact length, then reads: a count of 3 needs a packet of 4 bytes.
    // Moving the read forward would let a count above 20 overrun record.cards.
    if (record.count == 0 || record.count > LAND_MAX_CARDS || in.Remaining() != record.count ||
        !in.ReadBytes(record.cards, record.count))
        return false;
    out = record;
    return true;
}

bool DecodeDoubleReq(const void* data, std::size_t size, tagLandDoubleReq& out)
{
    // The request has two valid values, 1 to double and 0 to decline, the same limit that
    // EncodeDoubleReq applies before sending.
    if (size != 1 || !data || *static_cast<const BYTE*>(data) > 1)
        return false;
    out.doubled = *static_cast<const BYTE*>(data);
    return true;
}

bool EncodeDeal(const tagLandDeal& record, std::vector<std::uint8_t>& out)
{
    return EncodeFixed(record, out);
}

bool EncodeCall(const tagLandCall& record, std::vector<std::uint8_t>& out)
{
    return EncodeFixed(record, out);
}

bool EncodePlayBegin(const tagLandPlayBegin& record, std::vector<std::uint8_t>& out)
{
    return EncodeFixed(record, out);
}

// Must write the head in the order DecodeOutCards reads it, followed by `count` cards, 6 + count
// bytes in total. It applies the decoder's limits of 1 to 20, so a play it accepts has a count the
// other side accepts.
bool EncodeOutCards(const tagLandOutCards& record, std::vector<std::uint8_t>& out)
{
    if (record.count == 0 || record.count > LAND_MAX_CARDS)
        return false;
    platform::ByteWriter writer(out);
    writer.WriteU8(record.count);
    writer.WriteU8(record.unused);
    writer.WriteU16LE(record.nextChair);
    writer.WriteU16LE(record.chair);
    writer.WriteBytes(record.cards, record.count);
    return writer.Ok();
}

bool EncodePass(const tagLandPass& record, std::vector<std::uint8_t>& out)
{
    return EncodeFixed(record, out);
}

// remainCards is written as it stands, so the caller must already have packed the hands without
// gaps in chair order; LandRemainingCards plays no part in encoding.
bool EncodeGameEnd(const tagLandGameEnd& record, std::vector<std::uint8_t>& out)
{
    return EncodeFixed(record, out);
}

bool EncodeLandlord(const tagLandLandlord& record, std::vector<std::uint8_t>& out)
{
    return EncodeFixed(record, out);
}

bool EncodeReplaceHand(const tagLandReplaceHand& record, std::vector<std::uint8_t>& out)
{
    return EncodeFixed(record, out);
}

bool EncodePlayFlag(const tagLandPlayFlag& record, std::vector<std::uint8_t>& out)
{
    return EncodeFixed(record, out);
}

bool EncodeFlagCount(const tagLandFlagCount& record, std::vector<std::uint8_t>& out)
{
    return EncodeFixed(record, out);
}

// The type held by the variant selects the record. The status is not written, so the receiver must
// learn it separately to call DecodeScene with the right one.
bool EncodeScene(const LandScene& scene, std::vector<std::uint8_t>& out)
{
    return std::visit(
        [&](const auto& record)
        {
            // The branch has to be `if constexpr`: std::monostate has no Fields overload, so
            // EncodeFixed would not compile for it. An empty scene succeeds and appends nothing.
            if constexpr (std::is_same_v<std::decay_t<decltype(record)>, std::monostate>)
                return true;
            else
                return EncodeFixed(record, out);
        },
        scene);
}

} // namespace land

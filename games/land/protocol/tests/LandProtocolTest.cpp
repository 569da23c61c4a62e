// The card game's records: size gates, byte images of the encoders, game-end unpacking, scenes.
#include "games/land/protocol/LandProtocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace land;
using Bytes = std::vector<std::uint8_t>;

namespace
{

// A zero-filled record of `size` bytes whose first byte is `first` (a count where the record has one).
Bytes Record(std::size_t size, std::uint8_t first = 0)
{
    // Everything past the first byte stays zero, so a refusal can only come from the size or from
    // that first byte.
    Bytes bytes(size, 0);
    // Zero-size records occur in the tables below, and writing element 0 of an empty vector would
    // be undefined.
    if (size)
        bytes[0] = first;
    return bytes;
}

// Covers the server-to-client direction only; requests from the client go through
// CheckClientPacket, which the tests call directly.
GamePacketCheck Check(WORD sub, const Bytes& bytes)
{
    return CheckGamePacket(sub, bytes.data(), bytes.size());
}

} // namespace

// Each row is probed at its exact size, one byte over and one byte under. A play of 5 cards is 6 +
// 5 = 11 bytes, so 12 and 10 must both be refused.
TEST(LandProtocol, EveryServerRecordTakesExactlyItsSize)
{
    const struct
    {
        WORD sub;
        std::size_t size;
        // For played cards this count decides the expected size. The replacement hand is
        // different: it stays 21 bytes although its count here is 17.
        std::uint8_t first; // first byte of the record at the exact size
    } rows[] = {
        {LAND_S_TRUSTEE, 4, 0},       {LAND_S_DEAL, 66, 0},          {LAND_S_CALL, 6, 0},
        {LAND_S_PLAY_BEGIN, 8, 0},    {LAND_S_OUT_CARDS, 6 + 5, 5},  {LAND_S_OUT_CARDS, 6 + 20, 20},
        {LAND_S_OUT_CARDS, 6 + 1, 1}, {LAND_S_PASS, 6, 0},           {LAND_S_GAME_END, 112, 0},
        {LAND_S_LANDLORD, 16, 0},     {LAND_S_REPLACE_HAND, 21, 17}, {LAND_S_TIMEOUT_LIMIT, 1, 3},
        {LAND_S_PLAY_FLAG, 4, 2},     {LAND_F_MATCH_REFRESH, 0, 0},  {LAND_F_MATCH_INFO, 0, 0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE("sub " + std::to_string(row.sub) + " size " + std::to_string(row.size));
        EXPECT_EQ(Check(row.sub, Record(row.size, row.first)), GamePacketCheck::Accepted);
        // The first byte is kept while the size grows, so a count no longer agrees with the bytes
        // that follow it.
        Bytes longer = Record(row.size + 1, row.first);
        EXPECT_EQ(Check(row.sub, longer), GamePacketCheck::Refused);
        // The size is unsigned; subtracting one from an empty record's size would wrap to a huge
        // value.
        if (row.size > 0)
        {
            EXPECT_EQ(Check(row.sub, Record(row.size - 1, row.first)), GamePacketCheck::Refused);
        }
    }
}

// Several rows have a size that matches their count, which leaves the count limit as the only
// possible reason for refusal.
TEST(LandProtocol, RefusesBadCountsAndMissingData)
{
    // Five bytes end inside the six-byte header that precedes the cards.
    EXPECT_EQ(Check(LAND_S_OUT_CARDS, Record(5, 0)), GamePacketCheck::Refused);
    // A count of 5 needs 6 + 5 = 11 bytes, and only 10 are present.
    EXPECT_EQ(Check(LAND_S_OUT_CARDS, Record(10, 5)), GamePacketCheck::Refused);
    EXPECT_EQ(Check(LAND_S_OUT_CARDS, Record(6, 0)), GamePacketCheck::Refused);   // nothing played
    EXPECT_EQ(Check(LAND_S_OUT_CARDS, Record(27, 21)), GamePacketCheck::Refused); // more than a hand
    // The largest count a byte can hold, again with a matching size of 261, so the 20-card limit
    // has to be tested on its own.
    EXPECT_EQ(Check(LAND_S_OUT_CARDS, Record(6 + 255, 255)), GamePacketCheck::Refused);
    EXPECT_EQ(Check(LAND_S_REPLACE_HAND, Record(21, 21)), GamePacketCheck::Refused);
    // A null pointer with an otherwise valid size must be refused before any byte is read, for
    // fixed records as well as counted ones.
    EXPECT_EQ(CheckGamePacket(LAND_S_REPLACE_HAND, nullptr, 21), GamePacketCheck::Refused);
    EXPECT_EQ(CheckGamePacket(LAND_S_TIMEOUT_LIMIT, nullptr, 1), GamePacketCheck::Refused);
    EXPECT_EQ(CheckGamePacket(LAND_S_DEAL, nullptr, 66), GamePacketCheck::Refused);
    // The frame's reward line: 1 to 255 bytes of text.
    EXPECT_EQ(Check(LAND_F_TASK_REWARD, Record(1, 'a')), GamePacketCheck::Accepted);
    EXPECT_EQ(Check(LAND_F_TASK_REWARD, Record(255, 'a')), GamePacketCheck::Accepted);
    EXPECT_EQ(Check(LAND_F_TASK_REWARD, Record(256, 'a')), GamePacketCheck::Refused);
    EXPECT_EQ(CheckGamePacket(LAND_F_TASK_REWARD, nullptr, 0), GamePacketCheck::Refused);
}

// Ignored and Refused are separate answers: the first means the sub command is not one this check
// handles, the second that a known record is malformed.
TEST(LandProtocol, CloseTakesAnySizeAndOtherSubsAreIgnored)
{
    EXPECT_EQ(CheckGamePacket(LAND_S_CLOSE, nullptr, 0), GamePacketCheck::Accepted);
    EXPECT_EQ(Check(LAND_S_CLOSE, Record(77)), GamePacketCheck::Accepted);
    for (WORD sub : {WORD{1}, WORD{2}, WORD{3}, WORD{5}, WORD{99}, WORD{107}, WORD{0xFFFF}})
        EXPECT_EQ(Check(sub, Record(4)), GamePacketCheck::Ignored) << sub;
}

// The layout is count at byte 0, next chair at 2, chair at 4 and cards from 6, so three cards make
// 9 bytes. The 0xAA at byte 1 is filler and must not cause a refusal.
TEST(LandProtocol, DecodesOutCardsFieldsAndCards)
{
    const Bytes bytes = {3, 0xAA, 0xFF, 0xFF, 2, 0, 0x33, 0x23, 0x13};
    tagLandOutCards record{};
    ASSERT_TRUE(DecodeOutCards(bytes.data(), bytes.size(), record));
    EXPECT_EQ(record.count, 3);
    EXPECT_EQ(record.nextChair, LAND_NO_CHAIR);
    EXPECT_EQ(record.chair, 2);
    EXPECT_EQ(record.cards[0], 0x33);
    EXPECT_EQ(record.cards[2], 0x13);
    EXPECT_EQ(record.cards[3], 0);
    EXPECT_FALSE(IsLandChair(record.nextChair));
    // The chair test is a range check, not just a comparison with the no-chair value: 7 fails as
    // well.
    EXPECT_FALSE(IsLandChair(7));
    EXPECT_TRUE(IsLandChair(2));
}

// The record starts with distinct nonzero values and the input is all zeros, one byte short of the
// required 6. A decoder that copied before checking the size would turn the chair from 1 into 0.
TEST(LandProtocol, RefusedRecordLeavesTheOutputAlone)
{
    tagLandCall record{1, 2, 3, 4};
    const Bytes shortRecord = Record(5);
    EXPECT_FALSE(DecodeCall(shortRecord.data(), shortRecord.size(), record));
    EXPECT_EQ(record.chair, 1);
    EXPECT_EQ(record.highest, 4);
}

// Encoders append to the output and do not clear it, which is why two calls in a row produce {2,
// 255} and why the buffer is cleared between record kinds.
TEST(LandProtocol, EncodesTheGameRequestsByteForByte)
{
    Bytes out;
    ASSERT_TRUE(EncodeCallReq(tagLandCallReq{2}, out));
    ASSERT_TRUE(EncodeCallReq(tagLandCallReq{LAND_CALL_NONE}, out));
    EXPECT_EQ(out, (Bytes{2, 255}));
    // Zero and 4 lie outside the accepted call values, while LAND_CALL_NONE, 255 on the wire,
    // passes as a special case.
    EXPECT_FALSE(EncodeCallReq(tagLandCallReq{0}, out));
    EXPECT_FALSE(EncodeCallReq(tagLandCallReq{4}, out));

    out.clear();
    tagLandOutCardsReq play{};
    play.count = 2;
    play.cards[0] = 0x4F;
    play.cards[1] = 0x4E;
    ASSERT_TRUE(EncodeOutCardsReq(play, out));
    // Only the used cards are written: a count of 2 gives 3 bytes, not the whole card array.
    EXPECT_EQ(out, (Bytes{2, 0x4F, 0x4E}));
    play.count = 0;
    EXPECT_FALSE(EncodeOutCardsReq(play, out));
    play.count = 21;
    EXPECT_FALSE(EncodeOutCardsReq(play, out));
    // The size is still 3 after two refusals, so a refused encode must leave earlier output
    // untouched.
    EXPECT_EQ(out.size(), 3u);

    out.clear();
    ASSERT_TRUE(EncodeTrustee(tagLandTrustee{0x0102, 1, 0}, out));
    EXPECT_EQ(out, (Bytes{0x02, 0x01, 1, 0}));

    out.clear();
    ASSERT_TRUE(EncodeDoubleReq(tagLandDoubleReq{1}, out));
    ASSERT_TRUE(EncodeDoubleReq(tagLandDoubleReq{0}, out));
    EXPECT_EQ(out, (Bytes{1, 0}));
    EXPECT_FALSE(EncodeDoubleReq(tagLandDoubleReq{2}, out));
}

// The same three size probes as for server records, now in the client-to-server direction. The
// pass request has no body, so its exact size is zero.
TEST(LandProtocol, EveryGameRequestTakesExactlyItsSize)
{
    const struct
    {
        WORD sub;
        std::size_t size;
        std::uint8_t first;
    } rows[] = {
        {LAND_C_CALL, 1, 3},          {LAND_C_CALL, 1, LAND_CALL_NONE},
        {LAND_C_OUT_CARDS, 1 + 4, 4}, {LAND_C_OUT_CARDS, 1 + 20, 20},
        {LAND_C_PASS, 0, 0},          {LAND_C_TRUSTEE, 4, 1},
        {LAND_C_DOUBLE, 1, 1},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE("sub " + std::to_string(row.sub) + " size " + std::to_string(row.size));
        // The temporary record lives until the end of the full expression, so the pointer taken
        // from it stays valid during the call.
        EXPECT_EQ(CheckClientPacket(row.sub, Record(row.size, row.first).data(), row.size),
                  GamePacketCheck::Accepted);
        EXPECT_EQ(CheckClientPacket(row.sub, Record(row.size + 1, row.first).data(), row.size + 1),
                  GamePacketCheck::Refused);
        if (row.size > 0)
        {
            EXPECT_EQ(CheckClientPacket(row.sub, Record(row.size - 1, row.first).data(), row.size - 1),
                      GamePacketCheck::Refused);
        }
    }
    // The two directions have separate sub command sets. A call request is unknown to the
    // server-record check, just as a 66-byte deal is unknown to the client check further down.
    EXPECT_EQ(Check(LAND_C_CALL, Record(1, 0)), GamePacketCheck::Ignored); // not read by the game
    // The size is right here, so the refusal comes from the value: zero is not a valid call.
    EXPECT_EQ(CheckClientPacket(LAND_C_CALL, Record(1, 0).data(), 1), GamePacketCheck::Refused);
    // 22 bytes is exactly 1 + 21, so only the 20-card limit can refuse this request.
    EXPECT_EQ(CheckClientPacket(LAND_C_OUT_CARDS, Record(22, 21).data(), 22), GamePacketCheck::Refused);
    EXPECT_EQ(CheckClientPacket(LAND_C_DOUBLE, Record(1, 2).data(), 1), GamePacketCheck::Refused);
    EXPECT_EQ(CheckClientPacket(LAND_S_DEAL, Record(66).data(), 66), GamePacketCheck::Ignored);

    const Bytes bytes = {3, 0x31, 0x21, 0x11};
    tagLandOutCardsReq play{};
    ASSERT_TRUE(DecodeOutCardsReq(bytes.data(), bytes.size(), play));
    EXPECT_EQ(play.count, 3);
    EXPECT_EQ(play.cards[2], 0x11);
}

// Pins byte positions, which a round trip alone cannot do: an encoder and a decoder sharing the
// same wrong offset would still agree with each other.
TEST(LandProtocol, LaysOutServerRecordsLittleEndian)
{
    tagLandDeal deal{};
    deal.firstChair = 0x0201;
    deal.cards[1][0] = 0x11;
    deal.cards[2][16] = 0x22;
    deal.bottomCards[2] = 0x4F;
    Bytes out;
    ASSERT_TRUE(EncodeDeal(deal, out));
    ASSERT_EQ(out.size(), 66u);
    EXPECT_EQ(out[0], 0x01);
    EXPECT_EQ(out[1], 0x02);
    // Hands start at byte 2 with 20 bytes per chair, so card i of chair c sits at 2 + 20 * c + i.
    // Chair 2's card 16 is therefore at byte 58.
    EXPECT_EQ(out[2 + 20], 0x11);
    EXPECT_EQ(out[2 + 40 + 16], 0x22);
    // The bottom cards follow the three hands at 2 + 60 = 62, which puts the third one at 64.
    EXPECT_EQ(out[64], 0x4F);

    tagLandLandlord landlord{};
    landlord.landlordChair = 1;
    landlord.nextChair = 2;
    landlord.bottomCards[0] = 0x31;
    landlord.decided = 1;
    landlord.scoreChair = 1;
    landlord.finalScore = 3;
    out.clear();
    ASSERT_TRUE(EncodeLandlord(landlord, out));
    // The bottom cards start at byte 7 and the final score at byte 14; the zeros in between also
    // count, since the whole image is compared.
    const Bytes expected = {1, 0, 0, 0, 2, 0, 0, 0x31, 0, 0, 1, 0, 1, 0, 3, 0};
    EXPECT_EQ(out, expected);
    tagLandLandlord back{};
    ASSERT_TRUE(DecodeLandlord(out.data(), out.size(), back));
    EXPECT_EQ(std::memcmp(&back, &landlord, sizeof back), 0);
}

// The remaining hands are stored back to back in one array, and the decoder splits them by the
// three counts. Counts 2, 0 and 3 give chair 0 the cards at positions 0 and 1, chair 1 none, and
// chair 2 positions 2 to 4.
TEST(LandProtocol, UnpacksTheRemainingCardsOfAGameEnd)
{
    tagLandGameEnd end{};
    end.endKind = 2;
    end.cost = -5;
    end.score[0] = -300;
    end.score[1] = 150;
    end.beans[2] = 0x01020304;
    end.remainCount[0] = 2;
    end.remainCount[1] = 0;
    end.remainCount[2] = 3;
    const BYTE cards[] = {0x01, 0x02, 0x13, 0x14, 0x4F};
    std::memcpy(end.remainCards, cards, sizeof cards);
    end.springTimes = 2;
    end.resultSign[0] = -1;
    end.stay = 1;
    Bytes bytes;
    ASSERT_TRUE(EncodeGameEnd(end, bytes));
    ASSERT_EQ(bytes.size(), 112u);
    // -300 is 0xFFFFFED4 in two's complement, so the low bytes are D4 and then FE.
    EXPECT_EQ(bytes[8], 0xD4); // -300 little-endian
    EXPECT_EQ(bytes[9], 0xFE);
    EXPECT_EQ(bytes[28], 0x04);
    // Byte 35 is the first remaining card, right after the three counts at 32 to 34; it is not
    // part of the beans value that starts at 28.
    EXPECT_EQ(bytes[35], 0x01);
    EXPECT_EQ(bytes[108], 1);

    tagLandGameEnd decoded{};
    LandRemainingCards remaining{};
    ASSERT_TRUE(DecodeGameEnd(bytes.data(), bytes.size(), decoded, remaining));
    EXPECT_EQ(decoded.score[0], -300);
    EXPECT_EQ(decoded.cost, -5);
    EXPECT_EQ(remaining.count[0], 2);
    EXPECT_EQ(remaining.cards[0][1], 0x02);
    EXPECT_EQ(remaining.count[1], 0);
    EXPECT_EQ(remaining.count[2], 3);
    EXPECT_EQ(remaining.cards[2][0], 0x13);
    EXPECT_EQ(remaining.cards[2][2], 0x4F);
    EXPECT_EQ(remaining.cards[2][3], 0);

    // A hand may hold at most 20 cards and all three together at most 57: 20 + 20 + 17 passes and
    // one card more fails. The 21 row has a small total, so the per-hand limit must refuse it.
    const struct
    {
        BYTE counts[3];
        bool accepted;
    } rows[] = {{{20, 20, 17}, true}, {{20, 20, 18}, false}, {{21, 0, 0}, false}, {{0, 0, 255}, false}};
    for (const auto& row : rows)
    {
        // The counts are patched in the encoded bytes, so the decoder is tested without depending
        // on what the encoder would accept.
        std::memcpy(bytes.data() + 32, row.counts, 3);
        EXPECT_EQ(DecodeGameEnd(bytes.data(), bytes.size(), decoded, remaining), row.accepted)
            << int(row.counts[0]) << " " << int(row.counts[1]) << " " << int(row.counts[2]);
    }
}

// The status selects the one size that is accepted. Sizes belonging to a neighbouring status are
// tried on purpose: 136 bytes fit the double scene but not the call scene. Status 7 has no scene
// of its own and is accepted with the variant left at alternative 0.
TEST(LandProtocol, DecodesScenesByStatus)
{
    const struct
    {
        BYTE status;
        std::size_t size;
        bool accepted;
        std::size_t index; // variant alternative
    } rows[] = {
        {LAND_STATUS_FREE, 56, true, 1},     {LAND_STATUS_FREE, 57, false, 0},
        {LAND_STATUS_CALL, 128, true, 2},    {LAND_STATUS_CALL, 136, false, 0},
        {LAND_STATUS_CALL, 127, false, 0},   {LAND_STATUS_DOUBLE, 136, true, 3},
        {LAND_STATUS_DOUBLE, 184, false, 0}, {LAND_STATUS_PLAY, 184, true, 4},
        {LAND_STATUS_PLAY, 183, false, 0},   {7, 3, true, 0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE("status " + std::to_string(row.status) + " size " + std::to_string(row.size));
        const Bytes bytes = Record(row.size);
        // A fresh variant per row starts at alternative 0, so no result can carry over from the
        // row before.
        LandScene scene;
        EXPECT_EQ(DecodeScene(row.status, bytes.data(), bytes.size(), scene), row.accepted);
        // The index is only checked for accepted rows; the 0 in refused rows is a filler.
        if (row.accepted)
        {
            EXPECT_EQ(scene.index(), row.index);
        }
    }
}

// Distinct values are planted at fixed offsets and read back through the decoded fields, which
// ties each field to its place in the record.
TEST(LandProtocol, ReadsSceneFieldsAtTheirOffsets)
{
    Bytes call = Record(128);
    call[0] = 255;
    call[4] = 0x10; // base score 16
    call[8] = 2;
    // In the call scene the hands start at 13 with 20 bytes each, so chair 1 begins at 33 and the
    // trustee flags follow at 13 + 60 = 73.
    call[13 + 20] = 0x3D;
    call[73 + 2] = 1;
    call[76] = 15;
    call[77] = 20;
    call[78] = 3;
    LandScene scene;
    ASSERT_TRUE(DecodeScene(LAND_STATUS_CALL, call.data(), call.size(), scene));
    const auto& c = std::get<tagLandSceneCall>(scene);
    EXPECT_EQ(c.highest, 255);
    EXPECT_EQ(c.baseScore, 16);
    EXPECT_EQ(c.currentChair, 2);
    EXPECT_EQ(c.cards[1][0], 0x3D);
    EXPECT_EQ(c.trustee[2], 1);
    EXPECT_EQ(c.readyTime, 15);
    EXPECT_EQ(c.stepTime, 20);
    EXPECT_EQ(c.trusteeDelay, 3);

    Bytes play = Record(184);
    play[2] = 4;
    play[8] = 3;
    play[12] = 1;
    // Three hand counts occupy 79 to 81, the table count is at 82 and the table cards start at 83.
    play[79] = 20;
    play[82] = 2;
    play[83] = 0x4F;
    play[84] = 0x4E;
    play[124] = 1;
    play[129] = 9;
    ASSERT_TRUE(DecodeScene(LAND_STATUS_PLAY, play.data(), play.size(), scene));
    const auto& p = std::get<tagLandScenePlay>(scene);
    EXPECT_EQ(p.multiple, 4);
    EXPECT_EQ(p.matchFactor, 3);
    EXPECT_EQ(p.tableChair, 1);
    EXPECT_EQ(p.cardCount[0], 20);
    EXPECT_EQ(p.tableCount, 2);
    EXPECT_EQ(p.tableCards[1], 0x4E);
    EXPECT_EQ(p.trustee[0], 1);
    EXPECT_EQ(p.trusteeDelay, 9);
    Bytes encoded;
    ASSERT_TRUE(EncodeScene(scene, encoded));
    // Comparing the whole image also covers the bytes that no field check above looks at.
    EXPECT_EQ(encoded, play);

    // Counts that would index past a hand are refused.
    play[79] = 21;
    EXPECT_FALSE(DecodeScene(LAND_STATUS_PLAY, play.data(), play.size(), scene));
    // The hand count is put back in range first, so that only the table count of 21 can cause the
    // next refusal.
    play[79] = 0;
    play[82] = 21;
    EXPECT_FALSE(DecodeScene(LAND_STATUS_PLAY, play.data(), play.size(), scene));
    Bytes dbl = Record(136);
    // The double scene has its hands at 16 and its counts at 16 + 60 = 76; this is the count of
    // chair 1.
    dbl[76 + 1] = 21;
    EXPECT_FALSE(DecodeScene(LAND_STATUS_DOUBLE, dbl.data(), dbl.size(), scene));
    dbl[76 + 1] = 20;
    dbl[16 + 20] = 0x21;
    ASSERT_TRUE(DecodeScene(LAND_STATUS_DOUBLE, dbl.data(), dbl.size(), scene));
    EXPECT_EQ(std::get<tagLandSceneDouble>(scene).cards[1][0], 0x21);
}

// The text field is 32 bytes wide and may arrive without a terminator. The decoder keeps at most
// 31 characters and ends them with a zero, so the result can be used as a C string.
TEST(LandProtocol, FlagCountTextIsBoundedAndTerminated)
{
    Bytes bytes = Record(48);
    bytes[4] = 1;
    std::memset(bytes.data() + 12, 'x', 32); // no terminator inside the field
    bytes[44] = 0x34;
    bytes[45] = 0x12;
    bytes[46] = 7;
    tagLandFlagCount record{};
    ASSERT_TRUE(DecodeFlagCount(bytes.data(), bytes.size(), record));
    EXPECT_EQ(record.chair, 1);
    EXPECT_EQ(std::string(record.text), std::string(31, 'x'));
    EXPECT_EQ(record.flagCount, 0x1234);
    EXPECT_EQ(record.smallFlagCount, 7);
    // A zero inside the field ends the text early: byte 15 is the fourth character, which leaves
    // three.
    bytes[12 + 3] = 0;
    ASSERT_TRUE(DecodeFlagCount(bytes.data(), bytes.size(), record));
    EXPECT_EQ(std::string(record.text), "xxx");
    EXPECT_FALSE(DecodeFlagCount(bytes.data(), 47, record));
}

// The buffer is cleared before each encode because encoders append and decoders demand the exact
// size; leftover bytes would make the next decode fail.
TEST(LandProtocol, RecordsSurviveARoundTrip)
{
    tagLandCall call{2, 0, 3, 2};
    tagLandPass pass{1, 0, 2, 0xFFFF};
    tagLandPlayBegin begin{0, 1, {9, 9, 9, 9}};
    tagLandOutCards outCards{};
    outCards.count = 2;
    outCards.nextChair = 1;
    outCards.chair = 0;
    outCards.cards[0] = 0x4F;
    outCards.cards[1] = 0x4E;
    tagLandReplaceHand replace{};
    replace.count = 20;
    replace.cards[19] = 0x31;
    Bytes bytes;
    ASSERT_TRUE(EncodeCall(call, bytes));
    tagLandCall callBack{};
    ASSERT_TRUE(DecodeCall(bytes.data(), bytes.size(), callBack));
    EXPECT_EQ(std::memcmp(&call, &callBack, sizeof call), 0);
    bytes.clear();
    ASSERT_TRUE(EncodePass(pass, bytes));
    tagLandPass passBack{};
    ASSERT_TRUE(DecodePass(bytes.data(), bytes.size(), passBack));
    EXPECT_EQ(passBack.nextChair, 0xFFFF);
    EXPECT_EQ(passBack.newTrick, 1);
    bytes.clear();
    ASSERT_TRUE(EncodePlayBegin(begin, bytes));
    tagLandPlayBegin beginBack{};
    ASSERT_TRUE(DecodePlayBegin(bytes.data(), bytes.size(), beginBack));
    EXPECT_EQ(beginBack.firstChair, 1);
    bytes.clear();
    ASSERT_TRUE(EncodeOutCards(outCards, bytes));
    EXPECT_EQ(bytes, (Bytes{2, 0, 1, 0, 0, 0, 0x4F, 0x4E}));
    tagLandOutCards outBack{};
    ASSERT_TRUE(DecodeOutCards(bytes.data(), bytes.size(), outBack));
    // The comparison spans the whole card array, so the unused slots after the second card must be
    // zero in the decoded record too.
    EXPECT_EQ(std::memcmp(&outBack, &outCards, sizeof outCards), 0);
    bytes.clear();
    ASSERT_TRUE(EncodeReplaceHand(replace, bytes));
    tagLandReplaceHand replaceBack{};
    ASSERT_TRUE(DecodeReplaceHand(bytes.data(), bytes.size(), replaceBack));
    // Slot 19 is the last of a full 20-card hand, where a copy that stops one short would show.
    EXPECT_EQ(replaceBack.cards[19], 0x31);
    tagLandPlayFlag flag{2, {}};
    bytes.clear();
    ASSERT_TRUE(EncodePlayFlag(flag, bytes));
    tagLandPlayFlag flagBack{};
    ASSERT_TRUE(DecodePlayFlag(bytes.data(), bytes.size(), flagBack));
    EXPECT_EQ(flagBack.showFaces, 2);
    tagLandTrustee trustee{};
    const Bytes fromServer = {7, 0, 1, 0};
    ASSERT_TRUE(DecodeTrustee(fromServer.data(), fromServer.size(), trustee));
    // Decoding checks the form of the record, not the chair number. Chair 7 comes through
    // unchanged, and the caller has to test it with IsLandChair before using it as an index.
    EXPECT_EQ(trustee.chair, 7);
    EXPECT_FALSE(IsLandChair(trustee.chair));
    BYTE limit = 0;
    const Bytes one = {3};
    ASSERT_TRUE(DecodeTimeoutLimit(one.data(), 1, limit));
    EXPECT_EQ(limit, 3);
}

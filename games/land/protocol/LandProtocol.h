// The card game's records: main command 100 in both directions, the scene records and their codecs.
#pragma once

#include "games/land/logic/LandCard.h"
#include "platform/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

namespace land
{

// ---- Commands ---------------------------------------------------------------------------------

inline constexpr WORD MAIN_GAME = 100;

// Game to server.
inline constexpr WORD LAND_C_CALL = 1;      // tagLandCallReq
inline constexpr WORD LAND_C_OUT_CARDS = 2; // tagLandOutCardsReq
inline constexpr WORD LAND_C_PASS = 3;      // no data
inline constexpr WORD LAND_C_TRUSTEE = 4;   // tagLandTrustee
inline constexpr WORD LAND_C_DOUBLE = 5;    // tagLandDoubleReq
// Server to game.
inline constexpr WORD LAND_S_TRUSTEE = 4;         // tagLandTrustee
inline constexpr WORD LAND_S_DEAL = 100;          // tagLandDeal
inline constexpr WORD LAND_S_CALL = 101;          // tagLandCall
inline constexpr WORD LAND_S_PLAY_BEGIN = 102;    // tagLandPlayBegin
inline constexpr WORD LAND_S_OUT_CARDS = 103;     // tagLandOutCards
inline constexpr WORD LAND_S_PASS = 104;          // tagLandPass
inline constexpr WORD LAND_S_GAME_END = 105;      // tagLandGameEnd
inline constexpr WORD LAND_S_LANDLORD = 106;      // tagLandLandlord
inline constexpr WORD LAND_S_REPLACE_HAND = 152;  // tagLandReplaceHand
inline constexpr WORD LAND_S_TIMEOUT_LIMIT = 153; // one BYTE
inline constexpr WORD LAND_S_PLAY_FLAG = 202;     // tagLandPlayFlag
inline constexpr WORD LAND_S_CLOSE = 301;         // any size, no data read
// Made by the frame itself, without data.
inline constexpr WORD LAND_F_MATCH_REFRESH = 302;
inline constexpr WORD LAND_F_MATCH_INFO = 303;
// Made by the frame itself: the line of a game task's reward paid (code page 936, 1 to 255 bytes).
inline constexpr WORD LAND_F_TASK_REWARD = 304;

// The frame's own main command and the subs of it that the card game sends or reads.
inline constexpr WORD MAIN_FRAME = 101;
inline constexpr WORD SUB_FRAME_READY = 2;         // no data: the start button
inline constexpr WORD SUB_FRAME_QUEUE = 11;        // no data: queue rooms ask for a new table
inline constexpr WORD SUB_FRAME_QUEUE_CANCEL = 12; // no data
inline constexpr WORD SUB_FRAME_SCENE = 101;       // a scene record, by status
inline constexpr WORD SUB_FRAME_FLAG_COUNT = 504;  // tagLandFlagCount

// ---- Statuses, chairs and timers ----------------------------------------------------------------

inline constexpr BYTE LAND_STATUS_FREE = 0;
inline constexpr BYTE LAND_STATUS_CALL = 100;
inline constexpr BYTE LAND_STATUS_DOUBLE = 101;
inline constexpr BYTE LAND_STATUS_PLAY = 102;

inline constexpr WORD LAND_CHAIR_COUNT = 3;
inline constexpr WORD LAND_NO_CHAIR = 0xFFFF;
// True for a chair that may index a per-chair array; 0xFFFF and every value of 3 or more is none.
[[nodiscard]] constexpr bool IsLandChair(WORD chair)
{
    return chair < LAND_CHAIR_COUNT;
}

inline constexpr BYTE LAND_CALL_NONE = 255; // tagLandCallReq: no call

inline constexpr int LAND_TIMER_READY = 1;
inline constexpr int LAND_TIMER_CALL = 2;
inline constexpr int LAND_TIMER_DOUBLE = 4;
inline constexpr int LAND_TIMER_PLAY = 5;
inline constexpr int LAND_TIMER_PAUSE = 6;
inline constexpr int LAND_TIMER_DEAL = 7;
inline constexpr int LAND_TIMER_QUEUE = 9;

// ---- Records ------------------------------------------------------------------------------------
// Each struct lists every byte of its record in wire order; the codecs read and write them field by
// field in little-endian order, so the structs are only the in-memory form. Fields named unused*
// count in the size and carry nothing the game reads.

// LAND_C_CALL: the score the player calls.
struct tagLandCallReq
{
    BYTE score; // 1, 2 or 3; LAND_CALL_NONE = no call
};

// LAND_C_OUT_CARDS: 1 + count bytes.
struct tagLandOutCardsReq
{
    BYTE count;     // 1..20
    BYTE cards[20]; // the raised cards in rank order; the first `count` bytes are sent
};

// LAND_C_DOUBLE: kick (from a farmer) or pull (from the landlord).
struct tagLandDoubleReq
{
    BYTE doubled; // 1 = double, 0 = decline
};

// Both directions: a chair's trustee (automatic play) switch.
struct tagLandTrustee
{
    WORD chair;   // the sender's own chair from the game
    BYTE trustee; // 1 on, 0 off
    BYTE unused;
};

// LAND_S_DEAL; the status becomes LAND_STATUS_CALL.
struct tagLandDeal
{
    WORD firstChair;     // chair that calls first
    BYTE cards[3][20];   // per chair: 17 cards, then 0
    BYTE bottomCards[3]; // face down at this stage
    BYTE unused;
};

// LAND_S_CALL.
struct tagLandCall
{
    WORD chair;     // chair that just called
    WORD nextChair; // next chair to call
    BYTE score;     // 1..3; any other value is no call
    BYTE highest;   // highest score so far: 255 all open, 0..3 only above it, other hidden
};

// LAND_S_PLAY_BEGIN; the status becomes LAND_STATUS_PLAY.
struct tagLandPlayBegin
{
    WORD unused;
    WORD firstChair; // the landlord, who leads
    BYTE unused2[4];
};

// LAND_S_OUT_CARDS: 6 bytes, then `count` cards.
struct tagLandOutCards
{
    BYTE count; // 1..20
    BYTE unused;
    WORD nextChair; // 0xFFFF: nobody (the game is over); the playing chair: it leads again
    WORD chair;     // chair that played
    BYTE cards[20]; // the first `count` bytes are the play
};

// LAND_S_PASS.
struct tagLandPass
{
    BYTE newTrick; // non-zero: the next chair leads and may not pass
    BYTE unused;
    WORD chair;     // chair that passed
    WORD nextChair; // 0xFFFF: none
};

// LAND_S_LANDLORD; the status becomes LAND_STATUS_DOUBLE. Byte 10 tells the two kinds apart.
struct tagLandLandlord
{
    WORD landlordChair;
    WORD doubleChair;    // chair whose double step is reported (when decided is 0)
    WORD nextChair;      // chair to act next
    BYTE doubled;        // that chair doubled (kick or pull)
    BYTE bottomCards[3]; // the bottom cards when the landlord is announced
    BYTE decided;        // non-zero: announces the landlord; 0: reports one double step
    BYTE unused;
    WORD scoreChair; // chair whose call mark shows the final score
    BYTE finalScore; // 1..3; other: the no-call mark
    BYTE unused2;
};

// LAND_S_GAME_END; the status becomes LAND_STATUS_FREE.
struct tagLandGameEnd
{
    WORD endKind; // which rows the result form shows
    WORD unused;
    std::int32_t cost;          // beans charged for the game
    std::int32_t score[3];      // per chair, signed
    std::int32_t beans[3];      // per chair
    BYTE remainCount[3];        // cards left per chair, each at most 20, 57 in all
    BYTE remainCards[57];       // chair 0's cards, then chair 1's, then chair 2's
    std::int32_t springTimes;   // 0 or less counts as 1
    std::int32_t resultSign[3]; // above 0 won, below 0 lost
    BYTE stay;                  // queue rooms: 1 means no new ready clock
    BYTE unused2[3];
};

// The remaining cards of a game end, one array per chair.
struct LandRemainingCards
{
    BYTE count[3];     // cards per chair, each at most 20
    BYTE cards[3][20]; // the first count[i] bytes of row i
};

// LAND_S_REPLACE_HAND: the own hand, faces up.
struct tagLandReplaceHand
{
    BYTE count; // at most 20
    BYTE cards[20];
};

// LAND_S_PLAY_FLAG.
struct tagLandPlayFlag
{
    BYTE showFaces; // non-zero shows the own hand's faces
    BYTE unused[3];
};

// Main 101 sub 504, made by the room server for flag rooms.
struct tagLandFlagCount
{
    BYTE unused[4];
    WORD chair;
    BYTE unused2[6];
    char text[32]; // title label text; always terminated after decoding
    WORD flagCount;
    WORD smallFlagCount;
};

// Scene of LAND_STATUS_FREE.
struct tagLandSceneFree
{
    std::int32_t baseScore;
    BYTE readyTime;    // seconds
    BYTE stepTime;     // seconds
    BYTE trusteeDelay; // seconds
    BYTE unused[49];
};

// Scene of LAND_STATUS_CALL.
struct tagLandSceneCall
{
    BYTE highest; // as tagLandCall::highest
    BYTE unused[3];
    std::int32_t baseScore;
    WORD currentChair; // chair calling now
    BYTE unused2[3];
    BYTE cards[3][20];
    BYTE trustee[3];
    BYTE readyTime;
    BYTE stepTime;
    BYTE trusteeDelay;
    BYTE unused3[49];
};

// Scene of LAND_STATUS_DOUBLE.
struct tagLandSceneDouble
{
    WORD landlordChair;
    WORD unused;
    std::int32_t baseScore;
    WORD currentChair; // chair to act now
    BYTE doubled[3];
    BYTE bottomCards[3];
    BYTE cards[3][20];
    BYTE cardCount[3]; // each at most 20
    BYTE trustee[3];
    BYTE readyTime;
    BYTE stepTime;
    BYTE trusteeDelay;
    BYTE unused2[51];
};

// Scene of LAND_STATUS_PLAY.
struct tagLandScenePlay
{
    WORD landlordChair;
    WORD multiple; // score multiple
    std::int32_t baseScore;
    BYTE matchFactor; // match rooms: the multiple is this times `multiple`
    BYTE doubled[3];
    WORD tableChair;   // chair whose play lies on the table
    WORD currentChair; // chair to act now
    BYTE bottomCards[3];
    BYTE cards[3][20];
    BYTE cardCount[3]; // each at most 20
    BYTE tableCount;   // at most 20
    BYTE tableCards[20];
    BYTE unused[21];
    BYTE trustee[3];
    BYTE readyTime;
    BYTE stepTime;
    BYTE trusteeDelay;
    BYTE unused2[54];
};

// A decoded scene: nothing for a status without a scene record.
using LandScene =
    std::variant<std::monostate, tagLandSceneFree, tagLandSceneCall, tagLandSceneDouble, tagLandScenePlay>;

// ---- Codecs --------------------------------------------------------------------------------------
// Every decoder checks the exact size first and refuses a null data pointer with a non-zero size;
// a refused record leaves `out` unchanged.

enum class GamePacketCheck : BYTE
{
    Accepted = 0, // a known server record with a valid size and contents
    Refused = 1,  // a known record with a wrong size or contents: the handler returns false
    Ignored = 2,  // not a server-to-game sub: the handler returns true and does nothing
};

// The size and contents gate of a server-to-game record of MAIN_GAME.
[[nodiscard]] GamePacketCheck CheckGamePacket(WORD sub, const void* data, std::size_t size);

[[nodiscard]] bool DecodeTrustee(const void* data, std::size_t size, tagLandTrustee& out);
[[nodiscard]] bool DecodeDeal(const void* data, std::size_t size, tagLandDeal& out);
[[nodiscard]] bool DecodeCall(const void* data, std::size_t size, tagLandCall& out);
[[nodiscard]] bool DecodePlayBegin(const void* data, std::size_t size, tagLandPlayBegin& out);
// 6 + count bytes with count 1..20.
[[nodiscard]] bool DecodeOutCards(const void* data, std::size_t size, tagLandOutCards& out);
[[nodiscard]] bool DecodePass(const void* data, std::size_t size, tagLandPass& out);
// Also unpacks the remaining cards by chair; refuses counts over 20 or over 57 in all.
[[nodiscard]] bool DecodeGameEnd(const void* data, std::size_t size, tagLandGameEnd& out,
                                 LandRemainingCards& remaining);
[[nodiscard]] bool DecodeLandlord(const void* data, std::size_t size, tagLandLandlord& out);
// Refuses missing data and a count over 20.
[[nodiscard]] bool DecodeReplaceHand(const void* data, std::size_t size, tagLandReplaceHand& out);
// Exactly one byte, data present.
[[nodiscard]] bool DecodeTimeoutLimit(const void* data, std::size_t size, BYTE& out);
[[nodiscard]] bool DecodePlayFlag(const void* data, std::size_t size, tagLandPlayFlag& out);
// Main 101 sub 504; the text is cut to 31 bytes and terminated.
[[nodiscard]] bool DecodeFlagCount(const void* data, std::size_t size, tagLandFlagCount& out);

// Scene size of a status; 0 for a status without a scene record.
[[nodiscard]] std::size_t SceneSizeOf(BYTE status);
// Decodes the scene of `status`. A status without a scene record gives true and an empty scene;
// a size other than the status's scene size, or a card count over 20, gives false.
[[nodiscard]] bool DecodeScene(BYTE status, const void* data, std::size_t size, LandScene& out);

// Game-to-server records, appended to `out`. Each refuses a value it may not send.
[[nodiscard]] bool EncodeCallReq(const tagLandCallReq& record, std::vector<std::uint8_t>& out);
[[nodiscard]] bool EncodeOutCardsReq(const tagLandOutCardsReq& record, std::vector<std::uint8_t>& out);
[[nodiscard]] bool EncodeTrustee(const tagLandTrustee& record, std::vector<std::uint8_t>& out);
[[nodiscard]] bool EncodeDoubleReq(const tagLandDoubleReq& record, std::vector<std::uint8_t>& out);

// The size and contents gate of a game-to-server record of MAIN_GAME, as a server reads it.
[[nodiscard]] GamePacketCheck CheckClientPacket(WORD sub, const void* data, std::size_t size);
// Game-to-server records as a server reads them: exact sizes, a call of 1..3 or 255, a double of 0 or 1.
[[nodiscard]] bool DecodeCallReq(const void* data, std::size_t size, tagLandCallReq& out);
[[nodiscard]] bool DecodeOutCardsReq(const void* data, std::size_t size, tagLandOutCardsReq& out);
[[nodiscard]] bool DecodeDoubleReq(const void* data, std::size_t size, tagLandDoubleReq& out);

// Server-to-game records and scenes, as the server writes them (for the local server and tests).
[[nodiscard]] bool EncodeDeal(const tagLandDeal& record, std::vector<std::uint8_t>& out);
[[nodiscard]] bool EncodeCall(const tagLandCall& record, std::vector<std::uint8_t>& out);
[[nodiscard]] bool EncodePlayBegin(const tagLandPlayBegin& record, std::vector<std::uint8_t>& out);
[[nodiscard]] bool EncodeOutCards(const tagLandOutCards& record, std::vector<std::uint8_t>& out);
[[nodiscard]] bool EncodePass(const tagLandPass& record, std::vector<std::uint8_t>& out);
[[nodiscard]] bool EncodeGameEnd(const tagLandGameEnd& record, std::vector<std::uint8_t>& out);
[[nodiscard]] bool EncodeLandlord(const tagLandLandlord& record, std::vector<std::uint8_t>& out);
[[nodiscard]] bool EncodeReplaceHand(const tagLandReplaceHand& record, std::vector<std::uint8_t>& out);
[[nodiscard]] bool EncodePlayFlag(const tagLandPlayFlag& record, std::vector<std::uint8_t>& out);
[[nodiscard]] bool EncodeFlagCount(const tagLandFlagCount& record, std::vector<std::uint8_t>& out);
[[nodiscard]] bool EncodeScene(const LandScene& scene, std::vector<std::uint8_t>& out);

} // namespace land

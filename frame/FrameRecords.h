// Command numbers of the room channel and of the frame's server traffic, and the readers of
// every record that reaches the frame from outside.
#pragma once

#include "platform/WinTypes.h"
#include "room/userdata/UserData.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace TXR
{

// ---- Channel main and sub commands (room <-> game) ----
inline constexpr WORD IPC_MAIN_SOCKET = 1;
inline constexpr WORD IPC_MAIN_ROOM = 2;
inline constexpr WORD IPC_MAIN_TABLEUSER = 3;
inline constexpr WORD IPC_MAIN_COMMAND = 4;
inline constexpr WORD IPC_MAIN_TASK = 40;

inline constexpr WORD IPC_SUB_SOCKET_SEND = 1; // game to room: a server packet
inline constexpr WORD IPC_SUB_SOCKET_READ = 2; // room to game: a server packet

inline constexpr WORD IPC_SUB_ROOM_SEAT = 1;
inline constexpr WORD IPC_SUB_ROOM_EXTRA = 3;
inline constexpr WORD IPC_SUB_ROOM_AVATAR_PATH = 4;
inline constexpr WORD IPC_SUB_ROOM_MODE = 5;

inline constexpr WORD IPC_SUB_USER_ENTER = 1;
inline constexpr WORD IPC_SUB_USER_STATE = 2;
inline constexpr WORD IPC_SUB_USER_STATS = 3;
inline constexpr WORD IPC_SUB_GAME_BEGIN = 4;
inline constexpr WORD IPC_SUB_GAME_OVER = 5;
inline constexpr WORD IPC_SUB_MAGIC_LIST = 6;
inline constexpr WORD IPC_SUB_PROP_RESULT = 40;
inline constexpr WORD IPC_SUB_PROP_CONFIRM = 41;
inline constexpr WORD IPC_SUB_AWARD = 107;
inline constexpr WORD IPC_SUB_SYSTEM_MESSAGE = 200;
inline constexpr WORD IPC_SUB_MARQUEE = 710;
inline constexpr WORD IPC_SUB_MATCH_INFO = 912;
inline constexpr WORD IPC_SUB_MATCH_LEAVE = 914;
inline constexpr WORD IPC_SUB_MATCH_ELIMINATE = 915;
inline constexpr WORD IPC_SUB_MATCH_RANK = 916;

inline constexpr WORD IPC_SUB_FRAME_START = 1;
inline constexpr WORD IPC_SUB_FRAME_SHUTDOWN = 2;
inline constexpr WORD IPC_SUB_SIT_REQUEST = 3;
inline constexpr WORD IPC_SUB_CONTROL_BLOCK = 6;
inline constexpr WORD IPC_SUB_OPEN_PAGE = 8;
inline constexpr WORD IPC_SUB_USE_PROP = 9;
// Game to room: DWORD reason of a leave the player did not ask for, sent just before the game closes.
inline constexpr WORD IPC_SUB_LEAVE_REASON = 10;
inline constexpr DWORD kLeaveNotStarted = 1; // the ready clock ran out while the hand was played for him
inline constexpr WORD IPC_SUB_MATCH_QUIT = 50;
inline constexpr WORD IPC_SUB_MATCH_NEXT = 51;

inline constexpr WORD IPC_SUB_TASK_LIST = 2;
inline constexpr WORD IPC_SUB_TASK_PROGRESS = 3;
inline constexpr WORD IPC_SUB_TASK_REMOVE = 6;
inline constexpr WORD IPC_SUB_TASK_REWARD = 8;
inline constexpr WORD IPC_SUB_TASK_UPDATE = 9;

// ---- Server main commands carried by the channel ----
inline constexpr WORD MAIN_GAME = 100;
inline constexpr WORD MAIN_FRAME = 101;
inline constexpr WORD SUB_GAME_END = 105; // game packet: the game ended

inline constexpr WORD SUB_FRAME_OPTION = 1;
inline constexpr WORD SUB_FRAME_READY = 2;
inline constexpr WORD SUB_FRAME_LOOKON = 3;
inline constexpr WORD SUB_FRAME_ASK_LEAVE = 4;
inline constexpr WORD SUB_FRAME_SYSTEM_TEXT = 6;
inline constexpr WORD SUB_FRAME_QUEUE = 11;
inline constexpr WORD SUB_FRAME_QUEUE_CANCEL = 12;
inline constexpr WORD SUB_FRAME_REPORT = 13;
inline constexpr WORD SUB_FRAME_REPORT_RESULT = 14;
inline constexpr WORD SUB_FRAME_GAME_STATUS = 100;
inline constexpr WORD SUB_FRAME_SCENE = 101;
inline constexpr WORD SUB_FRAME_VALUE64 = 102;
inline constexpr WORD SUB_FRAME_CHAT = 200;
inline constexpr WORD SUB_FRAME_CHAT_EX = 205;
inline constexpr WORD SUB_FRAME_MESSAGE = 300;
inline constexpr WORD SUB_FRAME_FEE_SHORT = 501;
inline constexpr WORD SUB_FRAME_MAGIC_USE = 700;
inline constexpr WORD SUB_FRAME_MAGIC_SHOW = 701;
inline constexpr WORD SUB_FRAME_PING = 750;
inline constexpr WORD SUB_FRAME_PING_REPLY = 751;
inline constexpr WORD SUB_FRAME_PING_USER = 752;
inline constexpr WORD SUB_FRAME_PING_ASK = 753;
inline constexpr WORD SUB_FRAME_PING_ANSWER = 754;
inline constexpr WORD SUB_FRAME_PING_USER_REPLY = 755;
inline constexpr WORD SUB_FRAME_MATCH_ASK = 911;
inline constexpr WORD SUB_FRAME_DIPLOMA = 1101;
inline constexpr WORD SUB_FRAME_RANK_ASK = 1102;
inline constexpr WORD SUB_FRAME_RANK_LIST = 1103;
inline constexpr WORD SUB_FRAME_RANK_ITEM = 1104;
inline constexpr WORD SUB_FRAME_MATCH_STATE = 1105;
inline constexpr WORD SUB_FRAME_MATCH_END = 1106;
inline constexpr WORD SUB_FRAME_MATCH_NOTICE = 1109;

inline constexpr std::size_t kMaxServerPayload = 2046; // data of one server packet
inline constexpr std::size_t kServerHeadSize = 4;      // [WORD main][WORD sub]
inline constexpr WORD kMaxChairs = 100;                // the seat table's size
inline constexpr WORD kNoChair = 0xFFFF;
inline constexpr WORD kAnyChair = 99; // a timer that belongs to no chair
inline constexpr WORD kMatchServerMode = 6;
inline constexpr WORD kGenreScore = 0x01;
inline constexpr WORD kGenreQueue = 0x40;

// ---- Room records (room to game) ----

// IPC_SUB_ROOM_SEAT, 92 bytes: DWORD own user id @0, WORD table @4, WORD chair @6, WORD game id @8,
// WORD room id @10, WORD game genre @12, WORD chair count @14 (1 to 100), char[32] game name @24,
// char[32] room name @56, DWORD flags @88.
struct RoomSeat
{
    DWORD userId = 0;
    WORD table = 0;
    WORD chair = 0;
    WORD words[4] = {}; // game id, room id, game genre, chair count
    DWORD flags = 0;
    char gameName[32] = {}; // at most 31 bytes and a NUL
    char roomName[32] = {};
};
inline constexpr std::size_t kRoomSeatSize = 92;
inline constexpr DWORD kSeatFlagSpeedTest = 0x02;
inline constexpr DWORD kSeatFlag4 = 0x10;
// False for fewer than 92 bytes or a chair count of 0 or above 100.
[[nodiscard]] bool ReadRoomSeat(const void* data, std::size_t size, RoomSeat& out);

// IPC_SUB_USER_ENTER: the 104-byte fixed part, then user descriptors. The record is zero-filled
// first; the title text is taken only in a queue room. Descriptors cut short by the end of the
// message keep the fixed part and leave every text empty. False below 104 bytes.
inline constexpr std::size_t kUserEnterFixedSize = 104;
[[nodiscard]] bool ReadUserEnter(const void* data, std::size_t size, bool queueRoom, tagUserData& out);

// IPC_SUB_USER_STATE, at least 8 bytes: DWORD user id @0, BYTE status @6.
struct UserStateRecord
{
    DWORD userId = 0;
    BYTE status = 0;
};
[[nodiscard]] bool ReadUserState(const void* data, std::size_t size, UserStateRecord& out);

// IPC_SUB_USER_STATS, at least 48 bytes: DWORD user id @0, then beans (64-bit), score (64-bit),
// wins, losses, draws, flees and one more DWORD from @8.
struct UserStatsRecord
{
    DWORD userId = 0;
    std::int64_t beans = 0;
    std::int64_t score = 0;
    DWORD counts[5] = {}; // wins, losses, draws, flees, the DWORD after them
};
[[nodiscard]] bool ReadUserStats(const void* data, std::size_t size, UserStatsRecord& out);

// IPC_SUB_PROP_RESULT, at least 12 bytes: DWORD @0, DWORD prop id @4, DWORD kind @8.
struct PropResult
{
    DWORD propId = 0;
    DWORD kind = 0;
};
[[nodiscard]] bool ReadPropResult(const void* data, std::size_t size, PropResult& out);

// IPC_SUB_PROP_CONFIRM: DWORD prop id @0, BYTE text length @4, that many bytes of text from @5.
struct PropConfirm
{
    DWORD propId = 0;
    std::string text; // up to its first NUL
};
[[nodiscard]] bool ReadPropConfirm(const void* data, std::size_t size, PropConfirm& out);

// ---- Server records of main command 101 (server to game) ----

// Sub 200: WORD length with the NUL @0, WORD @2, DWORD colour @4, DWORD sender @8, DWORD target
// @12, length bytes of text @16 (at most 512). The size must be 16 + length and the text must
// not be empty.
struct ChatRecord
{
    DWORD colour = 0;
    DWORD sender = 0;
    DWORD target = 0;
    std::string text;
};
inline constexpr std::size_t kChatHeadSize = 16;
inline constexpr std::size_t kMaxChatText = 512; // with its NUL
[[nodiscard]] bool ReadChatRecord(const void* data, std::size_t size, ChatRecord& out);
// The record SendChatLine writes: the text cut to 511 bytes on a character boundary, plus its NUL.
[[nodiscard]] std::string WriteChatRecord(DWORD sender, DWORD target, DWORD colour, const char* text);

// Sub 205: BYTE flags @0, BYTE @1, BYTE GM flag @2, BYTE name length n @3, name @4, DWORD colour
// @4+n, WORD text length m @8+n, text @10+n. The parts together must fit the payload; names
// above 31 and texts above 511 bytes are cut.
struct ChatExRecord
{
    BYTE flags = 0;
    bool gm = false;
    DWORD colour = 0;
    std::string name;
    std::string text;
};
[[nodiscard]] bool ReadChatExRecord(const void* data, std::size_t size, ChatExRecord& out);

// Sub 300: WORD flags @0, WORD length L @2, text @4; the size must be above 4 and equal L + 4.
// The text is the record without its last byte, up to its first NUL.
struct MessageRecord
{
    WORD flags = 0;
    std::string text;
};
[[nodiscard]] bool ReadMessageRecord(const void* data, std::size_t size, MessageRecord& out);

// A zero-padded text of at most maxBytes from a field that need not be terminated.
[[nodiscard]] std::string ReadBoundedText(const void* data, std::size_t size, std::size_t maxBytes);

} // namespace TXR

// tagUserData: the 512-byte user record that the room, the frame and the game share, and the user
// descriptors that carry its texts.
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// User statuses (tagUserData::status).
inline constexpr BYTE USER_FREE = 1;     // in the room, no table
inline constexpr BYTE USER_SEATED = 2;   // seated
inline constexpr BYTE USER_READY = 3;    // seated and ready
inline constexpr BYTE USER_WATCHING = 4; // looking on
inline constexpr BYTE USER_PLAYING = 5;  // in a running game
inline constexpr BYTE USER_OFFLINE = 6;  // dropped during a game

inline constexpr WORD USER_NO_TABLE = 0xFFFF; // table and chair of a user who has none
inline constexpr BYTE USER_CHAT_HIDDEN = 2;   // chatVisibility: the user's chat lines are hidden

// One user, little-endian, the same layout in every program that holds one. Bytes without a field
// are 0.
struct alignas(8) tagUserData
{
    WORD firstWord; // first WORD of the server's user record, passed on uninterpreted
    BYTE reserved2[2];
    DWORD userId;        // 0 is never a valid user
    DWORD serverDword12; // the DWORD at offset 12 of the server's user record
    DWORD serverDword8;  // the DWORD at offset 8 of the server's user record (the search key)
    DWORD serverDword16; // the DWORD at offset 16 of the server's user record
    DWORD gmRights;      // operator rights bits, 0 for ordinary players
    char secondName[32]; // descriptor 13
    char nickname[32];   // descriptor 3
    char text88[32];     // descriptor 301
    char text120[32];    // descriptor 9
    BYTE gender;         // 1 = male
    BYTE memberLevel;    // 0 = guest
    BYTE operatorFlag;   // non-zero for room operators
    BYTE reserved155[5];
    std::int64_t beans; // the score block runs from here to offset 195
    std::int64_t score;
    DWORD wins;
    DWORD losses;
    DWORD draws;
    DWORD flights;       // games left early
    DWORD scoreDword9;   // ninth DWORD of the score block, passed on
    WORD table;          // USER_NO_TABLE = none
    WORD chair;          // USER_NO_TABLE = none
    BYTE status;         // USER_FREE .. USER_OFFLINE
    BYTE chatVisibility; // descriptor 304; USER_CHAT_HIDDEN hides the user's chat
    BYTE titleKind;      // match level / title kind
    BYTE reserved203;
    DWORD avatar;      // avatar value
    char title[256];   // descriptor 14
    char province[14]; // descriptor 15
    char city[14];     // descriptor 16
    BYTE mobileFlag;   // the byte at offset 88 of the server's user record (mobile log-in)
    BYTE reserved493[19];
};

inline constexpr std::size_t USER_SCORE_BLOCK_OFFSET = 160; // beans .. scoreDword9
inline constexpr std::size_t USER_SCORE_BLOCK_SIZE = 36;

static_assert(sizeof(tagUserData) == 512);
static_assert(alignof(tagUserData) == 8);
static_assert(offsetof(tagUserData, firstWord) == 0);
static_assert(offsetof(tagUserData, reserved2) == 2);
static_assert(offsetof(tagUserData, userId) == 4);
static_assert(offsetof(tagUserData, serverDword12) == 8);
static_assert(offsetof(tagUserData, serverDword8) == 12);
static_assert(offsetof(tagUserData, serverDword16) == 16);
static_assert(offsetof(tagUserData, gmRights) == 20);
static_assert(offsetof(tagUserData, secondName) == 24);
static_assert(offsetof(tagUserData, nickname) == 56);
static_assert(offsetof(tagUserData, text88) == 88);
static_assert(offsetof(tagUserData, text120) == 120);
static_assert(offsetof(tagUserData, gender) == 152);
static_assert(offsetof(tagUserData, memberLevel) == 153);
static_assert(offsetof(tagUserData, operatorFlag) == 154);
static_assert(offsetof(tagUserData, reserved155) == 155);
static_assert(offsetof(tagUserData, beans) == USER_SCORE_BLOCK_OFFSET);
static_assert(offsetof(tagUserData, score) == 168);
static_assert(offsetof(tagUserData, wins) == 176);
static_assert(offsetof(tagUserData, losses) == 180);
static_assert(offsetof(tagUserData, draws) == 184);
static_assert(offsetof(tagUserData, flights) == 188);
static_assert(offsetof(tagUserData, scoreDword9) == 192);
static_assert(offsetof(tagUserData, table) == USER_SCORE_BLOCK_OFFSET + USER_SCORE_BLOCK_SIZE);
static_assert(offsetof(tagUserData, chair) == 198);
static_assert(offsetof(tagUserData, status) == 200);
static_assert(offsetof(tagUserData, chatVisibility) == 201);
static_assert(offsetof(tagUserData, titleKind) == 202);
static_assert(offsetof(tagUserData, reserved203) == 203);
static_assert(offsetof(tagUserData, avatar) == 204);
static_assert(offsetof(tagUserData, title) == 208);
static_assert(offsetof(tagUserData, province) == 464);
static_assert(offsetof(tagUserData, city) == 478);
static_assert(offsetof(tagUserData, mobileFlag) == 492);
static_assert(offsetof(tagUserData, reserved493) == 493);

namespace platform
{
class ByteReader;
class ByteWriter;
} // namespace platform

// The fixed 104-byte head of a user record as the room link and the game channel carry it
// (descriptors follow). The two DWORDs after the user id travel as serverDword8, serverDword12.
inline constexpr std::size_t USER_HEAD_SIZE = 104;
// Writes the head of `user`.
void WriteUserHead(platform::ByteWriter& out, const tagUserData& user);
// Reads a head into the matching fields of `user`; the caller checks the reader's state.
void ReadUserHead(platform::ByteReader& in, tagUserData& user);

// Types of the user descriptors {WORD size, WORD type, size bytes of data}.
enum class UserDescriptorType : WORD
{
    End = 0,              // stops a run
    Nickname = 3,         // nickname, up to 32
    Text120 = 9,          // text at offset 120, up to 32
    SecondName = 13,      // second name, up to 32
    Title = 14,           // title text, up to 256
    Province = 15,        // up to 14
    City = 16,            // up to 14
    Text88 = 301,         // text at offset 88, up to 32
    ChatVisibility = 304, // one byte; read by the game only
};

// Which program reads a run: the two accept slightly different items.
enum class UserDescriptorReader : BYTE
{
    Room = 0,            // the room: every text item; the chat-visibility item is not read
    Game = 1,            // the game: texts except the title, and the chat-visibility byte
    GameInQueueRoom = 2, // the game in a queue room: as Game, and the title too
};

// Reads a run of user descriptors into the text fields of `user`, up to the end of the run or a
// type-0 item. Each text is cut to its field and terminated inside it; items of other types or over
// their limit are skipped. An item cut short by the end of the run refuses the whole run and leaves
// `user` unchanged.
[[nodiscard]] bool ReadUserDescriptors(const void* data, std::size_t size, UserDescriptorReader reader,
                                       tagUserData& user);

// Appends one item with `size` bytes of data.
[[nodiscard]] bool AppendUserDescriptor(std::vector<std::uint8_t>& out, UserDescriptorType type,
                                        const void* data, std::size_t size);
// Appends a text item with its terminating NUL; refuses a text that does not fit its field.
[[nodiscard]] bool AppendUserDescriptorText(std::vector<std::uint8_t>& out, UserDescriptorType type,
                                            std::string_view text);

// Encoders and decoders of the room link's records. Every decoder reads through the bounds-checked
// byte reader; a text is copied only within its field and the body.
#pragma once

#include "room/core/RoomTypes.h"
#include "room/userdata/UserData.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace room
{

using Bytes = std::vector<std::uint8_t>;

// Log-on request: 48 bytes (LOGON_SUB_REQUEST, platId 2) or 52 bytes (LOGON_SUB_REQUEST_EX).
//   DWORD logonValue; DWORD 0; DWORD userId; char logonText[33]; BYTE 0;
//   WORD platId; WORD tnId; WORD memberOrder != 0   (the last three only in the long form)
[[nodiscard]] WORD LogonSubFor(const tagRoomStartInfo& info);
[[nodiscard]] Bytes EncodeLogon(const tagRoomStartInfo& info);

// Seat request: WORD table; WORD chair; BYTE n; n password bytes. The password is cut to 32
// characters; a look-on sends its terminator (n = length + 1, also for an empty password), a
// sit-down sends n = 0 for an empty password.
[[nodiscard]] Bytes EncodeSeatRequest(WORD table, WORD chair, std::string_view password, bool lookOn);

// Chat record (USER_SUB_CHAT, USER_SUB_PRIVATE_CHAT):
//   WORD n (text length with its terminator); WORD 0; DWORD colour; DWORD sender; DWORD target;
//   n text bytes. The body is exactly 16 + n bytes; the sender cuts the text to 511 bytes.
struct ChatRecord
{
    DWORD colour = 0;
    DWORD sender = 0;
    DWORD target = 0;
    std::string text; // up to the first NUL inside the body
};
[[nodiscard]] Bytes EncodeChat(DWORD sender, DWORD target, std::string_view text, DWORD colour);
[[nodiscard]] std::optional<ChatRecord> DecodeChat(const void* body, std::size_t size);

// USER_SUB_OUTSIDE_CHAT as the room reads it: byte 2 hidden flag; byte 3 name length n; DWORD
// colour at 4; the name is n bytes from byte 4 (35 kept); byte n + 8 text length t; the text is
// t bytes from byte n + 10 (255 kept). At least 10, n + 10 and n + t + 8 bytes, and the text
// must lie inside the body.
struct OutsideChat
{
    bool hidden = false;
    DWORD colour = 0;
    std::string name;
    std::string text;
};
[[nodiscard]] std::optional<OutsideChat> DecodeOutsideChat(const void* body, std::size_t size);

// LOGON_SUB_MESSAGE: WORD len1; WORD len2; WORD len3; WORD number; the three texts back to back.
// Each text keeps at most 263 bytes and only what the body holds. Bodies under 8 bytes refused.
struct LogonMessage
{
    std::string texts[3];
    WORD number = 0;
};
[[nodiscard]] std::optional<LogonMessage> DecodeLogonMessage(const void* body, std::size_t size);

// LOGON_SUB_USER_NAME entries: DWORD user id; char name[32]. Sub 104 is a WORD count and then
// entries; only whole entries inside the body are read.
using UserName = std::pair<DWORD, std::string>;
[[nodiscard]] std::vector<UserName> DecodeUserNames(const void* body, std::size_t size);

// The fixed 104-byte part of USER_SUB_USER_COME (shared with the game channel's user head).
inline constexpr std::size_t kUserHeadSize = USER_HEAD_SIZE;
// The seat fields of a user record, readable on their own (the table model's view).
struct UserSeat
{
    DWORD userId = 0;
    WORD table = 0xFFFF;
    WORD chair = 0xFFFF;
    BYTE status = 0;
};
[[nodiscard]] std::optional<UserSeat> DecodeUserSeat(const void* body, std::size_t size);
// Builds a user record from USER_SUB_USER_COME. `othersHidden`: only id, seat, status and the
// two DWORDs at 16 and 20 are taken, and the nickname is `hiddenName`. False for a body shorter
// than the fixed part.
[[nodiscard]] bool DecodeUserCome(const void* body, std::size_t size, bool othersHidden,
                                  std::string_view hiddenName, tagUserData& out);
// The server record of a user (fixed part and descriptors), as the fake server and tests build it.
[[nodiscard]] Bytes EncodeUserCome(const tagUserData& user);

// USER_SUB_USER_STATUS: DWORD user id; WORD table; WORD chair; BYTE status; at least 12 bytes.
[[nodiscard]] std::optional<UserSeat> DecodeUserStatus(const void* body, std::size_t size);

// CONFIG_SUB_SERVER (16 bytes): WORD -, WORD tables, WORD chairs, WORD room kind, DWORD -,
// WORD server type, BYTE game value, BYTE -.
struct ServerConfig
{
    WORD tableCount = 0;
    WORD chairCount = 0;
    WORD roomKind = 0;
    WORD serverType = 0;
    BYTE gameValue = 0;
};
[[nodiscard]] ServerConfig DecodeServerConfig(const std::uint8_t (&raw)[16]);

// The packed system message of ROOM_MAIN_SYSTEM sub 200 (offsets in the header comment of its
// decoder). Texts are cut to their fields; nothing is read past the body.
struct PackedSystemMessage
{
    WORD type = 0;
    BYTE routing = 0;
    DWORD endFlags = 0;
    DWORD showFlags = 0;
    BYTE font = 0;
    DWORD colour = 0;
    WORD value1 = 0;
    WORD value2 = 0;
    BYTE dialogKind = 0;
    DWORD item = 0;
    WORD urlId = 0;
    std::string title;  // "信息提示" when the record has none
    std::string message;
    std::string button1; // "确定" by default
    std::string button2; // "取消" by default
};
[[nodiscard]] std::optional<PackedSystemMessage> DecodePackedSystemMessage(const void* body, std::size_t size);
// The 1876-byte message-dialog record of a packed message.
[[nodiscard]] Bytes BuildMessageDialog(const PackedSystemMessage& m);

// The lobby bulletin of award and system messages; the text is escaped for an attribute value.
[[nodiscard]] std::string BuildBulletin(int font, DWORD colour, int icon, std::string_view text, int urlId);
[[nodiscard]] std::string EscapeXmlAttribute(std::string_view text);

// Reads a desktop proxy list the way a browser setting lists it: "host:port" for every protocol,
// or entries "proto=host:port" separated by blanks. 3 with host and port when a proxy applies,
// -1 when the list is empty or the protocol's entry is the last one.
struct ProxyChoice
{
    int result = -1;
    std::string host;
    WORD port = 0;
};
[[nodiscard]] ProxyChoice ParseProxyList(std::string_view list, std::string_view protocol);

} // namespace room

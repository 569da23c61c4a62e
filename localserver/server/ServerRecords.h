// Room-link records as the server reads and writes them, where the room core has no codec of its
// own for that direction. Every decoder reads through the bounds-checked byte reader.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct tagUserData;

namespace localserver
{

using Bytes = std::vector<std::uint8_t>;

// LOGON_SUB_REQUEST (48 bytes) and LOGON_SUB_REQUEST_EX (52 bytes):
//   DWORD logonValue; DWORD 0; DWORD userId; char logonText[33]; BYTE 0;
//   WORD platId; WORD tnId; WORD member   (the last three only in the long form)
struct LogonRequest
{
    DWORD logonValue = 0;
    DWORD userId = 0;
    std::string logonText; // up to its terminator inside the 33-byte field
    WORD platId = 0;
    WORD tnId = 0;
    bool member = false;
};
[[nodiscard]] std::optional<LogonRequest> DecodeLogonRequest(WORD sub, const void* body, std::size_t size);

// USER_SUB_SIT_DOWN / USER_SUB_LOOK_ON: WORD table; WORD chair; BYTE n; n password bytes; exactly
// n + 5 bytes, n at most 33.
struct SeatRequest
{
    WORD table = 0xFFFF;
    WORD chair = 0xFFFF;
    std::string password; // up to its terminator
};
[[nodiscard]] std::optional<SeatRequest> DecodeSeatRequest(const void* body, std::size_t size);

// MANAGE_SUB_SYSTEM_MESSAGE: BYTE a; BYTE b; WORD n; n text bytes; exactly n + 4 bytes, n below 512.
struct ManageMessage
{
    BYTE first = 0;
    BYTE second = 0;
    std::string text;
};
[[nodiscard]] std::optional<ManageMessage> DecodeManageMessage(const void* body, std::size_t size);

// CONFIG_SUB_SERVER (16 bytes): WORD 0; WORD tables; WORD chairs; WORD room kind; DWORD 0;
// WORD server type; BYTE game value; BYTE 0.
[[nodiscard]] Bytes EncodeServerConfig(WORD tables, WORD chairs, WORD roomKind, WORD serverType,
                                       BYTE gameValue);
// CONFIG_SUB_OPTIONS: DWORD option bits, then 8 zero bytes.
[[nodiscard]] Bytes EncodeRoomOptions(DWORD options);
// CONFIG_SUB_COLUMNS: WORD count; count x {WORD width; WORD kind; char title[16]}.
struct Column
{
    WORD width = 60;
    WORD kind = 0;
    std::string title; // code page 936, cut to 15 bytes
};
[[nodiscard]] Bytes EncodeColumns(const std::vector<Column>& columns);

// TABLE_SUB_STATUS_LIST: WORD count; count x {BYTE locked; BYTE playing}.
[[nodiscard]] Bytes EncodeTableStatusList(const std::vector<std::pair<bool, bool>>& tables);
// TABLE_SUB_STATUS: WORD table; BYTE locked; BYTE playing.
[[nodiscard]] Bytes EncodeTableStatus(WORD table, bool locked, bool playing);

// USER_SUB_USER_STATUS: DWORD user id; WORD table; WORD chair; BYTE status; 3 zero bytes (12 bytes).
// Status 0 says the user left the room.
[[nodiscard]] Bytes EncodeUserStatus(DWORD userId, WORD table, WORD chair, BYTE status);
// USER_SUB_USER_SCORE (48 bytes): DWORD user id; DWORD 0; the 36-byte score block of the user
// record (beans, score, wins, losses, draws, flights, one more DWORD); DWORD 0.
[[nodiscard]] Bytes EncodeUserScore(const tagUserData& user);

// A text with its terminator (USER_SUB_REQUEST_FAILED).
[[nodiscard]] Bytes EncodeText(std::string_view text);
// LOGON_SUB_FAILURE: DWORD code; the text with its terminator.
[[nodiscard]] Bytes EncodeLogonFailure(DWORD code, std::string_view text);
// ROOM_MAIN_SYSTEM sub 100: WORD flags; WORD length (with the terminator); the text; its terminator.
// Flags 0x0001 chat line, 0x0002 notice, 0x1000 the room ends, with it 0x0800 because the
// account's log-in ended and 0x0400 by a log-on elsewhere (room::kSystemLoginEnded, ...Elsewhere).
[[nodiscard]] Bytes EncodeSystemMessage(WORD flags, std::string_view text);
// USER_SUB_SYSTEM_LINE: 6 zero bytes, then the text with its terminator.
[[nodiscard]] Bytes EncodeSystemLine(std::string_view text);

} // namespace localserver

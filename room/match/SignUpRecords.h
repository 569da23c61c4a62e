// The records of the sign-up link (main 201) and of the match room's notices (main 2, subs 912 to
// 916): decoders that check every length against the packet, and the encoders of what the room
// sends. Texts on the wire are UTF-8; decoded texts are code page 936.
#pragma once

#include "platform/WinTypes.h"
#include "room/core/RoomTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace room::match
{

inline constexpr WORD kMainApply = 201;
inline constexpr WORD kMainSystem = 10;
inline constexpr WORD kMainRoomUser = 2;

enum ApplySub : WORD
{
    APPLY_SUB_LOGON = 101,
    APPLY_SUB_LOGON_RESULT = 102,
    APPLY_SUB_MATCH_INFO = 103,
    APPLY_SUB_TEXT = 105,
    APPLY_SUB_LOGOFF = 106,
    APPLY_SUB_APPLY = 201,
    APPLY_SUB_APPLY_RESULT = 202,
    APPLY_SUB_QUIT = 203,
    APPLY_SUB_QUIT_RESULT = 204,
    APPLY_SUB_GO_MATCH = 205,
    APPLY_SUB_WAIT_TIMEOUT = 206,
    APPLY_SUB_STATUS_ASK = 301,
    APPLY_SUB_COUNTS = 302,
    APPLY_SUB_OWN_STATUS_ASK = 303,
    APPLY_SUB_OWN_STATUS = 304,
    APPLY_SUB_NOTICE = 305,
    APPLY_SUB_KEEPALIVE = 306,
};

// APPLY_SUB_QUIT is DWORD user id (4 bytes): the withdrawal of a sign-up still waiting, whose fee
// comes back. One more BYTE kQuitRunningMatch (5 bytes) makes it the quit of the player's running
// match (put out, fee kept), which only his room's "比赛正在进行中" question sends.
inline constexpr BYTE kQuitRunningMatch = 1;
inline constexpr std::size_t kQuitSize = 4;
inline constexpr std::size_t kRunningMatchQuitSize = 5;
// APPLY_SUB_QUIT_RESULT codes besides 0 (done).
inline constexpr BYTE kQuitNotSignedUp = 1;
// A withdrawal (4 bytes) from a player whose match has started: refused, he stays in the match
// and its fee stays with it.
inline constexpr BYTE kQuitMatchStarted = 2;


// Game-channel commands of the match.
inline constexpr WORD kIpcMainMatchRelay = 3;
inline constexpr WORD kIpcMainMatchGame = 4;
inline constexpr WORD IPC_SUB_MATCH_QUIT = 50;
inline constexpr WORD IPC_SUB_MATCH_NEXT = 51;

inline constexpr std::size_t kLogonRequestSize = 85;
inline constexpr std::size_t kMatchInfoHeadSize = 24;
inline constexpr std::size_t kStatusHeadSize = 15;
inline constexpr std::size_t kMatchRoomSize = 10;
inline constexpr std::size_t kMatchProgressSize = 16;
inline constexpr std::size_t kEliminateKept = 9;
inline constexpr std::size_t kItemNameMax = 64;

// A condition or fee of the match description. `name` is converted and cut to 63 bytes.
struct ApplyItem
{
    BYTE id = 0;
    std::array<std::uint8_t, 4> kept{};
    BYTE nameLength = 0; // as on the wire
    std::string name;
};

// A fee row of the information page: 0 not affordable, non-zero affordable, 2 no entry.
struct ApplyFeeRow
{
    BYTE state = 0;
    ApplyItem item;
};

struct ApplyMatchRoom
{
    DWORD roomId = 0;
    DWORD address = 0; // first dotted byte in the lowest byte
    WORD port = 0;
};

struct ApplyStatusHead
{
    DWORD first = 0;
    DWORD second = 0;
    DWORD third = 0;
    BYTE status = 0;
    BYTE conditionCount = 0;
    BYTE feeCount = 0;
};

// One {id, flag} entry of the own status.
struct ApplyFlag
{
    BYTE id = 0;
    BYTE flag = 0;
};

struct ApplyOwnStatus
{
    ApplyStatusHead head;
    std::vector<ApplyFlag> conditions;
    std::vector<ApplyFlag> fees;
    std::optional<ApplyMatchRoom> room; // status 3 or more, when the packet carries it
};

struct ApplyResult
{
    BYTE code = 0;
    std::string text; // converted; empty when the server sent none
};

struct ApplyMatchInfo
{
    std::string title;  // converted
    std::string reward; // converted
    WORD urlId = 0;
    WORD urlSubId = 0;
    DWORD capacity = 0;
    WORD minutes = 0;
    std::vector<ApplyItem> conditions;
    std::vector<ApplyItem> fees;
};

// The outcome of reading a match description.
enum class MatchInfoRead
{
    Ok,            // everything read
    BadCondition,  // a condition name over 64 bytes: conditions emptied, the rest unread; link stays
    Refused,       // short packet or a fee name over 64 bytes: the link closes
};

struct MatchProgress
{
    DWORD seconds = 0;
    DWORD participants = 0;
    DWORD remaining = 0;
    DWORD unused = 0;
};

// UTF-8 from the sign-up server to code page 936; characters without a GBK form become '?'.
[[nodiscard]] std::string ConvertText(const std::uint8_t* data, std::size_t size);

// ApplyResult and the text commands (102, 202, 204, 105): nothing when shorter than 2 + length.
[[nodiscard]] std::optional<ApplyResult> DecodeApplyResult(const void* data, std::size_t size);
// 305: BYTE, WORD length, text; nothing when short. The text is cut to 1023 bytes.
[[nodiscard]] std::optional<std::string> DecodeApplyNotice(const void* data, std::size_t size);
// 105: WORD length, text.
[[nodiscard]] std::optional<std::string> DecodeApplyText(const void* data, std::size_t size);
// 103. `out` holds what was read (lists emptied as the outcome says).
[[nodiscard]] MatchInfoRead DecodeMatchInfo(const void* data, std::size_t size, ApplyMatchInfo& out);
// 304: nothing when shorter than the head and its entries. A status of 3 or more without its
// trailing room record decodes with `room` empty.
[[nodiscard]] std::optional<ApplyOwnStatus> DecodeOwnStatus(const void* data, std::size_t size);
// 205 and the tail of 304.
[[nodiscard]] std::optional<ApplyMatchRoom> DecodeMatchRoom(const void* data, std::size_t size);
// 302: the signed-up count (second DWORD).
[[nodiscard]] std::optional<DWORD> DecodeCounts(const void* data, std::size_t size);
// 2/912: at least 16 bytes.
[[nodiscard]] std::optional<MatchProgress> DecodeMatchProgress(const void* data, std::size_t size);

// The 85-byte log-on request from the room-start record.
[[nodiscard]] std::vector<std::uint8_t> EncodeLogon(const tagRoomStartInfo& start);
// 201: user id, fee id.
[[nodiscard]] std::vector<std::uint8_t> EncodeApply(DWORD userId, BYTE feeId);
// 106, 203, 303: the user id.
[[nodiscard]] std::vector<std::uint8_t> EncodeUserId(DWORD userId);
// The quit of the running match: the user id and kQuitRunningMatch (5 bytes).
[[nodiscard]] std::vector<std::uint8_t> EncodeRunningMatchQuit(DWORD userId);
// "%d.%d.%d.%d" from the lowest byte.
[[nodiscard]] std::string DottedAddress(DWORD address);

// The encoders of the server side (the local server and the tests speak them).
[[nodiscard]] std::vector<std::uint8_t> EncodeApplyResult(BYTE code, const std::string& utf8);
[[nodiscard]] std::vector<std::uint8_t> EncodeMatchRoom(const ApplyMatchRoom& room);
[[nodiscard]] std::vector<std::uint8_t> EncodeOwnStatus(const ApplyOwnStatus& status);
[[nodiscard]] std::vector<std::uint8_t> EncodeMatchInfo(const ApplyMatchInfo& utf8Info);
[[nodiscard]] std::vector<std::uint8_t> EncodeNotice(const std::string& utf8);
[[nodiscard]] std::vector<std::uint8_t> EncodeCounts(DWORD needed, DWORD applied);
[[nodiscard]] std::vector<std::uint8_t> EncodeMatchProgress(const MatchProgress& progress);

// The log-on request as the server reads it.
struct ApplyLogonRequest
{
    DWORD logonValue = 0;
    DWORD userId = 0;
    DWORD platId = 0;
    DWORD tnId = 0;
    std::string logonText;
};
[[nodiscard]] std::optional<ApplyLogonRequest> DecodeLogon(const void* data, std::size_t size);

} // namespace room::match

// The records of the magic faces between the room server, the room and the game: the list of
// the faces a player owns (room main 2 sub 700), a face thrown from the game (frame 101/700) and
// its announcement to the table (frame 101/701). The room server's handling is in RoomMagic.cpp.
#pragma once

#include "localserver/server/TotalsStore.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace localserver
{

inline constexpr WORD kFrameMagicUse = 700;  // game to server: a face thrown at a seat
inline constexpr WORD kFrameMagicShow = 701; // server to the table's games: play it
inline constexpr WORD kFrameMessage = 300;   // server to a game: {WORD flags; WORD length; text}
inline constexpr DWORD kMagicShowKind = 2;   // the DWORD at 12 of 101/701 the game plays
inline constexpr WORD kMagicListSub = 700;   // USER_SUB_MAGIC_LIST of the room's user main

// One face of the list as the game reads it: usable while `untilTickMs` is above the game
// machine's tick count (milliseconds of its monotonic clock); 0 for a face not usable.
struct MagicListEntry
{
    DWORD faceId = 0;
    std::int64_t untilTickMs = 0;
    WORD count = 0;
    std::string name; // code page 936, at most 32 bytes go out
};

// USER_SUB_MAGIC_LIST: 4 zero bytes; WORD count; 2 zero bytes; per entry {DWORD id; DWORD 0;
// DWORD low and DWORD high half of the usable-until value; WORD count; WORD name length; 4 zero
// bytes; the name}.
[[nodiscard]] std::vector<std::uint8_t> EncodeMagicList(const std::vector<MagicListEntry>& entries);

// The list entries of every face this server sells (only `onlyFace` when it is not 0), each with
// its name (the target's game names a face thrown at him by his own list): a face bought that
// lasts after `nowSec` is usable until the tick `nowTickMs` plus what is left of it; the others
// go out with 0.
[[nodiscard]] std::vector<MagicListEntry> MagicListOf(const std::vector<StoredMagicFace>& faces, std::int64_t nowSec,
                                                      std::int64_t nowTickMs, DWORD onlyFace = 0);

// 101/700: {DWORD own user id; DWORD target user id; DWORD face id; DWORD 0}, 16 bytes.
struct MagicUse
{
    DWORD sender = 0;
    DWORD target = 0;
    DWORD faceId = 0;
};
[[nodiscard]] std::optional<MagicUse> DecodeMagicUse(const std::uint8_t* body, std::size_t size);

// 101/701: {DWORD sender; DWORD target; DWORD face id; DWORD 2; DWORD 0}, 20 bytes.
[[nodiscard]] std::vector<std::uint8_t> EncodeMagicShow(const MagicUse& use);

} // namespace localserver

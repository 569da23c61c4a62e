// What the local room server keeps of the room tools: the table rules a player sends (rule blocks
// of room main 2, subs 202 and 203) and how they judge who may sit down, the props records, and
// the operator's seating, grouping and pairing records (subs 900, 902, 904).
#pragma once

#include "platform/WinTypes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace localserver
{

// A player's rule blocks as his room sends them (56 and 72 bytes).
struct TableRuleBlocks
{
    std::array<std::uint8_t, 56> rules{};
    std::array<std::uint8_t, 72> rulesEx{};

    // Byte 0 set and a non-empty password in bytes 20..55.
    [[nodiscard]] bool Locked() const;
    [[nodiscard]] std::string Password() const; // code page 936, up to its terminator
};

// What the rules look at in a player.
struct SitterFacts
{
    DWORD wins = 0, losses = 0, draws = 0, flights = 0;
    std::int64_t score = 0;
    std::int64_t beans = 0;
    BYTE memberLevel = 1; // 0: guest
    DWORD address = 0;    // IPv4 in network order; 0: unknown or this machine (never "the same")
};

// Why the owner's rules refuse the sitter (code page 936), or nothing when he may sit. The
// password is checked elsewhere.
[[nodiscard]] std::optional<std::string> RuleRefusal(const TableRuleBlocks& ownerRules, const SitterFacts& owner,
                                                     const SitterFacts& sitter);

// USER_SUB_USE_PROP_TEXT (520 bytes: DWORD user; DWORD prop; char text[512]) and
// USER_SUB_USE_PROP_TEXT_TO (524 bytes: DWORD user; DWORD prop; DWORD value; char text[512]).
struct PropTextRequest
{
    DWORD propId = 0;
    DWORD value = 0;
    std::string text; // up to its terminator
};
[[nodiscard]] std::optional<PropTextRequest> DecodePropText(const void* body, std::size_t size, bool withValue);

// ROOM_MAIN_SYSTEM sub 104 (824 bytes): text at 32 (768 bytes with its terminator); DWORD user at
// 800; DWORD kind at 804 (1 trumpet, 4 fireworks); DWORD effect number at 808; DWORD no-chat-line
// flag at 816.
[[nodiscard]] std::vector<std::uint8_t> EncodePropEffect(DWORD userId, DWORD kind, DWORD number,
                                                         std::string_view text);

struct ManualSeatEntry
{
    BYTE table = 0;
    BYTE chair = 0;
    DWORD userId = 0;
};
// USER_SUB_MANUAL_SEATS: WORD 0; WORD n; n x {BYTE table; BYTE chair; DWORD user}; exactly 4 + 6n,
// n at most 170.
[[nodiscard]] std::optional<std::vector<ManualSeatEntry>> DecodeManualSeats(const void* body, std::size_t size);
// USER_SUB_MANUAL_GROUPS: WORD n; n x {BYTE group number; DWORD user}; exactly 2 + 5n, n at most
// 204, group numbers 1..26. The result: the user ids with their group numbers.
[[nodiscard]] std::optional<std::vector<std::pair<DWORD, BYTE>>> DecodeTeamGroups(const void* body,
                                                                                   std::size_t size);
// USER_SUB_MANUAL_DUEL: WORD n; n x 11 bytes {BYTE k (1..10); k group numbers; zeros}; exactly
// 2 + 11n. The result: the group numbers of each pairing.
[[nodiscard]] std::optional<std::vector<std::vector<BYTE>>> DecodeTeamPairings(const void* body,
                                                                                std::size_t size);

} // namespace localserver

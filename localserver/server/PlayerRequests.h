// Requests one player makes about another, which the room server passes on or answers: the
// invitation to a table (room main 2), the report of table mates and the speed test (frame main
// 101), with the game number the frame names a report by. Records are read through the
// bounds-checked byte reader; the book keeps what a report is checked against.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace localserver
{

using Bytes = std::vector<std::uint8_t>;

// USER_SUB_INVITE_REQUEST (room to server), 8 bytes: WORD table; WORD 0; DWORD invited user.
struct InviteRequest
{
    WORD table = 0;
    DWORD userId = 0;
};
[[nodiscard]] std::optional<InviteRequest> DecodeInviteRequest(const void* body, std::size_t size);
// USER_SUB_INVITE (server to room), 8 bytes: WORD table; WORD seconds the invited has to answer
// (0: not said); DWORD inviter. One invitation of an inviter to a person is open at a time: asked
// again, the same record goes out with the seconds left of the open one, and the person's room
// shows it in place of the open question. The room closes the question of an invitation whose
// table can take him no more (no free chair, its game started, the inviter gone from it) from the
// seats it is told of; no record says so.
[[nodiscard]] Bytes EncodeInvite(WORD table, WORD answerSeconds, DWORD inviterId);

// Frame records of main 101.
inline constexpr WORD kFrameReport = 13;        // game to server
inline constexpr WORD kFrameReportResult = 14;  // server to game
inline constexpr WORD kFrameGameNumber = 102;   // server to game: the frame value, 8 bytes
inline constexpr WORD kFramePing = 750;         // game to server: DWORD tick
inline constexpr WORD kFramePingReply = 751;    // server to game: the same DWORD
inline constexpr WORD kFramePingUser = 752;     // game to server: DWORD own id; DWORD tested id
inline constexpr WORD kFramePingAsk = 753;      // server to the tested game: 12 bytes, echoed as 754
inline constexpr WORD kFramePingAnswer = 754;   // game to server
inline constexpr WORD kFramePingUserReply = 755; // server to game: DWORD tested id; DWORD milliseconds

// SUB_FRAME_REPORT, 20 + 6 x n bytes: BYTE reason (0 none chosen); BYTE 0; WORD table; DWORD own
// user id; 64-bit frame value (the game's number); DWORD n; n x {WORD chair; DWORD user id}.
struct FrameReport
{
    BYTE reason = 0;
    WORD table = 0;
    DWORD reporterId = 0;
    std::uint64_t game = 0;
    struct Reported
    {
        WORD chair = 0;
        DWORD userId = 0;
    };
    std::vector<Reported> reported;
};
// Nothing when the size does not match the count or the count is above the chairs of a table.
[[nodiscard]] std::optional<FrameReport> DecodeFrameReport(const void* body, std::size_t size);
// SUB_FRAME_REPORT_RESULT: BYTE result (0 taken, 1 refused); BYTE 1 when a text of the server's
// own follows, else 0; the text with its terminator.
[[nodiscard]] Bytes EncodeReportResult(bool taken, const std::string& text = {});
[[nodiscard]] Bytes EncodeGameNumber(std::uint64_t game);

// The speed test's question to the tested player's game: DWORD asker; DWORD tested; DWORD the
// server's tick when it asked. The game echoes the 12 bytes.
struct PingAsk
{
    DWORD askerId = 0;
    DWORD testedId = 0;
    DWORD tick = 0;
};
[[nodiscard]] Bytes EncodePingAsk(const PingAsk& ask);
[[nodiscard]] std::optional<PingAsk> DecodePingAsk(const void* body, std::size_t size);
[[nodiscard]] Bytes EncodePingUserReply(DWORD testedId, DWORD milliseconds);

// The game each table played last, under a number the frames are told when it starts, and who
// reported whom in it. A report is taken once per reporter and game, for the players of that
// game at the chairs they played, while it is its table's last game.
class CReportBook
{
public:
    enum class Verdict
    {
        Taken,
        Refused, // names no game of its table, or players who did not play it
        Again,   // the reporter reported this game already
    };

    // A table's game starts with these players (0: an empty chair); answers its number, unique
    // across restarts of the server (seconds since 1970 in the high bits).
    std::uint64_t StartGame(WORD table, const DWORD (&players)[3], std::int64_t wallSec);
    // The number of the table's last game, or nothing before its first.
    [[nodiscard]] std::optional<std::uint64_t> GameOf(WORD table) const;
    // Checks a report sent over `reporterId`'s own link.
    [[nodiscard]] Verdict Check(const FrameReport& report, DWORD reporterId) const;
    // The report was kept: its reporter has reported its game.
    void Remember(const FrameReport& report);

private:
    struct Game
    {
        std::uint64_t number = 0;
        DWORD players[3] = {};
        std::set<DWORD> reporters;
    };
    std::unordered_map<WORD, Game> m_games; // by table
    std::uint32_t m_counter = 0;
};

} // namespace localserver

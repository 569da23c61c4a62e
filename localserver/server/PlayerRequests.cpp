// Codecs of the requests between players, and the book a report is checked against.
#include "localserver/server/PlayerRequests.h"

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"

#include <algorithm>

namespace localserver
{

namespace
{

constexpr std::size_t kChairs = 3;
// The fixed part is 1 + 1 + 2 + 4 + 8 + 4 bytes, up to and including the count; each entry adds 2
// + 4. A change to the record's layout must change these sums too.
constexpr std::size_t kReportHead = 20;
constexpr std::size_t kReportEntry = 6;

} // namespace

// Takes exactly 8 bytes. The second WORD is skipped unread, so a value other than 0 there does not
// refuse the request.
std::optional<InviteRequest> DecodeInviteRequest(const void* body, std::size_t size)
{
    if (size != 8 || body == nullptr)
        return std::nullopt;
    platform::ByteReader in(body, size);
    InviteRequest r;
    in.ReadU16LE(r.table);
    in.Skip(2);
    in.ReadU32LE(r.userId);
    if (!in.Ok())
        return std::nullopt;
    return r;
}

// Table 5, 30 seconds and inviter 1000 give the bytes 05 00 1E 00 E8 03 00 00.
Bytes EncodeInvite(WORD table, WORD answerSeconds, DWORD inviterId)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU16LE(table);
    w.WriteU16LE(answerSeconds);
    w.WriteU32LE(inviterId);
    return out;
}

// The count is limited before it sizes anything, and the total must then fit exactly: two entries
// need 32 bytes, and a count of 3 is refused whatever the size.
std::optional<FrameReport> DecodeFrameReport(const void* body, std::size_t size)
{
    if (size < kReportHead || body == nullptr)
        return std::nullopt;
    platform::ByteReader in(body, size);
    FrameReport r;
    DWORD count = 0;
    in.ReadU8(r.reason);
    in.Skip(1);
    in.ReadU16LE(r.table);
    in.ReadU32LE(r.reporterId);
    in.ReadU64LE(r.game);
    in.ReadU32LE(count);
    // The dialog ticks the other chairs of the table only.
    if (!in.Ok() || count >= kChairs || size != kReportHead + kReportEntry * std::size_t{count})
        return std::nullopt;
    for (DWORD i = 0; i < count; ++i)
    {
        FrameReport::Reported entry;
        in.ReadU16LE(entry.chair);
        in.ReadU32LE(entry.userId);
        r.reported.push_back(entry);
    }
    if (!in.Ok())
        return std::nullopt;
    return r;
}

// The terminator is written only with a text. Taken without text is 00 00; refused with the text
// "no" is 01 01 6E 6F 00.
Bytes EncodeReportResult(bool taken, const std::string& text)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU8(taken ? 0 : 1);
    w.WriteU8(text.empty() ? 0 : 1);
    if (!text.empty())
    {
        w.WriteBytes(text.data(), text.size());
        w.WriteU8(0);
    }
    return out;
}

Bytes EncodeGameNumber(std::uint64_t game)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU64LE(game);
    return out;
}

Bytes EncodePingAsk(const PingAsk& ask)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU32LE(ask.askerId);
    w.WriteU32LE(ask.testedId);
    w.WriteU32LE(ask.tick);
    return out;
}

// Reads the echo of what EncodePingAsk wrote, so the two must keep the same field order. Only the
// size is checked; whether the ids and the tick belong to a question really asked is left to the
// caller.
std::optional<PingAsk> DecodePingAsk(const void* body, std::size_t size)
{
    if (size != 12 || body == nullptr)
        return std::nullopt;
    platform::ByteReader in(body, size);
    PingAsk a;
    in.ReadU32LE(a.askerId);
    in.ReadU32LE(a.testedId);
    in.ReadU32LE(a.tick);
    if (!in.Ok())
        return std::nullopt;
    return a;
}

Bytes EncodePingUserReply(DWORD testedId, DWORD milliseconds)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU32LE(testedId);
    w.WriteU32LE(milliseconds);
    return out;
}

// Replaces the table's previous game, whose number Check then refuses. With wallSec 1 and the
// counter at 3 the number is 1048576 + 3 = 1048579; a negative time counts as 0.
std::uint64_t CReportBook::StartGame(WORD table, const DWORD (&players)[3], std::int64_t wallSec)
{
    Game& game = m_games[table];
    // Seconds since 1970 above a counter of 20 bits: two games never share a number unless a
    // million start within one second.
    game.number = (static_cast<std::uint64_t>(std::max<std::int64_t>(wallSec, 0)) << 20) | (m_counter++ & 0xFFFFFu);
    std::copy(std::begin(players), std::end(players), std::begin(game.players));
    // Without this, a player who reported the table's last game could not report the new one.
    game.reporters.clear();
    return game.number;
}

std::optional<std::uint64_t> CReportBook::GameOf(WORD table) const
{
    const auto it = m_games.find(table);
    if (it == m_games.end())
        return std::nullopt;
    return it->second.number;
}

// Changes nothing: the caller calls Remember once the report is kept, and only then does a second
// one get Again. A faulty report is Refused even from someone who has already reported.
CReportBook::Verdict CReportBook::Check(const FrameReport& report, DWORD reporterId) const
{
    const auto it = m_games.find(report.table);
    if (it == m_games.end() || report.game != it->second.number || report.reporterId != reporterId ||
        report.reason == 0 || report.reported.empty())
        return Verdict::Refused;
    const Game& game = it->second;
    // Id 0 marks an empty chair in `players`, so it must not count as a player.
    const auto played = [&](DWORD id) { return id != 0 && std::find(std::begin(game.players), std::end(game.players), id) != std::end(game.players); };
    if (!played(reporterId))
        return Verdict::Refused;
    // The chair is tested against the range before it is used as an index. With players 10, 20 and
    // 30, reporter 10 may name chair 2 with user 30, but not chair 1 with user 30.
    for (const FrameReport::Reported& r : report.reported)
        if (r.userId == reporterId || r.chair >= kChairs || game.players[r.chair] != r.userId)
            return Verdict::Refused;
    return game.reporters.count(reporterId) ? Verdict::Again : Verdict::Taken;
}

// The number is compared again because the table may have started another game since the check;
// the report then marks nobody in the new game.
void CReportBook::Remember(const FrameReport& report)
{
    const auto it = m_games.find(report.table);
    if (it != m_games.end() && it->second.number == report.game)
        it->second.reporters.insert(report.reporterId);
}

} // namespace localserver

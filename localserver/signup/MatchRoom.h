// CMatchRoom: the match room's side of the local server's matches. It stands between the room
// server of the match room (a CRoomServerHost whose server takes it as its IMatchRoomRules) and
// the sign-up service whose CMatchEngines run the matches (it is their IMatchRoomSide): it
// admits the matches' players, hands out their tables, takes the tables' results to the
// engines, answers the frames' match requests and carries the engines' notices to the room.
#pragma once

#include "localserver/server/RoomServer.h"
#include "localserver/signup/SignUpHost.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

namespace localserver
{

// The frame records of match rooms (main 101), made from an engine's state.
// 1105: stage flags (bit 0 the final, bits 1..7 its heat), game number, base score,
// elimination score, bean base; 21 bytes.
[[nodiscard]] std::vector<std::uint8_t> EncodeMatchState(const CMatchEngine& match);
// 1103: the standings of every player in their order (WORD count twice, then the items: rank,
// state, signed score, UTF-8 name), as many as fit one packet. Each rank is held by one player.
[[nodiscard]] std::vector<std::uint8_t> EncodeRankList(const CMatchEngine& match);
// 1104: one player's standing (user id, signed score, rank, state).
[[nodiscard]] std::vector<std::uint8_t> EncodeRankItem(const CMatchEngine& match, DWORD userId);
// The player's place in the standings (CMatchEngine::Standings), counted from 1; 0 for no player.
[[nodiscard]] DWORD StandingOf(const CMatchEngine& match, DWORD userId);

class CMatchRoom final : public IMatchRoomRules, public IMatchRoomSide
{
public:
    // `signUp` is borrowed and outlives this object; people who do not come to their table
    // within `seatWaitMs` are replaced by computer players.
    CMatchRoom(CSignUpHost& signUp, std::uint64_t seatWaitMs);

    // IMatchRoomSide, called by the engines under the sign-up service's lock.
    void MatchNotice(DWORD userId, WORD sub, const std::vector<std::uint8_t>& body) override;
    void MatchFrameNotice(DWORD userId, WORD sub, const std::vector<std::uint8_t>& body) override;
    void MatchLeave(DWORD userId) override;
    // Sends the standings to the frames of the match's people (frame main 101, 1103).
    void MatchStandings(const CMatchEngine& match) override;

    // IMatchRoomRules, called under the room server's lock (which is taken before the service's).
    std::optional<std::string> Admit(DWORD userId) override;
    std::vector<MatchSeating> NewTables() override;
    std::optional<std::pair<DWORD, std::string>> Replace(DWORD userId) override;
    void OnTableResult(std::uint64_t key, const DWORD (&users)[3], const std::int64_t (&scores)[3]) override;
    std::vector<MatchRoomPacket> FrameAnswer(DWORD userId, WORD sub) override;
    std::vector<MatchRoomPacket> TakePackets() override;
    std::optional<std::int64_t> MatchScore(DWORD userId) override;
    // Every player of a running match, computer players too, is a level 1 entrant: "<match
    // title> 参赛选手".
    std::optional<std::pair<BYTE, std::string>> MatchLevel(DWORD userId) override;

    // The key of a match's table: match id, round and table.
    [[nodiscard]] static std::uint64_t TableKey(DWORD matchId, int round, std::size_t table)
    {
        return (std::uint64_t{matchId} << 32) | (std::uint64_t(round & 0xFFFF) << 16) | (table & 0xFFFF);
    }

private:
    CSignUpHost& m_signUp;
    std::uint64_t m_seatWaitMs;
    std::mutex m_lock;                     // guards m_packets (engines write under the service's lock)
    std::vector<MatchRoomPacket> m_packets;
    std::set<std::uint64_t> m_handedOut;   // tables given to the room (under the room server's lock)
};

} // namespace localserver

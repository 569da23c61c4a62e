#include "localserver/signup/MatchRoom.h"

#include "platform/ByteWriter.h"
#include "platform/Text.h"
#include "room/core/RoomTypes.h"

#include <algorithm>

namespace localserver
{
namespace
{

constexpr WORD kMainFrame = 101;
constexpr WORD kFrameMatchAsk = 911;
constexpr WORD kFrameRankAsk = 1102;
constexpr WORD kFrameRankList = 1103;
constexpr WORD kFrameRankItem = 1104;
constexpr WORD kFrameMatchState = 1105;
constexpr WORD kFrameMatchEnd = 1106;
constexpr std::size_t kMaxBody = 2000;
constexpr std::size_t kMaxName = 64;

std::string Gbk(const std::string& utf8)
{
    return platform::Utf8ToGbk(utf8, platform::Conversion::Lossy).value_or(std::string());
}

} // namespace

DWORD StandingOf(const CMatchEngine& match, DWORD userId)
{
    const auto order = match.Standings();
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i]->userId == userId)
            return static_cast<DWORD>(i + 1);
    return 0;
}

namespace
{

// 1 while the player competes, and for the finalists once the final ranked them (the frames show
// their scores); 0 for those put out and those who left (shown "出局").
BYTE StateOf(const MatchPlayer& p)
{
    return !p.out || p.finalist ? 1 : 0;
}

} // namespace

std::vector<std::uint8_t> EncodeMatchState(const CMatchEngine& match)
{
    const bool final = match.Remaining() <= 3;
    std::vector<std::uint8_t> out;
    platform::ByteWriter w(out);
    w.WriteU8(final ? 0x03 : 0x00); // the final is heat 1
    w.WriteZeros(2);
    w.WriteU16LE(static_cast<WORD>(final ? 1 : match.Round()));
    w.WriteU32LE(1); // base score
    w.WriteU32LE(0); // no elimination score: the lower half goes out after each round
    w.WriteU32LE(1); // bean base
    w.WriteZeros(4);
    return out;
}

std::vector<std::uint8_t> EncodeRankList(const CMatchEngine& match)
{
    std::vector<std::uint8_t> items;
    platform::ByteWriter w(items);
    WORD count = 0;
    // Items in the order of the standings: the frame adds its rows in the order they come.
    const auto order = match.Standings();
    for (std::size_t i = 0; i < order.size(); ++i)
    {
        const MatchPlayer& p = *order[i];
        std::string name = platform::GbkToUtf8(p.nickname).value_or(std::string());
        if (name.size() > kMaxName)
            name.resize(kMaxName);
        if (4 + items.size() + 14 + name.size() > kMaxBody)
            break;
        w.WriteU16LE(static_cast<WORD>(12 + name.size()));
        w.WriteU32LE(p.userId);
        w.WriteU16LE(static_cast<WORD>(i + 1));
        w.WriteU8(StateOf(p));
        w.WriteU32LE(MatchScoreOnWire(p.score));
        w.WriteU8(static_cast<BYTE>(name.size()));
        w.WriteBytes(name.data(), name.size());
        ++count;
    }
    std::vector<std::uint8_t> out;
    platform::ByteWriter head(out);
    // The first word equal to the count makes the frame take the next list as a new one.
    head.WriteU16LE(count);
    head.WriteU16LE(count);
    head.WriteBytes(items.data(), items.size());
    return out;
}

std::vector<std::uint8_t> EncodeRankItem(const CMatchEngine& match, DWORD userId)
{
    const MatchPlayer* p = match.FindPlayer(userId);
    std::vector<std::uint8_t> out;
    platform::ByteWriter w(out);
    w.WriteU32LE(userId);
    w.WriteZeros(4);
    w.WriteU32LE(p ? MatchScoreOnWire(p->score) : 0);
    w.WriteU16LE(static_cast<WORD>(StandingOf(match, userId)));
    w.WriteU8(p ? StateOf(*p) : 0);
    return out;
}

CMatchRoom::CMatchRoom(CSignUpHost& signUp, std::uint64_t seatWaitMs) : m_signUp(signUp), m_seatWaitMs(seatWaitMs)
{
}

void CMatchRoom::MatchNotice(DWORD userId, WORD sub, const std::vector<std::uint8_t>& body)
{
    std::lock_guard hold(m_lock);
    m_packets.push_back(MatchRoomPacket{userId, room::ROOM_MAIN_USER, sub, body});
}

void CMatchRoom::MatchFrameNotice(DWORD userId, WORD sub, const std::vector<std::uint8_t>& body)
{
    std::lock_guard hold(m_lock);
    m_packets.push_back(MatchRoomPacket{userId, kMainFrame, sub, body});
}

void CMatchRoom::MatchLeave(DWORD /*userId*/)
{
    // The room server stands a player up when his elimination notice goes out; his link stays
    // until his room leaves (it signs up again from there).
}

void CMatchRoom::MatchStandings(const CMatchEngine& match)
{
    // Every person of the match who has not left gets them, those put out too: their frames
    // show the standings to the end. Not one who plays a later match now: his game shows that one.
    const auto list = EncodeRankList(match);
    std::lock_guard hold(m_lock);
    for (const MatchPlayer& p : match.Players())
        if (!p.robot && !p.left && !p.movedOn)
            m_packets.push_back(MatchRoomPacket{p.userId, kMainFrame, kFrameRankList, list});
}

std::vector<MatchRoomPacket> CMatchRoom::TakePackets()
{
    std::lock_guard hold(m_lock);
    return std::exchange(m_packets, {});
}

std::optional<std::int64_t> CMatchRoom::MatchScore(DWORD userId)
{
    return m_signUp.WithService(
        [&](CSignUpService& s) -> std::optional<std::int64_t>
        {
            const CMatchEngine* match = s.MatchWithPlayer(userId);
            const MatchPlayer* player = match ? match->FindPlayer(userId) : nullptr;
            if (!player)
                return std::nullopt;
            return player->score;
        });
}

std::optional<std::pair<BYTE, std::string>> CMatchRoom::MatchLevel(DWORD userId)
{
    return m_signUp.WithService(
        [&](CSignUpService& s) -> std::optional<std::pair<BYTE, std::string>>
        {
            const CMatchEngine* match = s.MatchWithPlayer(userId);
            if (!match || !match->FindPlayer(userId))
                return std::nullopt;
            return std::make_pair(BYTE{1}, Gbk(s.Settings().title + " 参赛选手"));
        });
}

std::optional<std::string> CMatchRoom::Admit(DWORD userId)
{
    enum class In
    {
        No,
        Quit,
        Yes
    };
    const In in = m_signUp.WithService(
        [&](CSignUpService& s)
        {
            if (!s.MatchOf(userId))
                return In::No;
            // He quit: his hand is played for him to its end, without him.
            return s.HasQuit(userId) ? In::Quit : In::Yes;
        });
    if (in == In::Yes)
        return std::nullopt;
    if (in == In::Quit)
        return Gbk("您已退出正在进行的比赛，不能再回到比赛中。");
    return Gbk("您没有参加正在进行的比赛，不能进入比赛房间。");
}

std::vector<MatchSeating> CMatchRoom::NewTables()
{
    std::vector<MatchSeating> out;
    std::set<std::uint64_t> live;
    m_signUp.WithService(
        [&](CSignUpService& s)
        {
            for (const auto& match : s.Matches())
            {
                if (match->IsFinished())
                    continue;
                const auto& tables = match->Tables();
                for (std::size_t t = 0; t < tables.size(); ++t)
                {
                    const std::uint64_t key = TableKey(match->MatchId(), match->Round(), t);
                    live.insert(key);
                    if (match->IsTableDone(t) || m_handedOut.count(key) || tables[t].size() != 3)
                        continue;
                    MatchSeating seating;
                    seating.key = key;
                    seating.waitMs = m_seatWaitMs;
                    seating.endShowMs = static_cast<std::uint64_t>(s.Settings().handEndSeconds) * 1000;
                    for (int c = 0; c < 3; ++c)
                    {
                        seating.users[c] = tables[t][c];
                        if (const MatchPlayer* p = match->FindPlayer(tables[t][c]); p && p->robot)
                            seating.names[c] = p->nickname;
                    }
                    out.push_back(std::move(seating));
                }
            }
        });
    for (const MatchSeating& s : out)
        m_handedOut.insert(s.key);
    // Tables of rounds that are over are forgotten.
    std::erase_if(m_handedOut, [&](std::uint64_t key) { return !live.count(key); });
    return out;
}

std::optional<std::pair<DWORD, std::string>> CMatchRoom::Replace(DWORD userId)
{
    return m_signUp.WithService(
        [&](CSignUpService& s) -> std::optional<std::pair<DWORD, std::string>>
        {
            CMatchEngine* match = s.MatchOf(userId);
            const MatchPlayer* substitute = match ? match->Replace(userId) : nullptr;
            if (!substitute)
                return std::nullopt;
            return std::make_pair(substitute->userId, substitute->nickname);
        });
}

void CMatchRoom::OnTableResult(std::uint64_t key, const DWORD (&users)[3], const std::int64_t (&scores)[3])
{
    m_signUp.WithService(
        [&](CSignUpService& s)
        {
            CMatchEngine* match = s.MatchById(static_cast<DWORD>(key >> 32));
            if (!match || match->Round() != static_cast<int>((key >> 16) & 0xFFFF))
                return;
            match->OnTableResult(static_cast<int>(key & 0xFFFF),
                                 {{users[0], scores[0]}, {users[1], scores[1]}, {users[2], scores[2]}});
        });
}

std::vector<MatchRoomPacket> CMatchRoom::FrameAnswer(DWORD userId, WORD sub)
{
    return m_signUp.WithService(
        [&](CSignUpService& s)
        {
            std::vector<MatchRoomPacket> out;
            const CMatchEngine* match = s.MatchWithPlayer(userId);
            if (!match)
                return out;
            switch (sub)
            {
            case kFrameRankAsk:
                out.push_back({userId, kMainFrame, kFrameRankList, EncodeRankList(*match)});
                break;
            case kFrameMatchAsk:
                out.push_back({userId, kMainFrame, kFrameMatchState, EncodeMatchState(*match)});
                out.push_back({userId, kMainFrame, kFrameRankItem, EncodeRankItem(*match, userId)});
                break;
            case kFrameMatchState:
                // The progress comes with the stage: the one sent when the match began went out
                // while its people were still in the sign-up room, and the game shows the
                // remaining players from it.
                if (!match->IsFinished())
                    out.push_back({userId, room::ROOM_MAIN_USER, room::USER_SUB_MATCH_INFO,
                                   room::match::EncodeMatchProgress(match->Progress())});
                out.push_back({userId, kMainFrame, kFrameMatchState, EncodeMatchState(*match)});
                break;
            case kFrameMatchEnd:
            {
                // The panel's count: the games the player has played in this match.
                const WORD games = static_cast<WORD>(match->Round());
                out.push_back({userId, kMainFrame, kFrameMatchEnd,
                               {0, static_cast<std::uint8_t>(games), static_cast<std::uint8_t>(games >> 8)}});
                break;
            }
            default:
                break;
            }
            return out;
        });
}

} // namespace localserver

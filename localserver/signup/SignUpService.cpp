#include "localserver/signup/SignUpService.h"

#include "localserver/server/ServerRecords.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/FileIo.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Text.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <limits>

namespace localserver
{
namespace
{

using namespace room::match;

constexpr const char* kLog = "signup";
constexpr std::uint64_t kProgressMs = 10000;
constexpr WORD kFramePromotion = 1109; // frame main 101: the match's notice to a game
constexpr WORD kSystemMessage = 100;   // main 10: a system message with its flags
constexpr WORD kEndRoomFlags = 0x0002 | 0x1000; // a notice, then the room ends
// Why a player who quit his running match is not sent back to it (UTF-8, as every text of the
// sign-up link).
constexpr const char* kQuitText = "您已退出正在进行的比赛，不能再回到比赛中。本局结束后可以重新报名。";

// 305, the sign-up server's notice: BYTE 0, WORD length, the text (UTF-8).
std::vector<std::uint8_t> EncodeNotice(const std::string& utf8)
{
    std::vector<std::uint8_t> out;
    platform::ByteWriter w(out);
    const std::size_t n = std::min<std::size_t>(utf8.size(), 1023);
    w.WriteU8(0);
    w.WriteU16LE(static_cast<WORD>(n));
    w.WriteBytes(utf8.data(), n);
    return out;
}

std::string Gbk(const std::string& utf8)
{
    return platform::Utf8ToGbk(utf8, platform::Conversion::Lossy).value_or(std::string());
}

// "id:name:beans,id:name:beans"
bool ParseItems(const std::string& text, std::vector<SignUpItem>& out, std::string& error)
{
    out.clear();
    std::size_t at = 0;
    while (at < text.size())
    {
        std::size_t end = text.find(',', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(at, end - at);
        at = end + 1;
        if (part.empty())
            continue;
        const auto c1 = part.find(':');
        const auto c2 = part.rfind(':');
        SignUpItem item;
        int id = -1;
        if (c1 == std::string::npos || c2 == c1 ||
            std::from_chars(part.data(), part.data() + c1, id).ec != std::errc() || id < 0 || id > 255 ||
            std::from_chars(part.data() + c2 + 1, part.data() + part.size(), item.beans).ec != std::errc() ||
            item.beans < 0 || c2 - c1 - 1 > 64)
        {
            error = "[signup] item \"" + part + "\" is not id:name:beans";
            return false;
        }
        item.id = static_cast<BYTE>(id);
        item.name = part.substr(c1 + 1, c2 - c1 - 1);
        out.push_back(std::move(item));
    }
    return true;
}

} // namespace

bool ParseSignUpSettings(std::string_view iniText, SignUpSettings& out, std::string& error)
{
    const platform::IniDocument ini(iniText);
    out.enabled = false;
    for (const std::string& section : ini.SectionNames())
        if (section == "signup")
            out.enabled = true;
    if (!out.enabled)
        return true;
    const auto port = ini.GetInt("signup", "port", 0);
    const auto matchPort = ini.GetInt("signup", "matchPort", 0);
    const auto players = ini.GetInt("signup", "players", 6);
    if (port < 0 || port > 65535 || matchPort < 0 || matchPort > 65535)
    {
        error = "[signup] port and matchPort must be 0..65535";
        return false;
    }
    if (players < 3 || players > 300 || players % 3 != 0)
    {
        error = "[signup] players must be a multiple of 3 from 3 to 300";
        return false;
    }
    out.port = static_cast<WORD>(port);
    out.matchPort = static_cast<WORD>(matchPort);
    out.players = static_cast<DWORD>(players);
    out.matchRoomId = static_cast<DWORD>(ini.GetInt("signup", "matchRoomId", 9001));
    out.title = ini.GetString("signup", "title", out.title);
    out.reward = ini.GetString("signup", "reward", out.reward);
    out.ruleUrlId = static_cast<WORD>(ini.GetInt("signup", "ruleUrlId", 41));
    out.ruleSubId = static_cast<WORD>(ini.GetInt("signup", "ruleSubId", 1));
    out.minutes = static_cast<WORD>(std::clamp(ini.GetInt("signup", "minutes", 10), 1, 600));
    out.reward1 = ini.GetInt("signup", "reward1", 500);
    out.reward2 = ini.GetInt("signup", "reward2", 200);
    out.reward3 = ini.GetInt("signup", "reward3", 100);
    out.robotWaitSeconds = ini.GetInt("signup", "robotWaitSeconds", 5);
    out.waitTimeoutSeconds = ini.GetInt("signup", "waitTimeoutSeconds", 120);
    out.seed = static_cast<std::uint32_t>(ini.GetInt("signup", "seed", 0));
    out.handEndSeconds = ini.GetInt("signup", "handEndSeconds", 5);
    out.keepSeatOrder = ini.GetInt("signup", "keepSeatOrder", 0) != 0;
    const auto ticketCheckMs = ini.GetInt("signup", "ticketCheckMs", static_cast<int>(kSignUpTicketCheckMs));
    if (out.robotWaitSeconds < 0 || out.waitTimeoutSeconds < 1 || out.handEndSeconds < 0 || out.handEndSeconds > 60 ||
        out.title.size() > 255 || out.reward.size() > 255)
    {
        error = "[signup] robotWaitSeconds, waitTimeoutSeconds, handEndSeconds, title or reward out of range";
        return false;
    }
    // From the host's tick to a day: a test holds the look back, none turns it off.
    if (ticketCheckMs < 200 || ticketCheckMs > 86'400'000)
    {
        error = "[signup] ticketCheckMs must be 200..86400000";
        return false;
    }
    out.ticketCheckMs = static_cast<std::uint64_t>(ticketCheckMs);
    return ParseItems(ini.GetString("signup", "conditions", ""), out.conditions, error) &&
           ParseItems(ini.GetString("signup", "fees", ""), out.fees, error);
}

bool ReadSignUpSettings(const std::string& iniPath, SignUpSettings& out, std::string& error)
{
    std::string text;
    if (!platform::ReadFileCapped(iniPath, text, 1u << 20))
    {
        error = "cannot read " + iniPath;
        return false;
    }
    return ParseSignUpSettings(text, out, error);
}

std::vector<std::uint8_t> EncodeEliminate(DWORD score, DWORD rank, BYTE kind, const std::vector<std::uint8_t>& diploma)
{
    std::vector<std::uint8_t> out;
    platform::ByteWriter w(out);
    w.WriteU32LE(score);
    w.WriteU32LE(rank);
    w.WriteU8(kind);
    w.WriteBytes(diploma.data(), diploma.size());
    return out;
}

std::vector<std::uint8_t> EncodeDiploma(WORD kind, DWORD yyyymmddhh, const std::string& content,
                                        const std::vector<std::string>& prizes)
{
    std::vector<std::uint8_t> out;
    platform::ByteWriter w(out);
    w.WriteU16LE(kind);
    w.WriteZeros(2);
    w.WriteU32LE(yyyymmddhh);
    w.WriteZeros(4);
    const std::size_t n = std::min<std::size_t>(content.size(), 250);
    w.WriteU8(static_cast<std::uint8_t>(n));
    w.WriteBytes(content.data(), n);
    w.WriteU8(static_cast<std::uint8_t>(std::min<std::size_t>(prizes.size(), 3)));
    for (std::size_t i = 0; i < prizes.size() && i < 3; ++i)
    {
        const std::size_t m = std::min<std::size_t>(prizes[i].size(), 26);
        w.WriteU8(static_cast<std::uint8_t>(m));
        w.WriteBytes(prizes[i].data(), m);
    }
    return out;
}

std::vector<std::uint8_t> EncodePromotion(const std::string& utf8)
{
    // Cut before a UTF-8 continuation byte, never inside a character.
    std::size_t n = std::min<std::size_t>(utf8.size(), 255);
    while (n > 0 && n < utf8.size() && (static_cast<std::uint8_t>(utf8[n]) & 0xC0) == 0x80)
        --n;
    std::vector<std::uint8_t> out;
    platform::ByteWriter w(out);
    w.WriteU8(1);
    w.WriteU8(static_cast<std::uint8_t>(n));
    w.WriteBytes(utf8.data(), n);
    return out;
}

DWORD MatchScoreOnWire(std::int64_t score)
{
    const std::int64_t held = std::clamp<std::int64_t>(score, std::numeric_limits<std::int32_t>::min(),
                                                       std::numeric_limits<std::int32_t>::max());
    return static_cast<DWORD>(static_cast<std::int32_t>(held));
}

// ---- the match

CMatchEngine::CMatchEngine(DWORD matchId, std::vector<MatchPlayer> players, const SignUpSettings& settings,
                           IMatchRoomSide& side, ISignUpBank* bank, const platform::IClock& clock)
    : m_matchId(matchId), m_players(std::move(players)), m_settings(settings), m_side(side), m_bank(bank),
      m_clock(clock), m_startMs(clock.NowMs()), m_nextProgressMs(clock.NowMs() + kProgressMs)
{
    // The first round's seats are drawn with the match's seed.
    std::mt19937 random(settings.seed + matchId);
    std::shuffle(m_players.begin(), m_players.end(), random);
    StartRound();
}

bool CMatchEngine::IsPlayer(DWORD userId) const
{
    return std::any_of(m_players.begin(), m_players.end(), [&](const MatchPlayer& p) { return p.userId == userId; });
}

MatchPlayer* CMatchEngine::Find(DWORD userId)
{
    for (MatchPlayer& p : m_players)
        if (p.userId == userId)
            return &p;
    return nullptr;
}

const MatchPlayer* CMatchEngine::FindPlayer(DWORD userId) const
{
    for (const MatchPlayer& p : m_players)
        if (p.userId == userId)
            return &p;
    return nullptr;
}

void CMatchEngine::MoveOn(DWORD userId)
{
    if (MatchPlayer* p = Find(userId); p && p->out && !p->robot)
        p->movedOn = true;
}

const MatchPlayer* CMatchEngine::Replace(DWORD userId)
{
    MatchPlayer* person = Find(userId);
    if (m_finished || !person || person->robot || person->out)
        return nullptr;
    MatchPlayer substitute;
    substitute.robot = true;
    // Ids of substitutes follow the match's own computer players' block.
    substitute.userId = kMatchRobotBase + 0x00800000u + ((m_matchId & 0x3FF) << 12) + (m_nextSubstitute++ & 0xFFF);
    substitute.nickname = Gbk("电脑替补" + std::to_string(m_nextSubstitute));
    substitute.score = person->score;
    person->out = true;
    person->left = true;
    person->rank = Remaining() + 1;
    const std::int64_t score = person->score;
    const DWORD rank = person->rank;
    for (auto& table : m_tables)
        for (DWORD& id : table)
            if (id == userId)
                id = substitute.userId;
    // The substitute takes the leaver's place in the seat order too: ties go to the earlier seat.
    const auto at = m_players.insert(m_players.begin() + (person - m_players.data()), std::move(substitute));
    LAND_LOG(platform::LogLevel::Info, kLog, "match %u: player %u did not come to his table; a computer player takes his place", m_matchId,
             userId);
    m_side.MatchStandings(*this);
    SendProgress();
    // He is told he is out, as anyone put out is, so that his room does not wait for a table.
    m_side.MatchNotice(userId, room::USER_SUB_MATCH_ELIMINATE, EncodeEliminate(MatchScoreOnWire(score), rank, 0));
    m_side.MatchLeave(userId);
    return &*at;
}

bool CMatchEngine::Quit(DWORD userId)
{
    MatchPlayer* person = Find(userId);
    if (m_finished || !person || person->robot || person->out)
        return false;
    person->quit = true;
    const int table = TableOf(userId);
    if (table >= 0 && !m_tableDone[table])
    {
        // His table's game goes on (or is still to come) with a computer player in his chair;
        // its result puts him out.
        LAND_LOG(platform::LogLevel::Info, kLog, "match %u: player %u quits; out after his table's game", m_matchId,
                 userId);
        return true;
    }
    PutOutQuitter(*person);
    m_side.MatchStandings(*this);
    SendProgress();
    return true;
}

void CMatchEngine::PutOutQuitter(MatchPlayer& person)
{
    person.out = true;
    person.left = true;
    // The next rank out: last of those still in.
    person.rank = Remaining() + 1;
    LAND_LOG(platform::LogLevel::Info, kLog, "match %u: player %u quit and is out, rank %u", m_matchId, person.userId,
             person.rank);
    // His prize is not paid on its own: a stop (or a crash) before the match's end would give
    // his fee back beside it. It goes with the match's end, in the write that spends the fees.
    const std::int64_t rewards[3] = {m_settings.reward1, m_settings.reward2, m_settings.reward3};
    if (person.rank >= 1 && person.rank <= 3 && rewards[person.rank - 1] > 0)
        m_quitPrizes.push_back({person.userId, static_cast<int>(person.rank), rewards[person.rank - 1]});
    m_side.MatchNotice(person.userId, room::USER_SUB_MATCH_ELIMINATE,
                       EncodeEliminate(MatchScoreOnWire(person.score), person.rank, 0));
    m_side.MatchLeave(person.userId);
}

DWORD CMatchEngine::Remaining() const
{
    return static_cast<DWORD>(std::count_if(m_players.begin(), m_players.end(), [](const MatchPlayer& p) { return !p.out; }));
}

int CMatchEngine::TableOf(DWORD userId) const
{
    for (std::size_t t = 0; t < m_tables.size(); ++t)
        if (std::find(m_tables[t].begin(), m_tables[t].end(), userId) != m_tables[t].end())
            return static_cast<int>(t);
    return -1;
}

std::vector<const MatchPlayer*> CMatchEngine::Standings() const
{
    std::vector<const MatchPlayer*> order;
    order.reserve(m_players.size());
    for (const MatchPlayer& p : m_players)
        order.push_back(&p);
    std::stable_sort(order.begin(), order.end(),
                     [](const MatchPlayer* a, const MatchPlayer* b)
                     {
                         if (a->out != b->out)
                             return !a->out;
                         if (!a->out)
                             return a->score > b->score;
                         if (a->rank != b->rank)
                             return a->rank < b->rank;
                         return !a->left && b->left;
                     });
    return order;
}

MatchProgress CMatchEngine::Progress() const
{
    MatchProgress p;
    // The clock shows at least one second once the match runs.
    p.seconds = static_cast<DWORD>((m_clock.NowMs() - m_startMs) / 1000) + 1;
    p.participants = static_cast<DWORD>(std::count_if(m_players.begin(), m_players.end(), [](const MatchPlayer& q) { return !q.left; }));
    p.remaining = Remaining();
    return p;
}

void CMatchEngine::SendProgress()
{
    const auto body = EncodeMatchProgress(Progress());
    for (const MatchPlayer& p : m_players)
        if (!p.out && !p.robot)
            m_side.MatchNotice(p.userId, room::USER_SUB_MATCH_INFO, body);
    m_nextProgressMs = m_clock.NowMs() + kProgressMs;
}

void CMatchEngine::Tick()
{
    if (!m_finished && m_clock.NowMs() >= m_nextProgressMs)
        SendProgress();
}

void CMatchEngine::StartRound()
{
    ++m_round;
    m_tables.clear();
    std::vector<DWORD> in;
    for (const MatchPlayer& p : m_players)
        if (!p.out)
            in.push_back(p.userId);
    for (std::size_t i = 0; i + 3 <= in.size(); i += 3)
        m_tables.push_back({in[i], in[i + 1], in[i + 2]});
    m_tableDone.assign(m_tables.size(), false);
    // The first round's standings are asked for by the frames; later rounds bring new ones.
    if (m_round > 1)
        m_side.MatchStandings(*this);
    SendProgress();
}

void CMatchEngine::OnTableResult(int table, const std::vector<std::pair<DWORD, std::int64_t>>& scores)
{
    if (m_finished || table < 0 || static_cast<std::size_t>(table) >= m_tables.size() || m_tableDone[table])
        return;
    for (const auto& [userId, delta] : scores)
        if (MatchPlayer* p = Find(userId); p && TableOf(userId) == table)
            p->score += delta;
    // Those of the table who quit are out now that their game is over, before the round's end
    // ranks the others.
    for (const DWORD userId : m_tables[table])
        if (MatchPlayer* p = Find(userId); p && p->quit && !p->out)
            PutOutQuitter(*p);
    m_tableDone[table] = true;
    if (std::all_of(m_tableDone.begin(), m_tableDone.end(), [](bool d) { return d; }))
        EndRound();
    else
    {
        m_side.MatchStandings(*this);
        SendProgress();
    }
}

void CMatchEngine::EndRound()
{
    // Order the players still in by match score (ties: the earlier seat first).
    std::vector<MatchPlayer*> in;
    for (MatchPlayer& p : m_players)
        if (!p.out)
            in.push_back(&p);
    const bool byScore = !m_settings.keepSeatOrder;
    std::stable_sort(in.begin(), in.end(),
                     [byScore](const MatchPlayer* a, const MatchPlayer* b) { return byScore && a->score > b->score; });
    if (in.size() <= 3)
    {
        Finish();
        return;
    }
    const std::size_t keep = std::max<std::size_t>(3, (in.size() / 2) / 3 * 3);
    for (std::size_t i = keep; i < in.size(); ++i)
    {
        MatchPlayer& p = *in[i];
        p.out = true;
        p.rank = static_cast<DWORD>(i + 1);
        if (!p.robot)
        {
            m_side.MatchNotice(p.userId, room::USER_SUB_MATCH_ELIMINATE, EncodeEliminate(MatchScoreOnWire(p.score), p.rank, 0));
            m_side.MatchLeave(p.userId);
        }
    }
    // Those still in are told they go on, the final named as such (the game shows the notice
    // over the end of the table it played).
    const bool final = keep <= 3;
    for (std::size_t i = 0; i < keep; ++i)
        if (!in[i]->robot && !in[i]->left)
            m_side.MatchFrameNotice(in[i]->userId, kFramePromotion,
                                    EncodePromotion(final ? "恭喜您晋级决赛！"
                                                          : "恭喜您晋级第" + std::to_string(m_round + 1) + "轮比赛！"));
    // The next round seats the best together first.
    std::stable_sort(m_players.begin(), m_players.end(),
                     [byScore](const MatchPlayer& a, const MatchPlayer& b)
                     { return !a.out && (b.out || (byScore && a.score > b.score)); });
    StartRound();
}

void CMatchEngine::Finish()
{
    std::vector<MatchPlayer*> in;
    for (MatchPlayer& p : m_players)
        if (!p.out)
            in.push_back(&p);
    std::stable_sort(in.begin(), in.end(), [](const MatchPlayer* a, const MatchPlayer* b) { return a->score > b->score; });
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const DWORD date = static_cast<DWORD>((local.tm_year + 1900) * 1000000 + (local.tm_mon + 1) * 10000 +
                                          local.tm_mday * 100 + local.tm_hour);
    const std::int64_t rewards[3] = {m_settings.reward1, m_settings.reward2, m_settings.reward3};
    std::vector<MatchPrize> prizes = std::move(m_quitPrizes);
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        MatchPlayer& p = *in[i];
        p.out = true;
        p.finalist = true;
        p.rank = static_cast<DWORD>(i + 1);
        if (!p.robot && i < 3 && rewards[i] > 0)
            prizes.push_back({p.userId, static_cast<int>(i + 1), rewards[i]});
    }
    m_tables.clear();
    m_finished = true;
    // The match's fees are spent and its prizes paid in one step: a match that ended never has
    // its fees given back. When that step cannot be written the fees go back at the stop, and
    // the diplomas show no prize that was not paid.
    const bool paid = !m_bank || m_bank->EndMatch(m_matchId, prizes, m_settings.title);
    // The final standings reach the frames before their diplomas and the ranking notice.
    m_side.MatchStandings(*this);
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        MatchPlayer& p = *in[i];
        if (p.robot)
            continue;
        const std::string content = Gbk("恭喜您在“" + m_settings.title + "”中获得第" + std::to_string(i + 1) + "名！");
        std::vector<std::string> prizes;
        if (paid)
            prizes.push_back(Gbk("奖励" + std::to_string(rewards[i]) + "豆"));
        m_side.MatchNotice(p.userId, room::USER_SUB_MATCH_ELIMINATE,
                           EncodeEliminate(MatchScoreOnWire(p.score), p.rank, 1, EncodeDiploma(1, date, content, prizes)));
        m_side.MatchNotice(p.userId, room::USER_SUB_MATCH_RANK, {});
        m_side.MatchLeave(p.userId);
    }
    LAND_LOG(platform::LogLevel::Info, kLog, "match %u finished after %d rounds", m_matchId, m_round);
}

// ---- the sign-up service

CSignUpService::CSignUpService(SignUpSettings settings, IServerLinks& links, ISignUpBank* bank, SignUpLogonCheck check,
                               const platform::IClock& clock)
    : m_settings(std::move(settings)), m_links(links), m_bank(bank), m_check(std::move(check)), m_clock(clock)
{
}

CSignUpService::~CSignUpService() = default;

void CSignUpService::Send(DWORD link, WORD sub, const std::vector<std::uint8_t>& body)
{
    (void)m_links.Send(link, kMainApply, sub, body.data(), body.size());
}

void CSignUpService::OnLinkOpened(DWORD link)
{
    Session session;
    session.logonSinceMs = m_clock.NowMs();
    m_sessions[link] = session;
}

void CSignUpService::OnLinkClosed(DWORD link)
{
    // A waiting player whose link ends keeps his place: the match room tells him when it fills.
    m_sessions.erase(link);
}

DWORD CSignUpService::LinkOf(DWORD userId) const
{
    for (const auto& [link, session] : m_sessions)
        if (session.loggedOn && session.userId == userId)
            return link;
    return 0;
}

bool CSignUpService::IsWaiting(DWORD userId) const
{
    return std::any_of(m_waiting.begin(), m_waiting.end(), [&](const Waiting& w) { return w.userId == userId; });
}

CMatchEngine* CSignUpService::MatchById(DWORD matchId)
{
    for (auto& match : m_matches)
        if (match->MatchId() == matchId)
            return match.get();
    return nullptr;
}

CMatchEngine* CSignUpService::MatchWithPlayer(DWORD userId)
{
    for (auto& match : m_matches)
        if (const MatchPlayer* p = match->FindPlayer(userId); p && !p->movedOn)
            return match.get();
    return nullptr;
}

CMatchEngine* CSignUpService::MatchOf(DWORD userId)
{
    for (auto& match : m_matches)
        if (!match->IsFinished() && match->IsPlayer(userId))
            for (const MatchPlayer& p : match->Players())
                if (p.userId == userId && !p.out)
                    return match.get();
    return nullptr;
}

bool CSignUpService::HasQuit(DWORD userId)
{
    const CMatchEngine* match = MatchOf(userId);
    const MatchPlayer* player = match ? match->FindPlayer(userId) : nullptr;
    return player && player->quit;
}

BYTE CSignUpService::StatusOf(DWORD userId)
{
    // One who quit is no longer sent to his match, though he counts in it until his hand ends.
    if (HasQuit(userId))
        return 1;
    if (MatchOf(userId))
        return 3;
    return IsWaiting(userId) ? 2 : 1;
}

void CSignUpService::SendCounts(DWORD link)
{
    Send(link, APPLY_SUB_COUNTS, EncodeCounts(m_settings.players, static_cast<DWORD>(m_waiting.size())));
}

void CSignUpService::SendOwnStatus(DWORD link, DWORD userId)
{
    ApplyOwnStatus s;
    // Waiting players, matches ended and matches running. A match that ended is counted as such
    // at once, before the tick drops it from the running ones.
    const auto ended = static_cast<DWORD>(FinishedMatches());
    s.head.first = static_cast<DWORD>(m_waiting.size());
    s.head.second = ended;
    s.head.third = static_cast<DWORD>(m_matches.size() + m_finished) - ended;
    s.head.status = StatusOf(userId);
    const std::int64_t beans = m_bank ? m_bank->Beans(userId) : 0;
    for (const SignUpItem& c : m_settings.conditions)
        s.conditions.push_back({c.id, static_cast<BYTE>(beans >= c.beans)});
    for (const SignUpItem& f : m_settings.fees)
        s.fees.push_back({f.id, static_cast<BYTE>(beans >= f.beans)});
    if (s.head.status >= 3)
        s.room = ApplyMatchRoom{m_settings.matchRoomId, 0x0100007Fu, m_matchPort};
    Send(link, APPLY_SUB_OWN_STATUS, EncodeOwnStatus(s));
}

bool CSignUpService::OnPacket(DWORD link, WORD main, WORD sub, const void* body, std::size_t size)
{
    auto it = m_sessions.find(link);
    if (it == m_sessions.end() || main != kMainApply)
        return false;
    Session& session = it->second;
    if (!session.loggedOn && sub != APPLY_SUB_LOGON)
        return false;
    // The user id a request names must be the link's own.
    const auto userOf = [&](std::size_t expected) -> bool {
        platform::ByteReader r(body, size);
        DWORD user = 0;
        return size == expected && r.ReadU32LE(user) && user == session.userId;
    };
    switch (sub)
    {
    case APPLY_SUB_LOGON:
    {
        const auto logon = size == kLogonRequestSize ? DecodeLogon(body, size) : std::nullopt;
        if (!logon || session.loggedOn)
            return false;
        const auto nickname = m_check ? m_check(logon->userId, logon->logonText) : std::nullopt;
        if (!nickname)
        {
            Send(link, APPLY_SUB_LOGON_RESULT, EncodeApplyResult(1, "登录失败，请重新登录大厅。"));
            // The refusal goes out first; then a link that keeps guessing tickets ends.
            if (++session.failedLogons < kSignUpLogonTries)
                return true;
            ++m_linksNotLoggedOn;
            LAND_LOG(platform::LogLevel::Info, kLog, "link %u closed after %d failed log-ons", link,
                     session.failedLogons);
            return false;
        }
        session.userId = logon->userId;
        session.nickname = *nickname;
        session.loggedOn = true;
        session.logonText = logon->logonText;
        session.serial = ++m_nextSerial;
        // The description comes first so that the log-on result's own-status request is answered.
        ApplyMatchInfo info;
        info.title = m_settings.title;
        info.reward = m_settings.reward;
        info.urlId = m_settings.ruleUrlId;
        info.urlSubId = m_settings.ruleSubId;
        info.capacity = m_settings.players;
        info.minutes = m_settings.minutes;
        for (const auto* list : {&m_settings.conditions, &m_settings.fees})
            for (const SignUpItem& item : *list)
                (list == &m_settings.conditions ? info.conditions : info.fees)
                    .push_back(ApplyItem{item.id, {}, static_cast<BYTE>(item.name.size()), item.name});
        Send(link, APPLY_SUB_MATCH_INFO, EncodeMatchInfo(info));
        Send(link, APPLY_SUB_LOGON_RESULT, EncodeApplyResult(0, {}));
        // A player who quit the match whose hand is still played for him comes back to the
        // sign-up page, not to that match: he is told why.
        if (HasQuit(session.userId))
            Send(link, APPLY_SUB_NOTICE, EncodeNotice(kQuitText));
        return true;
    }
    case APPLY_SUB_LOGOFF:
        if (!userOf(4))
            return false;
        session.loggedOn = false;
        session.logonSinceMs = m_clock.NowMs(); // a new log-on, or the link ends, within the limit
        return true;
    case APPLY_SUB_STATUS_ASK:
        SendCounts(link);
        return true;
    case APPLY_SUB_OWN_STATUS_ASK:
        if (!userOf(4))
            return false;
        SendOwnStatus(link, session.userId);
        return true;
    case APPLY_SUB_APPLY:
    {
        if (!userOf(5))
            return false;
        const BYTE feeId = static_cast<const std::uint8_t*>(body)[4];
        // A ticket that ended since the log-on takes no fee, whether or not the tick has seen it.
        if (m_ticketEnded && m_ticketEnded(session.userId, session.logonText))
        {
            EndLogon(link, session);
            return true;
        }
        if (HasQuit(session.userId))
        {
            Send(link, APPLY_SUB_APPLY_RESULT, EncodeApplyResult(2, kQuitText));
            return true;
        }
        if (IsWaiting(session.userId) || MatchOf(session.userId))
        {
            Send(link, APPLY_SUB_APPLY_RESULT, EncodeApplyResult(2, "您已经报名了。"));
            return true;
        }
        const std::int64_t beans = m_bank ? m_bank->Beans(session.userId) : 0;
        for (const SignUpItem& c : m_settings.conditions)
            if (beans < c.beans)
            {
                Send(link, APPLY_SUB_APPLY_RESULT, EncodeApplyResult(3, "您不符合“" + c.name + "”的参赛条件。"));
                return true;
            }
        // The fee the request names; 0 names the first one (the room sends 0 when it was told of
        // none). A match with fees takes no sign-up without one of them.
        const auto fee = std::find_if(m_settings.fees.begin(), m_settings.fees.end(),
                                      [feeId](const SignUpItem& f) { return f.id == feeId; });
        const SignUpItem* chosen = fee != m_settings.fees.end()                   ? &*fee
                                   : feeId == 0 && !m_settings.fees.empty() ? &m_settings.fees.front()
                                                                                   : nullptr;
        if (!chosen && !m_settings.fees.empty())
        {
            Send(link, APPLY_SUB_APPLY_RESULT, EncodeApplyResult(4, "没有这种报名费，请重新报名。"));
            return true;
        }
        Waiting waiting{session.userId, feeId, 0, session.nickname};
        if (chosen)
        {
            if (beans < chosen->beans)
            {
                Send(link, APPLY_SUB_APPLY_RESULT, EncodeApplyResult(4, "您的金豆不够支付报名费。"));
                return true;
            }
            waiting.fee = chosen->beans;
        }
        // The fee is taken only from beans he still holds: a game may have lowered them since.
        if (m_bank && waiting.fee > 0 && !m_bank->TakeFee(session.userId, waiting.fee))
        {
            Send(link, APPLY_SUB_APPLY_RESULT, EncodeApplyResult(4, "您的金豆不够支付报名费。"));
            return true;
        }
        if (m_waiting.empty())
            m_firstWaitMs = m_clock.NowMs();
        m_waiting.push_back(waiting);
        Send(link, APPLY_SUB_APPLY_RESULT, EncodeApplyResult(0, {}));
        if (m_waiting.size() >= m_settings.players)
            StartMatch(false);
        return true;
    }
    case APPLY_SUB_QUIT:
    {
        // DWORD user id: the withdrawal of his waiting sign-up, the fee back. With one more BYTE
        // kQuitRunningMatch: the quit of his running match, which his room asked him about with
        // the words that keep the fee. Any other length or byte is refused.
        platform::ByteReader r(body, size);
        DWORD user = 0;
        BYTE kind = 0;
        if ((size != kQuitSize && size != kRunningMatchQuitSize) || !r.ReadU32LE(user) || user != session.userId ||
            (size == kRunningMatchQuitSize && (!r.ReadU8(kind) || kind != kQuitRunningMatch)))
            return false;
        const bool runningMatch = size == kRunningMatchQuitSize;
        const auto w = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const Waiting& x) { return x.userId == session.userId; });
        if (w == m_waiting.end())
        {
            CMatchEngine* match = MatchOf(session.userId);
            // During his match only the quit of the running match puts him out: once his hand is
            // played for him, ranked and paid as the next player out. A withdrawal that crossed
            // the match's start (his room asked before it heard of the start, with words that
            // promise the fee back) is refused and leaves him in the match with its fee.
            if (match && !runningMatch)
            {
                Send(link, APPLY_SUB_QUIT_RESULT, EncodeApplyResult(kQuitMatchStarted, "比赛已经开始，报名费不再退还。"));
                return true;
            }
            if (match && runningMatch && match->Quit(session.userId))
            {
                Send(link, APPLY_SUB_QUIT_RESULT, EncodeApplyResult(0, {}));
                return true;
            }
            Send(link, APPLY_SUB_QUIT_RESULT, EncodeApplyResult(kQuitNotSignedUp, "您还没有报名。"));
            return true;
        }
        // Still waiting: both forms withdraw, the fee back (the quit of a match that has not
        // started costs nothing).
        if (m_bank && w->fee > 0)
            m_bank->WithdrawFee(session.userId, w->fee, m_settings.title);
        m_waiting.erase(w);
        if (m_waiting.empty())
            m_firstWaitMs = 0;
        Send(link, APPLY_SUB_QUIT_RESULT, EncodeApplyResult(0, {}));
        return true;
    }
    case APPLY_SUB_KEEPALIVE:
        (void)m_links.Send(link, kMainApply, APPLY_SUB_KEEPALIVE, body, size);
        return true;
    default:
        return false;
    }
}

void CSignUpService::StartMatch(bool withRobots)
{
    if (!m_side || m_waiting.empty())
        return;
    std::vector<MatchPlayer> players;
    const DWORD matchId = m_nextMatchId++;
    const std::size_t people = std::min<std::size_t>(m_waiting.size(), m_settings.players);
    std::vector<Waiting> stay; // those whose fee could not become the match's
    for (std::size_t i = 0; i < people; ++i)
    {
        // The match starts with him: his fee is the match's now, spent when it ends. When that
        // cannot be written his fee is still held as a sign-up's, which the match must not
        // spend, nor a later start give back beside a prize: he keeps waiting instead.
        if (m_bank && m_waiting[i].fee > 0 && !m_bank->FeeToMatch(m_waiting[i].userId, matchId))
        {
            LAND_LOG(platform::LogLevel::Error, kLog, "match %u: player %u's fee could not move to it; he keeps waiting",
                     matchId, m_waiting[i].userId);
            stay.push_back(m_waiting[i]);
            continue;
        }
        MatchPlayer p;
        p.userId = m_waiting[i].userId;
        p.nickname = m_waiting[i].nickname;
        players.push_back(std::move(p));
    }
    m_waiting.erase(m_waiting.begin(), m_waiting.begin() + static_cast<std::ptrdiff_t>(people));
    m_waiting.insert(m_waiting.begin(), stay.begin(), stay.end());
    if (players.empty())
    {
        // Nobody's fee moved: no match starts, and everyone waits on.
        m_firstWaitMs = m_clock.NowMs();
        return;
    }
    m_firstWaitMs = m_waiting.empty() ? 0 : m_clock.NowMs();
    // Computer players fill the match after the wait, and take the places of those it could not take.
    while ((withRobots || !stay.empty()) && players.size() < m_settings.players)
    {
        MatchPlayer robot;
        robot.robot = true;
        robot.userId = kMatchRobotBase + (m_nextRobot++ % 0x007FFFFFu);
        robot.nickname = Gbk("电脑选手" + std::to_string(players.size() + 1));
        players.push_back(std::move(robot));
    }
    std::vector<DWORD> persons;
    for (const MatchPlayer& p : players)
        if (!p.robot)
            persons.push_back(p.userId);
    // A person put out of a match that plays on without him belongs to this one from now on.
    for (auto& match : m_matches)
        for (DWORD userId : persons)
            match->MoveOn(userId);
    m_matches.push_back(std::make_unique<CMatchEngine>(matchId, std::move(players), m_settings, *m_side, m_bank, m_clock));
    // Every sign-up room sees the players leave for the match at once, not at its next poll:
    // the counts go out before the players are sent on, and the rooms that stay learn that one
    // more match runs.
    for (const auto& [link, session] : m_sessions)
        if (session.loggedOn)
            SendCounts(link);
    const auto room = EncodeMatchRoom(ApplyMatchRoom{m_settings.matchRoomId, 0x0100007Fu, m_matchPort});
    for (DWORD userId : persons)
        if (const DWORD link = LinkOf(userId))
            Send(link, APPLY_SUB_GO_MATCH, room);
    for (const auto& [link, session] : m_sessions)
        if (session.loggedOn && std::find(persons.begin(), persons.end(), session.userId) == persons.end())
            SendOwnStatus(link, session.userId);
    LAND_LOG(platform::LogLevel::Info, kLog, "match %u starts with %zu people", matchId, persons.size());
}

void CSignUpService::CloseLinksNotLoggedOn(std::uint64_t now)
{
    // Keep-alives are answered before the log-on, but they do not keep a link that never logs on.
    std::uint64_t closed = 0;
    for (auto& [link, session] : m_sessions)
        if (!session.loggedOn && now - session.logonSinceMs >= m_settings.logonLimitMs)
        {
            session.logonSinceMs = now; // asked once; the close reaches OnLinkClosed later
            m_links.Close(link);
            ++closed;
        }
    if (closed == 0)
        return;
    m_linksNotLoggedOn += closed;
    LAND_LOG(platform::LogLevel::Info, kLog, "%llu links closed for not logging on within %llu ms (%llu in all)",
             static_cast<unsigned long long>(closed), static_cast<unsigned long long>(m_settings.logonLimitMs),
             static_cast<unsigned long long>(m_linksNotLoggedOn));
}

void CSignUpService::Tick()
{
    const std::uint64_t now = m_clock.NowMs();
    CloseLinksNotLoggedOn(now);
    if (!m_waiting.empty() && m_firstWaitMs != 0)
    {
        const std::uint64_t waited = now - m_firstWaitMs;
        if (m_side && waited >= static_cast<std::uint64_t>(m_settings.robotWaitSeconds) * 1000)
            StartMatch(true);
        else if (waited >= static_cast<std::uint64_t>(m_settings.waitTimeoutSeconds) * 1000)
        {
            for (const Waiting& w : m_waiting)
            {
                if (m_bank && w.fee > 0)
                    m_bank->ReturnFee(w.userId, w.fee);
                if (const DWORD link = LinkOf(w.userId))
                    Send(link, APPLY_SUB_WAIT_TIMEOUT, {});
            }
            m_waiting.clear();
            m_firstWaitMs = 0;
        }
    }
    for (auto& match : m_matches)
        match->Tick();
    Collect();
}

std::size_t CSignUpService::FinishedMatches() const
{
    return m_finished + static_cast<std::size_t>(std::count_if(m_matches.begin(), m_matches.end(),
                                                               [](const auto& m) { return m->IsFinished(); }));
}

void CSignUpService::ReturnWaitingFees()
{
    for (const Waiting& w : m_waiting)
        if (m_bank && w.fee > 0)
            m_bank->ReturnFee(w.userId, w.fee);
    m_waiting.clear();
    m_firstWaitMs = 0;
}

std::optional<CSignUpService::TicketRound> CSignUpService::TicketRoundDue()
{
    const std::uint64_t now = m_clock.NowMs();
    if (now < m_nextTicketRoundMs)
        return std::nullopt;
    m_nextTicketRoundMs = now + m_settings.ticketCheckMs;
    TicketRound round;
    for (const auto& [link, session] : m_sessions)
        if (session.loggedOn)
            round.links.push_back(LinkTicket{link, session.serial, session.userId, session.logonText});
    for (const Waiting& w : m_waiting)
        round.waiting.push_back(w.userId);
    return round;
}

void CSignUpService::OnTicketsChecked(const std::vector<LinkTicket>& ended, const std::vector<DWORD>& disabled)
{
    for (DWORD userId : disabled)
        DropWaiting(userId);
    for (const LinkTicket& t : ended)
    {
        const auto it = m_sessions.find(t.link);
        if (it != m_sessions.end() && it->second.loggedOn && it->second.serial == t.session)
        {
            // Whoever signed up with the ended log-in cannot come to the match: his place is
            // given up and the fee comes back, rather than spent on a match played without him.
            const DWORD userId = it->second.userId;
            EndLogon(t.link, it->second, t.disabled);
            DropWaiting(userId);
        }
    }
}

void CSignUpService::EndLogon(DWORD link, Session& session, bool disabled)
{
    LAND_LOG(platform::LogLevel::Info, kLog, "link %u of user %u closed: its ticket has ended", link, session.userId);
    // The room shows the notice and ends, as at any end of the room the server asks for; the
    // holder of a disabled account is told so, not sent to log on in vain.
    const auto notice = EncodeSystemMessage(static_cast<WORD>(kEndRoomFlags | room::kSystemLoginEnded),
                                            Gbk(disabled ? "您的帐号已被停用，请联系客服。"
                                                         : "您的登录已失效，请重新登录。"));
    (void)m_links.Send(link, kMainSystem, kSystemMessage, notice.data(), notice.size());
    session.loggedOn = false;
    session.logonText.clear();
    session.logonSinceMs = m_clock.NowMs(); // the close reaches OnLinkClosed later
    m_links.Close(link);
}

void CSignUpService::DropWaiting(DWORD userId)
{
    const auto w = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const Waiting& x) { return x.userId == userId; });
    if (w == m_waiting.end())
        return;
    LAND_LOG(platform::LogLevel::Info, kLog, "user %u's log-in ended: his sign-up is dropped, the fee of %lld beans goes back",
             userId, static_cast<long long>(w->fee));
    if (m_bank && w->fee > 0)
        m_bank->ReturnDroppedFee(userId, w->fee);
    m_waiting.erase(w);
    if (m_waiting.empty())
        m_firstWaitMs = 0;
}

void CSignUpService::Collect()
{
    const auto before = m_matches.size();
    std::erase_if(m_matches, [](const auto& m) { return m->IsFinished(); });
    m_finished += before - m_matches.size();
}

} // namespace localserver

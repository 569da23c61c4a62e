// The table's users: arrivals, departures, states, scores and the table events of main command 3.
#include "frame/CClientKernel.h"

#include "frame/FrameText.h"
#include "platform/ByteReader.h"
#include "platform/Log.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstring>

namespace TXR
{

using platform::LogLevel;

namespace
{

// Whether a record of `size` bytes reaches `minimum`; logs a refusal.
bool Reaches(WORD sub, WORD size, WORD minimum)
{
    if (size >= minimum)
        return true;
    LAND_LOG(LogLevel::Warning, "frame", "table message 3/%u of %u bytes is below its %u bytes; dropped", sub, size,
             minimum);
    return false;
}

} // namespace

// Dispatches on the sub command. Where a reader fills a local record, a failed read returns before
// any seat, list or form has been touched.
void CClientKernel::OnTableUser(WORD sub, const void* data, WORD size)
{
    switch (sub)
    {
    case IPC_SUB_USER_ENTER:
    {
        tagUserData built;
        if (!ReadUserEnter(data, size, (GetGameGenre() & kGenreQueue) != 0, built))
        {
            LAND_LOG(LogLevel::Warning, "frame", "user record of %u bytes dropped", size);
            return;
        }
        UserArrives(built);
        // The queue form closes after any readable arrival record, including one that UserArrives
        // turned away for its table or chair.
        if (m_forms.HasQueueForm() && m_forms.IsQueueVisible())
            m_forms.ShowQueue(false);
        break;
    }
    case IPC_SUB_USER_STATE:
    {
        UserStateRecord r;
        if (!ReadUserState(data, size, r))
        {
            // Called for its log line only: the read has already failed, so the result is not
            // needed.
            Reaches(sub, size, 8);
            return;
        }
        // Status 0 and 1 both mean that the user has left the table. The own id resets the whole
        // table, while another id takes out just that user.
        if (r.status <= 1)
        {
            if (r.userId == m_ownUserId)
            {
                // The reset runs first, so the match forms get the message when the seats and
                // lookers are already empty.
                OwnReset();
                // In a match the room stands the player up to move him to his next table.
                (void)m_forms.MatchMessage(IPC_MAIN_TABLEUSER, sub, data, size);
            }
            else
                UserLeaves(r.userId);
        }
        else
            {
            // An unknown user id is ignored inside this call, but the match room's question below
            // is still sent.
            UserStateChange(r.userId, r.status);
            // A match room whose standings are still empty asks the server for them.
            if (IsMatchRoom() && m_forms.IsRankListEmpty())
            {
                (void)SendServer(MAIN_FRAME, SUB_FRAME_RANK_ASK);
                (void)SendServer(MAIN_FRAME, SUB_FRAME_MATCH_ASK);
            }
        }
        break;
    }
    case IPC_SUB_USER_STATS:
    {
        UserStatsRecord r;
        if (!ReadUserStats(data, size, r))
        {
            Reaches(sub, size, 48);
            return;
        }
        UserStats(r);
        break;
    }
    case IPC_SUB_GAME_BEGIN:
    case IPC_SUB_GAME_OVER:
    {
        // The status comes from the sub command alone and is written to each occupied chair.
        // Lookers keep theirs, because they are not in m_seats.
        const BYTE status = sub == IPC_SUB_GAME_BEGIN ? USER_PLAYING : USER_SEATED;
        for (WORD c = 0; c < GetChairCount(); ++c)
        {
            if (tagUserData* u = m_seats[c])
            {
                u->status = status;
                if (m_game)
                    m_game->OnUserState(u, c, false);
            }
        }
        if (sub == IPC_SUB_GAME_BEGIN && m_forms.HasQueueForm() && m_forms.IsQueueVisible())
            m_forms.ShowQueue(false);
        if (sub == IPC_SUB_GAME_BEGIN)
            (void)m_forms.MatchMessage(IPC_MAIN_TABLEUSER, sub, data, size);
        break;
    }
    case IPC_SUB_MAGIC_LIST:
        // Accepts one or more whole records: 168 bytes pass as three, while 0 or 100 bytes are
        // dropped.
        if (size < 56 || size % 56 != 0)
            LAND_LOG(LogLevel::Warning, "frame", "magic list of %u bytes is not whole 56-byte records; dropped", size);
        else
            m_forms.MagicList(data, size);
        break;
    case IPC_SUB_PROP_RESULT:
    {
        PropResult r;
        if (!ReadPropResult(data, size, r))
        {
            Reaches(sub, size, 12);
            return;
        }
        // A warning already on screen wins: the new result is dropped, not queued.
        if (!m_forms.HasWarning() || m_forms.IsWarningVisible())
            return;
        const char* name = m_props.NameOf(r.propId);
        std::string text;
        switch (r.kind)
        {
        case 0:
            text = FormatGbk("没有%s,您是否去商城购买", name);
            break;
        case 1:
            text = FormatGbk("%s使用错误", name);
            break;
        case 2:
            text = FormatGbk("%s使用完成", name);
            break;
        case 3:
            text = FormatGbk("%s可以使用", name);
            break;
        case 4:
            text = FormatGbk("提示使用%s", name);
            break;
        default:
            break;
        }
        text = std::string(platform::GbkCut(text, 259));
        ShowWarningText(text.c_str(), 7, static_cast<int>(r.kind), true);
        break;
    }
    case IPC_SUB_PROP_CONFIRM:
    {
        PropConfirm r;
        if (!ReadPropConfirm(data, size, r))
        {
            LAND_LOG(LogLevel::Warning, "frame", "prop confirmation of %u bytes does not hold its text; dropped", size);
            return;
        }
        if (!m_forms.HasWarning() || m_forms.IsWarningVisible() || !m_propTips)
            return;
        // Stored only after the checks above, so a confirmation that is dropped leaves the earlier
        // pending prop as it was.
        m_pendingProp = static_cast<WORD>(r.propId);
        // The server's own question takes precedence; an empty one is replaced by a default built
        // from the prop's name.
        const std::string text = r.text.empty() ? FormatGbk("您是否使用%s", m_props.NameOf(r.propId)) : r.text;
        ShowWarningText(std::string(platform::GbkCut(text, 259)).c_str(), 6, 0, true);
        break;
    }
    case IPC_SUB_AWARD:
    {
        // The fixed head is 1 + 1 + 8 + 2 = 12 bytes, followed by the text. Nothing is acted on
        // until the single Ok() check after the last step.
        platform::ByteReader in(data, size);
        BYTE flags = 0;
        WORD textSize = 0;
        in.Skip(1);
        in.ReadU8(flags);
        in.Skip(8);
        in.ReadU16LE(textSize);
        // The length is capped before skipping: a textSize of 2000 asks for 1023 bytes of text, so
        // the record needs 12 + 1023 = 1035 bytes.
        in.Skip(std::min<WORD>(textSize, 1023));
        if (!in.Ok())
        {
            LAND_LOG(LogLevel::Warning, "frame", "award record of %u bytes does not hold its text; dropped", size);
            return;
        }
        // The two flag bits are tested independently, so flags of 0x18 can give both the chat line
        // and the marquee.
        if ((flags & 0x08) && m_forms.HasChat())
            m_forms.ChatAwardLine(Gbk("您获得IPAD一台"));
        if (flags & 0x10)
            m_forms.MarqueeAward(data, size);
        break;
    }
    case IPC_SUB_MARQUEE:
    {
        platform::ByteReader in(data, size);
        DWORD length = 0;
        in.Skip(4);
        in.ReadU32LE(length);
        // The data follows an 8-byte head. A 20-byte record leaves 12 bytes, so a length of 12
        // passes and 13 is dropped.
        if (!in.Ok() || length > in.Remaining())
            LAND_LOG(LogLevel::Warning, "frame", "marquee fragment of %u bytes does not hold its data; dropped", size);
        else if (!m_lookingOn && (GetGameGenre() & kGenreQueue))
            m_forms.MarqueeFragment(data, size);
        break;
    }
    case IPC_SUB_MATCH_INFO:
        if (Reaches(sub, size, 16))
            (void)m_forms.MatchMessage(IPC_MAIN_TABLEUSER, sub, data, size);
        break;
    case IPC_SUB_MATCH_ELIMINATE: // a record too short for the rank still ends the match
    case IPC_SUB_MATCH_RANK:
        // The kernel ends the match itself only when the match forms report that they did not take
        // the message.
        if (!m_forms.MatchMessage(IPC_MAIN_TABLEUSER, sub, data, size))
            MatchEnd();
        break;
    default:
        break;
    }
}

// Holder and game are handled separately, as either may be absent. The holder ends first, so the
// game's refresh, a packet without data, comes after it.
void CClientKernel::MatchEnd()
{
    if (m_forms.HasMatchHolder())
        m_forms.EndMatch();
    if (m_game)
        m_game->OnGamePacket(LAND_F_MATCH_REFRESH, nullptr, 0);
}

// Takes the record off every chair and out of the lookers but leaves it active in the pool,
// because UserArrives goes on to reuse it. The loop covers kMaxChairs rather than the current
// chair count, so a chair beyond that count is cleared too.
void CClientKernel::Unseat(tagUserData* user)
{
    for (WORD c = 0; c < kMaxChairs; ++c)
        if (m_seats[c] == user)
            m_seats[c] = nullptr;
    m_lookers.erase(std::remove(m_lookers.begin(), m_lookers.end(), user), m_lookers.end());
}

// Seats a new user or moves a known one. The record is settled first, then the own-user fields,
// then the chair or looker list, and only then are the game and the forms told, so they see the
// final state.
void CClientKernel::UserArrives(const tagUserData& built)
{
    // The chair test also protects the m_seats index used further down.
    if (built.table == kNoChair || built.chair >= GetChairCount())
    {
        LAND_LOG(LogLevel::Trace, "frame", "user %u at table %u chair %u is not at a table here", built.userId,
                 built.table, built.chair);
        return;
    }
    // The room sends the whole table again when it re-opens a running game: a user who is
    // already here keeps the one record and only moves.
    tagUserData* record = m_pool.FindActive(built.userId);
    // Looking for an active record first keeps one record per user id. A known user is taken off
    // the old place here, otherwise the same record could sit on two chairs.
    if (record)
        Unseat(record);
    else
        record = m_pool.Take();
    *record = built;
    // The beans shown depend on the room, and the order of the two tests matters. With score 500
    // and beans 80, the score genre alone gives 500, but a match room puts back 80 even if both
    // apply.
    if (GetGameGenre() & kGenreScore)
        record->beans = built.score;
    if (IsMatchRoom())
        record->beans = built.beans;

    const bool lookon = built.status == USER_WATCHING;
    const WORD chair = built.chair;
    // Must come before the chair is filled: the stale-player check below compares against
    // m_ownUser.
    if (built.userId == m_ownUserId)
    {
        m_lookingOn = lookon;
        m_ownUser = record;
        m_ownTable = record->table;
        m_ownChair = record->chair;
    }
    if (!lookon)
    {
        // Arrivals stay silent in the chat until the scene has been received.
        if (m_sceneReceived)
            ChatLine(FormatGbk("%s进来了。", record->nickname).c_str());
        if (m_seats[chair] && m_seats[chair] != record)
        {
            // A stale player on the chair: the room never said that it left.
            tagUserData* stale = m_seats[chair];
            m_seats[chair] = nullptr;
            // The own record is not given back even when it loses its chair, since m_ownUser still
            // points at it.
            if (stale != m_ownUser)
                m_pool.GiveBack(stale);
        }
        m_seats[chair] = record;
    }
    else
    {
        // Cannot add the record twice: a known user was removed by Unseat above, and a new record
        // was not in the list.
        m_lookers.push_back(record);
        if (m_sceneReceived && m_seats[chair])
            ChatLine(FormatGbk("%s正在旁观%s", record->nickname, m_seats[chair]->nickname).c_str());
    }
    // Without a game the user is still recorded and seated; only the notices to the game and the
    // forms are skipped.
    if (!m_game)
        return;
    m_forms.AvatarAttach(record);
    m_game->OnUserArrive(record, chair, lookon, GetGameGenre());
    // The level follows the score, so the replacement of beans above has no influence on it.
    const char* level = m_ranks.NameOf(built.score);
    m_game->OnUserCome(record, chair, lookon, GetGameGenre(), level);
    m_forms.HideWarning();
    m_forms.UserListAdd(built, level);
}

// Searches the chairs first and then the lookers. An id found in neither is ignored, so a repeated
// departure does nothing.
void CClientKernel::UserLeaves(DWORD userId)
{
    tagUserData* record = nullptr;
    WORD chair = 0;
    bool lookon = false;
    for (WORD c = 0; c < GetChairCount(); ++c)
    {
        if (m_seats[c] && m_seats[c]->userId == userId)
        {
            record = m_seats[c];
            chair = c;
            m_seats[c] = nullptr;
            break;
        }
    }
    if (!record)
    {
        const auto it = std::find_if(m_lookers.begin(), m_lookers.end(),
                                     [userId](const tagUserData* u) { return u->userId == userId; });
        if (it == m_lookers.end())
            return;
        record = *it;
        chair = record->chair;
        lookon = true;
        m_lookers.erase(it);
    }
    // The record is still read below after going back. That works because the pool leaves its
    // contents alone until a later Take, so no user may be admitted before the last use here.
    m_pool.GiveBack(record);
    m_forms.AvatarDetach(record);
    if (m_game)
        m_game->OnUserGone(record, chair, lookon);
    m_forms.UserListRemove(*record);
    if (m_sceneReceived)
        ChatLine(FormatGbk("%s离开游戏。", record->nickname).c_str());
}

// Empties the table after the own user has left it: timers, lookers, chairs, then flags, game and
// forms. The own record stays active in the pool, so a later arrival with the same id finds it
// through FindActive and reuses it.
void CClientKernel::OwnReset()
{
    // Timers 2, 3 and 4 are not stopped here, though their entries go with the clear below. Timer
    // 0 is stopped separately, whether or not it has an entry.
    for (const auto& [id, chair] : m_timers)
        if (id < 2 || id > 4)
            m_host.StopEngineTimer(id);
    m_timers.clear();
    m_host.StopEngineTimer(0);
    m_reservedId = 0xFFFF;
    // The own record stays out of the free list: the own-user pointer keeps reading it, and
    // another user's arrival must not take it over.
    for (tagUserData* u : m_lookers)
    {
        // The avatar is detached before the record can return to the free list, while it still
        // belongs to this user.
        m_forms.AvatarDetach(u);
        if (u != m_ownUser)
            m_pool.GiveBack(u);
    }
    m_lookers.clear();
    for (WORD c = 0; c < GetChairCount(); ++c)
    {
        if (tagUserData* u = m_seats[c])
        {
            m_forms.AvatarDetach(u);
            if (u != m_ownUser)
                m_pool.GiveBack(u);
            m_seats[c] = nullptr;
        }
    }
    m_sceneReceived = false;
    m_lookingOn = false;
    if (m_ownUser)
        m_ownUser->status = USER_FREE;
    m_gameStatus = 1;
    if (m_game)
        m_game->OnResetTable();
    // Chat lines survive only in a match room that has no match holder or whose match state is not
    // 2; everywhere else they are cleared.
    const bool keepLines = IsMatchRoom() && (!m_forms.HasMatchHolder() || m_forms.MatchState() != 2);
    if (!keepLines && m_forms.HasChat())
        m_forms.ChatClear();
    m_forms.UserListRemoveAll();
}

// Changes the status alone: the record stays on its chair or in the looker list. Ids without an
// active record are ignored.
void CClientKernel::UserStateChange(DWORD userId, BYTE status)
{
    tagUserData* record = m_pool.FindActive(userId);
    if (!record)
        return;
    record->status = status;
    const bool lookon = status == USER_WATCHING;
    m_forms.AvatarRefresh(record);
    if (m_game)
        m_game->OnUserState(record, record->chair, lookon);
    m_forms.UserListRefresh(*record, m_ranks.NameOf(record->score));
}

// Overwrites the totals of an active user; the record carries new values, not differences to add.
void CClientKernel::UserStats(const UserStatsRecord& stats)
{
    tagUserData* record = m_pool.FindActive(stats.userId);
    if (!record)
        return;
    record->beans = stats.beans;
    record->score = stats.score;
    record->wins = stats.counts[0];
    record->losses = stats.counts[1];
    record->draws = stats.counts[2];
    record->flights = stats.counts[3];
    record->scoreDword9 = stats.counts[4];
    // Same precedence as on arrival: the score replaces the beans in the score genre, and a match
    // room has the last word.
    if (GetGameGenre() & kGenreScore)
        record->beans = stats.score;
    if (IsMatchRoom())
        record->beans = stats.beans;
    const bool lookon = record->status == USER_WATCHING;
    // Looked up after the score was stored, so the game and the user list both get the new level.
    const char* level = m_ranks.NameOf(record->score);
    if (m_game)
        m_game->OnUserStats(record, record->chair, lookon, level);
    m_forms.UserListRefresh(*record, level);
}

} // namespace TXR

/*
 * Keeps the room's seating: a grid of tables and chairs holding user ids, and a map from user id
 * to seat for the way back. OnConfigFinish sizes the grid from the server's configuration, so it
 * has to come before the packets that seat users or set table flags. SetSeat is the one place that
 * writes seats, which keeps grid and map in step; the packet handlers decode a body, store the
 * change and then have the host redraw. CheckSeat only reads this state, together with the
 * player's own limits, to decide whether a seat may be asked for.
 */
#include "room/core/TableInfo.h"

#include "room/core/RoomCore.h"
#include "room/core/RoomMessages.h"

#include "platform/ByteReader.h"
#include "platform/Log.h"

#include <cstdio>
#include <cstdlib>

namespace room
{

CTableInfo::CTableInfo(CRoomCore& owner) : m_owner(owner) {}

// A null manager is refused and the earlier one stays. Without a manager GetSeatUser finds nobody,
// though the seat ids are still kept.
bool CTableInfo::SetUserManager(IClientUserManager* manager)
{
    if (!manager)
        return false;
    m_userManager = manager;
    return true;
}

// The pointer leads into m_tables, so it must not be kept across OnConfigFinish or Clear, which
// destroy the tables.
const TableState* CTableInfo::GetTable(WORD table) const
{
    return table < m_tableCount ? &m_tables[table] : nullptr;
}

bool CTableInfo::IsTablePlaying(WORD table) const
{
    return table < m_tableCount && m_tables[table].playing;
}

bool CTableInfo::IsTableLocked(WORD table) const
{
    return table < m_tableCount && m_tables[table].locked;
}

// Sets the flag only; unlike the packet handlers, this and SetTableLocked do not tell the host, so
// a caller that needs a redraw asks for it.
bool CTableInfo::SetTablePlaying(WORD table, bool playing)
{
    if (table >= m_tableCount)
        return false;
    m_tables[table].playing = playing;
    return true;
}

bool CTableInfo::SetTableLocked(WORD table, bool locked)
{
    if (table >= m_tableCount)
        return false;
    m_tables[table].locked = locked;
    return true;
}

// A chair stores just the user id, and the item is looked up on each call. The result is null for
// an empty chair and also for an id the manager does not know.
IUserItem* CTableInfo::GetSeatUser(WORD table, WORD chair) const
{
    if (!InRange(table, chair) || !m_userManager)
        return nullptr;
    const DWORD id = m_tables[table].chairs[chair].userId;
    return id ? m_userManager->FindUserById(id) : nullptr;
}

// An empty chair answers false and leaves `out` untouched; `out` may be null to ask only whether
// the chair is taken.
bool CTableInfo::GetChairState(WORD table, WORD chair, ChairState* out) const
{
    if (!InRange(table, chair) || m_tables[table].chairs[chair].userId == 0)
        return false;
    if (out)
        *out = m_tables[table].chairs[chair];
    return true;
}

// Goes by the map alone, without walking the chairs. Each output may be null.
bool CTableInfo::FindUserSeat(DWORD userId, WORD* table, WORD* chair, ChairState* out) const
{
    auto it = m_seatMap.find(userId);
    if (it == m_seatMap.end())
        return false;
    const WORD t = static_cast<WORD>(it->second >> 16), c = static_cast<WORD>(it->second & 0xFFFF);
    if (table)
        *table = t;
    if (chair)
        *chair = c;
    if (out && InRange(t, c))
        *out = m_tables[t].chairs[c];
    return true;
}

// Gives the lowest free chair, or 0xFFFF when the table is full or does not exist.
WORD CTableInfo::FindFreeChair(WORD table) const
{
    if (table >= m_tableCount)
        return 0xFFFF;
    for (WORD c = 0; c < m_chairCount; ++c)
        if (m_tables[table].chairs[c].userId == 0)
            return c;
    return 0xFFFF;
}

// With a valid seat and a status above USER_FREE the user takes that chair. In any other case he
// is removed from the seat the map holds for him, whatever table and chair were passed; a user
// without a seat is no error. Taking a chair does not empty an earlier one, so a caller that moves
// a user frees the old seat first, as OnUserStatus does.
bool CTableInfo::SetSeat(WORD table, WORD chair, DWORD userId, BYTE status)
{
    if (InRange(table, chair) && status > USER_FREE)
    {
        // Table in the high 16 bits, chair in the low 16: table 3, chair 2 is stored as 3 x 65536
        // + 2 = 196610.
        m_seatMap[userId] = (static_cast<DWORD>(table) << 16) | chair;
        m_tables[table].table = table;
        m_tables[table].chairs[chair] = {userId, status};
        return true;
    }
    auto it = m_seatMap.find(userId);
    if (it != m_seatMap.end())
    {
        const WORD t = static_cast<WORD>(it->second >> 16), c = static_cast<WORD>(it->second & 0xFFFF);
        if (InRange(t, c))
        {
            // User id 0 is what marks a chair as empty; the status beside it does not count for
            // that.
            m_tables[t].chairs[c] = {0, status};
            m_tables[t].table = t;
        }
        m_seatMap.erase(it);
    }
    return true;
}

bool CTableInfo::OnConfigFinish()
{
    const ServerConfig config = m_owner.Data().GetServerConfigFields();
    // Checked before anything is cleared, so a refused configuration leaves the present tables and
    // seats as they were.
    if (config.tableCount > kMaxRoomTables || config.chairCount > kMaxTableChairs)
    {
        LAND_LOG(platform::LogLevel::Warning, "room", "server configuration of %u tables of %u chairs refused (at most %u of %u)",
                 unsigned{config.tableCount}, unsigned{config.chairCount}, unsigned{kMaxRoomTables},
                 unsigned{kMaxTableChairs});
        return false;
    }
    m_tables.clear();
    m_seatMap.clear();
    m_tableCount = config.tableCount;
    m_chairCount = config.chairCount;
    m_tables.resize(m_tableCount);
    for (WORD t = 0; t < m_tableCount; ++t)
    {
        m_tables[t].table = t;
        m_tables[t].chairs.assign(m_chairCount, ChairState{});
    }
    m_owner.Host().OnTablesChanged(0, 0xFFFF);
    return true;
}

// A user who arrives seated takes his chair. One who arrives watching, unseated or with a seat
// outside the grid holds none, so a seat still recorded for him is freed.
bool CTableInfo::OnUserCome(const void* body, std::size_t size)
{
    const auto seat = DecodeUserSeat(body, size);
    if (!seat)
        return false;
    if (seat->status >= USER_SEATED && seat->status != USER_WATCHING && InRange(seat->table, seat->chair))
    {
        SetSeat(seat->table, seat->chair, seat->userId, seat->status);
        m_owner.Host().RefreshSeat(seat->table, seat->chair);
        return true;
    }
    WORD t = 0, c = 0;
    if (FindUserSeat(seat->userId, &t, &c, nullptr))
    {
        // Status 0 is not above USER_FREE, so this takes SetSeat's freeing path.
        SetSeat(t, c, seat->userId, 0);
        m_owner.Host().RefreshSeat(t, c);
    }
    return true;
}

// USER_SUB_USER_STATUS: DWORD user id; WORD table; WORD chair; BYTE status.
bool CTableInfo::OnUserStatus(const void* body, std::size_t size)
{
    const auto rec = DecodeUserStatus(body, size);
    if (!rec)
        return true; // too short: ignored, as the user side ignores it
    WORD t = 0, c = 0;
    if (FindUserSeat(rec->userId, &t, &c, nullptr))
    {
        // Same seat, new status: one update and one redraw, without emptying the chair in between.
        if (t == rec->table && c == rec->chair)
        {
            SetSeat(t, c, rec->userId, rec->status);
            m_owner.Host().RefreshSeat(t, c);
            return true;
        }
        // The old seat must go before the new one is written, because SetSeat overwrites the map
        // entry and nothing would then lead back to the old chair. A move from 3/2 to 5/0 empties
        // and redraws 3/2 here, then fills and redraws 5/0 below.
        SetSeat(t, c, rec->userId, USER_FREE);
        m_owner.Host().RefreshSeat(t, c);
    }
    // Leaving for no table (0xFFFF) ends with the freeing above, as that is outside the grid. A
    // watcher is not entered, since the chair he names belongs to its player.
    if (InRange(rec->table, rec->chair) && rec->status != USER_WATCHING)
    {
        SetSeat(rec->table, rec->chair, rec->userId, rec->status);
        m_owner.Host().RefreshSeat(rec->table, rec->chair);
    }
    return true;
}

// USER_SUB_REQUEST_FAILED: the refusal text (up to the body's end or its terminator).
bool CTableInfo::OnRequestFailed(const void* body, std::size_t size)
{
    // The closing of the seating notice is posted, not called from inside the packet handler. The
    // task holds the host by reference, so the host must still exist when it runs.
    m_owner.Post([&host = m_owner.Host()] { host.OnSeatNotice(2); });
    if (IUserItem* me = m_owner.Users().GetMeUserItem())
    {
        WORD t = 0, c = 0;
        if (FindUserSeat(me->GetUserId(), &t, &c, nullptr))
        {
            SetSeat(t, c, me->GetUserId(), USER_FREE);
            m_owner.Host().RefreshSeat(t, c);
        }
    }
    const auto* b = static_cast<const char*>(body);
    // strnlen stops at the body's end, so a text without a terminator is not read past it.
    const std::string text = b ? std::string(b, strnlen(b, size)) : std::string();
    m_owner.ShowNotice(Gbk("信息提示"), text, false, 0, 0, 2, 0, 0);
    return true;
}

// TABLE_SUB_STATUS_LIST: WORD count; count x {BYTE locked; BYTE playing}; exactly 2 + 2 x count.
bool CTableInfo::OnTableStatusList(const void* body, std::size_t size)
{
    platform::ByteReader r(body, size);
    WORD count = 0;
    // The size must match exactly: 3 tables need 8 bytes.
    if (!r.ReadU16LE(count) || size != 2 + 2 * static_cast<std::size_t>(count))
        return false;
    // Entries beyond the configured tables are dropped, and tables beyond the list keep their
    // flags.
    for (WORD t = 0; t < count && t < m_tableCount; ++t)
    {
        BYTE locked = 0, playing = 0;
        r.ReadU8(locked);
        r.ReadU8(playing);
        m_tables[t].locked = locked != 0;
        m_tables[t].playing = playing != 0;
    }
    m_owner.Host().OnTablesChanged(2, 0xFFFF);
    return true;
}

// TABLE_SUB_LOCK: WORD table; BYTE locked; at least 4 bytes.
bool CTableInfo::OnTableLock(const void* body, std::size_t size)
{
    platform::ByteReader r(body, size);
    WORD table = 0;
    BYTE locked = 0;
    r.ReadU16LE(table);
    r.ReadU8(locked);
    // The reads above may have failed on a short body; nothing they gave is used before this
    // check.
    if (size < 4 || !r.Ok() || table >= m_tableCount)
        return false;
    m_tables[table].locked = locked != 0;
    m_owner.Host().OnTablesChanged(1, table);
    return true;
}

// TABLE_SUB_STATUS: WORD table; BYTE locked; BYTE playing; at least 4 bytes.
bool CTableInfo::OnTableStatus(const void* body, std::size_t size)
{
    platform::ByteReader r(body, size);
    WORD table = 0;
    BYTE locked = 0, playing = 0;
    r.ReadU16LE(table);
    r.ReadU8(locked);
    r.ReadU8(playing);
    if (size < 4 || !r.Ok() || table >= m_tableCount)
        return true;
    m_tables[table].locked = locked != 0;
    m_tables[table].playing = playing != 0;
    IUserItem* me = m_owner.Users().GetMeUserItem();
    // Only the game at the player's own table is told. The message goes out for each such packet,
    // even when the playing flag has not changed.
    if (me && me->GetUserData()->table == table && m_owner.IsGameRunning())
        m_owner.Channel()->SendData(IPC_MAIN_TABLEUSER, playing ? IPC_SUB_GAME_BEGIN : IPC_SUB_GAME_OVER, nullptr, 0);
    m_owner.Host().OnTablesChanged(1, table);
    return true;
}

// With both counts at zero the range checks turn away every table number until the next
// configuration.
void CTableInfo::Clear()
{
    m_tables.clear();
    m_seatMap.clear();
    m_tableCount = 0;
    m_chairCount = 0;
}

// True lets the request go ahead; false comes with the reason in `message`. An empty message with
// false means the player already sits in that chair, so there is nothing to show him.
bool CTableInfo::CheckSeat(WORD table, WORD chair, bool lookOn, std::string& message) const
{
    message.clear();
    if (lookOn)
    {
        if (IsTablePlaying(table))
            return true;
        message = Gbk("游戏还没开始，不能进行旁观 ！");
        return false;
    }
    if (IsTablePlaying(table))
    {
        message = Gbk("游戏已经开始，不能进行坐下该位置 ！");
        return false;
    }
    IUserItem* me = m_owner.Users().GetMeUserItem();
    const DWORD myId = me ? me->GetUserId() : 0;
    // A seat outside the grid has no neighbours to test, so it passes without the limits being
    // applied.
    if (!InRange(table, chair))
        return true;
    const ChairState& wanted = m_tables[table].chairs[chair];
    if (wanted.userId != 0)
    {
        if (wanted.userId != myId || myId == 0)
            message = Gbk("该位置已经有人捷足先登了，请选择其它的桌子进行游戏 ！");
        return false;
    }
    const CRoomData& data = m_owner.Data();
    const std::int64_t myScore = me ? me->GetUserData()->score : 0;
    char text[160];
    // The player's limits are tested against everyone else at the table, in chair order; the first
    // one who breaks a limit ends the check and is named in the message.
    for (WORD c = 0; c < m_chairCount; ++c)
    {
        if (c == chair)
            continue;
        IUserItem* user = GetSeatUser(table, c);
        if (!user || user->GetUserId() == myId)
            continue;
        const tagUserData& u = *user->GetUserData();
        // Game counts and rates in 64 bits: wins x 100 cannot overflow.
        const std::uint64_t games = std::uint64_t(u.wins) + u.losses + u.draws + u.flights;
        const char* name = user->GetNickname();
        if (data.IsWinRateLimitOn())
        {
            // Whole percent, rounded down: 1 win in 3 games is 33, which passes a limit of 33 and
            // fails 34. Somebody without games counts as 0, so he fails any win limit above 0.
            const std::int64_t rate = games ? static_cast<std::int64_t>(std::uint64_t(u.wins) * 100 / games) : 0;
            if (rate < data.GetWinRateLimit())
            {
                // The converted text can serve as the format, because second bytes in code page
                // 936 start at 0x40 and so never form a stray '%'. A long nickname is cut to fit
                // the buffer.
                std::snprintf(text, sizeof text, Gbk("[ %s ] 的胜率太低了，与你的设置不符！").c_str(), name);
                message = text;
                return false;
            }
        }
        if (data.IsEscapeRateLimitOn())
        {
            const std::int64_t rate = games ? static_cast<std::int64_t>(std::uint64_t(u.flights) * 100 / games) : 0;
            if (rate > data.GetEscapeRateLimit())
            {
                std::snprintf(text, sizeof text, Gbk("[ %s ] 的逃跑率太高了，与你的设置不符！").c_str(), name);
                message = text;
                return false;
            }
        }
        if (data.IsScoreLimitOn() && u.score < static_cast<std::int64_t>(data.GetScoreLimit()))
        {
            std::snprintf(text, sizeof text, Gbk("[ %s ] 的积分太低了，与你的设置不符！").c_str(), name);
            message = text;
            return false;
        }
        if (data.IsScoreGapLimitOn())
        {
            // The whole 64-bit difference counts; a gap of 2^32 is a gap, not zero. Taken in
            // unsigned arithmetic, the larger score less the smaller one: any two scores from the
            // server give their exact distance (up to 2^64 - 1) without overflow.
            const auto mine = static_cast<std::uint64_t>(myScore);
            const auto his = static_cast<std::uint64_t>(u.score);
            // With scores of -5 and 10 the subtraction wraps round to the true distance, 15.
            const std::uint64_t gap = myScore >= u.score ? mine - his : his - mine;
            const std::int64_t limit = data.GetScoreGapLimit();
            // A negative limit refuses everyone; it is tested first because the cast would turn it
            // into a huge allowance.
            if (limit < 0 || gap > static_cast<std::uint64_t>(limit))
            {
                std::snprintf(text, sizeof text, Gbk("[ %s ] 与您的分差过大，与你的设置不符！").c_str(), name);
                message = text;
                return false;
            }
        }
    }
    return true;
}

} // namespace room

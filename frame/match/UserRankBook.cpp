// The match ranking list: standings, rows and cells.
#include "frame/match/UserRankBook.h"

#include "frame/FrameText.h"
#include "frame/match/MatchBoard.h"
#include "frame/match/MatchNotice.h"
#include "platform/ByteReader.h"
#include "platform/Log.h"

#include <algorithm>

namespace TXR
{

namespace
{

// The longest prefix of at most `max` bytes that does not split a UTF-8 sequence.
std::string CutUtf8(std::string_view text, std::size_t max)
{
    // Text that fits is copied whole, so the indexing below runs only when text.size() > max and
    // text[max] exists.
    if (text.size() <= max)
        return std::string(text);
    // text[len] is the first byte that would be dropped. While it is a continuation byte
    // (10xxxxxx), the cut lies inside a character and moves back. With max 64 and a three-byte
    // character at bytes 63 to 65, byte 64 is a continuation byte, byte 63 is the lead byte, and
    // 63 bytes are kept.
    std::size_t len = max;
    while (len > 0 && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80)
        --len;
    return std::string(text.substr(0, len));
}

} // namespace

bool UserRankBook::OnRankList(const void* data, std::size_t size)
{
    // The test reads the words of the previous packet, so it must stand before the two reads below
    // overwrite them. Both start at 0, so the first list also starts from empty standings. It runs
    // ahead of the size check, which means a refused packet can empty the list too.
    if (m_listWord0 == m_listCount)
    {
        m_rows.clear();
        m_rowUsers.clear();
        m_standings.clear();
    }
    if (!data || size < kRankListMin)
    {
        LAND_LOG(platform::LogLevel::Warning, "frame", "ranking: list of %zu bytes refused", size);
        return false;
    }
    // The minimum size of 19 covers the four header bytes, so these two reads cannot run short and
    // their results are dropped.
    platform::ByteReader in(data, size);
    (void)in.ReadU16LE(m_listWord0);
    (void)in.ReadU16LE(m_listCount);
    for (WORD i = 0; i < m_listCount; ++i)
    {
        WORD itemSize = 0;
        DWORD userId = 0;
        RankEntry entry;
        BYTE nameLength = 0;
        std::span<const std::uint8_t> name;
        // The item's size word counts what follows it: 4 + 2 + 1 + 4 + 1 = 12 fixed bytes plus the
        // name, so a 10-byte name needs 22. The comparison comes after nameLength is read and
        // before the name is taken from the packet.
        if (!in.ReadU16LE(itemSize) || !in.ReadU32LE(userId) || !in.ReadU16LE(entry.rank) ||
            !in.ReadU8(entry.state) || !in.ReadU32LE(entry.score) || !in.ReadU8(nameLength) ||
            itemSize != 12 + nameLength || !in.ReadSpan(name, nameLength))
        {
            LAND_LOG(platform::LogLevel::Warning, "frame", "ranking: item %u of %u malformed (%zu bytes)", i,
                     m_listCount, size);
            return false;
        }
        entry.name =
            CutUtf8(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()), kRankNameMax);
        AddEntry(entry, userId);
    }
    // Runs only once every item has been read; a malformed item returns before it.
    RefreshTable();
    return true;
}

bool UserRankBook::OnRankItem(const void* data, std::size_t size)
{
    platform::ByteReader in(data, size);
    DWORD userId = 0;
    DWORD score = 0;
    WORD rank = 0;
    BYTE state = 0;
    // Takes 4 + 4 + 4 + 2 + 1 = 15 bytes into locals first, so a short packet changes no entry.
    if (!in.ReadU32LE(userId) || !in.Skip(4) || !in.ReadU32LE(score) || !in.ReadU16LE(rank) ||
        !in.ReadU8(state))
        return false;
    // A user without an entry is ignored and the result is still true, since the packet itself was
    // well formed.
    auto it = m_standings.find(userId);
    if (it != m_standings.end())
    {
        it->second.score = score;
        it->second.rank = rank;
        it->second.state = state;
    }
    return true;
}

void UserRankBook::RegisterRow(DWORD userId)
{
    // The set decides whether the user is new, so a second registration neither duplicates the row
    // nor moves it.
    if (m_rowUsers.insert(userId).second)
        m_rows.push_back(userId);
}

void UserRankBook::AddEntry(const RankEntry& entry, DWORD userId)
{
    // emplace leaves an existing entry as it was; the row update below therefore works from the
    // stored entry, not necessarily from the one passed in.
    m_standings.emplace(userId, entry);
    RegisterRow(userId);
    UpdateEntryRow(userId);
}

void UserRankBook::ShowEntryRow(DWORD userId)
{
    if (!m_standings.contains(userId))
        return;
    RegisterRow(userId);
    UpdateEntryRow(userId);
}

void UserRankBook::UpdateEntryRow(DWORD userId)
{
    auto it = m_standings.find(userId);
    if (it == m_standings.end() || !m_rowUsers.contains(userId))
        return;
    // Only the own player's entry goes on to the match forms. For everyone else there is nothing
    // to push, because CellText builds their cells from the standings when asked.
    const auto own = m_table.OwnUserId();
    if (m_board && own && *own == userId)
    {
        m_board->SetRank(it->second.rank);
        m_board->SetEndRankScore(it->second.rank, static_cast<int>(it->second.score));
    }
}

bool UserRankBook::UpdateEntry(DWORD userId, DWORD score, int rank, bool out)
{
    auto it = m_standings.find(userId);
    if (it == m_standings.end())
        return false;
    it->second.score = score;
    it->second.rank = static_cast<WORD>(rank);
    // State 0 makes CellText show the out mark in place of the score, and lets the next DropOut
    // remove the player.
    it->second.state = out ? 0 : 1;
    UpdateEntryRow(userId);
    return true;
}

void UserRankBook::DropOut()
{
    std::unordered_set<DWORD> out;
    for (auto it = m_standings.begin(); it != m_standings.end();)
    {
        if (it->second.state == 0)
        {
            out.insert(it->first);
            m_rowUsers.erase(it->first);
            // erase returns the next valid iterator, so the loop advances itself only when it
            // keeps an entry.
            it = m_standings.erase(it);
        }
        else
            ++it;
    }
    // The rows are filtered in one pass after the walk; remove_if keeps the remaining users in
    // their order.
    if (!out.empty())
        m_rows.erase(
            std::remove_if(m_rows.begin(), m_rows.end(), [&out](DWORD id) { return out.contains(id); }),
            m_rows.end());
}

void UserRankBook::RefreshTable()
{
    m_tablePlayers.clear();
    if (const auto own = m_table.OwnUserId())
        m_ownUserId = *own;
    const WORD chairs = m_table.ChairCount();
    for (WORD chair = 0; chair < chairs; ++chair)
    {
        const auto user = m_table.UserOnChair(chair);
        if (!user)
            continue;
        auto it = m_standings.find(*user);
        if (it == m_standings.end())
            continue;
        m_tablePlayers.push_back({it->second.rank, *user});
        UpdateEntryRow(*user);
    }
}

void UserRankBook::Rebuild()
{
    // The standings read as a ranking, from the first place down, wherever the players sit: a
    // list that opened with the own table (ranks 4, 5, 6 above 1, 2, 3) read as out of order.
    // The own rank stands in the match forms and the rank line.
    const auto byRank = [](const Ranked& a, const Ranked& b) { return a.rank < b.rank; };
    m_others.clear();
    // The map is walked by ascending user id, and the stable sort keeps that order for equal
    // ranks. Users 7, 9 and 12 with ranks 2, 1 and 2 come out as 9, 7, 12.
    for (const auto& [userId, entry] : m_standings)
        m_others.push_back({entry.rank, userId});
    std::stable_sort(m_others.begin(), m_others.end(), byRank);
    // Both containers must be emptied together: an id left in m_rowUsers would make RegisterRow
    // skip that user, and the row would be lost.
    m_rows.clear();
    m_rowUsers.clear();
    for (const Ranked& r : m_others)
        ShowEntryRow(r.userId);
}

std::string UserRankBook::CellText(int columnId, DWORD userId) const
{
    auto it = m_standings.find(userId);
    if (it == m_standings.end())
        return {};
    const RankEntry& entry = it->second;
    switch (columnId)
    {
    case RANK_COLUMN_NAME:
    {
        char name[256] = {};
        // One byte less than the buffer is offered, so the zero-filled array still ends in a
        // terminator when it is returned as a string.
        if (Utf8ToLocal(sizeof name - 1, entry.name.data(), name, static_cast<int>(entry.name.size())) <= 0)
            return {};
        return name;
    }
    case RANK_COLUMN_RANK:
        return FormatGbk("%d", entry.rank);
    case RANK_COLUMN_SCORE:
        // The score cell depends on the state: 0 gives the out mark, 1 the number, and any other
        // value an empty cell.
        if (entry.state == 0)
            return FormatGbk("出局");
        if (entry.state == 1)
            return FormatGbk("%d", static_cast<int>(entry.score));
        return {};
    default:
        return {};
    }
}

} // namespace TXR

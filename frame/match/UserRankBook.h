// The match ranking list as logic: the standings the server sends, the rows in the order they
// are shown (rank order) and the text of every cell.
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace TXR
{

class MatchBoard;

inline constexpr std::size_t kRankNameMax = 64;    // bytes of a stored name (UTF-8)
inline constexpr std::size_t kRankListMin = 19;    // the shortest ranking list packet
inline constexpr std::size_t kRankItemHead = 14;   // an item before its name
inline constexpr std::size_t kRankItemRecord = 15; // the shortest single ranking change

// Column ids of the ranking layout.
enum RankColumnId : int
{
    RANK_COLUMN_NAME = 1,
    RANK_COLUMN_RANK = 12,
    RANK_COLUMN_NO_LEAD = 13,
    RANK_COLUMN_SCORE = 14,
};

struct RankEntry
{
    DWORD score = 0;
    WORD rank = 0;
    BYTE state = 1;   // 1 still in, 0 out
    std::string name; // UTF-8, at most kRankNameMax bytes
};

// What the list needs to know of the table. Main thread only.
class IRankTable
{
public:
    virtual ~IRankTable() = default;
    [[nodiscard]] virtual std::optional<DWORD> OwnUserId() = 0;
    [[nodiscard]] virtual WORD ChairCount() = 0;
    // The user on a chair, nothing for an empty chair.
    [[nodiscard]] virtual std::optional<DWORD> UserOnChair(WORD chair) = 0;
};

class UserRankBook
{
public:
    // `table` is borrowed and must outlive the list.
    explicit UserRankBook(IRankTable& table) : m_table(table) {}
    UserRankBook(const UserRankBook&) = delete;
    UserRankBook& operator=(const UserRankBook&) = delete;

    // The match forms that show the own rank and score; may be null. Borrowed.
    void Attach(MatchBoard* board) { m_board = board; }

    // The standings: [WORD w0][WORD n] then n items [WORD 12 + L][DWORD user][WORD rank]
    // [BYTE state][DWORD score][BYTE L][L bytes of UTF-8]. When the previous packet's two words
    // were equal the standings are emptied first. False for a short packet or a malformed item;
    // the items before it stay.
    bool OnRankList(const void* data, std::size_t size);
    // One change: [DWORD user][4][DWORD score][WORD rank][BYTE state]; shown at the next refresh.
    bool OnRankItem(const void* data, std::size_t size);

    // Adds an entry unless the user has one, and the user's row.
    void AddEntry(const RankEntry& entry, DWORD userId);
    void ShowEntryRow(DWORD userId);
    void UpdateEntryRow(DWORD userId);
    // The own player's final result: score and rank replaced; marked out when put out, still
    // shown with his score when the final ranked him.
    bool UpdateEntry(DWORD userId, DWORD score, int rank, bool out = true);
    // Players marked out leave the standings and the rows.
    void DropOut();
    // Rebuilds the rows: every player in rank order (ties in the order of the user ids).
    void Rebuild();
    // Takes the players of the own table and refreshes their entries (the own rank and score
    // for the match forms).
    void RefreshTable();

    [[nodiscard]] const std::map<DWORD, RankEntry>& Standings() const { return m_standings; }
    // Users in row order (row index = position + 1).
    [[nodiscard]] const std::vector<DWORD>& Rows() const { return m_rows; }
    // The text of a cell (code page 936); empty for a user without an entry.
    [[nodiscard]] std::string CellText(int columnId, DWORD userId) const;

private:
    struct Ranked
    {
        WORD rank = 0;
        DWORD userId = 0;
    };
    void RegisterRow(DWORD userId);

    IRankTable& m_table;                    // the own table, borrowed
    MatchBoard* m_board = nullptr;          // match forms, borrowed, may be null
    WORD m_listWord0 = 0;                   // first WORD of the last list packet
    WORD m_listCount = 0;                   // second WORD of the last list packet
    std::map<DWORD, RankEntry> m_standings; // by user id
    std::vector<Ranked> m_others;           // rebuilt by Rebuild
    std::vector<Ranked> m_tablePlayers;     // rebuilt by RefreshTable
    std::vector<DWORD> m_rows;              // users in row order
    std::unordered_set<DWORD> m_rowUsers;   // the same users, for lookups
    DWORD m_ownUserId = 0xFFFFFFFFu;        // -1 until known
};

} // namespace TXR

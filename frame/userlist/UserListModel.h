// The user list as logic: the columns of its layout, the text of every cell, the row of every
// user and the rules by which the game genre hides or relabels the bean column.
#pragma once

#include "platform/WinTypes.h"
#include "room/userdata/UserData.h"

#include <map>
#include <string>
#include <vector>

namespace TXR
{

// Column ids of the layout.
enum UserListColumnId : int
{
    COLUMN_NICKNAME = 1,
    COLUMN_LEVEL = 2,
    COLUMN_SCORE = 3,
    COLUMN_BEANS = 4,
    COLUMN_BEANS_ALT = 5,
    COLUMN_WIN_RATE = 6,
    COLUMN_WINS = 7,
    COLUMN_LOSSES = 8,
    COLUMN_DRAWS = 9,
    COLUMN_FLEE_RATE = 10,
    COLUMN_NO_LEAD = 13,
};

inline constexpr int kUserListLead = 26;       // pixels in front of the first column (the row icon)
inline constexpr DWORD kHeaderImageId = 0xF00F0000u; // | column id
inline constexpr int kUserListRowIdBase = 0x0E00;    // row id = (index << 16) | this

struct UserListColumn
{
    int id = 0;
    int cellX = 0;     // left edge of the cells (relative to the row)
    int cellWidth = 0; // 0: hidden by the genre
    int headerX = 0;   // header image position in the header form
    int headerY = 0;
    bool headerVisible = true;
    bool headerAlternative = false; // the header shows the alternative picture
};

class UserListModel
{
public:
    enum class ColumnResult
    {
        Added,
        AlternativeHeader, // a second bean column: only its picture is kept, no column is added
    };

    // One column element of the layout, in order. imageWidth is the header picture's width;
    // a header narrower than length is centred over the column.
    ColumnResult AddColumn(int id, int length, int imageWidth, int imageHeight, int top, int height, bool visible);
    [[nodiscard]] const std::vector<UserListColumn>& Columns() const { return m_columns; }
    [[nodiscard]] int HeaderWidth() const { return m_headerWidth; }
    [[nodiscard]] int HeaderHeight() const { return m_headerHeight; }
    [[nodiscard]] int BeanMarker() const { return m_beanMarker; }

    void SetFontSize(int size) { m_fontSize = size; }
    [[nodiscard]] int RowHeight() const { return m_fontSize > kUserListLead ? m_fontSize : kUserListLead; }
    void SetGenre(WORD genre) { m_genre = genre; }
    void SetHasAlternativeHeader(bool has) { m_hasAlternative = has; }

    // Texts of a user's row in column order; applies the genre's bean rules to the columns.
    [[nodiscard]] std::vector<std::string> FillRow(const tagUserData& user, const char* levelText);
    // The text of one cell (code page 936).
    [[nodiscard]] static std::string CellText(int columnId, const tagUserData& user, const char* levelText);
    // The row icon: 1 male, 2 female, 3 guest, 4 looking on.
    [[nodiscard]] static int RowIcon(const tagUserData& user);

    // A user's row index, appending one for a new user.
    int AddRow(DWORD userId);
    // Removes a user's row; the rest are renumbered in ascending user-id order. False when unlisted.
    bool RemoveRow(DWORD userId);
    void ClearRows(bool keep);
    [[nodiscard]] int IndexOf(DWORD userId) const;
    [[nodiscard]] int RowCount() const { return static_cast<int>(m_rows.size()); }
    // The users on row index (normally one).
    [[nodiscard]] std::vector<DWORD> UsersAt(int index) const;
    [[nodiscard]] int RowY(int index) const { return m_headerHeight + index * RowHeight(); }

private:
    std::vector<UserListColumn> m_columns;
    std::map<DWORD, int> m_rows;
    int m_headerWidth = 0;
    int m_headerHeight = 0;
    int m_lead = kUserListLead;
    int m_beanMarker = 0;
    int m_fontSize = 16;
    WORD m_genre = 1;
    bool m_hasAlternative = false;
};

// Where the scrolled list sits: the content's size, the list box's size, the list's origin
// and the bars' positions (0..1).
struct ListScroll
{
    int x = 0;
    int y = 0;
};
[[nodiscard]] ListScroll ScrollListTo(int contentW, int contentH, int boxW, int boxH, float x0, float y0,
                                      float hPos, float vPos, bool hasHorizontal);

} // namespace TXR

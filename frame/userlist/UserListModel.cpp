/*
 * Keeps the column geometry and row numbers of the user list and turns user data into cell texts.
 * Columns are added from left to right, each placed by the widths gathered so far, and a later row
 * fill may hide or relabel the bean column, so the columns must be complete before the first fill.
 * Rows are a map from user id to index, holding 0 to count-1 without gaps: arrivals take the next
 * index, a removal renumbers the rest. The scroll function is separate and uses only its
 * arguments.
 */
#include "frame/userlist/UserListModel.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace TXR
{

UserListModel::ColumnResult UserListModel::AddColumn(int id, int length, int imageWidth, int imageHeight, int top,
                                                     int height, bool visible)
{
    // A second bean column is turned away before any state changes, so the header size and the
    // column positions stay as they were.
    const bool first = m_columns.empty();
    if (!first && m_beanMarker != 0 && (id == COLUMN_BEANS || id == COLUMN_BEANS_ALT))
        return ColumnResult::AlternativeHeader;
    // The offset d centres a picture narrower than its column: length 100 and picture 60 give 20.
    // A wider picture widens the column instead, and d stays 0.
    int d = 0;
    if (length < imageWidth)
        length = imageWidth;
    else
        d = (length - imageWidth) / 2;
    // Each added column overwrites the header height, so the last one decides it. A height of 0 or
    // less falls back to the picture's.
    m_headerHeight = height > 0 ? height : imageHeight;

    UserListColumn c;
    c.id = id;
    c.headerY = top;
    c.headerVisible = visible;
    c.cellWidth = length;
    if (first)
    {
        // The header strip begins behind the lead even for COLUMN_NO_LEAD; that id only moves the
        // cells to 0.
        c.headerX = kUserListLead + d;
        m_headerWidth = length + kUserListLead;
        m_lead = id == COLUMN_NO_LEAD ? 0 : kUserListLead;
        c.cellX = m_lead;
    }
    else
    {
        c.headerX = m_headerWidth + d;
        c.cellX = m_columns.back().cellX + m_columns.back().cellWidth;
        m_headerWidth += length;
    }
    if (id == COLUMN_BEANS || id == COLUMN_BEANS_ALT)
        m_beanMarker = id;
    m_columns.push_back(c);
    return ColumnResult::Added;
}

std::string UserListModel::CellText(int columnId, const tagUserData& u, const char* levelText)
{
    char buf[256];
    // Flights count as games of their own. Summing as doubles keeps large counters from wrapping
    // round.
    const double total = double(u.wins) + double(u.losses) + double(u.draws) + double(u.flights);
    switch (columnId)
    {
    case COLUMN_NICKNAME:
        // The nickname may fill its array with no terminating zero, so the length is bounded by
        // the field.
        return std::string(u.nickname, strnlen(u.nickname, sizeof u.nickname));
    case COLUMN_LEVEL:
        return levelText ? levelText : "";
    case COLUMN_SCORE:
        std::snprintf(buf, sizeof buf, "%" PRId64, u.score);
        return buf;
    case COLUMN_BEANS:
    case COLUMN_BEANS_ALT:
        std::snprintf(buf, sizeof buf, "%" PRId64, u.beans);
        return buf;
    case COLUMN_WIN_RATE:
        std::snprintf(buf, sizeof buf, "%.2f%%", total > 0 ? u.wins * 100.0 / total : 0.0);
        return buf;
    case COLUMN_WINS:
        std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(u.wins));
        return buf;
    case COLUMN_LOSSES:
        std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(u.losses));
        return buf;
    case COLUMN_DRAWS:
        std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(u.draws));
        return buf;
    case COLUMN_FLEE_RATE:
    {
        double rate = u.flights > 0 && total > 0 ? u.flights * 100.0 / total : 0.0;
        // Without this, 1 flight in 15000 games (0.0067%) would be rounded up and shown as 0.01%.
        if (rate < 0.01)
            rate = 0;
        std::snprintf(buf, sizeof buf, "%4.2f%%", rate);
        return buf;
    }
    default:
        return {};
    }
}

int UserListModel::RowIcon(const tagUserData& u)
{
    // The order of the tests sets the priority: looking on hides the guest icon, and the guest
    // icon hides the gender.
    if (u.status == USER_WATCHING)
        return 4;
    if (u.memberLevel == 0)
        return 3;
    return u.gender == 1 ? 1 : 2;
}

std::vector<std::string> UserListModel::FillRow(const tagUserData& user, const char* levelText)
{
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < m_columns.size(); ++i)
    {
        UserListColumn& c = m_columns[i];
        if (c.id == COLUMN_BEANS || c.id == COLUMN_BEANS_ALT)
        {
            if (m_genre & 0x01)
            {
                // The width is saved before it is zeroed, because the headers to the right move
                // left by it.
                const int width = c.cellWidth;
                c.cellX = -200;
                c.cellWidth = 0;
                // The header closes the gap once: a hidden header is not hidden again.
                for (UserListColumn& h : m_columns)
                    if (h.id == m_beanMarker && m_beanMarker != 0 && h.headerVisible)
                    {
                        h.headerVisible = false;
                        for (std::size_t j = i + 1; j < m_columns.size(); ++j)
                            m_columns[j].headerX -= width;
                        break;
                    }
            }
            // This must follow the hiding above, which still needs the marker. Clearing the marker
            // settles the choice on the first fill, whether or not the genre asked for the other
            // picture.
            if (m_hasAlternative && m_beanMarker != 0)
            {
                if (((m_genre & 0x02) && m_beanMarker == COLUMN_BEANS) ||
                    ((m_genre & 0x10) && m_beanMarker == COLUMN_BEANS_ALT))
                    for (UserListColumn& h : m_columns)
                        if (h.id == m_beanMarker)
                            h.headerAlternative = true;
                m_beanMarker = 0;
            }
        }
        texts.push_back(CellText(c.id, user, levelText));
    }
    return texts;
}

int UserListModel::AddRow(DWORD userId)
{
    const auto it = m_rows.find(userId);
    if (it != m_rows.end())
        return it->second;
    // Indexes have no gaps, so the count before the insertion is the next free row.
    const int index = RowCount();
    m_rows.emplace(userId, index);
    return index;
}

bool UserListModel::RemoveRow(DWORD userId)
{
    if (m_rows.erase(userId) == 0)
        return false;
    int k = 0;
    // The map iterates by ascending id, so rows 30, 10, 20 become 20, 30 once 10 is removed.
    // Indexes read before a removal may be out of date afterwards.
    for (auto& [id, index] : m_rows)
        index = k++;
    return true;
}

void UserListModel::ClearRows(bool keep)
{
    if (!keep)
        m_rows.clear();
}

int UserListModel::IndexOf(DWORD userId) const
{
    const auto it = m_rows.find(userId);
    return it == m_rows.end() ? -1 : it->second;
}

std::vector<DWORD> UserListModel::UsersAt(int index) const
{
    std::vector<DWORD> ids;
    for (const auto& [id, i] : m_rows)
        if (i == index)
            ids.push_back(id);
    return ids;
}

ListScroll ScrollListTo(int contentW, int contentH, int boxW, int boxH, float x0, float y0, float hPos, float vPos,
                        bool hasHorizontal)
{
    ListScroll s;
    float x = x0;
    // An overflowing list is placed without its origin at position 0, and the origin only
    // lengthens the travel. Content 300 in a box of 200 with x0 5 and position 0.5 gives -52.5,
    // which the int conversion cuts to -52.
    if (hasHorizontal && contentW >= boxW)
        x = -(hPos * (float(contentW - boxW) + x0));
    const float y = contentH >= boxH ? -(vPos * (float(contentH - boxH) + y0 + 20)) : y0;
    s.x = int(x);
    s.y = int(y);
    return s;
}

} // namespace TXR

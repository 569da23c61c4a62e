// The room's user list: columns, row texts and pictures, ranking order, events.
#include "room/windows/UserListCtrl.h"

#include "room/windows/RoomScrollBars.h"

#include "room/userdata/UserData.h"

#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace room
{
namespace
{

// Shows the room's users as a flat list in a tree widget, each row carrying its user id so that
// the user can be looked up in the source again. Init must come first, as it supplies the source,
// the mode and the columns; column ids, not positions, then select text, picture and comparison.
// AddUser and SortByColumn both place rows through FindInsertRow, and FillRow writes the cells.
// Changes to the rows start a zero-delay timer that refits the column widths, while mouse events
// on the viewport become events for the sink.
constexpr int kUserIdRole = Qt::UserRole;
// Column titles the small lists keep (code page 936): "帐号" and "昵称".
constexpr std::string_view kAccountTitle = "\xD5\xCA\xBA\xC5";
constexpr std::string_view kNicknameTitle = "\xEA\xC7\xB3\xC6";
constexpr int kPictureRole = Qt::UserRole + 1;

// Stops at the first zero byte or at `size`, so a field filled to its last byte without a
// terminator is still read within its bounds.
std::string_view Field(const char* text, std::size_t size)
{
    return std::string_view(text, strnlen(text, size));
}

// a's text below b's in unsigned byte order.
bool TextBelow(std::string_view a, std::string_view b)
{
    // Only the common length is compared; when that part is equal the shorter text comes first, so
    // "ab" is below "abc" and equal texts are not below each other.
    const std::size_t n = std::min(a.size(), b.size());
    const int c = std::memcmp(a.data(), b.data(), n);
    return c < 0 || (c == 0 && a.size() < b.size());
}

double Rate(DWORD counter, DWORD games)
{
    // Without games the rate is 0 instead of a division by zero; 3 of 4 gives 0.75.
    return games == 0 ? 0.0 : static_cast<double>(counter) / games;
}

// The comparison of a header-click ordering: true when a ranks before b; `listed` false for
// columns without a comparison.
bool Less(const IUserItem& a, const IUserItem& b, WORD columnId, bool& listed)
{
    // Both users must have a data record, since it is dereferenced without a test.
    const tagUserData& x = *a.GetUserData();
    const tagUserData& y = *b.GetUserData();
    listed = true;
    // Text columns put the smaller text first, while the numeric ones put the larger value first.
    // FindInsertRow reverses either for the second click.
    switch (columnId)
    {
    case 3:
        return TextBelow(Field(x.nickname, 32), Field(y.nickname, 32));
    case 9:
        return TextBelow(Field(x.text120, 32), Field(y.text120, 32));
    case 13:
    case 216:
        return TextBelow(Field(a.GetSecondName(), 32), Field(b.GetSecondName(), 32));
    case 301:
        return TextBelow(Field(x.text88, 32), Field(y.text88, 32));
    case 10:
        return x.status > y.status;
    // Equal member levels are separated by gender, the higher value first.
    case 11:
        return x.memberLevel > y.memberLevel || (x.memberLevel == y.memberLevel && x.gender > y.gender);
    case 14:
        return x.titleKind > y.titleKind;
    case 101:
        return x.table > y.table;
    case 200:
        return x.wins > y.wins;
    case 201:
        return x.losses > y.losses;
    case 202:
        return x.draws > y.draws;
    case 203:
        return x.flights > y.flights;
    case 211:
        return a.GetGameCount() > b.GetGameCount();
    case 212:
        return x.scoreDword9 > y.scoreDword9;
    case 210:
        return x.beans > y.beans;
    // Column 213 displays a level name but is ordered by the score behind it, like column 215.
    case 213:
    case 215:
        return x.score > y.score;
    case 204:
        return Rate(x.wins, a.GetGameCount()) > Rate(y.wins, b.GetGameCount());
    case 207:
        return Rate(x.flights, a.GetGameCount()) > Rate(y.flights, b.GetGameCount());
    // Columns such as 0, 1 or 205 end here. FindInsertRow then leaves users of equal rank in the
    // order they already have.
    default:
        listed = false;
        return false;
    }
}

// Rows measured for a column's text width beyond the ones in view.
constexpr int kMeasuredRows = 200;

} // namespace

namespace
{

// `widths` (each at least its `floor`, their sum above `available`, the floors' sum not) gives up
// width toward the floors in proportion to what each can give, to fill `available` exactly.
void ShrinkToward(std::vector<int>& widths, const std::vector<int>& floor, long long available)
{
    const std::size_t n = widths.size();
    long long total = 0;
    long long floors = 0;
    for (std::size_t j = 0; j < n; ++j)
    {
        total += widths[j];
        floors += floor[j];
    }
    const long long excess = total - available;
    const long long room = total - floors; // above excess, so above 0
    long long taken = 0;
    for (std::size_t j = 0; j < n; ++j)
    {
        // The division rounds down, so no column falls below its floor. Widths 100 and 100 with
        // floors 40 and 60 and 150 available: excess 50, room 100, so they give 30 and 20 and
        // become 70 and 80.
        const long long give = excess * (widths[j] - floor[j]) / room;
        widths[j] -= static_cast<int>(give);
        taken += give;
    }
    // The pixels the rounding left: one each from the columns with the most room left.
    while (taken < excess)
    {
        // Widths 10, 10, 10 with floors of 0 and 20 available each give 3, which leaves one pixel;
        // on equal room the first column pays it, giving 6, 7, 7. Room is at least the excess, so
        // a column with something to give exists while this loop runs.
        std::size_t best = 0;
        for (std::size_t j = 1; j < n; ++j)
            if (widths[j] - floor[j] > widths[best] - floor[best])
                best = j;
        --widths[best];
        ++taken;
    }
}

} // namespace

std::vector<int> FitColumnWidths(const std::vector<int>& want, const std::vector<int>& need, int available,
                                 const std::vector<int>& least)
{
    // If the two lists differ in length, only the columns present in both are fitted.
    const std::size_t n = std::min(want.size(), need.size());
    std::vector<int> needs(n);
    std::vector<int> floors(n);
    std::vector<int> widths(n);
    long long total = 0;
    long long needed = 0;
    long long lowest = 0;
    for (std::size_t j = 0; j < n; ++j)
    {
        // Raising the need to at least 0 comes first because the clamp below requires its upper
        // bound not to be under its lower one. A column without an entry in `least` may not go
        // below its need.
        needs[j] = std::max(need[j], 0);
        floors[j] = j < least.size() ? std::clamp(least[j], 0, needs[j]) : needs[j];
        widths[j] = std::max(want[j], needs[j]);
        total += widths[j];
        needed += needs[j];
        lowest += floors[j];
    }
    // Spare space is left empty; columns are not stretched beyond what they want.
    if (total <= available)
        return widths;
    // The needs fit but the wishes do not, so the columns share the loss and none drops below its
    // need.
    if (needed <= available)
    {
        ShrinkToward(widths, needs, available);
        return widths;
    }
    if (lowest > available)
        return needs; // the list scrolls sideways: every text whole

    // The needs themselves are too wide but the floors fit. Needs 100 and 60, floors 40 and 60,
    // 130 available: the first column gives all 30 and the result is 70 and 60.
    ShrinkToward(needs, floors, available);
    return needs;
}

CUserListCtrl::CUserListCtrl(QWidget* parent) : QWidget(parent)
{
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("user_list_22017"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Row order is the ranking made by FindInsertRow; the widget's own sorting would move rows
    // away from the positions given to insertTopLevelItem.
    m_list->setSortingEnabled(false);
    m_list->setIconSize(QSize(16, 16));
    m_list->setContextMenuPolicy(Qt::NoContextMenu);
    m_list->header()->setSectionsClickable(true);
    // A stretched last section would override the width FitColumns sets for it.
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setResizeContentsPrecision(kMeasuredRows);
    m_list->setColumnCount(0);
    // Mouse events of an item view arrive at its viewport, so the filter is installed there and
    // not on the list.
    m_list->viewport()->installEventFilter(this);
    SkinRoomScrollBars(m_list);
    m_fitTimer = new QTimer(this);
    m_fitTimer->setSingleShot(true);
    // A zero interval lets the timer fire once the event loop is reached, so a burst of row
    // changes costs one fit.
    m_fitTimer->setInterval(0);
    connect(m_fitTimer, &QTimer::timeout, this, [this] { FitColumns(); });
    connect(m_list->header(), &QHeaderView::sectionClicked, this, [this](int j) { SortByColumn(j); });
    connect(m_list, &QTreeWidget::itemClicked, this,
            [this]
            {
                if (m_mode == USERLIST_MODE_CLICK && m_onClick)
                    m_onClick();
            });
    hide();
}

CUserListCtrl::~CUserListCtrl() = default;

QWidget* CUserListCtrl::Create(DWORD, int x, int y, int cx, int cy, UINT, QWidget* parent)
{
    setParent(parent);
    setGeometry(x, y, cx, cy);
    platform::SkinKit& skin = platform::SkinKit::Instance();
    (void)skin.SkinWindow(this, platform::SkinKind::Dialog, QStringLiteral("childdialog"));
    // The list sits 4 pixels from the left and 2 from the top; the lower bound of 0 avoids
    // negative sizes for a tiny window. resizeEvent later keeps this left edge.
    m_list->setGeometry(4, 2, std::max(cx - 8, 0), std::max(cy - 4, 0));
    hide();
    m_created = true;
    return this;
}

bool CUserListCtrl::Init(const tagUserListInit* init)
{
    // A null record leaves the list's present state untouched.
    if (!init)
        return false;
    m_source = init->source;
    m_sink = init->sink;
    m_mode = init->mode;
    (void)platform::SkinKit::Instance().SkinWindow(m_list, platform::SkinKind::List,
                                                   QStringLiteral("user_listctrl"));
    m_columnIds.clear();
    QStringList titles;
    std::vector<int> widths;
    std::vector<Qt::Alignment> aligns;
    const auto add = [&](WORD id, const QString& title, int width, Qt::Alignment align)
    {
        m_columnIds.push_back(id);
        titles << title;
        widths.push_back(width);
        aligns.push_back(align);
    };
    // Serves as the column list when there is no source; being static, it outlives the reference
    // bound to it.
    static const std::vector<tagUserColumn> kNone;
    const std::vector<tagUserColumn>& columns = m_source ? m_source->GetColumnList() : kNone;
    // These two modes keep only the account and nickname columns, recognised by the raw title
    // bytes before conversion, so a source with other titles gives a list without columns.
    if (m_mode == USERLIST_MODE_DRAG || m_mode == USERLIST_MODE_CLICK)
    {
        for (const tagUserColumn& c : columns)
        {
            const std::string_view title = Field(c.title, sizeof c.title);
            if (title == kAccountTitle || title == kNicknameTitle)
                add(c.columnId, platform::QStringFromGbk(title), c.width, Qt::AlignHCenter);
        }
    }
    else
    {
        // This leading column is not in the source's list. It has no title, and FillRow puts the
        // member picture in it because its id is 0. It shifts the source's columns one position to
        // the right.
        add(0, QString(), 25, Qt::AlignLeft);
        for (const tagUserColumn& c : columns)
            add(c.columnId, platform::QStringFromGbk(Field(c.title, sizeof c.title)), c.width, Qt::AlignLeft);
    }
    // Calling Init again drops the existing rows; users have to be added anew for the new columns.
    m_list->clear();
    m_list->setColumnCount(static_cast<int>(titles.size()));
    m_list->setHeaderLabels(titles);
    for (int j = 0; j < static_cast<int>(widths.size()); ++j)
    {
        m_list->setColumnWidth(j, widths[j]);
        m_list->headerItem()->setTextAlignment(j, aligns[j] | Qt::AlignVCenter);
    }
    // The widths are moved only after the loop above has read them. Forgetting the fitted widths
    // makes the next FitColumns apply its result even if it equals the one before.
    m_wantedWidths = std::move(widths);
    m_fittedWidths.clear();
    // No column matches -1, so the first header click after Init starts in the normal order.
    m_sortedColumn = -1;
    m_order = 1;
    FitColumns();
    return true;
}

void CUserListCtrl::ScheduleFit()
{
    // Starting a running timer restarts it, so repeated calls still end in one fit.
    m_fitTimer->start();
}

void CUserListCtrl::FitColumns()
{
    // A direct call also settles a fit that is still waiting.
    m_fitTimer->stop();
    const int columns = static_cast<int>(m_wantedWidths.size());
    // Resize events can reach the event filter before Init has described any columns; there is
    // nothing to fit then.
    if (columns == 0 || columns != m_list->columnCount())
        return;
    // What each column needs at the list's font: its title whole, and its texts whole up to its
    // described width (a longer text is elided) or its picture with a margin on both sides.
    const int pictureNeed =
        m_list->iconSize().width() + 2 * (m_list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_list) + 1);
    // Room for two wide characters and an ellipsis plus the cell margins, the least a shortened
    // text is given.
    const int ellipsisNeed = m_list->fontMetrics().horizontalAdvance(QStringLiteral("\u4E00\u4E00\u2026")) +
                             2 * (m_list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_list) + 1);
    std::vector<int> need(columns);
    std::vector<int> least(columns);
    for (int j = 0; j < columns; ++j)
    {
        const int title = m_list->header()->sectionSizeHint(j);
        const WORD id = m_columnIds[static_cast<std::size_t>(j)];
        // Picture columns have no text to shorten, so their floor equals their need.
        if (id == 0 || id == 10 || id == 11 || id == 14)
        {
            need[j] = std::max(title, pictureNeed);
            least[j] = need[j];
            continue;
        }
        // Called through the base class because QTreeView declares its override protected.
        const int texts = static_cast<const QAbstractItemView*>(m_list)->sizeHintForColumn(j);
        // A long text does not claim more than the described width: title 50, texts 180 and
        // described width 120 need 120, while texts of 30 need the title's 50.
        need[j] = std::max(title, std::min(texts, m_wantedWidths[j]));
        least[j] = need[j];
        // A name or another free text may end with an ellipsis: its column may narrow to its
        // title (with room for a few letters) rather than push the others out of view.
        if (id == 3 || id == 9 || id == 13 || id == 216)
            least[j] = std::min(need[j], std::max(title, ellipsisNeed));
    }
    std::vector<int> widths = FitColumnWidths(m_wantedWidths, need, m_list->viewport()->width(), least);
    // Widths the user dragged stay until the list's size or texts ask for other widths.
    if (widths == m_fittedWidths)
        return;
    // Reached only when the computed widths differ from the last ones applied.
    for (int j = 0; j < columns; ++j)
        m_list->setColumnWidth(j, widths[j]);
    m_fittedWidths = std::move(widths);
}

void CUserListCtrl::MoveWindow(int x, int y, int cx, int cy)
{
    setGeometry(x, y, cx, cy);
}

void CUserListCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int left = m_list->geometry().left();
    // QRect takes its right and bottom pixels as inclusive, hence the extra - 1. A window of 200 x
    // 100 puts the right edge at 196 and the bottom edge at 97, leaving margins of 3 and 2 pixels.
    m_list->setGeometry(QRect(QPoint(left, 2), QPoint(width() - 3 - 1, height() - 2 - 1)));
}

int CUserListCtrl::GetRowCount() const
{
    return m_list->topLevelItemCount();
}

DWORD CUserListCtrl::RowUserId(int row) const
{
    // A row out of range gives a null item and therefore the id 0.
    const QTreeWidgetItem* item = m_list->topLevelItem(row);
    return item ? item->data(0, kUserIdRole).toUInt() : 0;
}

QString CUserListCtrl::RowPicture(int row, int column) const
{
    // The picture's name is stored beside the icon, since an icon cannot be asked which picture it
    // was made from.
    const QTreeWidgetItem* item = m_list->topLevelItem(row);
    return item ? item->data(column, kPictureRole).toString() : QString();
}

int CUserListCtrl::FindRow(DWORD userId) const
{
    // A linear scan over the rows; callers take -1 as "not listed".
    const int rows = m_list->topLevelItemCount();
    for (int r = 0; r < rows; ++r)
        if (RowUserId(r) == userId)
            return r;
    return -1;
}

DWORD CUserListCtrl::GetSelectedUserId() const
{
    const int rows = m_list->topLevelItemCount();
    for (int r = 0; r < rows; ++r)
        if (m_list->topLevelItem(r)->isSelected())
            return RowUserId(r);
    // With several rows selected the topmost one is reported; this value means that none is.
    return 0xFFFFFFFFu;
}

bool CUserListCtrl::RemoveAllUsers()
{
    m_list->clear();
    ScheduleFit();
    return true;
}

void CUserListCtrl::AddUser(DWORD userId)
{
    if (!m_source)
        return;
    const IUserItem* user = m_source->FindUserById(userId);
    if (!user)
        return;
    // A user already listed is only refreshed, so adding an id twice does not produce two rows.
    if (FindRow(userId) < 0)
    {
        // The search starts below the last row with column 0, which has no comparison: a newcomer
        // passes users of lower operator or member rank and stops below its equals. The result is
        // negative when the user of a row it has to compare with is no longer known to the source.
        const int row = FindInsertRow(GetRowCount(), user, 0, 1);
        if (row < 0)
            return;
        auto* item = new QTreeWidgetItem();
        // The id must be on the row before UpdateUserRow runs, because that finds the row by it.
        // The list owns the item once it is inserted.
        item->setData(0, kUserIdRole, QVariant::fromValue<uint>(userId));
        m_list->insertTopLevelItem(row, item);
    }
    UpdateUserRow(userId, m_anonymous);
}

void CUserListCtrl::RemoveUser(DWORD userId)
{
    const int row = FindRow(userId);
    if (row >= 0)
    {
        // Taking an item out hands its ownership back, so it is deleted here.
        delete m_list->takeTopLevelItem(row);
        ScheduleFit();
    }
}

void CUserListCtrl::UpdateUserRow(DWORD userId, BYTE anonymous)
{
    if (!m_source)
        return;
    const int row = FindRow(userId);
    // The cells are rewritten in place; this call does not move the row, even when the new data
    // would rank it elsewhere.
    const IUserItem* user = row >= 0 ? m_source->FindUserById(userId) : nullptr;
    if (user)
    {
        FillRow(m_list->topLevelItem(row), user, anonymous);
        ScheduleFit();
    }
}

void CUserListCtrl::FillRow(QTreeWidgetItem* item, const IUserItem* user, BYTE anonymous)
{
    const tagUserData& d = *user->GetUserData();
    platform::SkinKit& skin = platform::SkinKit::Instance();
    for (int j = 0; j < static_cast<int>(m_columnIds.size()); ++j)
    {
        const WORD id = m_columnIds[j];
        QString text;
        // For anonymous rows the nickname column gets the common player name and the other text
        // columns the unknown text, while the member pictures of columns 0 and 11 stay blank.
        if (anonymous)
            text = QString::fromUtf8(id == 3 ? kAnonymousName : kUnknown);
        else
            text = platform::QStringFromGbk(FormatUserColumns(user, id));
        QString picture;
        bool pictureColumn = true;
        switch (id)
        {
        // Operators come first, then level 100, which must be tested before the star range or it
        // would ask for star 90. Level 13 gives star3, and levels below 11 share the picture of
        // level 100.
        case 0:
            if (!anonymous)
            {
                if (d.operatorFlag != 0)
                    picture = QStringLiteral("room.userlist.gm");
                else if (d.memberLevel == 100)
                    picture = QStringLiteral("room.userlist.free");
                else if (d.memberLevel >= 11)
                    picture = QStringLiteral("room.userlist.star%1").arg(d.memberLevel - 10);
                else
                    picture = QStringLiteral("room.userlist.free");
            }
            break;
        // Gender 1 selects the male picture and other values the female one; a mobile user gets
        // the same name with ".m" appended.
        case 11:
            if (!anonymous)
            {
                if (d.operatorFlag != 0)
                    picture = QStringLiteral("room.userlist.gm");
                else if (d.memberLevel == 0)
                    picture = QStringLiteral("room.userlist.guest");
                else
                    picture =
                        QString::fromLatin1(d.gender == 1 ? "room.userlist.male" : "room.userlist.female") +
                        (d.mobileFlag != 0 ? QStringLiteral(".m") : QString());
            }
            break;
        case 10:
        {
            static const char* const kStates[] = {"free",   "free", "sit",    "ready",
                                                  "lookon", "play", "offline"};
            // A status beyond the table leaves the name empty, and the cell then shows no icon.
            if (d.status < std::size(kStates))
                picture = QStringLiteral("room.userlist.") + QString::fromLatin1(kStates[d.status]);
            break;
        }
        case 14:
            // Kinds above 5 share the fifth picture, so 8 shows match5.
            if (d.titleKind > 0)
                picture = QStringLiteral("room.userlist.match%1").arg(std::min<int>(d.titleKind, 5));
            else
                picture =
                    item->data(j, kPictureRole).toString(); // no value is set: the cell keeps its picture
            break;
        default:
            pictureColumn = false;
            break;
        }
        if (pictureColumn)
        {
            // FormatUserColumns also returns text for some picture columns, such as the status
            // number; it is blanked so that only the icon shows.
            item->setText(j, QString());
            item->setData(j, kPictureRole, picture);
            item->setIcon(j, picture.isEmpty() ? QIcon() : QIcon(skin.Picture(picture)));
        }
        else
        {
            item->setText(j, text);
            item->setTextAlignment(j, Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
}

const char* CUserListCtrl::FormatUserColumns(const IUserItem* user, WORD columnId)
{
    // The result lives in one member buffer that the next call overwrites, so the caller must
    // convert or copy it first, as FillRow does. Text too long for the buffer is cut by snprintf.
    char* out = m_text.data();
    const std::size_t size = m_text.size();
    // Unknown column ids, and users without data, yield this empty string.
    out[0] = '\0';
    if (!user || !user->GetUserData())
        return out;
    const tagUserData& d = *user->GetUserData();
    // The views are not zero-terminated at their end, so the length is passed as the precision.
    const auto text = [&](std::string_view s)
    { std::snprintf(out, size, "%.*s", static_cast<int>(s.size()), s.data()); };
    const auto number = [&](long long v) { std::snprintf(out, size, "%lld", v); };
    const auto rate = [&](DWORD counter)
    {
        const DWORD games = user->GetGameCount();
        if (counter == 0 || games == 0)
        {
            text("0");
            return;
        }
        // 1 win in 8 games gives "12.50%"; 1 in 20000 is 0.005 percent, below the two decimals
        // shown, and becomes a plain "0". Rates under 10 get a leading space from the width of 5.
        const double r = static_cast<double>(counter) * 100.0 / games;
        if (r < 0.01)
            text("0");
        else
            std::snprintf(out, size, "%5.2f%%", r);
    };
    switch (columnId)
    {
    case 1:
        number(d.userId);
        break;
    case 2:
        number(d.serverDword8);
        break;
    case 3:
        text(Field(d.nickname, sizeof d.nickname));
        break;
    case 9:
        text(Field(d.text120, sizeof d.text120));
        break;
    case 10:
        number(d.status);
        break;
    case 11:
        if (d.operatorFlag != 0)
            text("gm");
        else if (d.memberLevel == 0)
            text("guest");
        else
            std::snprintf(out, size, "member%d", d.gender);
        break;
    case 13:
    case 216:
        text(Field(user->GetSecondName(), 32));
        break;
    case 14:
        number(d.titleKind);
        break;
    case 101:
        // Tables count from 0 inside and from 1 on screen, padded to three places: table 4 shows
        // as "  5". A user without a table leaves the cell empty.
        if (d.table != USER_NO_TABLE)
            std::snprintf(out, size, "%3d", d.table + 1);
        break;
    case 200:
        number(d.wins);
        break;
    case 201:
        number(d.losses);
        break;
    case 202:
        number(d.draws);
        break;
    case 203:
        number(d.flights);
        break;
    case 204:
        rate(d.wins);
        break;
    case 205:
        rate(d.losses);
        break;
    case 206:
        rate(d.draws);
        break;
    case 207:
        rate(d.flights);
        break;
    case 210:
        number(d.beans);
        break;
    case 211:
        number(user->GetGameCount());
        break;
    case 212:
        number(d.scoreDword9);
        break;
    case 213:
        // The name is looked up by score in the source, so without a source the cell stays empty.
        if (m_source)
            text(Field(m_source->GetLevelName(d.score), 32));
        break;
    case 215:
        number(d.score);
        break;
    default:
        break;
    }
    return out;
}

int CUserListCtrl::FindInsertRow(int row, const IUserItem* user, WORD columnId, BYTE order) const
{
    // Walks upward from `row`, comparing the user with the one directly above until that one may
    // stay there. The result is at most the starting row, or -1 when a comparison is impossible.
    // Rows above the start must already be in order, since the walk ends at the first user that is
    // not passed.
    const IUserItem* me = m_source ? m_source->GetMeUserItem() : nullptr;
    for (;;)
    {
        // Tested before the other conditions, so the first user of an empty list gets row 0.
        if (row == 0)
            return 0;
        // `row` may equal the row count, which means below the last row, but not exceed it.
        if (!user || !m_source || row < 0 || row - 1 >= GetRowCount())
            return -1;
        const IUserItem* above = m_source->FindUserById(RowUserId(row - 1));
        if (!above)
            return -1;
        if (me)
        {
            // The player's own row goes straight to the top whatever the column, and the next test
            // keeps everyone else below it.
            if (user->GetUserId() == me->GetUserId())
                return 0;
            if (above->GetUserId() == me->GetUserId())
                return row;
        }
        const tagUserData& a = *user->GetUserData();
        const tagUserData& b = *above->GetUserData();
        bool climb = false;
        // Operator and member rank come before the column and are not reversed by `order`. Member
        // levels under 11 count as equal: 12 passes 5, but 7 against 3 is left to the column.
        if (a.operatorFlag != b.operatorFlag)
            climb = a.operatorFlag > b.operatorFlag;
        else if (a.memberLevel != b.memberLevel && !(a.memberLevel < 11 && b.memberLevel < 11))
            climb = a.memberLevel > b.memberLevel;
        else
        {
            bool listed = false;
            bool less = Less(*user, *above, columnId, listed);
            if (!listed)
                less = order == 0; // the opposite of the order: the user stays
            // With order 1 the user climbs if it ranks before the one above, so ties stay. With
            // order 0 it climbs if it does not rank before it, which includes ties. For an
            // unlisted column `less` was set so that this is false in both orders.
            climb = less == (order != 0);
        }
        if (!climb)
            return row;
        --row;
    }
}

void CUserListCtrl::SortByColumn(int column)
{
    if (column < 0 || column >= static_cast<int>(m_columnIds.size()))
        return;
    // The first click on a column uses its normal order and further clicks on the same column
    // alternate.
    m_order = column == m_sortedColumn ? (m_order ? 0 : 1) : 1;
    const WORD id = m_columnIds[column];
    const int rows = GetRowCount();
    // An insertion sort: rows above r are already placed when row r is handled, and moving a row
    // up leaves the indexes of the rows below r unchanged.
    for (int r = 1; r < rows; ++r)
    {
        const DWORD userId = RowUserId(r);
        const IUserItem* user = m_source ? m_source->FindUserById(userId) : nullptr;
        if (!user)
            continue;
        const int p = FindInsertRow(r, user, id, m_order);
        if (p == r || p == -1)
            continue;
        // The target lies above r, so taking the row out first does not shift it.
        QTreeWidgetItem* item = m_list->takeTopLevelItem(r);
        m_list->insertTopLevelItem(p, item);
        FillRow(item, user, m_anonymous);
    }
    m_sortedColumn = column;
}

bool CUserListCtrl::SelectUser(DWORD userId)
{
    const int row = FindRow(userId);
    m_list->clearSelection();
    // An unknown id still clears the selection and counts as success.
    if (row < 0)
        return true;
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    m_list->scrollToItem(item);
    m_list->setCurrentItem(item);
    item->setSelected(true);
    return true;
}

bool CUserListCtrl::SelectNextUser(DWORD userId)
{
    const int rows = GetRowCount();
    const int row = FindRow(userId);
    if (rows == 0 || row < 0)
        return false;
    // On the last row the selection is dropped without a successor and the result is still true;
    // false means only that the user is not listed.
    m_list->topLevelItem(row)->setSelected(false);
    if (row + 1 < rows)
    {
        QTreeWidgetItem* next = m_list->topLevelItem(row + 1);
        m_list->scrollToItem(next);
        m_list->setCurrentItem(next);
        next->setSelected(true);
    }
    return true;
}

void CUserListCtrl::SendEvent(const tagUserListEvent& event)
{
    // The sink receives a pointer to the caller's local record, which is valid only during the
    // call.
    if (m_sink)
        m_sink->OnUserListEvent(&event);
}

void CUserListCtrl::keyPressEvent(QKeyEvent* event)
{
    // Accepting these keys stops them here; passed on, they would reach the parent window, where a
    // dialog may take them as confirm or cancel.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape)
    {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CUserListCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_list->viewport())
        return QWidget::eventFilter(watched, event);
    // The viewport narrows or widens with the list and when the vertical bar shows or hides.
    if (event->type() == QEvent::Resize)
        FitColumns();
    if (event->type() == QEvent::MouseButtonPress)
    {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        QTreeWidgetItem* item = m_list->itemAt(at);
        const int row = item ? m_list->indexOfTopLevelItem(item) : -1;
        if (mouse->button() == Qt::RightButton && row >= 0)
        {
            // A right click inside a multiple selection keeps it, so the menu can apply to all
            // selected users; on an unselected row that row becomes the whole selection.
            if (!item->isSelected())
            {
                m_list->clearSelection();
                item->setSelected(true);
            }
            tagUserListEvent ev;
            ev.kind = USERLIST_EVENT_MENU;
            ev.userId = RowUserId(row);
            // The number of selected rows, counted after the selection was adjusted above; the
            // position is in screen coordinates.
            ev.value = static_cast<DWORD>(m_list->selectedItems().size());
            const QPoint global = mouse->globalPosition().toPoint();
            ev.x = global.x();
            ev.y = global.y();
            SendEvent(ev);
            // Consumed, so the view does not handle the press as well and change the selection.
            return true;
        }
        if (mouse->button() == Qt::LeftButton && m_mode == USERLIST_MODE_DRAG)
        {
            // The drag state and cursor begin even over empty space, but the sink is told only
            // when a row was hit. The press still goes on to the view, which does its normal
            // selecting.
            m_dragging = true;
            m_list->viewport()->setCursor(Qt::DragMoveCursor);
            if (row >= 0)
            {
                tagUserListEvent ev;
                ev.kind = USERLIST_EVENT_DRAG;
                ev.userId = RowUserId(row);
                ev.value = static_cast<DWORD>(row);
                ev.mode = m_mode;
                SendEvent(ev);
            }
        }
    }
    else if (event->type() == QEvent::MouseButtonRelease && m_mode == USERLIST_MODE_DRAG &&
             static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
    {
        m_list->viewport()->setCursor(Qt::ArrowCursor);
        m_dragging = false;
        tagUserListEvent ev;
        ev.kind = USERLIST_EVENT_DRAG;
        // Marks the end of the drag, where the press sent a row index. It is sent for each left
        // release in this mode, including one whose press hit no row.
        ev.value = 0xFFFFFFFFu;
        ev.mode = m_mode;
        SendEvent(ev);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace room

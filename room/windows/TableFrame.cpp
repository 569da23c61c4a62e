// The table area: layout, scrolling, hit tests, mouse handling and painting of the table cells.
#include "room/windows/TableFrame.h"

#include "room/windows/RoomScrollBars.h"

#include "platform/Log.h"
#include "platform/Paths.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <new>
#include <unordered_set>

namespace room
{
namespace
{

// Shows the room's tables as a scrolling grid of equal cells and turns mouse input into seat
// events for the sink. Create supplies the window and the sink, InitTables loads the pictures and
// makes the table views, and Relayout derives the grid and the scroll range from them. CellRect
// and TableAt are each other's inverse over that grid and the scroll position, and painting,
// flashing and hit tests all rest on the same numbers. A grid of 0 columns means there is no
// layout yet. m_currentTable and m_currentChair hold the hovered seat, or the pressed one while a
// button is down.
constexpr const char* kLog = "TableFrame";
constexpr int kFlashGrow = 72;  // the first frame lies this far outside the target
constexpr int kFlashShrink = 4; // each frame is this much smaller on every side
// The three values belong together: 18 shrinking steps of 4 pixels use up the 72, so the last
// frame drawn lies on the target. Changing one needs the others changed too.
constexpr int kFlashFrames = 19;

// Areas made by CreateTableCtrl and not yet destroyed: a parent window may delete an area before
// ReleaseTableCtrl runs, which must then not delete it again. UI thread only.
// Kept as interface pointers, so that a stale one is compared, never cast.
std::unordered_set<const ITableCtrl*>& LiveFactoryFrames()
{
    static std::unordered_set<const ITableCtrl*> frames;
    return frames;
}

// The game folder name: the program name up to its first '.', a plain name only.
std::string GameFolderName(const char* gameExe)
{
    if (!gameExe)
        return {};
    // Reads at most 259 bytes, so a buffer without a terminator is not read further.
    std::string name(gameExe, strnlen(gameExe, 259));
    // "abc.exe" gives "abc" and "a.b.exe" gives "a"; a name without a dot stays whole. As no dot
    // is left, ".." becomes empty and is refused below.
    name = name.substr(0, name.find('.'));
    if (name.empty() || name.find_first_of("/\\") != std::string::npos)
        return {};
    return name;
}

} // namespace

// Works out the grid for an area of cx by cy. For example, 100 tables of 150 by 160 in 800 by 600
// give 5 columns, 3 visible rows, 20 rows, a left margin of 25 and a content height of 3200. With
// no tables or no cell size the default grid is returned.
TableGrid ComputeTableGrid(int tables, int cellW, int cellH, int cx, int cy)
{
    TableGrid g;
    if (tables <= 0 || cellW <= 0 || cellH <= 0)
        return g;
    // An area smaller than a cell counts as one cell, so there is at least one column and the
    // division below is never by 0.
    const int w = std::max(cellW, cx);
    const int h = std::max(cellH, cy);
    g.columns = w / cellW;
    g.visibleRows = h / cellH;
    // Rounds up, so a last row that is only partly filled counts too: 101 tables in 5 columns need
    // 21 rows.
    g.rows = (tables + g.columns - 1) / g.columns;
    g.leftMargin = (w - g.columns * cellW) / 2;
    g.contentHeight = g.rows * cellH;
    return g;
}

CTableFrame::CTableFrame(QWidget* parent)
    : QAbstractScrollArea(parent), m_libraryFolder(platform::ProgramFolder())
{
    setWindowTitle(QStringLiteral("桌子"));
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    // Moves must arrive without a button held, or the hover and the hand cursor would not follow
    // the mouse.
    viewport()->setMouseTracking(true);
    // Every pixel is painted by the cells; nothing is erased first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(10);
    SkinRoomScrollBars(this);
    m_flashTimer = new QTimer(this);
    m_flashTimer->setSingleShot(true);
    connect(m_flashTimer, &QTimer::timeout, this, [this] { FlashStep(); });
    hide();
}

CTableFrame::~CTableFrame()
{
    // The set holds interface pointers, so the same cast is used to find the entry. After this
    // ReleaseTableCtrl ignores the pointer.
    LiveFactoryFrames().erase(static_cast<const ITableCtrl*>(this));
    Destroy();
}

QWidget* CTableFrame::Create(QWidget* parent, const QRect& rect, UINT id, ITableSink* sink)
{
    m_createRect = rect;
    (void)CreateAt(0, rect.x(), rect.y(), rect.width(), rect.height(), id, parent);
    setWindowTitle(QStringLiteral("桌子"));
    show();
    // The caller gets null without a sink, and the reason stays in m_lastError.
    if (!sink)
    {
        m_lastError = kNoSinkText;
        LAND_LOG(platform::LogLevel::Error, kLog, "table area created without a sink: refused");
        return nullptr;
    }
    m_sink = sink;
    return this;
}

QWidget* CTableFrame::CreateAt(DWORD style, int x, int y, int cx, int cy, UINT, QWidget* parent)
{
    constexpr DWORD kVisibleStyle = 0x10000000; // the window starts shown
    setParent(parent);
    setGeometry(x, y, cx, cy);
    m_created = true;
    if (style & kVisibleStyle)
        show();
    return this;
}

// Replaces the tables with `tableCount` new ones drawn from the game's folder. The resources are
// loaded first, so a failed load returns before the old tables and counts are touched.
int CTableFrame::InitTables(WORD tableCount, WORD chairCount, const char* gameExe, DWORD extra)
{
    m_lastError.clear();
    const std::string name = GameFolderName(gameExe);
    const std::string folder = name.empty() ? std::string() : platform::JoinPath(m_libraryFolder, name);
    if (name.empty() || !m_resource.Load(folder, m_libraryFolder))
    {
        m_lastError = "table resources of \"" + name + "\" do not load";
        if (!name.empty() && m_resource.Error() == TableResourceError::Layout)
            m_lastError += std::string(": ") + TableLayoutErrorText(m_resource.LayoutError());
        m_resource.Reset();
        LAND_LOG(platform::LogLevel::Warning, kLog, "%s", m_lastError.c_str());
        return kInitTablesNoResources;
    }
    m_tableCount = tableCount;
    m_chairCount = chairCount;
    // Frees the old views before the new ones are allocated, so the two sets are not held at the
    // same time.
    m_tables.reset();
    m_tables.reset(new (std::nothrow) CTableView[tableCount]);
    if (!m_tables)
    {
        m_lastError = "no memory for the tables";
        return kInitTablesNoMemory;
    }
    for (WORD i = 0; i < tableCount; ++i)
    {
        m_tables[i].Init(i, chairCount, this, extra);
        // A mode set before the tables existed is kept in m_anonymous and reaches the new ones
        // here.
        m_tables[i].SetAnonymous(m_anonymous);
    }
    // The old indexes may lie outside the new tables.
    m_currentTable = kNoTable;
    m_currentChair = kNoTable;
    // One picture of cell size, which PaintArea reuses for each table it draws.
    m_cell = QImage(m_resource.CellWidth(), m_resource.CellHeight(), QImage::Format_ARGB32_Premultiplied);
    // The layout runs later with the new counts, as after a size change.
    QTimer::singleShot(0, this, [this] { Relayout(); });
    // This pass gives a grid before the call returns, so CellRect and the hit tests already answer
    // for the new tables.
    Relayout();
    return kInitTablesOk;
}

bool CTableFrame::MoveWindow(int x, int y, int cx, int cy)
{
    setGeometry(x, y, cx, cy);
    return true;
}

void CTableFrame::ShowWindow(bool show)
{
    setVisible(show);
}

// Brings the area back to its state without tables and without a sink. It may run twice, as the
// destructor calls it again; m_created keeps the second run from hiding the window again.
void CTableFrame::Destroy()
{
    // Stopped first, so no flash step runs on an area that is already emptied.
    m_flashTimer->stop();
    m_flashRect = QRect();
    m_tables.reset();
    m_resource.Reset();
    m_grid = TableGrid{};
    m_scrollPos = 0;
    m_leftHeld = false;
    m_rightHeld = false;
    m_currentTable = kNoTable;
    m_currentChair = kNoTable;
    m_showUsers = 0;
    m_tableCount = 0;
    m_chairCount = 0;
    m_sink = nullptr;
    m_cell = QImage();
    if (m_created)
    {
        m_created = false;
        hide();
    }
}

// The table's cell in viewport coordinates, which can lie outside the viewport. With 5 columns of
// 150 by 160, a margin of 25 and a scroll position of 100, table 12 is in column 2 and row 2, so
// its cell starts at (325, 220).
QRect CTableFrame::CellRect(WORD table) const
{
    if (m_grid.columns == 0 || table >= m_tableCount)
        return {};
    const int col = table % m_grid.columns;
    const int row = table / m_grid.columns;
    return QRect(col * m_resource.CellWidth() + m_grid.leftMargin,
                 row * m_resource.CellHeight() - m_scrollPos, m_resource.CellWidth(),
                 m_resource.CellHeight());
}

void CTableFrame::RepaintRect(const QRect& rect)
{
    viewport()->update(rect);
}

void CTableFrame::InvalidateTable(WORD table, bool force)
{
    // While SetRedraw is off, a change repaints nothing unless forced; SetRedraw repaints the
    // whole viewport, so such changes show then.
    if (!m_created || !(m_showUsers == 1 || force) || !Exists(table) || m_grid.columns == 0)
        return;
    RepaintRect(CellRect(table));
}

bool CTableFrame::SetRedraw(bool on)
{
    m_showUsers = on ? 1 : 0;
    if (m_created)
        RepaintRect(viewport()->rect());
    return true;
}

void CTableFrame::SetScrollPosition(int position)
{
    QScrollBar* bar = verticalScrollBar();
    position = std::clamp(position, 0, std::max(0, bar->maximum()));
    // Both values must agree before returning, since m_scrollPos and the bar can differ for a
    // moment.
    if (position == m_scrollPos && bar->value() == position)
        return;
    bar->setValue(position); // scrollContentsBy follows
    // scrollContentsBy is not called when the bar already stands at this value, so the position is
    // also stored here.
    m_scrollPos = position;
    RepaintRect(viewport()->rect());
}

bool CTableFrame::EnsureVisible(WORD table)
{
    if (table >= m_tableCount || m_grid.columns == 0)
        return false;
    const QRect cell = CellRect(table);
    const int clientBottom = viewport()->height();
    int p = m_scrollPos;
    // A cell cut off at the top or the bottom is brought to the bottom edge. In a viewport of 600
    // at position 0, a cell of 160 starting at 800 ends at 960, so p becomes 360 and the cell
    // fills 440 to 600. For the first rows p can fall below 0 and is raised to 0 below.
    if (cell.y() + cell.height() > clientBottom || cell.y() < 0)
        p += cell.y() + cell.height() - clientBottom;
    p = std::min(p, m_grid.contentHeight - m_grid.visibleRows * m_resource.CellHeight());
    SetScrollPosition(std::max(p, 0));
    return true;
}

bool CTableFrame::FlashTable(WORD table)
{
    if (!Exists(table) || m_grid.columns == 0)
        return false;
    StartFlash(CellRect(table));
    return true;
}

bool CTableFrame::FlashChair(WORD table, WORD chair)
{
    // The chair must be below the table's own count and also below kMaxChairs, as it indexes the
    // layout's chair rectangles.
    if (!Exists(table) || m_grid.columns == 0 || chair >= m_chairCount || chair >= kMaxChairs)
        return false;
    const LayoutRect& r = m_resource.Layout().chairRects[chair];
    const QRect cell = CellRect(table);
    // The layout's right and bottom are exclusive and QRect's corners inclusive, hence the - 1.
    // The rectangle is relative to the cell and is moved to the cell's place.
    StartFlash(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)).translated(cell.topLeft()));
    return true;
}

void CTableFrame::StartFlash(const QRect& rect)
{
    // The shrinking frame runs on a timer instead of holding the UI thread: the same frames
    // (2 × k ms each), the last one on the target itself.
    if (!m_flashRect.isNull())
        RepaintRect(m_flashRect.adjusted(-1, -1, 1, 1));
    // A flash that is still running is replaced: its frame was just invalidated above, and
    // starting the single-shot timer again drops its pending step.
    m_flashRect = rect.adjusted(-kFlashGrow, -kFlashGrow, kFlashGrow, kFlashGrow);
    m_flashStep = 0;
    // drawRect's outline reaches one pixel past the right and bottom of the rectangle, so the
    // repainted part is one pixel larger on each side.
    RepaintRect(m_flashRect.adjusted(-1, -1, 1, 1));
    m_flashTimer->start(0);
}

// One timer step: invalidates the old frame, shrinks it and invalidates the new one. The first
// step leaves the frame 68 pixels outside the target, the 18th exactly on it, and the 19th removes
// it.
void CTableFrame::FlashStep()
{
    RepaintRect(m_flashRect.adjusted(-1, -1, 1, 1));
    ++m_flashStep;
    if (m_flashStep >= kFlashFrames)
    {
        // PaintArea draws no frame for a null rectangle, and without a new timer start the flash
        // ends here.
        m_flashRect = QRect();
        return;
    }
    m_flashRect.adjust(kFlashShrink, kFlashShrink, -kFlashShrink, -kFlashShrink);
    RepaintRect(m_flashRect.adjusted(-1, -1, 1, 1));
    // The waits grow from 2 to 36 ms, so the frame slows down towards the target; together they
    // take 342 ms.
    m_flashTimer->start(2 * m_flashStep);
}

bool CTableFrame::SetUserItem(WORD table, WORD chair, IUserItem* user, BYTE mark)
{
    if (!Exists(table) || chair >= kMaxChairs)
        return false;
    return m_tables[table].SetUser(chair, user, mark);
}

void CTableFrame::SetPlaying(WORD table, bool playing)
{
    if (Exists(table))
        m_tables[table].SetPlaying(playing ? 1 : 0);
}

void CTableFrame::SetLocked(WORD table, bool locked)
{
    if (Exists(table))
        m_tables[table].SetLocked(locked ? 1 : 0);
}

IUserItem* CTableFrame::GetUserItem(WORD table, WORD chair)
{
    return Exists(table) ? m_tables[table].GetUser(chair) : nullptr;
}

bool CTableFrame::IsPlaying(WORD table)
{
    return Exists(table) && m_tables[table].IsPlaying();
}

bool CTableFrame::IsLocked(WORD table)
{
    return Exists(table) && m_tables[table].IsLocked();
}

tagTableState* CTableFrame::GetTableState(WORD table)
{
    return Exists(table) ? m_tables[table].GetState() : nullptr;
}

// The pointer leads into m_tables, so it is valid until the next InitTables that replaces the
// tables, or Destroy.
CTableView* CTableFrame::Table(WORD table)
{
    return Exists(table) ? &m_tables[table] : nullptr;
}

void CTableFrame::SetAllTablesMode(BYTE mode)
{
    // Kept for tables that a later InitTables makes.
    m_anonymous = mode;
    for (WORD i = 0; m_tables && i < m_tableCount; ++i)
        m_tables[i].SetAnonymous(mode);
    if (m_created)
        RepaintRect(viewport()->rect());
}

// Derives the grid, the scroll position and the bar's range from the viewport's size. With a
// content height of 3200 and a viewport of 600 the range is 0 to 2600. Without tables the grid is
// left as it is, which after Destroy is the empty one.
void CTableFrame::Relayout()
{
    if (m_tableCount != 0)
        m_grid = ComputeTableGrid(m_tableCount, m_resource.CellWidth(), m_resource.CellHeight(),
                                  viewport()->width(), viewport()->height());
    const int cy = viewport()->height();
    m_scrollPos = std::max(
        0, std::min(m_scrollPos, m_grid.contentHeight - m_grid.visibleRows * m_resource.CellHeight()));
    // The range goes out unblocked: the area shows or hides the bar on its range change, at once
    // rather than at the next size change. A value clamped by the range comes back through
    // scrollContentsBy.
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(std::max(cy, 1));
    bar->setRange(0, std::max(0, m_grid.contentHeight - cy));
    // The maximum is read back from the bar: setRange can show or hide it, and the viewport's
    // resize then runs Relayout again inside this call.
    m_scrollPos = std::min(m_scrollPos, bar->maximum());
    bar->setValue(m_scrollPos);
    RepaintRect(viewport()->rect());
}

void CTableFrame::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    Relayout();
}

bool CTableFrame::viewportEvent(QEvent* event)
{
    // The viewport narrows or widens when the bar shows or hides, with the area's size unchanged.
    if (event->type() == QEvent::Resize)
        Relayout();
    return QAbstractScrollArea::viewportEvent(event);
}

// Takes the position from the bar instead of the deltas and repaints the whole viewport, so no
// pixels are shifted. An equal value means the position was already taken over.
void CTableFrame::scrollContentsBy(int, int)
{
    const int value = verticalScrollBar()->value();
    if (value == m_scrollPos)
        return;
    m_scrollPos = value;
    RepaintRect(viewport()->rect());
}

void CTableFrame::wheelEvent(QWheelEvent* event)
{
    const int d = event->angleDelta().y();
    // A usual wheel notch is 120 units, which scrolls by 60 pixels; turning the wheel away from
    // the user gives a positive delta and moves up.
    int p = std::min(m_scrollPos - d / 2, m_grid.contentHeight - viewport()->height());
    SetScrollPosition(std::max(p, 0));
    event->accept();
}

// The table under a viewport point, the inverse of CellRect. With 5 columns of 150 by 160, a
// margin of 25 and a scroll position of 100, the point (340, 230) is in column 315 / 150 = 2 and
// row 330 / 160 = 2, which is table 12.
WORD CTableFrame::TableAt(QPoint pt) const
{
    const int cw = m_resource.CellWidth();
    const int ch = m_resource.CellHeight();
    // The left margin is ruled out before the division, because integer division rounds towards 0
    // and would put a point in the margin into column 0.
    if (cw == 0 || ch == 0 || m_grid.columns == 0 || pt.x() < m_grid.leftMargin || pt.y() + m_scrollPos < 0)
        return kNoTable;
    const int col = (pt.x() - m_grid.leftMargin) / cw;
    const int row = (pt.y() + m_scrollPos) / ch;
    // Right of the last column is margin as well; without this the index would run on into the
    // next row.
    if (col >= m_grid.columns)
        return kNoTable;
    const long index = static_cast<long>(row) * m_grid.columns + col;
    return index < m_tableCount ? static_cast<WORD>(index) : kNoTable;
}

WORD CTableFrame::ChairAt(QPoint pt) const
{
    // This test also ensures that the cell sizes used as divisors below are not 0.
    if (TableAt(pt) == kNoTable)
        return kNoTable;
    const int x = (pt.x() - m_grid.leftMargin) % m_resource.CellWidth();
    const int y = (pt.y() + m_scrollPos) % m_resource.CellHeight();
    const WORD chairs = std::min<WORD>(m_chairCount, kMaxChairs);
    // The remainders above are the point's place inside its cell, as the layout gives the chairs.
    // Where rectangles overlap, the lowest chair number wins.
    for (WORD c = 0; c < chairs; ++c)
        if (m_resource.Layout().chairRects[c].Contains(x, y))
            return c;
    return kNoTable;
}

void CTableFrame::ButtonDown(QPoint at, bool right)
{
    setFocus(Qt::MouseFocusReason);
    // The first button down owns the press; a second one is ignored until that button is released,
    // so the pressed seat cannot change in between.
    if (m_leftHeld || m_rightHeld)
        return;
    (right ? m_rightHeld : m_leftHeld) = true;
    m_currentTable = TableAt(at);
    if (m_currentTable == kNoTable)
        return;
    m_currentChair = ChairAt(at);
    if (m_currentChair != kNoTable)
    {
        m_tables[m_currentTable].SetPressed(1);
        m_tables[m_currentTable].SetHoverChair(m_currentChair);
    }
}

void CTableFrame::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        ButtonDown(at, false);
    else if (event->button() == Qt::RightButton)
        ButtonDown(at, true);
    event->accept();
}

void CTableFrame::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click presses nothing; its release is a SeatRelease.
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void CTableFrame::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    event->accept();
    if (event->button() == Qt::LeftButton)
    {
        // The release of the button that owns the press. A click counts only when the mouse is
        // still on the chair where it went down.
        if (m_leftHeld && !m_rightHeld)
        {
            m_leftHeld = false;
            const WORD t = TableAt(at);
            if (Exists(m_currentTable))
            {
                m_tables[m_currentTable].SetPressed(0);
                m_tables[m_currentTable].SetHoverChair(kNoTable);
            }
            if (m_currentTable == kNoTable || m_currentChair == kNoTable)
                return;
            const WORD c = t == m_currentTable ? ChairAt(at) : kNoTable;
            const bool same = t == m_currentTable && c == m_currentChair;
            // Cleared before the sink is told, so a sink that calls back into the area finds no
            // seat pending. The next mouse move sets the hover anew.
            m_currentTable = kNoTable;
            m_currentChair = kNoTable;
            if (same && m_sink)
            {
                const tagTableEvent ev{TABLE_EVENT_SEAT_CLICK, t, c};
                (void)m_sink->OnTableEvent(&ev);
            }
            return;
        }
        // No left press of the area is pending: the second click of a double click, or a left
        // click while the right button holds a table.
        const WORD t = TableAt(at);
        // Here the current table comes from the right button's press or from a mouse move since
        // the last release; without either nothing is reported.
        if (m_currentTable == kNoTable || t != m_currentTable)
            return;
        const WORD c = ChairAt(at);
        if (c != kNoTable && m_sink)
        {
            const tagTableEvent ev{TABLE_EVENT_SEAT_RELEASE, t, c};
            (void)m_sink->OnTableEvent(&ev);
        }
        return;
    }
    if (event->button() != Qt::RightButton || !m_rightHeld)
        return;
    m_rightHeld = false;
    const WORD t = TableAt(at);
    if (Exists(m_currentTable))
    {
        m_tables[m_currentTable].SetPressed(0);
        m_tables[m_currentTable].SetHoverChair(kNoTable);
    }
    // Unlike the left click, the menu event needs no chair: a right click on the table beside its
    // chairs has kNoTable both at the press and here, which counts as the same place.
    const WORD c = (t == m_currentTable && Exists(t)) ? ChairAt(at) : kNoTable;
    const bool same = t == m_currentTable && c == m_currentChair;
    m_currentTable = kNoTable;
    m_currentChair = kNoTable;
    if (same && m_sink)
    {
        const tagTableEvent ev{TABLE_EVENT_SEAT_MENU, t, c};
        (void)m_sink->OnTableEvent(&ev);
    }
}

void CTableFrame::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    // The seat stays as pressed while a button is held, because the release compares against it.
    if (m_leftHeld || m_rightHeld)
        return;
    const QPoint at = event->position().toPoint();
    const WORD t = TableAt(at);
    const WORD c = ChairAt(at);
    // Moves within the same seat change nothing and cost no repaint.
    if (t == m_currentTable && c == m_currentChair)
        return;
    // The old table loses its hover first; if it is also the new one, the next call sets the new
    // chair.
    if (Exists(m_currentTable))
        m_tables[m_currentTable].SetHoverChair(kNoTable);
    if (Exists(t))
        m_tables[t].SetHoverChair(c);
    m_currentTable = t;
    m_currentChair = c;
    viewport()->setCursor(t != kNoTable && c != kNoTable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Paints the part of the area inside `clip`: the cells that touch it, then the left margin, then
// the flash frame on top. As nothing is erased beforehand, places without a table are filled with
// the background.
void CTableFrame::PaintArea(QPainter& painter, const QRect& clip)
{
    const int cw = m_resource.CellWidth();
    const int ch = m_resource.CellHeight();
    if (!m_tables || cw == 0 || ch == 0 || m_grid.columns == 0)
    {
        painter.fillRect(clip,
                         m_resource.IsEmpty() ? palette().color(QPalette::Window) : m_resource.Background());
        return;
    }
    const QColor background = m_resource.Background();
    // Rounds down for negative values too: -15 by 150 gives -1, where plain division gives 0.
    const auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    const int firstCol = std::max(0, floorDiv(clip.left() - m_grid.leftMargin, cw));
    const int firstRow = std::max(0, floorDiv(m_scrollPos + clip.top(), ch));
    // The end column is rounded up and exclusive. For a clip 800 wide from 0, a margin of 25 and
    // cells of 150 it is 924 / 150 = 6, one more than the 5 columns of the grid, and that extra
    // column fills the margin on the right.
    const int endCol = floorDiv(clip.left() + clip.width() - m_grid.leftMargin + cw - 1, cw);
    const int endRow = floorDiv(m_scrollPos + clip.top() + clip.height() + ch - 1, ch);
    QFont font = painter.font();
    // A pixel size keeps the text in proportion to the cell pictures whatever the screen's
    // resolution.
    font.setPixelSize(12);
    for (int row = firstRow; row < endRow; ++row)
    {
        for (int col = firstCol; col < endCol; ++col)
        {
            const QPoint origin(col * cw + m_grid.leftMargin, row * ch - m_scrollPos);
            const long index = static_cast<long>(row) * m_grid.columns + col;
            if (col < m_grid.columns && index < m_tableCount)
            {
                // The table is drawn into the shared picture with its own origin at (0, 0). The
                // picture is not cleared in between, so what Draw leaves out would show the table
                // before.
                QPainter cell(&m_cell);
                cell.setFont(font);
                m_tables[index].Draw(cell, m_resource, m_showUsers);
                // The painter must let go of the picture before the picture is copied to the
                // screen.
                cell.end();
                painter.drawImage(origin, m_cell);
            }
            else
            {
                painter.fillRect(QRect(origin, QSize(cw, ch)), background);
            }
        }
    }
    if (m_grid.leftMargin > clip.left())
        painter.fillRect(QRect(clip.left(), clip.top(), m_grid.leftMargin - clip.left(), clip.height()),
                         background);
    if (!m_flashRect.isNull())
    {
        // Width 0 is Qt's cosmetic pen, one pixel wide, which fits the one-pixel border added to
        // the flash repaints.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(m_flashRect);
    }
}

void CTableFrame::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    PaintArea(painter, event->rect());
}

} // namespace room

// Makes an area without a parent and records it as live, so that ReleaseTableCtrl can tell whether
// it still exists. Returns null when there is no memory.
extern "C" __attribute__((visibility("default"))) room::ITableCtrl* CreateTableCtrl()
{
    auto* frame = new (std::nothrow) room::CTableFrame();
    if (frame)
        room::LiveFactoryFrames().insert(static_cast<const room::ITableCtrl*>(frame));
    return frame;
}

// Null and pointers not in the live set are ignored, so releasing an area a second time does
// nothing.
extern "C" __attribute__((visibility("default"))) void ReleaseTableCtrl(room::ITableCtrl* ctrl)
{
    // Every ITableCtrl handed out by CreateTableCtrl is a CTableFrame; one that its parent window
    // has deleted already is not deleted again.
    if (ctrl && room::LiveFactoryFrames().count(ctrl) != 0)
        delete static_cast<room::CTableFrame*>(ctrl);
}

// CTableFrame: the scrolling table area of a room window (implements ITableCtrl).
#pragma once

#include "room/windows/TableResource.h"
#include "room/windows/TableTypes.h"
#include "room/windows/TableView.h"

#include <QAbstractScrollArea>
#include <QImage>

#include <memory>
#include <string>

class QTimer;

namespace room
{

// Where the tables of an area go: counts and margin for a client size.
struct TableGrid
{
    int columns = 0;       // tables per row
    int rows = 0;          // rows of tables
    int visibleRows = 0;   // whole rows in the client height
    int leftMargin = 0;    // x of the first column; columns are centred
    int contentHeight = 0; // rows × cell height
};
// The grid for `tables` cells of cellW × cellH in a client of cx × cy; all zero without tables
// or with an empty cell. At least one column, even in a window narrower than a cell.
[[nodiscard]] TableGrid ComputeTableGrid(int tables, int cellW, int cellH, int cx, int cy);

class CTableFrame : public QAbstractScrollArea, public ITableCtrl
{
public:
    explicit CTableFrame(QWidget* parent = nullptr);
    ~CTableFrame() override;

    // ITableCtrl.
    QWidget* Create(QWidget* parent, const QRect& rect, UINT id, ITableSink* sink) override;
    QWidget* CreateAt(DWORD style, int x, int y, int cx, int cy, UINT id, QWidget* parent) override;
    int InitTables(WORD tableCount, WORD chairCount, const char* gameExe, DWORD extra) override;
    bool MoveWindow(int x, int y, int cx, int cy) override;
    QWidget* GetHwnd() override { return m_created ? this : nullptr; }
    void ShowWindow(bool show) override;
    void Destroy() override;
    void InvalidateTable(WORD table, bool force) override;
    bool SetRedraw(bool on) override;
    bool EnsureVisible(WORD table) override;
    bool FlashTable(WORD table) override;
    bool FlashChair(WORD table, WORD chair) override;
    WORD GetTableCount() override { return m_tableCount; }
    WORD GetChairCount() override { return m_chairCount; }
    bool SetUserItem(WORD table, WORD chair, IUserItem* user, BYTE mark) override;
    void SetPlaying(WORD table, bool playing) override;
    void SetLocked(WORD table, bool locked) override;
    IUserItem* GetUserItem(WORD table, WORD chair) override;
    bool IsPlaying(WORD table) override;
    bool IsLocked(WORD table) override;
    tagTableState* GetTableState(WORD table) override;

    // Stores the anonymous mode (1 = names and table numbers hidden) and copies it into every table.
    void SetAllTablesMode(BYTE mode);
    [[nodiscard]] BYTE GetAllTablesMode() const { return m_anonymous; }

    // The folder the game folders live in (the room library's); the program folder by default.
    void SetLibraryFolder(const std::string& folder) { m_libraryFolder = folder; }
    [[nodiscard]] const std::string& GetLibraryFolder() const { return m_libraryFolder; }
    // The reason of the last failed InitTables, or of a refused Create; empty when none.
    [[nodiscard]] const std::string& LastError() const { return m_lastError; }

    // Geometry in client (viewport) coordinates.
    [[nodiscard]] const TableGrid& Grid() const { return m_grid; }
    [[nodiscard]] int ScrollPosition() const { return m_scrollPos; }
    [[nodiscard]] QRect CellRect(WORD table) const;
    [[nodiscard]] WORD TableAt(QPoint client) const;
    [[nodiscard]] WORD ChairAt(QPoint client) const;
    [[nodiscard]] const CTableResource& Resource() const { return m_resource; }
    [[nodiscard]] CTableView* Table(WORD table);

    // Paints the cells that meet `clip` (client coordinates) the way a paint of the window does.
    void PaintArea(QPainter& painter, const QRect& clip);

    // The text a null sink is refused with.
    static constexpr const char* kNoSinkText = "接口查询失败，无法创建游戏桌子！";

protected:
    // Asks for a repaint of `rect` (client coordinates); every table change ends here.
    virtual void RepaintRect(const QRect& rect);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    [[nodiscard]] bool Exists(WORD table) const { return m_tables && table < m_tableCount; }
    void Relayout();
    void SetScrollPosition(int position);
    void ButtonDown(QPoint at, bool right);
    void StartFlash(const QRect& rect);
    void FlashStep();

    CTableResource m_resource;              // cell size, colours, chair geometry, pictures
    std::unique_ptr<CTableView[]> m_tables; // one per table
    ITableSink* m_sink = nullptr;           // borrowed
    WORD m_currentChair = kNoTable;         // chair under the mouse, or pressed
    WORD m_currentTable = kNoTable;         // table under the mouse, or pressed
    bool m_leftHeld = false;                // the left button went down in the area
    bool m_rightHeld = false;               // the same for the right button
    BYTE m_anonymous = 0;                   // copied into every table
    BYTE m_showUsers = 0;                   // users drawn (and unforced repaints let through)
    WORD m_tableCount = 0;
    WORD m_chairCount = 0;
    QRect m_createRect;             // rectangle handed to Create
    TableGrid m_grid;               // columns, rows, margin, content height
    int m_scrollPos = 0;            // pixels scrolled off the top
    bool m_created = false;         // Create or CreateAt ran
    std::string m_libraryFolder;    // where game folders are looked up
    std::string m_lastError;        // last refusal, for the caller's report
    QImage m_cell;                  // the cell-sized bitmap tables are drawn into
    QRect m_flashRect;              // current frame of the flash animation; empty: none
    int m_flashStep = 0;            // 0..18
    QTimer* m_flashTimer = nullptr; // drives the animation (child)
};

} // namespace room

// The table area's interface, its event sink and the records they pass.
#pragma once

#include "room/core/RoomTypes.h"

#include "platform/WinTypes.h"

#include <cstddef>

class QRect;
class QWidget;

namespace room
{

class IUserItem;

// Kinds of tagTableEvent. The table area sends SeatClick, SeatMenu and SeatRelease; the room tab
// bar and the quick-match window send the others.
inline constexpr DWORD TABLE_EVENT_SEAT_CLICK = 0;    // left press and release on the same chair
inline constexpr DWORD TABLE_EVENT_SEAT_MENU = 1;     // right press and release on the same table/chair
inline constexpr DWORD TABLE_EVENT_QUICK_JOIN = 4;    // "快速加入"
inline constexpr DWORD TABLE_EVENT_SETTINGS = 7;      // "设置"
inline constexpr DWORD TABLE_EVENT_MORE = 8;          // "更多"
inline constexpr DWORD TABLE_EVENT_CLOSE = 9;         // "退出"
inline constexpr DWORD TABLE_EVENT_PROPS = 10;        // "常用道具"
inline constexpr DWORD TABLE_EVENT_MANUAL_MATCH = 11; // "手动撮合"
inline constexpr DWORD TABLE_EVENT_SEAT_RELEASE = 12; // left release over a chair with no left press pending
inline constexpr DWORD TABLE_EVENT_MANUAL_GROUP = 13; // "手动分组"

// kNoTable (0xFFFF, room/core/RoomTypes.h) is the table or chair index meaning "none".
inline constexpr WORD kMaxChairs = kMaxTableChairs; // a table keeps users for at most this many chairs

// One click or button event; valid only during OnTableEvent.
struct tagTableEvent
{
    DWORD kind = 0;
    WORD table = kNoTable;
    WORD chair = kNoTable;
};
static_assert(sizeof(tagTableEvent) == 8);

// The state block of one table (ITableCtrl::GetTableState).
struct tagTableState
{
    BYTE locked = 0;     // 1 locked
    BYTE playing = 0;    // 1 playing
    WORD tableIndex = 0; // from 0
    WORD reserved4 = 0;
    WORD chairCount = 0;
    DWORD reserved8 = 0;
    char caption[64] = {}; // replaces "- n -" under the table when not empty (code page 936)
};
static_assert(sizeof(tagTableState) == 76);
static_assert(offsetof(tagTableState, chairCount) == 6);
static_assert(offsetof(tagTableState, caption) == 12);

// Receives the table area's and the tab bar's events. Borrowed by the windows, never freed by them.
class ITableSink
{
public:
    // The windows ignore the result.
    virtual bool OnTableEvent(const tagTableEvent* event) = 0;

protected:
    ~ITableSink() = default;
};

// Results of ITableCtrl::InitTables.
inline constexpr int kInitTablesOk = 1;
inline constexpr int kInitTablesNoResources = -1; // the game's table resources did not load
inline constexpr int kInitTablesNoMemory = -2;    // the table views could not be allocated

// The table area as the room view and the manual-seating dialog drive it. Window handles are the
// Qt widgets standing for them. UI thread only.
class ITableCtrl
{
public:
    // Creates the area as a visible child of `parent` at `rect`. A null sink is refused: the
    // window exists, the result is null and the area must be treated as unusable.
    virtual QWidget* Create(QWidget* parent, const QRect& rect, UINT id, ITableSink* sink) = 0;
    // The same window at (x, y, cx, cy) without a sink; shown when `style` has 0x10000000.
    virtual QWidget* CreateAt(DWORD style, int x, int y, int cx, int cy, UINT id, QWidget* parent) = 0;
    // Loads the game's table resources and builds the tables; kInitTables... results.
    virtual int InitTables(WORD tableCount, WORD chairCount, const char* gameExe, DWORD extra) = 0;
    virtual bool MoveWindow(int x, int y, int cx, int cy) = 0;
    [[nodiscard]] virtual QWidget* GetHwnd() = 0;
    virtual void ShowWindow(bool show) = 0;
    // Frees the tables and resources and forgets the sink; the anonymous mode stays.
    virtual void Destroy() = 0;
    // Repaints one table's cell while users are shown, or always when `force` is set.
    virtual void InvalidateTable(WORD table, bool force) = 0;
    // Shows users on their chairs (and lets unforced repaints through) while on.
    virtual bool SetRedraw(bool on) = 0;
    virtual bool EnsureVisible(WORD table) = 0;
    virtual bool FlashTable(WORD table) = 0;
    virtual bool FlashChair(WORD table, WORD chair) = 0;
    [[nodiscard]] virtual WORD GetTableCount() = 0;
    [[nodiscard]] virtual WORD GetChairCount() = 0;
    // Places (or, with null, clears) a user; `mark` frames the whole cell (the player's own table).
    virtual bool SetUserItem(WORD table, WORD chair, IUserItem* user, BYTE mark) = 0;
    virtual void SetPlaying(WORD table, bool playing) = 0;
    virtual void SetLocked(WORD table, bool locked) = 0;
    [[nodiscard]] virtual IUserItem* GetUserItem(WORD table, WORD chair) = 0;
    [[nodiscard]] virtual bool IsPlaying(WORD table) = 0;
    [[nodiscard]] virtual bool IsLocked(WORD table) = 0;
    // The table's state block (caption writable by the caller); null for a table that does not exist.
    [[nodiscard]] virtual tagTableState* GetTableState(WORD table) = 0;

protected:
    ~ITableCtrl() = default;
};

} // namespace room

// The room library's factory of a free-standing table area; null when memory runs out.
extern "C" room::ITableCtrl* CreateTableCtrl();
// Destroys an area made by CreateTableCtrl; null does nothing.
extern "C" void ReleaseTableCtrl(room::ITableCtrl* ctrl);

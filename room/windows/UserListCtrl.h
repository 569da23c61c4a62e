// CUserListCtrl: the list of the people in a room, with server-defined columns and ranking order.
#pragma once

#include "room/core/RoomTypes.h"
#include "room/core/UserInfo.h"
#include "room/core/UserManager.h"

#include "platform/WinTypes.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace room
{

// What the list reads of the room's users. The room passes CUserInfoListSource over its CUserInfo.
class IUserListSource
{
public:
    [[nodiscard]] virtual IUserItem* FindUserById(DWORD userId) const = 0;
    // Null while the own record has not arrived.
    [[nodiscard]] virtual IUserItem* GetMeUserItem() const = 0;
    [[nodiscard]] virtual const std::vector<tagUserColumn>& GetColumnList() const = 0;
    // The level name of a score (lives as long as the source).
    [[nodiscard]] virtual const char* GetLevelName(std::int64_t score) const = 0;

protected:
    ~IUserListSource() = default;
};

// The room's user handler as a list source; `info` is borrowed and must outlive the source.
class CUserInfoListSource final : public IUserListSource
{
public:
    explicit CUserInfoListSource(CUserInfo& info) : m_info(info) {}
    IUserItem* FindUserById(DWORD userId) const override
    {
        return m_info.GetUserManager().FindUserById(userId);
    }
    IUserItem* GetMeUserItem() const override { return m_info.GetMeUserItem(); }
    const std::vector<tagUserColumn>& GetColumnList() const override { return m_info.GetColumnList(); }
    const char* GetLevelName(std::int64_t score) const override { return m_info.GetLevelName(score); }

private:
    CUserInfo& m_info; // borrowed
};

// Kinds of tagUserListEvent.
inline constexpr DWORD USERLIST_EVENT_MENU = 1; // right click on a row
inline constexpr DWORD USERLIST_EVENT_DRAG = 4; // drag list: press on a row, or the end of a drag

// One event of the list, valid during the call. Kind 1: value = selected rows, cursor at (x, y)
// on the screen. Kind 4: value = row index (-1 at the end of a drag), mode = the list's mode.
struct tagUserListEvent
{
    DWORD kind = 0;
    DWORD userId = 0;
    DWORD value = 0;
    DWORD reserved = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    BYTE mode = 0;
};

class IUserListSink
{
public:
    virtual void OnUserListEvent(const tagUserListEvent* event) = 0;

protected:
    ~IUserListSink() = default;
};

// Modes of the list.
inline constexpr BYTE USERLIST_MODE_ROOM = 0;  // the room's full list
inline constexpr BYTE USERLIST_MODE_DRAG = 1;  // users are dragged out of it
inline constexpr BYTE USERLIST_MODE_CLICK = 2; // a click tells the parent

struct tagUserListInit
{
    const IUserListSource* source = nullptr; // borrowed
    IUserListSink* sink = nullptr;           // borrowed; may be null
    BYTE mode = USERLIST_MODE_ROOM;
};

// Column widths that fit `available` pixels. `want` are the widths the columns were described
// with, `need` the least each one shows its title and texts whole in, `least` (optional, at most
// `need`) the least a column whose texts may end with an ellipsis (a name) still takes. Each
// column gets its wanted width (or its need when more) when they all fit; otherwise the columns
// give up width toward their need in proportion to what they can give, and fill `available`
// exactly; when the needs do not fit, the columns with a smaller `least` give up width toward it
// the same way; when even that does not fit, each column gets its need (the list then scrolls
// sideways with every text whole).
[[nodiscard]] std::vector<int> FitColumnWidths(const std::vector<int>& want, const std::vector<int>& need,
                                               int available, const std::vector<int>& least = {});

class CUserListCtrl : public QWidget
{
public:
    explicit CUserListCtrl(QWidget* parent = nullptr);
    ~CUserListCtrl() override;

    // Creates the list as a hidden child of `parent` at (x, y, cx, cy); style and id are unused.
    QWidget* Create(DWORD style, int x, int y, int cx, int cy, UINT id, QWidget* parent);
    // Keeps source, sink and mode and inserts the columns the server described.
    bool Init(const tagUserListInit* init);
    void MoveWindow(int x, int y, int cx, int cy);
    [[nodiscard]] QWidget* GetHwnd() { return m_created ? this : nullptr; }
    // The first selected row's user id; 0xFFFFFFFF when none.
    [[nodiscard]] DWORD GetSelectedUserId() const;
    bool RemoveAllUsers();

    // Adds a row for a user of the room's user table at its ranking place; a listed user is refreshed.
    void AddUser(DWORD userId);
    void RemoveUser(DWORD userId);
    // Rewrites the row's icons and texts; with `anonymous` the name reads "游戏玩家", other texts "未知".
    void UpdateUserRow(DWORD userId, BYTE anonymous);
    // The code page 936 text of one column; valid until the next call on this list.
    const char* FormatUserColumns(const IUserItem* user, WORD columnId);
    [[nodiscard]] int GetRowCount() const;
    bool SelectUser(DWORD userId);
    bool SelectNextUser(DWORD userId);

    // The row above which `user` belongs, climbing from `row`; -1 when it cannot be told.
    [[nodiscard]] int FindInsertRow(int row, const IUserItem* user, WORD columnId, BYTE order) const;
    // Orders the rows by column `column` (a header click): the same column again flips the order.
    void SortByColumn(int column);

    // Hides identities in the rows (see UpdateUserRow). The owner sets it before adding users.
    void SetAnonymous(BYTE anonymous) { m_anonymous = anonymous; }
    [[nodiscard]] BYTE GetAnonymous() const { return m_anonymous; }
    // Called on a click in the click mode (the parent's "user picked" message).
    void SetClickHandler(std::function<void()> handler) { m_onClick = std::move(handler); }

    // For tests and the room view: the list widget, row user ids and column ids.
    [[nodiscard]] QTreeWidget* List() const { return m_list; }
    [[nodiscard]] DWORD RowUserId(int row) const;
    [[nodiscard]] const std::vector<WORD>& ColumnIds() const { return m_columnIds; }
    // The picture name shown in a row's cell ("room.userlist.gm"); empty when none.
    [[nodiscard]] QString RowPicture(int row, int column) const;
    // Lays the columns out to the list's width now (it also happens by itself after changes).
    void FitColumns();

    static constexpr const char* kAnonymousName = "游戏玩家";
    static constexpr const char* kUnknown = "未知";

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    [[nodiscard]] int FindRow(DWORD userId) const;
    void FillRow(QTreeWidgetItem* item, const IUserItem* user, BYTE anonymous);
    void SendEvent(const tagUserListEvent& event);
    // Fits the columns once the current changes are done (rows come and go in bursts).
    void ScheduleFit();

    BYTE m_anonymous = 0;                      // hide identities in the rows
    QTreeWidget* m_list = nullptr;             // one row per user (child)
    const IUserListSource* m_source = nullptr; // borrowed
    IUserListSink* m_sink = nullptr;           // borrowed
    std::vector<WORD> m_columnIds;             // id of each column, in column order
    std::vector<int> m_wantedWidths;           // each column's described width
    std::vector<int> m_fittedWidths;           // the widths the last fit gave
    QTimer* m_fitTimer = nullptr;              // runs ScheduleFit's fit (child)
    int m_sortedColumn = -1;                   // column of the last header-click ordering
    BYTE m_order = 1;                          // direction of that ordering
    bool m_dragging = false;                   // a drag is in progress (drag mode)
    BYTE m_mode = USERLIST_MODE_ROOM;          // from Init
    bool m_created = false;                    // Create ran
    std::function<void()> m_onClick;           // click mode's notification
    std::array<char, 512> m_text{};            // FormatUserColumns' buffer
};

} // namespace room

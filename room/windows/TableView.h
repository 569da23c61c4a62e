// CTableView: one table of the table area: its state, its users and how it is drawn into a cell.
#pragma once

#include "room/windows/TableTypes.h"

#include <array>

class QPainter;

namespace room
{

class CTableResource;

class CTableView
{
public:
    CTableView() = default;
    virtual ~CTableView() = default;
    CTableView(const CTableView&) = delete;
    CTableView& operator=(const CTableView&) = delete;

    // `owner` (the table area) is borrowed and asked to repaint this table on changes.
    void Init(WORD index, WORD chairCount, ITableCtrl* owner, DWORD extra);

    // Stores a user (null clears) and the whole-cell mark; false for chair 100 or more.
    bool SetUser(WORD chair, IUserItem* user, BYTE mark);
    // Null for chair 100 or more.
    [[nodiscard]] IUserItem* GetUser(WORD chair) const
    {
        return chair < kMaxChairs ? m_users[chair] : nullptr;
    }
    void SetPressed(BYTE pressed);
    void SetHoverChair(WORD chair);
    [[nodiscard]] virtual WORD GetHoverChair() const { return m_hoverChair; }
    void SetPlaying(BYTE playing);
    void SetLocked(BYTE locked);
    [[nodiscard]] virtual bool IsPlaying() const { return m_state.playing != 0; }
    [[nodiscard]] virtual bool IsLocked() const { return m_state.locked != 0; }
    [[nodiscard]] virtual tagTableState* GetState() { return &m_state; }
    void SetAnonymous(BYTE anonymous) { m_anonymous = anonymous; }
    [[nodiscard]] BYTE IsAnonymous() const { return m_anonymous; }
    [[nodiscard]] BYTE GetMark() const { return m_mark; }
    [[nodiscard]] BYTE IsPressed() const { return m_pressed; }
    [[nodiscard]] DWORD GetExtra() const { return m_extra; }

    // Draws the table into a cell-sized target whose origin is the cell's top-left corner.
    void Draw(QPainter& painter, const CTableResource& resource, BYTE showUsers) const;

    // The text shown for anonymous players.
    static constexpr const char* kAnonymousName = "游戏玩家";

private:
    void Repaint(bool force);

    DWORD m_extra = 0;                            // InitTables' value; not drawn
    BYTE m_mark = 0;                              // frame the whole cell (own table)
    BYTE m_pressed = 0;                           // a button is held on the highlighted chair
    WORD m_hoverChair = kNoTable;                 // chair under the mouse or pressed
    tagTableState m_state;                        // locked, playing, index, chairs, caption
    std::array<IUserItem*, kMaxChairs> m_users{}; // borrowed from the room's user table
    ITableCtrl* m_owner = nullptr;                // the table area (borrowed)
    BYTE m_anonymous = 0;                         // names replaced, table numbers hidden
};

} // namespace room

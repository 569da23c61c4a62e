// CIMTreeListModel: the friend list's data without a window: groups in ascending id order with
// their entries, online entries first, folding, pending statuses, layout, hit tests and the
// scroll position. Every call takes the list's lock (the logic's threads fill it).
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace messenger
{

inline constexpr int kHeaderHeight = 20;
inline constexpr int kEntryHeight = 44;
inline constexpr int kBottomMargin = 10;
inline constexpr std::int32_t kGameMateGroup = 0x6FFFFFFF;

struct ListEntry
{
    DWORD userId = 0;
    std::int32_t group = 0;
    std::string nickname, remark, secondLine; // code page 936
    bool male = false;
    bool online = false;
    bool selected = false;
    bool hovered = false;
    int y = -1;
};

struct ListGroup
{
    std::int32_t id = 0;
    std::string name;
    bool expanded = true;
    bool hovered = false;
    bool pressed = false;
    int y = 0;
    std::vector<ListEntry> entries;
};

struct ListHit
{
    bool header = false;
    std::int32_t group = 0;
    DWORD userId = 0;
};

class CIMTreeListModel
{
public:
    void AddGroup(std::int32_t id, const std::string& name);
    void AddFriend(ListEntry entry);
    void RemoveFriend(DWORD userId);
    void SetStatus(DWORD userId, BYTE status);
    void SetRemark(DWORD userId, const std::string& remark);
    [[nodiscard]] std::optional<ListEntry> FindEntry(DWORD userId) const;
    // Called after every change of groups, entries, statuses or remarks, outside the lock and on
    // the changing thread. Set once, before the list is filled.
    void SetOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

    // The client height the scroll position is held against.
    void SetPageHeight(int height);
    [[nodiscard]] int ScrollPosition() const;
    [[nodiscard]] int TotalHeight() const;
    // Scrolls by `delta` pixels (wheel: minus the wheel delta), held in range; the new position.
    int ScrollBy(int delta);
    int ScrollTo(int position);

    // Hit test at a point of the client area (the scroll position added).
    [[nodiscard]] std::optional<ListHit> HitTest(int y) const;
    // Left button up: the header under the point flips and becomes the only pressed one; the
    // entry under it becomes the only selected one.
    void Release(int y);
    // The only hovered item; true when something changed.
    bool Hover(int y);

    // A copy of the groups for painting.
    [[nodiscard]] std::vector<ListGroup> Snapshot() const;
    // Pending statuses (tests).
    [[nodiscard]] std::size_t PendingCount() const;

private:
    struct Notifier
    {
        const CIMTreeListModel& model;
        ~Notifier()
        {
            if (model.m_onChange)
                model.m_onChange();
        }
    };
    void RemoveLocked(DWORD userId);
    void SortLocked(ListGroup& group);
    void LayoutLocked();
    int ClampLocked(int position) const;
    std::optional<ListHit> HitLocked(int y) const;

    mutable std::mutex m_lock;
    std::vector<ListGroup> m_groups;
    std::map<DWORD, BYTE> m_pending;
    int m_scroll = 0;
    int m_total = 1000;
    int m_page = 0;
    std::function<void()> m_onChange;
};

} // namespace messenger

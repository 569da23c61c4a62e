/*
 * Keeps the friend list as groups of entries and turns them into vertical pixel positions that
 * painting and hit tests share. The methods ending in Locked expect m_lock to be held already: it
 * is not recursive, so they must never take it themselves. Calls that change groups, entries,
 * statuses or remarks edit m_groups under the lock, lay it out again and run the change callback
 * once the lock is gone. A status for a user who is not listed yet waits in m_pending until
 * AddFriend uses it up.
 */
#include "messenger/FriendListModel.h"

#include <algorithm>
#include <deque>

namespace messenger
{

void CIMTreeListModel::AddGroup(std::int32_t id, const std::string& name)
{
    // Locals are destroyed in reverse order, so this must stay above the lock guard: below it, a
    // callback that reads the model would lock the mutex twice. It also fires on early returns,
    // even when nothing changed.
    const Notifier notify{*this}; // after the lock is released
    std::lock_guard hold(m_lock);
    const auto same = std::find_if(m_groups.begin(), m_groups.end(), [&](const ListGroup& g) { return g.id == id; });
    if (same != m_groups.end())
    {
        // An id that exists is not renamed but replaced: its entries go with the old group, and
        // the new one starts empty and unfolded.
        m_groups.erase(same);
        m_scroll = 0;
        LayoutLocked();
    }
    ListGroup group;
    group.id = id;
    group.name = name;
    // Inserting before the first larger id keeps the ascending order: with 1, 5 and 9 present, 7
    // goes in before 9, and 12 at the end.
    const auto at = std::find_if(m_groups.begin(), m_groups.end(), [&](const ListGroup& g) { return g.id > id; });
    m_groups.insert(at, std::move(group));
    LayoutLocked();
}

void CIMTreeListModel::AddFriend(ListEntry entry)
{
    const Notifier notify{*this}; // after the lock is released
    std::lock_guard hold(m_lock);
    // Only non-zero statuses are stored as pending, so being found here means online. The caller's
    // own online flag is overwritten either way.
    const auto pending = m_pending.find(entry.userId);
    entry.online = pending != m_pending.end();
    if (pending != m_pending.end())
        m_pending.erase(pending);
    // Taking the user out of every group first keeps each user listed once, which lets SetStatus,
    // SetRemark and FindEntry stop at the first match.
    RemoveLocked(entry.userId);
    const auto group =
        std::find_if(m_groups.begin(), m_groups.end(), [&](const ListGroup& g) { return g.id == entry.group; });
    if (group == m_groups.end())
        return; // no such group: dropped
    entry.selected = entry.hovered = false;
    entry.y = -1;
    group->entries.push_back(std::move(entry));
    SortLocked(*group);
    m_scroll = 0;
    LayoutLocked();
}

void CIMTreeListModel::RemoveLocked(DWORD userId)
{
    for (auto& g : m_groups)
        g.entries.erase(std::remove_if(g.entries.begin(), g.entries.end(),
                                       [&](const ListEntry& e) { return e.userId == userId; }),
                        g.entries.end());
}

void CIMTreeListModel::RemoveFriend(DWORD userId)
{
    const Notifier notify{*this}; // after the lock is released
    std::lock_guard hold(m_lock);
    RemoveLocked(userId);
    m_scroll = 0;
    LayoutLocked();
}

void CIMTreeListModel::SetStatus(DWORD userId, BYTE status)
{
    const Notifier notify{*this}; // after the lock is released
    std::lock_guard hold(m_lock);
    for (auto& g : m_groups)
        for (auto& e : g.entries)
            if (e.userId == userId)
            {
                e.online = status != 0;
                SortLocked(g);
                LayoutLocked();
                return;
            }
    if (status != 0)
        m_pending[userId] = status;
}

void CIMTreeListModel::SetRemark(DWORD userId, const std::string& remark)
{
    const Notifier notify{*this}; // after the lock is released
    std::lock_guard hold(m_lock);
    for (auto& g : m_groups)
        for (auto& e : g.entries)
            if (e.userId == userId)
            {
                e.remark = remark;
                LayoutLocked();
                return;
            }
}

std::optional<ListEntry> CIMTreeListModel::FindEntry(DWORD userId) const
{
    std::lock_guard hold(m_lock);
    for (const auto& g : m_groups)
        for (const auto& e : g.entries)
            if (e.userId == userId)
                return e;
    return std::nullopt;
}

// Online entries are pushed to the front one by one, so each call reverses their order: A
// (online), B (offline), C (online) becomes C, A, B. Offline entries keep theirs. Selection and
// hover are dropped for the whole group.
void CIMTreeListModel::SortLocked(ListGroup& group)
{
    // Online entries go in front of everything placed so far, offline ones after it.
    std::deque<ListEntry> order;
    for (auto& e : group.entries)
    {
        e.selected = e.hovered = false;
        if (e.online)
            order.push_front(std::move(e));
        else
            order.push_back(std::move(e));
    }
    group.entries.assign(std::make_move_iterator(order.begin()), std::make_move_iterator(order.end()));
}

// Stacks headers and unfolded entries from 0 down. An unfolded group with two entries has its
// header at 0, entries at 20 and 64, and the next header at 108.
void CIMTreeListModel::LayoutLocked()
{
    int y = 0;
    for (auto& g : m_groups)
    {
        g.y = y;
        y += kHeaderHeight;
        for (auto& e : g.entries)
        {
            e.y = g.expanded ? y : -1;
            if (g.expanded)
                y += kEntryHeight;
        }
    }
    m_total = y;
    m_scroll = ClampLocked(m_scroll);
}

int CIMTreeListModel::ClampLocked(int position) const
{
    // With a total of 1000 and a page of 300 the last position is 700. The max keeps a list
    // shorter than the page at 0, since std::clamp needs its upper bound not below the lower.
    const int top = std::max(0, m_total - m_page);
    return std::clamp(position, 0, top);
}

void CIMTreeListModel::SetPageHeight(int height)
{
    std::lock_guard hold(m_lock);
    m_page = std::max(0, height);
    m_scroll = ClampLocked(m_scroll);
}

int CIMTreeListModel::ScrollPosition() const
{
    std::lock_guard hold(m_lock);
    return m_scroll;
}

int CIMTreeListModel::TotalHeight() const
{
    std::lock_guard hold(m_lock);
    return m_total;
}

int CIMTreeListModel::ScrollBy(int delta)
{
    std::lock_guard hold(m_lock);
    m_scroll = ClampLocked(m_scroll + delta);
    return m_scroll;
}

int CIMTreeListModel::ScrollTo(int position)
{
    std::lock_guard hold(m_lock);
    m_scroll = ClampLocked(position);
    return m_scroll;
}

std::optional<ListHit> CIMTreeListModel::HitLocked(int y) const
{
    const int Y = y + m_scroll;
    for (const auto& g : m_groups)
        if (Y >= g.y && Y < g.y + kHeaderHeight)
            return ListHit{true, g.id, 0};
    // Entries of folded groups carry y = -1 and would otherwise match positions -1 to 42, on top
    // of the first header.
    for (const auto& g : m_groups)
        if (g.expanded)
            for (const auto& e : g.entries)
                if (Y >= e.y && Y < e.y + kEntryHeight)
                    return ListHit{false, g.id, e.userId};
    return std::nullopt;
}

std::optional<ListHit> CIMTreeListModel::HitTest(int y) const
{
    std::lock_guard hold(m_lock);
    return HitLocked(y);
}

void CIMTreeListModel::Release(int y)
{
    std::lock_guard hold(m_lock);
    const auto hit = HitLocked(y);
    if (!hit)
        return;
    if (hit->header)
    {
        for (auto& g : m_groups)
        {
            g.pressed = g.id == hit->group;
            if (g.pressed)
                g.expanded = !g.expanded;
        }
        // Folding moves everything below the header and may shorten the list, so positions and
        // scroll are worked out again at once.
        LayoutLocked();
        return;
    }
    for (auto& g : m_groups)
        for (auto& e : g.entries)
            e.selected = e.userId == hit->userId;
}

// One pass sets the new hover and clears the old, so a y that hits nothing clears them all. The
// result tells the caller whether a repaint is worthwhile.
bool CIMTreeListModel::Hover(int y)
{
    std::lock_guard hold(m_lock);
    const auto hit = HitLocked(y);
    bool changed = false;
    for (auto& g : m_groups)
    {
        const bool h = hit && hit->header && hit->group == g.id;
        changed |= g.hovered != h;
        g.hovered = h;
        for (auto& e : g.entries)
        {
            const bool eh = hit && !hit->header && hit->userId == e.userId;
            changed |= e.hovered != eh;
            e.hovered = eh;
        }
    }
    return changed;
}

std::vector<ListGroup> CIMTreeListModel::Snapshot() const
{
    std::lock_guard hold(m_lock);
    return m_groups;
}

std::size_t CIMTreeListModel::PendingCount() const
{
    std::lock_guard hold(m_lock);
    return m_pending.size();
}

} // namespace messenger

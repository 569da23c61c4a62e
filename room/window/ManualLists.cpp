// The operator's seating, grouping and pairing lists.
#include "room/window/ManualLists.h"

#include "platform/ByteWriter.h"

#include <algorithm>

namespace room
{

namespace
{

// Keeps seats, team groups and pairings in small vectors and packs each list into the byte layout
// of its record. The calls that add an entry test it first and change nothing when they refuse it,
// so the encoders can size their buffers from the counts alone. Pairings know groups only by the
// indexes given to SetGroups, which has to run before AddGroup can succeed. Each encoder starts
// from a zero-filled buffer and writes at computed offsets, with multi-byte numbers low byte
// first.
void PutWord(ToolBytes& out, std::size_t at, WORD v)
{
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Stores the low byte first: 0x11223344 becomes 44 33 22 11. The caller must have sized `out`,
// since nothing here grows it.
void PutDword(ToolBytes& out, std::size_t at, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

// ---- seats ------------------------------------------------------------------------------------------

ManualSeatList::Check ManualSeatList::CheckSeat(DWORD userId, int table, int chair) const
{
    // Table and chair travel as one byte each, so the range test comes before anything is compared
    // or narrowed.
    if (table < 0 || chair < 0 || table > 255 || chair > 255)
        return Check::NoChair;
    // The earliest placed seat that conflicts decides the answer. If player 5 holds chair 2/2 and
    // player 7 was placed later at 1/1, asking for player 7 at 2/2 gives ChairTaken, not
    // UserSeated.
    for (const ManualSeat& s : m_seats)
    {
        if (s.userId == userId)
            return Check::UserSeated;
        if (s.table == table && s.chair == chair)
            return Check::ChairTaken;
    }
    // Tested last, so a full list still reports a seated player or a taken chair as such.
    if (m_seats.size() >= kMaxSeats)
        return Check::Full;
    return Check::Free;
}

ManualSeatList::Check ManualSeatList::Add(DWORD userId, int table, int chair)
{
    const Check c = CheckSeat(userId, table, chair);
    // Free implies that both numbers are within 0 to 255, so the casts to BYTE lose nothing.
    if (c == Check::Free)
        m_seats.push_back({static_cast<BYTE>(table), static_cast<BYTE>(chair), userId});
    return c;
}

bool ManualSeatList::IsSeated(DWORD userId) const
{
    return SeatOf(userId).has_value();
}

std::optional<DWORD> ManualSeatList::FindSeat(int table, int chair) const
{
    for (const ManualSeat& s : m_seats)
        if (s.table == table && s.chair == chair)
            return s.userId;
    return std::nullopt;
}

std::optional<ManualSeat> ManualSeatList::SeatOf(DWORD userId) const
{
    for (const ManualSeat& s : m_seats)
        if (s.userId == userId)
            return s;
    return std::nullopt;
}

std::optional<ManualSeat> ManualSeatList::RemoveAt(int table, int chair)
{
    auto it = std::find_if(m_seats.begin(), m_seats.end(),
                           [&](const ManualSeat& s) { return s.table == table && s.chair == chair; });
    if (it == m_seats.end())
        return std::nullopt;
    // Copied before the erase, which invalidates the iterator.
    const ManualSeat seat = *it;
    m_seats.erase(it);
    return seat;
}

// Takes the newest seat that is still placed: after seats 1, 2, 3 and a RemoveAt of seat 3, it
// removes seat 2.
std::optional<ManualSeat> ManualSeatList::Undo()
{
    if (m_seats.empty())
        return std::nullopt;
    const ManualSeat seat = m_seats.back();
    m_seats.pop_back();
    return seat;
}

ToolBytes ManualSeatList::Encode() const
{
    // Two seats make 4 + 12 = 16 bytes, with the second entry at offset 10. The first WORD keeps
    // its zero from the fill.
    ToolBytes out(4 + 6 * m_seats.size(), 0);
    PutWord(out, 2, static_cast<WORD>(m_seats.size()));
    std::size_t at = 4;
    for (const ManualSeat& s : m_seats)
    {
        out[at] = s.table;
        out[at + 1] = s.chair;
        PutDword(out, at + 2, s.userId);
        at += 6;
    }
    return out;
}

// ---- groups -----------------------------------------------------------------------------------------

TeamGroups::Add TeamGroups::AddMember(BYTE group, DWORD userId)
{
    if (group >= kMaxGroups)
        return Add::BadGroup;
    // Looks through all groups, not just this one, so a player has to leave one group before
    // joining another.
    if (Contains(userId))
        return Add::AlreadyIn;
    if (MemberCount() >= kMaxMembers)
        return Add::Full;
    auto it = std::find_if(m_groups.begin(), m_groups.end(), [&](const Group& g) { return g.index == group; });
    // A new group goes to the end, so list order is the order of creation, not of letters. A group
    // that empties and is filled again moves to the back.
    if (it == m_groups.end())
        m_groups.push_back({group, {userId}});
    else
        it->members.push_back(userId);
    return Add::Added;
}

bool TeamGroups::RemoveMember(BYTE group, DWORD userId)
{
    auto it = std::find_if(m_groups.begin(), m_groups.end(), [&](const Group& g) { return g.index == group; });
    if (it == m_groups.end())
        return false;
    auto m = std::find(it->members.begin(), it->members.end(), userId);
    if (m == it->members.end())
        return false;
    it->members.erase(m);
    // Dropping the empty group keeps Indexes() limited to groups that have members.
    if (it->members.empty())
        m_groups.erase(it);
    return true;
}

bool TeamGroups::Contains(DWORD userId) const
{
    return std::any_of(m_groups.begin(), m_groups.end(), [&](const Group& g)
                       { return std::find(g.members.begin(), g.members.end(), userId) != g.members.end(); });
}

std::size_t TeamGroups::MemberCount() const
{
    std::size_t n = 0;
    for (const Group& g : m_groups)
        n += g.members.size();
    return n;
}

std::vector<DWORD> TeamGroups::Members(BYTE group) const
{
    for (const Group& g : m_groups)
        if (g.index == group)
            return g.members;
    return {};
}

std::vector<BYTE> TeamGroups::Indexes() const
{
    std::vector<BYTE> out;
    for (const Group& g : m_groups)
        out.push_back(g.index);
    return out;
}

ToolBytes TeamGroups::Encode() const
{
    const std::size_t n = MemberCount();
    ToolBytes out(2 + 5 * n, 0);
    PutWord(out, 0, static_cast<WORD>(n));
    std::size_t at = 2;
    for (const Group& g : m_groups)
        for (DWORD id : g.members)
        {
            // Numbers in the record start at 1: group index 0 is written as 1, and 25 as 26. The
            // number is repeated for each member, because the record has no group headers.
            out[at] = static_cast<std::uint8_t>(g.index + 1);
            PutDword(out, at + 1, id);
            at += 5;
        }
    return out;
}

// ---- pairings ---------------------------------------------------------------------------------------

void TeamPairings::SetGroups(std::vector<BYTE> groups)
{
    // Replaced first, because the filter below keeps just the groups found in the new list.
    // Pairings that survive keep their tab and their remaining order.
    m_groups = std::move(groups);
    for (Pairing& p : m_pairings)
        std::erase_if(p.groups,
                      [&](BYTE g) { return std::find(m_groups.begin(), m_groups.end(), g) == m_groups.end(); });
    std::erase_if(m_pairings, [](const Pairing& p) { return p.groups.empty(); });
}

// Worked out from the pairings on each call instead of being stored, so a group taken out of a
// pairing is free again at once.
std::vector<BYTE> TeamPairings::FreeGroups() const
{
    std::vector<BYTE> out;
    for (BYTE g : m_groups)
    {
        const bool used = std::any_of(m_pairings.begin(), m_pairings.end(), [&](const Pairing& p)
                                      { return std::find(p.groups.begin(), p.groups.end(), g) != p.groups.end(); });
        if (!used)
            out.push_back(g);
    }
    return out;
}

std::vector<BYTE> TeamPairings::GroupsOf(BYTE tab) const
{
    for (const Pairing& p : m_pairings)
        if (p.tab == tab)
            return p.groups;
    return {};
}

TeamPairings::Add TeamPairings::AddGroup(BYTE tab, BYTE group)
{
    const auto free = FreeGroups();
    // Comes before the size test, so a group already in this same tab also gives NotFree, even
    // when the tab is full.
    if (std::find(free.begin(), free.end(), group) == free.end())
        return Add::NotFree;
    auto it = std::find_if(m_pairings.begin(), m_pairings.end(), [&](const Pairing& p) { return p.tab == tab; });
    if (it == m_pairings.end())
    {
        // A pairing is created together with its first group and so does not start out empty.
        m_pairings.push_back({tab, {group}});
        return Add::Added;
    }
    if (it->groups.size() >= kMaxGroupsPerPairing)
        return Add::Full;
    it->groups.push_back(group);
    return Add::Added;
}

bool TeamPairings::RemoveGroup(BYTE tab, BYTE group)
{
    auto it = std::find_if(m_pairings.begin(), m_pairings.end(), [&](const Pairing& p) { return p.tab == tab; });
    if (it == m_pairings.end())
        return false;
    auto g = std::find(it->groups.begin(), it->groups.end(), group);
    if (g == it->groups.end())
        return false;
    it->groups.erase(g);
    if (it->groups.empty())
        m_pairings.erase(it);
    return true;
}

ToolBytes TeamPairings::Encode() const
{
    std::size_t n = 0;
    for (const Pairing& p : m_pairings)
        n += p.groups.empty() ? 0 : 1;
    ToolBytes out(2 + 11 * n, 0);
    PutWord(out, 0, static_cast<WORD>(n));
    std::size_t at = 2;
    for (const Pairing& p : m_pairings)
    {
        if (p.groups.empty())
            continue;
        // The tab itself is not written; entries follow the order in which the pairings were
        // created. Groups 0 and 2 give 2, 1, 3 and eight zero bytes.
        out[at] = static_cast<std::uint8_t>(p.groups.size());
        for (std::size_t i = 0; i < p.groups.size() && i < kMaxGroupsPerPairing; ++i)
            out[at + 1 + i] = static_cast<std::uint8_t>(p.groups[i] + 1);
        at += 11;
    }
    return out;
}

std::string GroupLabel(BYTE index)
{
    // Index 0 gives 'A' and 25 gives 'Z', the range AddMember accepts.
    std::string s(1, static_cast<char>('A' + index));
    return s + "\xD7\xE9"; // 组
}

std::string PairingLabel(BYTE tab)
{
    // The sum is an int, so tab 255 gives 256 and does not wrap to 0.
    return "\xB6\xD4\xBE\xF6" + std::to_string(tab + 1); // 对决
}

} // namespace room

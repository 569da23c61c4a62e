// The operator's hand-made seating, team groups and group pairings, and their records
// (room main 2, subs 900, 902 and 904). Room thread, no windows.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace room
{

using ToolBytes = std::vector<std::uint8_t>;

// One chair given to one player by hand.
struct ManualSeat
{
    BYTE table = 0;
    BYTE chair = 0;
    DWORD userId = 0;
};

// The seats placed by hand, in order of placement.
class ManualSeatList
{
public:
    enum class Check
    {
        Free = 0,        // the seat may be placed
        NoChair = 1,     // no chair given (or one the record cannot carry: table or chair above 255)
        UserSeated = 2,  // the player already holds a seat
        ChairTaken = 3,  // the chair is taken by a seat placed by hand
        Full = 4,        // kMaxSeats are placed: the record has no room for more
    };
    // The record's body is built in 1,024 bytes: 4 + 6 * 170 fit.
    static constexpr std::size_t kMaxSeats = 170;

    [[nodiscard]] Check CheckSeat(DWORD userId, int table, int chair) const;
    // Places the seat when CheckSeat says Free; returns what it said.
    Check Add(DWORD userId, int table, int chair);
    [[nodiscard]] bool IsSeated(DWORD userId) const;
    // The player at a chair placed by hand.
    [[nodiscard]] std::optional<DWORD> FindSeat(int table, int chair) const;
    [[nodiscard]] std::optional<ManualSeat> SeatOf(DWORD userId) const;
    // Takes the seat at a chair away; its player, or nothing when the chair had no seat.
    std::optional<ManualSeat> RemoveAt(int table, int chair);
    // Takes the last seat away ("撤销").
    std::optional<ManualSeat> Undo();
    void Clear() { m_seats.clear(); }
    [[nodiscard]] const std::vector<ManualSeat>& Seats() const { return m_seats; }
    [[nodiscard]] bool Empty() const { return m_seats.empty(); }

    // USER_SUB_MANUAL_SEATS: WORD 0; WORD n; n x {BYTE table; BYTE chair; DWORD user id}.
    [[nodiscard]] ToolBytes Encode() const;

private:
    std::vector<ManualSeat> m_seats;
};

// The team groups: group index 0 is "A组". A group exists only while it has members.
class TeamGroups
{
public:
    struct Group
    {
        BYTE index = 0;
        std::vector<DWORD> members;
    };
    enum class Add
    {
        Added,
        AlreadyIn, // the player is in a group already
        BadGroup,  // no such letter (26 at most)
        Full,      // kMaxMembers are in groups: the record has no room for more
    };
    static constexpr std::size_t kMaxGroups = 26;
    // The record's body is built in 1,024 bytes: 2 + 5 * 204 fit.
    static constexpr std::size_t kMaxMembers = 204;

    Add AddMember(BYTE group, DWORD userId);
    // Takes the player out of the group; a group left empty goes. False when he was not in it.
    bool RemoveMember(BYTE group, DWORD userId);
    [[nodiscard]] bool Contains(DWORD userId) const;
    [[nodiscard]] std::size_t MemberCount() const;
    // The members of the group with this index (empty when there is none).
    [[nodiscard]] std::vector<DWORD> Members(BYTE group) const;
    // The indexes of the groups, in list order.
    [[nodiscard]] std::vector<BYTE> Indexes() const;
    [[nodiscard]] const std::vector<Group>& Groups() const { return m_groups; }
    void Clear() { m_groups.clear(); }

    // USER_SUB_TEAM_GROUPS: WORD n; n x {BYTE group number (index + 1); DWORD user id}.
    [[nodiscard]] ToolBytes Encode() const;

private:
    std::vector<Group> m_groups;
};

// Which groups play against which: pairing tab 0 is "对决1".
class TeamPairings
{
public:
    struct Pairing
    {
        BYTE tab = 0;
        std::vector<BYTE> groups;
    };
    enum class Add
    {
        Added,
        NotFree, // the group is not handed over, or already in a pairing
        Full,    // kMaxGroupsPerPairing groups are in this pairing already
    };
    // Each pairing's entry is 11 bytes: a count and 10 group numbers.
    static constexpr std::size_t kMaxGroupsPerPairing = 10;

    // The groups the grouping hands over (in its list order). Groups no longer handed over leave
    // every pairing; a pairing left empty goes.
    void SetGroups(std::vector<BYTE> groups);
    // Handed-over groups that are in no pairing, in their order.
    [[nodiscard]] std::vector<BYTE> FreeGroups() const;
    [[nodiscard]] std::vector<BYTE> GroupsOf(BYTE tab) const;
    Add AddGroup(BYTE tab, BYTE group);
    bool RemoveGroup(BYTE tab, BYTE group);
    [[nodiscard]] const std::vector<Pairing>& Pairings() const { return m_pairings; }
    void Clear() { m_pairings.clear(); }

    bool groupsSubmitted = false; // the groups went out: pairings may follow

    // USER_SUB_TEAM_PAIRINGS: WORD n; n x 11 bytes {BYTE k; k group numbers; zeros}, one entry
    // per pairing with at least one group.
    [[nodiscard]] ToolBytes Encode() const;

private:
    std::vector<BYTE> m_groups;
    std::vector<Pairing> m_pairings;
};

// "A组", "B组" ... for a group index; "对决1" ... for a pairing tab (code page 936).
[[nodiscard]] std::string GroupLabel(BYTE index);
[[nodiscard]] std::string PairingLabel(BYTE tab);

} // namespace room

// The report dialog as logic: which player each check box stands for, when the submit button
// is enabled, and the report record it sends.
#pragma once

#include "platform/WinTypes.h"
#include "room/userdata/UserData.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace TXR
{

inline constexpr int kIndictSlots = 8;              // player records and boxes the dialog holds
inline constexpr std::size_t kReportHeadSize = 20;  // report record before its players
inline constexpr std::size_t kReportPlayerSize = 6; // [WORD chair][DWORD user id]

class IndictBook
{
public:
    // Finds the user on a chair, null for an empty chair.
    using UserAt = std::function<const tagUserData*(WORD chair)>;

    // Fills the dialog from the table at the start of a game: every slot is cleared first, so
    // an empty chair never keeps the previous game's user. At most kIndictSlots chairs are used.
    void TakePlayers(WORD chairCount, WORD ownChair, const UserAt& userAt);

    // The number of chairs the dialog covers (the table's, at most kIndictSlots).
    [[nodiscard]] int ChairCount() const { return m_chairCount; }
    // Check box j (1 .. ChairCount() - 1) stands for chair (own chair + j) mod chair count.
    [[nodiscard]] int ChairOfBox(int box) const;
    // The text of name label j (code page 936); labels 1 and 2 name the right and left seats.
    [[nodiscard]] std::string LabelText(int box) const;
    // A box of an empty chair is disabled and never ticked.
    [[nodiscard]] bool IsBoxEnabled(int box) const;

    // Ticks or unticks a box; ticking a disabled or unknown box does nothing.
    void SetChecked(int box, bool checked);
    [[nodiscard]] bool IsChecked(int box) const;
    // The submit button: enabled while at least one box is ticked.
    [[nodiscard]] bool CanSubmit() const;

    // The reason group's selected item, -1 for none.
    void SetReason(int selected) { m_reason = selected; }
    [[nodiscard]] int Reason() const { return m_reason; }

    // The report record (little-endian): [BYTE reason + 1][0][WORD table][DWORD own id]
    // [QWORD frame value][DWORD n] then n times [WORD chair][DWORD user id]. Nothing when no
    // player, or as many players as chairs, are ticked.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> BuildReport(WORD table,
                                                                       std::uint64_t frameValue) const;

private:
    struct Slot
    {
        bool present = false; // a user sat on the chair when the dialog was filled
        DWORD userId = 0;
        std::string nickname; // code page 936
    };

    std::array<Slot, kIndictSlots> m_slots{};   // by chair
    std::array<bool, kIndictSlots> m_checked{}; // by box
    int m_chairCount = 0;                       // chairs covered
    int m_ownChair = 0;                         // own chair within them
    int m_reason = 0;                           // selected reason, -1 for none
};

} // namespace TXR

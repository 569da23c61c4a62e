// LandChairTable: the game's own copy of each seated player's record, and chair-to-seat conversion.
#pragma once

#include "room/userdata/UserData.h"

#include <memory>
#include <string>

// View seats: 0 the own seat (bottom), 1 the chair after the own one, 2 the one after that.
inline constexpr WORD LAND_NO_SEAT = 0xFFFF;

// One copy of the 512-byte user record and of the level text per chair 0..2. UI thread only.
class LandChairTable
{
public:
    // The program's table, made empty on first use.
    static LandChairTable& Instance();

    LandChairTable() = default;
    LandChairTable(const LandChairTable&) = delete;
    LandChairTable& operator=(const LandChairTable&) = delete;

    // Replaces the chair's record by a copy of user (null empties it) and its level text by a copy
    // of levelText (null frees it). Chairs above 2 are ignored. The caller's record and text may be
    // freed afterwards.
    void Set(WORD chair, const tagUserData* user, const char* levelText);
    // Empties every chair.
    void Clear();
    // The copy for a chair, null when empty or above 2.
    [[nodiscard]] const tagUserData* GetUser(WORD chair) const;
    // The level text for a chair, null when there is none.
    [[nodiscard]] const char* GetLevelText(WORD chair) const;

    // (chair - own + 3) mod 3; LAND_NO_SEAT for a chair (or own chair) above 2.
    [[nodiscard]] static WORD ChairToView(WORD chair, WORD ownChair);
    // (view + own) mod 3; LAND_NO_SEAT for a view seat (or own chair) above 2.
    [[nodiscard]] static WORD ViewToChair(WORD view, WORD ownChair);

private:
    std::unique_ptr<tagUserData> m_users[3]; // record copies by chair
    std::unique_ptr<std::string> m_levels[3]; // level texts by chair
};

// Copies at most size - 1 bytes of a fixed field of fieldSize bytes (which need not end in a NUL)
// into out and terminates it.
void CopyField(char* out, std::size_t size, const char* field, std::size_t fieldSize);

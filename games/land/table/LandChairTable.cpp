// The chair table and the chair and view-seat conversions.
#include "games/land/table/LandChairTable.h"

#include <algorithm>
#include <cstring>

// Holds one copied user record and level text per chair 0 to 2, and rotates chair numbers modulo 3
// so that the own chair becomes view seat 0.
LandChairTable& LandChairTable::Instance()
{
    static LandChairTable table;
    return table;
}

void LandChairTable::Set(WORD chair, const tagUserData* user, const char* levelText)
{
    if (chair > 2)
        return;
    // The new copy is built before the old one is freed; pointers GetUser returned earlier for
    // this chair dangle afterwards.
    if (user)
        m_users[chair] = std::make_unique<tagUserData>(*user);
    else
        m_users[chair].reset();
    if (levelText)
        m_levels[chair] = std::make_unique<std::string>(levelText);
    else
        m_levels[chair].reset();
}

void LandChairTable::Clear()
{
    for (int chair = 0; chair < 3; ++chair)
        Set(static_cast<WORD>(chair), nullptr, nullptr);
}

const tagUserData* LandChairTable::GetUser(WORD chair) const
{
    return chair > 2 ? nullptr : m_users[chair].get();
}

const char* LandChairTable::GetLevelText(WORD chair) const
{
    return chair > 2 || !m_levels[chair] ? nullptr : m_levels[chair]->c_str();
}

WORD LandChairTable::ChairToView(WORD chair, WORD ownChair)
{
    if (chair > 2 || ownChair > 2)
        return LAND_NO_SEAT;
    // Adding 3 keeps the dividend non-negative: chair 0 seen from chair 2 gives (0 - 2 + 3) % 3 =
    // 1.
    return static_cast<WORD>((chair - ownChair + 3) % 3);
}

WORD LandChairTable::ViewToChair(WORD view, WORD ownChair)
{
    if (view > 2 || ownChair > 2)
        return LAND_NO_SEAT;
    return static_cast<WORD>((view + ownChair) % 3);
}

void CopyField(char* out, std::size_t size, const char* field, std::size_t fieldSize)
{
    if (!out || size == 0)
        return;
    const std::size_t n = field ? std::min(strnlen(field, fieldSize), size - 1) : 0;
    // A null field leaves n at 0, and memcpy must not get a null pointer even for zero bytes.
    if (n)
        std::memcpy(out, field, n);
    out[n] = '\0';
}

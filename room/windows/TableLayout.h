// tagTableLayout: the game's table layout file "GameSet.dll" (a data file), read with every size checked.
#pragma once

#include "room/windows/TableTypes.h"

#include "platform/WinTypes.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace room
{

// A rectangle in cell pixels: left and top inside, right and bottom outside.
struct LayoutRect
{
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    [[nodiscard]] bool Contains(int x, int y) const
    {
        return x >= left && x < right && y >= top && y < bottom;
    }
    friend bool operator==(const LayoutRect&, const LayoutRect&) = default;
};

struct LayoutPoint
{
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const LayoutPoint&, const LayoutPoint&) = default;
};

// Name flags of a chair.
inline constexpr DWORD kNameLeft = 0x4; // else kNameCentre, else right-aligned
inline constexpr DWORD kNameCentre = 0x2;
inline constexpr DWORD kNameVCentre = 0x20; // else kNameBottom, else top
inline constexpr DWORD kNameBottom = 0x40;

// What the file holds; chairs the file does not supply stay zero. Colours are 0x00BBGGRR.
struct tagTableLayout
{
    DWORD nameColour = 0;
    DWORD spareColour = 0;
    DWORD captionColour = 0;
    LayoutPoint lockAnchor; // the lock picture's bottom-right corner
    LayoutRect spareRect;
    LayoutRect captionRect;
    std::array<LayoutRect, kMaxChairs> nameRects{};
    std::array<LayoutRect, kMaxChairs> chairRects{};
    std::array<LayoutPoint, kMaxChairs> readyPoints{};
    std::array<DWORD, kMaxChairs> nameFlags{};
};

// Why a layout file was refused.
enum class TableLayoutError
{
    None,
    Missing,       // the file does not open
    FixedSize,     // a 408-byte file whose size word is not 408 or version not 1; 4456 with size not 4456
    TooShort,      // shorter than the 56-byte head
    BadVersion,    // variable form: version outside 2..254
    BadChairCount, // variable form: chair count outside 2..100
    SizeMismatch,  // variable form: size word or file length is not 56 + 44 × chairs
    OutsideCell,   // a rectangle or point lies far outside the table picture (LayoutFitsCell)
};
[[nodiscard]] const char* TableLayoutErrorText(TableLayoutError error);

inline constexpr std::size_t kLayoutFormOneSize = 408;  // eight chairs, version 1
inline constexpr std::size_t kLayoutFormTwoSize = 4456; // one hundred chairs
inline constexpr std::size_t kLayoutHeadSize = 56;      // size, version (and count), 52-byte head
inline constexpr std::size_t kLayoutChairRecord = 44;   // one chair of the variable form
inline constexpr std::size_t kLayoutMaxFile = 1 << 16;  // read cap of the file

// Reads the file's bytes; the form comes from the length. On failure `out` is left zeroed.
[[nodiscard]] TableLayoutError ParseTableLayout(std::span<const std::uint8_t> bytes, tagTableLayout& out);
// Whether every rectangle and point of the layout lies inside a cell of cellWidth × cellHeight or
// at most one cell's width or height beyond its edges (a name may hang below a chair at the
// bottom; drawing is clipped to the cell). Drawing and hit tests add to and subtract from the
// coordinates, which cannot overflow for a layout that fits.
[[nodiscard]] bool LayoutFitsCell(const tagTableLayout& layout, int cellWidth, int cellHeight);
// Reads "<folder>/GameSet.dll".
[[nodiscard]] TableLayoutError LoadTableLayout(const std::string& folder, tagTableLayout& out);

} // namespace room

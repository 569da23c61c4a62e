// Reading the table layout file.
#include "room/windows/TableLayout.h"

#include "platform/ByteReader.h"
#include "platform/FileIo.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <vector>

namespace room
{
namespace
{

// Turns the bytes of a layout file into a tagTableLayout. LoadTableLayout reads the file and hands
// its bytes to ParseTableLayout, which wraps Parse so that a refused file leaves a zeroed result.
// Parse picks one of three forms by length alone, and all three share the same head reader.
// LayoutFitsCell is a separate step, because parsing checks sizes and counts but not whether the
// coordinates suit a cell.
constexpr const char* kLog = "TableLayout";

// The order of the reads is the order in the file. The && chain stops at the first failed read, so
// the later fields keep their old values.
bool ReadRect(platform::ByteReader& r, LayoutRect& rect)
{
    return r.ReadI32LE(rect.left) && r.ReadI32LE(rect.top) && r.ReadI32LE(rect.right) &&
           r.ReadI32LE(rect.bottom);
}

bool ReadPoint(platform::ByteReader& r, LayoutPoint& point)
{
    return r.ReadI32LE(point.x) && r.ReadI32LE(point.y);
}

// The 52-byte head at offset 4.
bool ReadHead(platform::ByteReader& r, tagTableLayout& out)
{
    // Three colours, a point and two rectangles: 12 + 8 + 32 = 52 bytes.
    return r.ReadU32LE(out.nameColour) && r.ReadU32LE(out.spareColour) && r.ReadU32LE(out.captionColour) &&
           ReadPoint(r, out.lockAnchor) && ReadRect(r, out.spareRect) && ReadRect(r, out.captionRect);
}

// The fixed forms: four arrays of `chairs` entries each.
bool ReadArrays(platform::ByteReader& r, tagTableLayout& out, std::size_t chairs)
{
    // The single results are dropped here; the check at the end relies on Ok() still reporting an
    // earlier failed read.
    for (std::size_t i = 0; i < chairs; ++i)
        ReadRect(r, out.nameRects[i]);
    for (std::size_t i = 0; i < chairs; ++i)
        ReadRect(r, out.chairRects[i]);
    for (std::size_t i = 0; i < chairs; ++i)
        ReadPoint(r, out.readyPoints[i]);
    for (std::size_t i = 0; i < chairs; ++i)
        r.ReadU32LE(out.nameFlags[i]);
    // Nothing may be left over: with 8 chairs the arrays take 8 × 44 = 352 bytes, which with the
    // 56 before them makes 408.
    return r.Ok() && r.Remaining() == 0;
}

TableLayoutError Parse(std::span<const std::uint8_t> bytes, tagTableLayout& out)
{
    platform::ByteReader r(bytes);
    WORD size = 0;
    // The length is tested before any word is read, so a file of exactly 408 bytes is held to the
    // fixed form and never reaches the variable one.
    if (bytes.size() == kLayoutFormOneSize)
    {
        WORD version = 0;
        if (!r.ReadU16LE(size) || !r.ReadU16LE(version) || size != kLayoutFormOneSize || version != 1)
            return TableLayoutError::FixedSize;
        return ReadHead(r, out) && ReadArrays(r, out, 8) ? TableLayoutError::None
                                                         : TableLayoutError::FixedSize;
    }
    if (bytes.size() == kLayoutFormTwoSize)
    {
        // The word after the size is skipped, so its value has no effect in this form.
        if (!r.ReadU16LE(size) || !r.Skip(2) || size != kLayoutFormTwoSize)
            return TableLayoutError::FixedSize;
        return ReadHead(r, out) && ReadArrays(r, out, kMaxChairs) ? TableLayoutError::None
                                                                  : TableLayoutError::FixedSize;
    }
    if (bytes.size() < kLayoutHeadSize)
        return TableLayoutError::TooShort;
    BYTE version = 0;
    BYTE chairs = 0;
    // The two bytes after the size word are version and chair count here, where the 408-byte form
    // has one 16-bit version.
    if (!r.ReadU16LE(size) || !r.ReadU8(version) || !r.ReadU8(chairs) || !ReadHead(r, out))
        return TableLayoutError::TooShort;
    if (version < 2 || version > 254)
        return TableLayoutError::BadVersion;
    // This bound must come before the loop below, which uses the count to index arrays of
    // kMaxChairs entries.
    if (chairs < 2 || chairs > kMaxChairs)
        return TableLayoutError::BadChairCount;
    // For example, 3 chairs need 56 + 44 × 3 = 188 bytes.
    const std::size_t expected = kLayoutHeadSize + kLayoutChairRecord * chairs;
    // The size word must agree, and the file must hold exactly the records it announces.
    if (size != expected || bytes.size() != expected)
        return TableLayoutError::SizeMismatch;
    // Each chair's fields lie together here, unlike the fixed forms, which store one whole array
    // after another.
    for (std::size_t i = 0; i < chairs; ++i)
    {
        if (!ReadRect(r, out.nameRects[i]) || !ReadRect(r, out.chairRects[i]) ||
            !ReadPoint(r, out.readyPoints[i]) || !r.ReadU32LE(out.nameFlags[i]))
            return TableLayoutError::SizeMismatch;
    }
    return TableLayoutError::None;
}

} // namespace

const char* TableLayoutErrorText(TableLayoutError error)
{
    switch (error)
    {
    case TableLayoutError::None:
        return "no error";
    case TableLayoutError::Missing:
        return "layout file missing";
    case TableLayoutError::FixedSize:
        return "fixed-form layout with a wrong size or version word";
    case TableLayoutError::TooShort:
        return "layout file shorter than its head";
    case TableLayoutError::BadVersion:
        return "layout version outside 2..254";
    case TableLayoutError::BadChairCount:
        return "layout chair count outside 2..100";
    case TableLayoutError::SizeMismatch:
        return "layout size does not match its chair count";
    case TableLayoutError::OutsideCell:
        return "layout rectangle or point far outside the table picture";
    }
    // Reached only by a value that is none of the enumerators.
    return "unknown layout error";
}

TableLayoutError ParseTableLayout(std::span<const std::uint8_t> bytes, tagTableLayout& out)
{
    // Parse writes only the chairs the file supplies, so the rest must be zeroed first.
    out = tagTableLayout{};
    const TableLayoutError error = Parse(bytes, out);
    // Parse may have filled the head or some chairs before refusing, so the partial result is
    // wiped.
    if (error != TableLayoutError::None)
        out = tagTableLayout{};
    return error;
}

bool LayoutFitsCell(const tagTableLayout& layout, int cellWidth, int cellHeight)
{
    // Limits are inclusive and computed in 64 bits, so doubling a large cell size cannot overflow.
    // A cell 200 wide accepts x from -200 to 400.
    const auto point = [&](std::int32_t x, std::int32_t y)
    {
        return x >= -static_cast<std::int64_t>(cellWidth) && x <= 2 * static_cast<std::int64_t>(cellWidth) &&
               y >= -static_cast<std::int64_t>(cellHeight) && y <= 2 * static_cast<std::int64_t>(cellHeight);
    };
    const auto rect = [&](const LayoutRect& r) { return point(r.left, r.top) && point(r.right, r.bottom); };
    if (!point(layout.lockAnchor.x, layout.lockAnchor.y) || !rect(layout.spareRect) || !rect(layout.captionRect))
        return false;
    // Checks all entries, not just the supplied chairs; unsupplied ones are zero and pass for any
    // cell size that isn't negative.
    for (std::size_t c = 0; c < kMaxChairs; ++c)
        if (!rect(layout.nameRects[c]) || !rect(layout.chairRects[c]) ||
            !point(layout.readyPoints[c].x, layout.readyPoints[c].y))
            return false;
    return true;
}

// No cell size is known here, so None says nothing about fit; that takes a call to LayoutFitsCell.
TableLayoutError LoadTableLayout(const std::string& folder, tagTableLayout& out)
{
    out = tagTableLayout{};
    const std::string path = platform::JoinPath(folder, "GameSet.dll");
    std::vector<std::uint8_t> bytes;
    // Any failure of the read is reported as Missing, whatever its cause.
    if (!platform::ReadFileCapped(path, bytes, kLayoutMaxFile))
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "cannot read %s", path.c_str());
        return TableLayoutError::Missing;
    }
    const TableLayoutError error = ParseTableLayout(bytes, out);
    if (error != TableLayoutError::None)
        LAND_LOG(platform::LogLevel::Warning, kLog, "%s (%zu bytes): %s", path.c_str(), bytes.size(),
                 TableLayoutErrorText(error));
    return error;
}

} // namespace room

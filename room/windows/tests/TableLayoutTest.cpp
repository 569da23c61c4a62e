// The table layout file: the three forms, what each field becomes, and hostile files.
#include "room/windows/TableLayout.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace room
{
namespace
{

using Bytes = std::vector<std::uint8_t>;

// Stores the low byte first: 408 (0x0198) becomes 0x98, 0x01. The caller must make sure that both
// bytes lie inside the buffer.
void Put16(Bytes& b, std::size_t at, std::uint16_t v)
{
    b[at] = v & 0xFF;
    b[at + 1] = v >> 8;
}

// Four bytes, lowest first, so 0x112233 becomes 33 22 11 00. As in Put16, the range is not
// checked.
void Put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = (v >> (8 * i)) & 0xFF;
}

// A head with recognisable values: name colour 0x112233, caption rectangle (10, 20, 30, 40).
void PutHead(Bytes& b)
{
    // The last write of this function ends at byte 56, the length of the head, so a buffer must
    // have at least that many bytes.
    Put32(b, 4, 0x112233);
    Put32(b, 12, 0x445566);
    Put32(b, 16, 150); // lock anchor x
    Put32(b, 20, 90);
    // Writes left, top, right and bottom at 40, 44, 48 and 52 as 10, 20, 30 and 40. Four different
    // values show up any mix-up of the fields.
    for (int i = 0; i < 4; ++i)
        Put32(b, 40 + 4 * i, 10 * (i + 1));
}

// Takes the real length and the size word apart, so that a case can make them disagree. What the
// head does not fill stays zero.
Bytes FixedForm(std::size_t length, std::uint16_t sizeWord, std::uint16_t second)
{
    Bytes b(length);
    Put16(b, 0, sizeWord);
    Put16(b, 2, second);
    PutHead(b);
    return b;
}

// Builds a file of one head and one record per chair. sizeDelta falsifies only the size written in
// the file, lengthDelta only the real length, so each kind of mismatch can be tested alone.
Bytes VariableForm(unsigned chairs, unsigned version, int sizeDelta = 0, int lengthDelta = 0)
{
    // Three chairs give 56 + 44 x 3 = 188 bytes.
    const std::size_t size = 56 + 44 * chairs;
    // Adds in a signed type, because lengthDelta can be negative.
    Bytes b(static_cast<std::size_t>(static_cast<long>(size) + lengthDelta));
    if (b.size() < 4)
        return b;
    Put16(b, 0, static_cast<std::uint16_t>(static_cast<long>(size) + sizeDelta));
    b[2] = static_cast<std::uint8_t>(version);
    b[3] = static_cast<std::uint8_t>(chairs);
    if (b.size() >= 56)
        PutHead(b);
    // Fills only records that fit completely. With lengthDelta -5 the buffer has 183 bytes, and
    // the third record, which would end at 188, stays zero instead of being written past the end.
    for (unsigned c = 0; c < chairs && 56 + 44 * (c + 1) <= b.size(); ++c)
    {
        const std::size_t at = 56 + 44 * c;
        // The top of the rectangle, at + 20, is left at zero, so chair 2 becomes (100, 0, 134,
        // 34).
        Put32(b, at + 16, c * 50);      // chair rectangle left
        Put32(b, at + 24, c * 50 + 34); // right
        Put32(b, at + 28, 34);          // bottom
        Put32(b, at + 40, 0x22);        // name flags
    }
    return b;
}

TEST(TableLayout, AcceptsAndRefusesByForm)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        TableLayoutError expected;
    };
    // Lengths 408 and 4456 mean a fixed form whatever else the file says. A variable file of 8
    // chairs has 56 + 352 = 408 bytes, and its version 2 and chair count 8 read as the second word
    // 0x0802 where 1 is needed. With 100 chairs the length is 4456, and that form accepts any
    // second word.
    const Case cases[] = {
        {"form 1", FixedForm(408, 408, 1), TableLayoutError::None},
        {"form 1 with version 2", FixedForm(408, 408, 2), TableLayoutError::FixedSize},
        {"form 1 with a wrong size word", FixedForm(408, 407, 1), TableLayoutError::FixedSize},
        {"form 2, any second word", FixedForm(4456, 4456, 0xBEEF), TableLayoutError::None},
        {"form 2 with a wrong size word", FixedForm(4456, 4455, 0), TableLayoutError::FixedSize},
        {"form 3 with 3 chairs", VariableForm(3, 2), TableLayoutError::None},
        {"form 3 with version 254", VariableForm(2, 254), TableLayoutError::None},
        {"form 3 with version 1", VariableForm(3, 1), TableLayoutError::BadVersion},
        {"form 3 with version 255", VariableForm(3, 255), TableLayoutError::BadVersion},
        {"form 3 with 1 chair", VariableForm(1, 2), TableLayoutError::BadChairCount},
        {"form 3 with 101 chairs", VariableForm(101, 2), TableLayoutError::BadChairCount},
        {"form 3 size word off by one", VariableForm(3, 2, 1), TableLayoutError::SizeMismatch},
        {"form 3 with a trailing byte", VariableForm(3, 2, 0, 1), TableLayoutError::SizeMismatch},
        {"form 3 cut inside a record", VariableForm(3, 2, 0, -5), TableLayoutError::SizeMismatch},
        // The length decides the form first.
        {"form 3 of 8 chairs is 408 bytes: read as form 1", VariableForm(8, 2), TableLayoutError::FixedSize},
        {"form 3 of 100 chairs is 4456 bytes: read as form 2", VariableForm(100, 2), TableLayoutError::None},
        {"shorter than the head", Bytes(55, 0), TableLayoutError::TooShort},
        {"empty file", Bytes{}, TableLayoutError::TooShort},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        tagTableLayout layout;
        // A value put in beforehand, so that the zero checked below proves the parser cleared the
        // layout.
        layout.nameColour = 7;
        EXPECT_EQ(ParseTableLayout(c.bytes, layout), c.expected);
        if (c.expected != TableLayoutError::None)
        {
            EXPECT_EQ(layout.nameColour, 0u) << "a refused file leaves an empty layout";
        }
    }
}

// In the eight-chair form each kind of field has its own array: name rectangles from 56, chair
// rectangles from 56 + 8 x 16 = 184, ready points from 184 + 128 = 312 and name flags from 312 + 8
// x 8 = 376, which end at 376 + 32 = 408.
TEST(TableLayout, FieldsOfTheFixedFormComeFromTheirArrays)
{
    Bytes b = FixedForm(408, 408, 1);
    // Takes mostly the last entry, 7, of an array: a wrong start or entry size would put the value
    // into another field.
    Put32(b, 56 + 16 * 7 + 8, 77); // name rectangle 7, right
    Put32(b, 184 + 16 * 2, 5);     // chair rectangle 2, left
    Put32(b, 312 + 8 * 7 + 4, 66); // ready point 7, y
    Put32(b, 376 + 4 * 7, 0x44);   // name flags 7
    tagTableLayout layout;
    ASSERT_EQ(ParseTableLayout(b, layout), TableLayoutError::None);
    EXPECT_EQ(layout.nameColour, 0x112233u);
    EXPECT_EQ(layout.captionColour, 0x445566u);
    EXPECT_EQ(layout.lockAnchor, (LayoutPoint{150, 90}));
    EXPECT_EQ(layout.captionRect, (LayoutRect{10, 20, 30, 40}));
    EXPECT_EQ(layout.nameRects[7].right, 77);
    EXPECT_EQ(layout.chairRects[2].left, 5);
    EXPECT_EQ(layout.readyPoints[7].y, 66);
    EXPECT_EQ(layout.nameFlags[7], 0x44u);
    EXPECT_EQ(layout.chairRects[8], LayoutRect{}) << "chairs the file does not supply stay zero";
}

TEST(TableLayout, VariableFormRecordsAndMissingFile)
{
    tagTableLayout layout;
    ASSERT_EQ(ParseTableLayout(VariableForm(3, 2), layout), TableLayoutError::None);
    EXPECT_EQ(layout.chairRects[2], (LayoutRect{100, 0, 134, 34}));
    EXPECT_EQ(layout.nameFlags[1], 0x22u);
    EXPECT_EQ(layout.chairRects[3], LayoutRect{});
    // Chair 1 covers x from 50 up to but not including 84. Its left and top edges belong to it.
    EXPECT_TRUE(layout.chairRects[1].Contains(50, 0));
    EXPECT_FALSE(layout.chairRects[1].Contains(84, 10)) << "right edge is outside";

    const testkit::TempFolder folder("table-layout");
    // A file that is not there is reported as Missing, apart from the TooShort of an empty one.
    EXPECT_EQ(LoadTableLayout(folder / "missing", layout), TableLayoutError::Missing);
}

// A layout may reach one cell size beyond the cell on each side. For 180 x 160 that allows x from
// -180 to 360 and y from -160 to 320, both ends included; the values -181, 321 and 361 in the rows
// are each one step too far.
TEST(TableLayout, OnlyLayoutsNearTheirCellFit)
{
    // VariableForm(3, 2) spans 0..150 x 0..90 (chairs up to x 134, the lock anchor at 150, 90).
    tagTableLayout layout;
    ASSERT_EQ(ParseTableLayout(VariableForm(3, 2), layout), TableLayoutError::None);
    const struct
    {
        const char* name;
        // A plain function pointer is enough, because none of the lambdas captures anything.
        void (*change)(tagTableLayout&);
        int cellW;
        int cellH;
        bool fits;
    } rows[] = {
        {"inside the cell", [](tagTableLayout&) {}, 180, 160, true},
        {"on the far edges of a cell's margin", [](tagTableLayout& l) { l.nameRects[0] = {-180, -160, 360, 320}; },
         180, 160, true},
        {"a name hanging below the cell", [](tagTableLayout& l) { l.nameRects[2] = {100, 150, 134, 170}; }, 180, 160,
         true},
        {"a cell smaller than the layout by more than itself", [](tagTableLayout&) {}, 60, 40, false},
        {"chair rectangle of INT32_MIN", [](tagTableLayout& l) { l.chairRects[1] = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}; },
         180, 160, false},
        {"unused chair far away", [](tagTableLayout& l) { l.chairRects[99] = {0, 0, INT32_MAX, 10}; }, 180, 160, false},
        {"lock anchor far left", [](tagTableLayout& l) { l.lockAnchor = {-181, 0}; }, 180, 160, false},
        {"ready point far down", [](tagTableLayout& l) { l.readyPoints[0] = {0, 321}; }, 180, 160, false},
        {"caption rectangle", [](tagTableLayout& l) { l.captionRect.right = 361; }, 180, 160, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Works on a copy, so that one row's change does not carry over into the next.
        tagTableLayout changed = layout;
        row.change(changed);
        EXPECT_EQ(LayoutFitsCell(changed, row.cellW, row.cellH), row.fits);
    }
}

} // namespace
} // namespace room

/*
 * Checks version texts of four comma-separated numbers and the 32-bit value packed from them. One
 * test feeds a table of strings to ParseProgramVersion; the other writes files into a temporary
 * folder and reads them through ReadProgramVersion, which gives zero where the parser gives
 * nothing. The file test runs in steps that build on each other: "game" is read once before its
 * version file exists and once after.
 */
#include "platform/ProgramVersion.h"

#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{

TEST(ProgramVersion, ParsesFourBytesFirstLowest)
{
    struct Row
    {
        const char* name;
        const char* text;
        std::uint32_t packed; // 0: refused
    };
    // The first number fills the lowest byte: "1,0,0,2" packs to 1 + (2 << 24) = 0x02000001.
    const Row rows[] = {
        {"plain", "1,0,0,2", 0x02000001},
        {"blanks and line end", " 1, 2 ,3,\t4\n", 0x04030201},
        {"largest", "255,255,255,255", 0xFFFFFFFF},
        {"byte overflow", "256,0,0,0", 0},
        {"three numbers", "1,2,3", 0},
        {"five numbers", "1,2,3,4,5", 0},
        {"empty piece", "1,,3,4", 0},
        {"sign", "-1,2,3,4", 0},
        {"trailing text", "1,2,3,4x", 0},
        {"dots", "1.2.3.4", 0},
        {"empty", "", 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto parsed = platform::ParseProgramVersion(row.text);
        EXPECT_EQ(parsed.has_value(), row.packed != 0);
        if (parsed)
        {
            EXPECT_EQ(*parsed, row.packed);
        }
    }
}

TEST(ProgramVersion, ReadsTheFileBesideTheProgramAndGivesZeroOtherwise)
{
    testkit::TempFolder folder("version");
    ASSERT_TRUE(folder.Write("game", "binary"));
    EXPECT_EQ(platform::ReadProgramVersion(folder / "game"), 0u) << "no version file";
    ASSERT_TRUE(folder.Write("game.version", "1,0,0,2\n"));
    EXPECT_EQ(platform::ReadProgramVersion(folder / "game"), 0x02000001u);
    // The version belongs to the name given, not to the file a link points at.
    std::filesystem::create_symlink(folder / "game", folder / "link");
    EXPECT_EQ(platform::ReadProgramVersion(folder / "link"), 0u);
    ASSERT_TRUE(folder.Write("bad.version", "one,two,three,four"));
    EXPECT_EQ(platform::ReadProgramVersion(folder / "bad"), 0u);
    // 7 + 100 = 107 bytes: the numbers are good, so the refusal comes from the length alone.
    ASSERT_TRUE(folder.Write("big.version", "1,0,0,2" + std::string(100, ' ')));
    EXPECT_EQ(platform::ReadProgramVersion(folder / "big"), 0u);
    EXPECT_EQ(platform::ReadProgramVersion(""), 0u);
}

} // namespace

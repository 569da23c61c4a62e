#include "room/core/GameRank.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using room::CGameRank;

TEST(GameRank, LevelsByThresholdWithDefaultFallback)
{
    testkit::TempFolder dir;
    std::filesystem::create_directories(dir.Path() + "/land");
    std::filesystem::create_directories(dir.Path() + "/Default");
    std::ofstream(dir.Path() + "/land/GameRank.ini") << "0,novice\n100,adept extra words\n"
                                                     << "1000," << std::string(40, 'm') << "\n";
    std::ofstream(dir.Path() + "/Default/GameRank.ini") << "10,default\n";
    CGameRank rank;
    EXPECT_STREQ(rank.GetLevelName(5), "\xD3\xCE\xCF\xB7\xB5\xC8\xBC\xB6") << "an empty table gives the generic level text";
    // The game's folder is named like its program, with or without a Windows extension.
    for (const char* program : {"land", "land.exe"})
    {
        SCOPED_TRACE(program);
        ASSERT_TRUE(rank.Load(dir.Path(), program));
        ASSERT_EQ(rank.Size(), 3u);
        EXPECT_STREQ(rank.GetLevelName(-1), "novice");
        EXPECT_STREQ(rank.GetLevelName(0), "adept") << "the first threshold above the score";
        EXPECT_EQ(std::string(rank.GetLevelName(5000)), std::string(31, 'm')) << "past every threshold: the last, cut to 31";
    }
    ASSERT_TRUE(rank.Load(dir.Path(), "other"));
    EXPECT_STREQ(rank.GetLevelName(0), "default");
    EXPECT_TRUE(rank.Load(dir.Path(), "../x.exe")) << "a name that is not a plain file name falls back";
    EXPECT_STREQ(rank.GetLevelName(0), "default");
    EXPECT_FALSE(rank.Load(dir.Path() + "/none", "land"));
    EXPECT_EQ(rank.Size(), 0u);
}

// Lines that do not match keep their place as entries: what matched stays, the rest is 0 or empty.
TEST(GameRank, LinesThatDoNotMatchAreKeptAsEmptyEntries)
{
    testkit::TempFolder dir;
    std::filesystem::create_directories(dir.Path() + "/land");
    std::ofstream(dir.Path() + "/land/GameRank.ini") << "\n-5\n20,  spaced\nnot a line\n99999999999999999999,big\n30,top\n";
    CGameRank rank;
    ASSERT_TRUE(rank.Load(dir.Path(), "land"));
    ASSERT_EQ(rank.Size(), 6u);
    const struct
    {
        std::int64_t score;
        const char* name;
    } cases[] = {
        {-10, ""},      // the empty first line: threshold 0, no name
        {-5, ""},
        {0, "spaced"},  // the name after the blanks behind the comma
        {19, "spaced"},
        {20, "top"},    // the unmatched and the out-of-range lines are threshold 0
        {1000, "top"},  // the last line covers every higher score
    };
    for (const auto& c : cases)
        EXPECT_STREQ(rank.GetLevelName(c.score), c.name) << c.score;
}

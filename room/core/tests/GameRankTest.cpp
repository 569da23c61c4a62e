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
    std::ofstream(dir.Path() + "/land/GameRank.ini") << "0,novice\n100,adept extra words\nnot a line\n-5\n"
                                                     << "1000," << std::string(40, 'm') << "\n";
    std::ofstream(dir.Path() + "/Default/GameRank.ini") << "10,default\n";
    CGameRank rank;
    EXPECT_STREQ(rank.GetLevelName(5), "\xD3\xCE\xCF\xB7\xB5\xC8\xBC\xB6") << "an empty table gives the generic level text";
    ASSERT_TRUE(rank.Load(dir.Path(), "land.exe"));
    ASSERT_EQ(rank.Size(), 3u);
    EXPECT_STREQ(rank.GetLevelName(-1), "novice");
    EXPECT_STREQ(rank.GetLevelName(0), "adept") << "the first threshold above the score";
    EXPECT_EQ(std::string(rank.GetLevelName(5000)), std::string(31, 'm')) << "past every threshold: the last, cut to 31";
    ASSERT_TRUE(rank.Load(dir.Path(), "other.exe"));
    EXPECT_STREQ(rank.GetLevelName(0), "default");
    EXPECT_TRUE(rank.Load(dir.Path(), "../x.exe")) << "a name that is not a plain file name falls back";
    EXPECT_FALSE(rank.Load(dir.Path() + "/none", "land.exe"));
    EXPECT_EQ(rank.Size(), 0u);
}

// GameRank.ini and GameProp.ini lookups.
#include "frame/NameTables.h"
#include "frame/tests/FrameFakes.h"
#include "testkit/TempFolder.h"

#include <fstream>

namespace frame_test
{
namespace
{

// A score gets the name of the first entry whose threshold lies above it, and a score past the
// last threshold keeps the last name. With thresholds 100 and 500, 99 gives Novice, 100 already
// gives Expert, and 10000 still gives Expert.
TEST(NameTablesTest, RankThresholdsAreExclusiveUpperBounds)
{
    TXR::RankTable ranks;
    EXPECT_EQ(std::string(ranks.NameOf(0)), G("游戏等级"));
    ranks.Parse("100,Novice\r\n500,Expert\n\n");
    struct Row
    {
        std::int64_t score;
        const char* name;
    };
    for (const Row r : {Row{99, "Novice"}, Row{100, "Expert"}, Row{10000, "Expert"}, Row{-5000, "Novice"}})
    {
        SCOPED_TRACE(r.score);
        EXPECT_STREQ(ranks.NameOf(r.score), r.name);
    }
    EXPECT_EQ(ranks.Entries().size(), 2u) << "a final line break adds no entry";
}

TEST(NameTablesTest, MalformedLinesAndLongNames)
{
    TXR::RankTable ranks;
    // Only two lines survive: the lowest 64-bit value, which is still in range, and the one with
    // 40 letters. A missing number, a missing comma or a number too large for 64 bits drops its
    // line.
    ranks.Parse("abc,Bad\n,NoNumber\n12 NoComma\n-9223372036854775808,Low extra words\n1," + std::string(40, 'n') +
                "\n99999999999999999999,TooBig\n");
    ASSERT_EQ(ranks.Entries().size(), 2u);
    EXPECT_EQ(ranks.Entries()[0].name, "Low") << "a name ends at white space";
    EXPECT_EQ(ranks.Entries()[1].name.size(), 31u) << "names are cut to their field";

    TXR::PropTable props;
    // For a repeated id the first line wins.
    props.Parse("7,Flower\n7,Second\n8," + std::string(80, 'p') + "\n");
    EXPECT_STREQ(props.NameOf(7), "Flower");
    EXPECT_EQ(std::string(props.NameOf(8)).size(), 63u);
    EXPECT_EQ(std::string(props.NameOf(9)), G("游戏道具"));
}

TEST(NameTablesTest, LoadFromFilesAndMissingFiles)
{
    const testkit::TempFolder folder("name-tables");
    const std::string& dir = folder.Path();
    std::ofstream(dir + "/GameRank.ini") << "100,Novice\n";
    TXR::RankTable ranks;
    ranks.Load(dir + "/GameRank.ini");
    EXPECT_STREQ(ranks.NameOf(1), "Novice");
    // A failed load also clears the entries of the earlier one, so the default name comes back.
    ranks.Load(dir + "/no-such-file.ini");
    EXPECT_EQ(std::string(ranks.NameOf(1)), G("游戏等级"));
}

} // namespace
} // namespace frame_test

// Loading, positions and amplification of tracker modules.
#include "engine/audio/TrackerMusic.h"

#include "engine/audio/tests/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

using engine::TrackerMusic;
using engine::testsupport::MakeModule;

TEST(TrackerMusicTest, RefusesWhatIsNotAModule)
{
    const std::vector<std::uint8_t> junk(2000, 0x5A);
    EXPECT_EQ(TrackerMusic::Load(junk), nullptr);
    EXPECT_EQ(TrackerMusic::Load({}), nullptr);
    auto truncated = MakeModule(1);
    truncated.resize(600);
    EXPECT_EQ(TrackerMusic::Load(truncated), nullptr);
}

TEST(TrackerMusicTest, PositionsAreOrdersAndRows)
{
    const auto bytes = MakeModule(3);
    auto music = TrackerMusic::Load(bytes);
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->Orders(), 3);
    EXPECT_EQ(music->Channels(), 4);
    EXPECT_TRUE(music->SetPosition(2, 5));
    int order = 0;
    int row = 0;
    ASSERT_TRUE(music->GetPosition(order, row));
    EXPECT_EQ(order, 2);
    EXPECT_EQ(row, 5);
    EXPECT_FALSE(music->SetPosition(3, 0));
    EXPECT_FALSE(music->SetPosition(-1, 0));
    EXPECT_NEAR(music->LengthSeconds(), 3 * 1.28, 0.05);
}

TEST(TrackerMusicTest, AmplifyScalesTheOutput)
{
    const auto bytes = MakeModule(1);
    auto plain = TrackerMusic::Load(bytes);
    auto loud = TrackerMusic::Load(bytes);
    loud->SetAmplify(100);
    std::vector<std::int16_t> a(800 * 2);
    std::vector<std::int16_t> b(800 * 2);
    ASSERT_EQ(plain->Read(8000, a.data(), 800), 800u);
    ASSERT_EQ(loud->Read(8000, b.data(), 800), 800u);
    int compared = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i]) > 100 && std::abs(a[i]) < 16000)
        {
            EXPECT_NEAR(b[i], 2 * a[i], 1);
            ++compared;
        }
    EXPECT_GT(compared, 100);
    loud->SetAmplify(500);
    EXPECT_EQ(loud->Amplify(), 100);
}

} // namespace

// SwfSprite and FlashPlayer on the real engine core: pictures copied into the texture when the
// frame changes, the engine's elapsed time as the movie clock, centred drawing, and movies that
// cannot be played.
#include "avatar/SwfSprite.h"
#include "avatar/FlashPlayer.h"
#include "avatar/tests/AvatarTestSupport.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

namespace avatar
{
namespace
{

using namespace avatar::testing;

class SwfSpriteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_engine.Initiated());
        m_engine.LogTo(m_folder / "engine.log");
    }
    std::string Path(const std::string& name) const { return m_folder / name; }

    testkit::TempFolder m_folder{"swf"};
    TestEngine m_engine;
};

TEST_F(SwfSpriteTest, CopiesChangedFramesOnTheEngineClock)
{
    // Red for 0.1 s, then blue for 0.1 s, played once; 2 x 2 pixels shown at 4 x 4.
    ASSERT_TRUE(WriteFile(Path("face.swf"), kSwfBytes));
    ASSERT_TRUE(WriteGif(Path("face.gif"), 2, 2, {SolidFrame(2, 2, 1, 10), SolidFrame(2, 2, 3, 10)}));
    SwfSprite sprite;
    ASSERT_TRUE(sprite.Load(Path("face.swf").c_str(), 4, 4));
    FlashPlayer* player = sprite.GetPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetState(), FlashPlayer::StatePlaying);
    EXPECT_TRUE(player->IsDirty());

    std::vector<bool> copied;
    std::vector<std::vector<DWORD>> pictures;
    std::vector<bool> playing;
    m_engine.Run(
        [&]
        {
            copied.push_back(sprite.Update());
            pictures.push_back(m_engine.Texels(sprite.GetTexture()));
            playing.push_back(sprite.IsPlaying());
            return player->GetState() == FlashPlayer::StateStopped;
        });
    // 50 frames per second: elapsed time 0.02 s per frame, so the blue frame shows from the
    // sixth update on and the movie ends at the eleventh.
    ASSERT_GE(copied.size(), 11u);
    EXPECT_EQ(copied.size(), 11u);
    EXPECT_TRUE(copied[0]) << "the first picture is copied at once";
    for (std::size_t i = 1; i < copied.size(); ++i)
        EXPECT_EQ(copied[i], i == 5) << "frame " << i << ": only a changed frame is copied";
    EXPECT_EQ(pictures[0], std::vector<DWORD>(16, PaletteColor(1)));
    EXPECT_EQ(pictures[5], std::vector<DWORD>(16, PaletteColor(3)));
    EXPECT_TRUE(playing[9]);
    EXPECT_FALSE(playing[10]);
    EXPECT_EQ(pictures.back(), pictures[5]) << "the last frame stays after the end";
}

TEST_F(SwfSpriteTest, CopiesRowsIntoTheTextureAndDrawsCentred)
{
    // A 3 x 2 picture of distinct pixels at its own size: the texture holds it row for row.
    GifFrame frame;
    frame.width = 3;
    frame.height = 2;
    frame.indexes = {0, 1, 2, 3, 2, 1};
    ASSERT_TRUE(WriteGif(Path("rows.gif"), 3, 2, {frame}));
    SwfSprite sprite;
    ASSERT_TRUE(sprite.Load(Path("rows.gif").c_str(), 3, 2));
    EXPECT_EQ(m_engine->GetTextureWidth(sprite.GetTexture(), false), 3);
    ASSERT_TRUE(sprite.Update());
    std::vector<DWORD> expected;
    for (const int i : frame.indexes)
        expected.push_back(PaletteColor(i));
    EXPECT_EQ(m_engine.Texels(sprite.GetTexture()), expected);

    m_engine.BeginScene();
    sprite.Draw(100, 50);
    const auto quads = m_engine.EndSceneQuads();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_FLOAT_EQ(quads[0][0].x, 98.5f);
    EXPECT_FLOAT_EQ(quads[0][0].y, 49.0f);
    EXPECT_FLOAT_EQ(quads[0][2].x, 101.5f);
    EXPECT_FLOAT_EQ(quads[0][2].y, 51.0f);
    EXPECT_FLOAT_EQ(quads[0][2].tx, 1.0f);
    EXPECT_FLOAT_EQ(quads[0][2].ty, 1.0f);
}

TEST_F(SwfSpriteTest, SwfWithoutCompanionIsReportedOnceAndNeverPlays)
{
    ASSERT_TRUE(WriteFile(Path("plain.swf"), kSwfBytes));
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        SwfSprite sprite;
        ASSERT_TRUE(sprite.Load(Path("plain.swf").c_str(), 4, 4)) << "the sprite exists, showing nothing";
        ASSERT_NE(sprite.GetPlayer(), nullptr);
        EXPECT_EQ(sprite.GetPlayer()->GetLastStatus(), MoviePlayer::OpenStatus::Unsupported);
        EXPECT_FALSE(sprite.IsPlaying());
        EXPECT_FALSE(sprite.Update());
        EXPECT_EQ(m_engine.Texels(sprite.GetTexture()), std::vector<DWORD>(16, 0u)) << "transparent";
    }
    const std::string log = m_engine.ReadLog();
    const std::string line = "plain.swf: not playable";
    const auto first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "reported once";

    SwfSprite none;
    EXPECT_FALSE(none.Load(Path("plain.swf").c_str(), 0, 4)) << "no texture of zero size";
    EXPECT_EQ(none.GetPlayer(), nullptr);
    EXPECT_FALSE(none.IsPlaying());
}

} // namespace
} // namespace avatar

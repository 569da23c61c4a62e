// Loading, positions and amplification of tracker modules.
#include "engine/audio/TrackerMusic.h"

#include "engine/audio/tests/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{

using engine::TrackerMusic;
using engine::testsupport::MakeModule;

// Checks module loading, seeking, amplification and per-channel and per-instrument volumes on
// songs built in memory. The level tests read PCM at 8000 Hz and compare either samples or the RMS
// level with an unscaled reading. Reading moves the song on, so tests that reuse a player seek
// back before measuring the same passage again.
TEST(TrackerMusicTest, RefusesWhatIsNotAModule)
{
    const std::vector<std::uint8_t> junk(2000, 0x5A);
    EXPECT_EQ(TrackerMusic::Load(junk), nullptr);
    EXPECT_EQ(TrackerMusic::Load({}), nullptr);
    auto truncated = MakeModule(1);
    // The cut leaves the start of a valid module, so a plausible beginning alone must not be
    // enough to load.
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
    // Orders count from 0, so with three of them 2 is the last valid one and 3 is refused.
    EXPECT_FALSE(music->SetPosition(3, 0));
    EXPECT_FALSE(music->SetPosition(-1, 0));
    // Each order of the test song lasts about 1.28 s, so three give 3.84 s.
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
    // Amplify 100 doubles the output. Samples from 16000 up are left out because their double
    // could come near or pass the 16-bit limit of 32767; quiet ones say little about the ratio.
    // The tolerance of 1 allows for rounding.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i]) > 100 && std::abs(a[i]) < 16000)
        {
            EXPECT_NEAR(b[i], 2 * a[i], 1);
            ++compared;
        }
    // Without this count the loop could pass on silence, having compared nothing.
    EXPECT_GT(compared, 100);
    // Values above 100 are clamped, not refused.
    loud->SetAmplify(500);
    EXPECT_EQ(loud->Amplify(), 100);
}

// Root mean square of `frames` stereo frames read from the music.
double Rms(TrackerMusic& music, std::size_t frames)
{
    // Sums over the samples really delivered, two per frame, so a short read does not dilute the
    // level; a read of nothing gives 0 instead of dividing by zero.
    std::vector<std::int16_t> out(frames * 2);
    const std::size_t got = music.Read(8000, out.data(), frames);
    double sum = 0;
    for (std::size_t i = 0; i < got * 2; ++i)
        sum += double(out[i]) * out[i];
    return got ? std::sqrt(sum / double(got * 2)) : 0.0;
}

TEST(TrackerMusicTest, ChannelVolumeScalesThatChannel)
{
    // The test song plays on channel 0 only.
    const auto bytes = MakeModule(2);
    auto plain = TrackerMusic::Load(bytes);
    auto scaled = TrackerMusic::Load(bytes);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(scaled, nullptr);
    const double full = Rms(*plain, 800);
    // A silent song would make every ratio below hold trivially.
    ASSERT_GT(full, 500.0);

    struct Case
    {
        int channel;
        int volume;
        double ratio; // of the full level
    };
    // Case{1, 0, 1.0} mutes a channel that plays nothing, so the level must stay full; a volume
    // applied to the whole mix would fail there.
    for (const Case c : {Case{0, 50, 0.5}, Case{0, 25, 0.25}, Case{0, 0, 0.0}, Case{1, 0, 1.0}, Case{0, 100, 1.0}})
    {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << " volume " << c.volume);
        ASSERT_TRUE(scaled->SetChannelVolume(c.channel, c.volume));
        EXPECT_EQ(scaled->ChannelVolume(c.channel), c.volume);
        ASSERT_TRUE(scaled->SetPosition(0, 0));
        EXPECT_NEAR(Rms(*scaled, 800), full * c.ratio, full * 0.03);
        // Back to 100, so that a case on one channel does not carry over into the next.
        ASSERT_TRUE(scaled->SetChannelVolume(c.channel, 100));
    }

    // The volume holds across a jump back to the start and a jump by time.
    ASSERT_TRUE(scaled->SetChannelVolume(0, 50));
    scaled->SetPositionSeconds(1.5);
    EXPECT_NEAR(Rms(*scaled, 800), full * 0.5, full * 0.03);
    ASSERT_TRUE(scaled->SetPosition(0, 0));
    EXPECT_NEAR(Rms(*scaled, 800), full * 0.5, full * 0.03);

    // And across the end of a looping song.
    scaled->SetLoop(true);
    // Two orders last about 2.56 s. Reading 1600 frames (0.2 s) from 2.4 s therefore passes the
    // end and takes in the restarted song.
    scaled->SetPositionSeconds(2.4);
    EXPECT_NEAR(Rms(*scaled, 1600), full * 0.5, full * 0.03);

    // Out-of-range volumes are clamped; channels outside the module are refused.
    EXPECT_TRUE(scaled->SetChannelVolume(0, 250));
    EXPECT_EQ(scaled->ChannelVolume(0), 100);
    EXPECT_TRUE(scaled->SetChannelVolume(0, -5));
    EXPECT_EQ(scaled->ChannelVolume(0), 0);
    EXPECT_FALSE(scaled->SetChannelVolume(4, 50));
    EXPECT_FALSE(scaled->SetChannelVolume(-1, 50));
    // Four channels are numbered 0 to 3, so 4 is the first one outside; reading its volume gives
    // -1.
    EXPECT_EQ(scaled->ChannelVolume(4), -1);
}

TEST(TrackerMusicTest, InstrumentVolumeZeroMutesThatInstrument)
{
    const auto bytes = MakeModule(1);
    auto music = TrackerMusic::Load(bytes);
    ASSERT_NE(music, nullptr);
    ASSERT_GE(music->Instruments(), 1);
    const double full = Rms(*music, 800);
    ASSERT_TRUE(music->SetInstrumentVolume(0, 0));
    EXPECT_EQ(music->InstrumentVolume(0), 0);
    // The first reading moved the song on; the rewind makes both levels come from the same 0.1 s.
    ASSERT_TRUE(music->SetPosition(0, 0));
    EXPECT_LT(Rms(*music, 800), full * 0.01);
    ASSERT_TRUE(music->SetInstrumentVolume(0, 60));
    EXPECT_EQ(music->InstrumentVolume(0), 60);
    ASSERT_TRUE(music->SetPosition(0, 0));
    EXPECT_GT(Rms(*music, 800), full * 0.9);
    // Instruments count from 0, so the count itself is the first invalid index.
    EXPECT_FALSE(music->SetInstrumentVolume(music->Instruments(), 50));
    EXPECT_EQ(music->InstrumentVolume(-1), -1);
}

} // namespace

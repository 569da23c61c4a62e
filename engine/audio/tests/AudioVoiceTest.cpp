// Rendering of one voice: exact copies, interpolation across the loop point, slides.
#include "engine/audio/AudioVoice.h"

#include <gtest/gtest.h>

namespace
{

using engine::AudioVoice;
using engine::PcmBuffer;

// Renders an AudioVoice straight into a buffer, with no sound system or backend around it, and
// compares the samples. Mono builds a sound whose two sides are equal, so Left can drop the right
// side without losing anything at pan 0, which the tests use throughout. Rendering moves the voice
// on, so a further Left call continues where the last one stopped.
std::shared_ptr<const PcmBuffer> Mono(std::initializer_list<std::int16_t> values)
{
    auto pcm = std::make_shared<PcmBuffer>();
    for (std::int16_t v : values)
    {
        pcm->samples.push_back(v);
        pcm->samples.push_back(v);
    }
    return pcm;
}

std::vector<std::int16_t> Left(AudioVoice& voice, int frames)
{
    std::vector<std::int16_t> out(std::size_t(frames) * 2);
    voice.Render(out.data(), frames, 1.0f);
    std::vector<std::int16_t> left;
    for (int i = 0; i < frames; ++i)
        left.push_back(out[std::size_t(i) * 2]);
    return left;
}

TEST(AudioVoiceTest, UnityGainCopiesSamplesExactly)
{
    AudioVoice voice(Mono({32767, -32768, 1, -1}));
    voice.Start(100, 0, 1.0, false);
    EXPECT_EQ(Left(voice, 6), (std::vector<std::int16_t>{32767, -32768, 1, -1, 0, 0}));
    EXPECT_EQ(voice.GetState(), AudioVoice::State::Stopped);
}

TEST(AudioVoiceTest, LoopingInterpolatesAcrossTheLoopPoint)
{
    AudioVoice voice(Mono({0, 100, 200, 300}));
    voice.Start(100, 0, 0.5, true);
    // At pitch 0.5 every other output lies between two frames. After 300 the following frame is
    // the first one again, so the value there is (300 + 0) / 2 = 150.
    EXPECT_EQ(Left(voice, 10), (std::vector<std::int16_t>{0, 50, 100, 150, 200, 250, 300, 150, 0, 50}));
    EXPECT_TRUE(voice.IsPlaying());
}

TEST(AudioVoiceTest, PitchSlideSpeedsUpTheSteps)
{
    AudioVoice voice(Mono({0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    voice.Start(100, 0, 1.0, false);
    // Over two frames the step grows from 1 to 1.5 to 2, so the reads fall on 0, 1, 2.5 and 4.5.
    voice.Controls().Slide(std::nullopt, std::nullopt, 2.0, 2);
    // Steps of 1, then 1.5, then 2 once the slide has ended.
    EXPECT_EQ(Left(voice, 4), (std::vector<std::int16_t>{0, 10, 25, 45}));
    EXPECT_FALSE(voice.Controls().IsSliding());
}

TEST(AudioVoiceTest, PositionRulesAndResumeAfterTheEnd)
{
    AudioVoice voice(Mono({5, 6, 7}));
    EXPECT_FALSE(voice.SetPositionFrames(4));
    EXPECT_FALSE(voice.SetPositionFrames(-1));
    voice.Start(100, 0, 1.0, false);
    // Five frames from a three-frame sound: the voice has ended before Resume.
    Left(voice, 5);
    voice.Resume();
    EXPECT_EQ(Left(voice, 1)[0], 5) << "a voice that ended resumes from the start";
    voice.Pause();
    EXPECT_EQ(Left(voice, 1)[0], 0);
    // The one frame played after Resume; rendering while paused adds nothing.
    EXPECT_EQ(voice.PositionFrames(), 1.0);
}

} // namespace

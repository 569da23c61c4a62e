// Handle, channel, volume and state rules of AudioSystem on the recording backend.
#include "engine/audio/AudioSystem.h"

#include "engine/audio/tests/AudioTestSupport.h"
#include "engine/resource/ResourceStore.h"
#include "engine/resource/tests/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace
{

using engine::RecordingAudioBackend;
using engine::testsupport::ConstantFrames;
using engine::testsupport::MakeModule;
using engine::testsupport::MakeWav;
using engine::testsupport::RawFrames;
using engine::testsupport::RecordingReporter;
using engine::testsupport::TempDir;

// Drives AudioSystem through a RecordingAudioBackend whose output the tests pull by hand, so a
// position or a slide moves on exactly when a test calls Pull or PullMusic, and by that many
// frames. Sounds are generated in memory and loaded through the fixture's helpers, while a raw
// pointer to the backend gives access to its call list, its running mixer channels and the
// rendered samples. Tests call Start themselves, because the behaviour before it and after
// Shutdown is checked too. Expected times in seconds are frame counts divided by this rate.
constexpr int kRate = 8000;

class AudioSystemTest : public ::testing::Test
{
protected:
    // The store reads from the temporary folder, so a file written through `dir` can be loaded by
    // its resource name.
    AudioSystemTest()
        : resources({dir.Folder(), ResourceStore::kDefaultMaxResourceSize}, reporter),
          audio(MakeBackend(), resources, reporter)
    {
    }

    // Runs while `audio` is being constructed, so it may only touch members declared before
    // `audio`.
    std::unique_ptr<engine::IAudioBackend> MakeBackend()
    {
        auto backend = std::make_unique<RecordingAudioBackend>();
        // The raw pointer has to be taken before the return hands ownership on; it stays valid as
        // long as `audio` keeps the backend.
        device = backend.get();
        return backend;
    }

    // A failed ASSERT leaves this helper only: the failure is recorded, but the calling test goes
    // on. Start also succeeds in silent mode, so passing here does not prove that a device was
    // opened.
    void Start() { ASSERT_TRUE(audio.Start(kRate)); }

    // A size other than 0 makes the pointer count as sound data; with size 0 it is a resource
    // name. The tests mostly pass temporaries, so a loaded sound has to stay usable after these
    // bytes are gone.
    DWORD LoadEffect(const std::vector<std::uint8_t>& bytes)
    {
        return audio.LoadSoundEffect(reinterpret_cast<const char*>(bytes.data()), DWORD(bytes.size()));
    }
    DWORD LoadStream(const std::vector<std::uint8_t>& bytes)
    {
        return audio.LoadStream(reinterpret_cast<const char*>(bytes.data()), DWORD(bytes.size()));
    }
    DWORD LoadMusic(const std::vector<std::uint8_t>& bytes)
    {
        return audio.LoadMusic(reinterpret_cast<const char*>(bytes.data()), DWORD(bytes.size()));
    }
    // Left and right of the first frame pulled from the channel's mixer channel.
    std::pair<int, int> FirstFrame(DWORD channel)
    {
        // Samples are interleaved, left first. Pulling also moves the channel on by one frame,
        // which does not show in the result because the callers use sounds of constant value.
        const auto frames = device->Pull(audio.MixerChannelOf(channel), 1);
        return {frames[0], frames[1]};
    }

    // Members are built in this order and destroyed in reverse. `resources` needs the folder and
    // the reporter, and `audio` needs both of the latter. `device` must come before `audio`: its
    // nullptr initialiser would otherwise run after MakeBackend had set it and wipe the pointer.
    TempDir dir;
    RecordingReporter reporter;
    ResourceStore resources;
    RecordingAudioBackend* device = nullptr; // owned by `audio`
    AudioSystem audio;
};

// Each query answers with its own failure value: 0 for handles, -1 for lengths and amplification,
// false for states. The handles used here are made up, as no load could return one.
TEST_F(AudioSystemTest, WithoutSoundEveryCallDegrades)
{
    // The data is valid, so the zeros below come from the missing Start and not from a failed
    // decode.
    const auto bytes = ConstantFrames(100, 1000);
    EXPECT_EQ(LoadEffect(bytes), 0u);
    EXPECT_EQ(LoadStream(bytes), 0u);
    EXPECT_EQ(LoadMusic(MakeModule(1)), 0u);
    EXPECT_EQ(audio.PlaySoundEffect(0x20010000), 0u);
    EXPECT_EQ(audio.GetChannelLength(0x60010000), -1.0f);
    EXPECT_EQ(audio.GetChannelPosition(0x60010000), -1.0f);
    EXPECT_EQ(audio.GetMusicLength(0x80010000), -1);
    EXPECT_EQ(audio.GetMusicAmplify(0x80010000), -1);
    EXPECT_FALSE(audio.IsChannelPlaying(0x60010000));
    EXPECT_FALSE(audio.GetMusicPosition(0x80010000, nullptr, nullptr));
    // Checked last, so it covers the loads and queries above as well.
    EXPECT_TRUE(device->Calls().empty()) << "no device is opened before Start";
}

// Goes through two starts on one AudioSystem: the first opens the device, the second finds it
// refused and has to carry on without sound.
TEST_F(AudioSystemTest, StartLogsTheDeviceAndFallsBackToSilentMode)
{
    Start();
    // Comparing the whole list shows that starting makes one backend call, with the requested rate
    // passed through.
    EXPECT_EQ(device->Calls(), (std::vector<std::string>{"open-default 8000"}));
    EXPECT_NE(std::find(reporter.logs.begin(), reporter.logs.end(), "Sound Device: recording"),
              reporter.logs.end());
    EXPECT_NE(std::find(reporter.logs.begin(), reporter.logs.end(), "Sample rate: 8000\n"),
              reporter.logs.end());
    EXPECT_FALSE(audio.IsSilent());
    audio.Shutdown();
    EXPECT_EQ(device->Calls().back(), "close");

    // From here the backend refuses to open, yet Start must still return true.
    device->SetDefaultOpens(false);
    // Emptied so that front() below is the first line logged by the second start.
    reporter.logs.clear();
    Start();
    EXPECT_TRUE(audio.IsSilent());
    EXPECT_EQ(reporter.logs.front(), "BASS Init failed, using no sound");
    // Effects and streams "load" as the silent handle without being read; music still loads.
    EXPECT_EQ(audio.LoadSoundEffect("missing.wav", 0), AudioSystem::kSilentHandle);
    EXPECT_EQ(audio.LoadStream("missing.ogg", 0), AudioSystem::kSilentHandle);
    EXPECT_TRUE(reporter.errors.empty());
    // The silent handle is accepted by the play calls but yields no channel, so a caller gets 0
    // from a play although the load gave a handle other than 0.
    EXPECT_EQ(audio.PlaySoundEffect(AudioSystem::kSilentHandle), 0u);
    EXPECT_EQ(audio.PlayStream(AudioSystem::kSilentHandle, false, 100), 0u);
    EXPECT_NE(LoadMusic(MakeModule(1)), 0u);
}

// The limit of four holds per effect. The plays get volumes 50, 20, 80 and 60, so the one at index
// 1 is the quietest and must give way to the fifth.
TEST_F(AudioSystemTest, AnEffectPlaysFourTimesAndAFifthTakesOverTheQuietest)
{
    Start();
    const DWORD effect = LoadEffect(ConstantFrames(1000, 1000));
    ASSERT_NE(effect, 0u);
    const int volumes[] = {50, 20, 80, 60};
    std::vector<DWORD> channels;
    std::set<int> mixers;
    for (int volume : volumes)
    {
        const DWORD channel = audio.PlaySoundEffectEx(effect, volume, 0, 1.0f, false);
        ASSERT_NE(channel, 0u);
        channels.push_back(channel);
        // A set drops duplicates, so its size of 4 below proves that no two plays share a mixer
        // channel.
        mixers.insert(audio.MixerChannelOf(channel));
    }
    EXPECT_EQ(mixers.size(), 4u) << "four plays at once, each on its own mixer channel";
    EXPECT_EQ(device->Running(), mixers);

    // Read before the fifth play, because the old handle stops naming a channel once its place is
    // taken.
    const int quietestMixer = audio.MixerChannelOf(channels[1]);
    const DWORD fifth = audio.PlaySoundEffectEx(effect, 90, 0, 1.0f, false);
    ASSERT_NE(fifth, 0u);
    EXPECT_NE(fifth, channels[1]) << "a new handle for the new play";
    // Same mixer channel but another handle: that difference is what lets the old handle be told
    // apart from the new play.
    EXPECT_EQ(audio.MixerChannelOf(fifth), quietestMixer);
    // The taken-over handle is inert: it reports nothing and changes nothing.
    EXPECT_FALSE(audio.IsChannelPlaying(channels[1]));
    EXPECT_EQ(audio.GetChannelLength(channels[1]), -1.0f);
    // Must not reach the fifth play, which now runs on the mixer channel this handle used to name.
    audio.StopChannel(channels[1]);
    EXPECT_TRUE(audio.IsChannelPlaying(fifth));
    for (DWORD other : {channels[0], channels[2], channels[3]})
        EXPECT_TRUE(audio.IsChannelPlaying(other));
    // 1000 at volume 90 and pan 0 gives 900 on both sides.
    EXPECT_EQ(FirstFrame(fifth), std::make_pair(900, 900));
}

// The effect is 10 frames long, so one pull can end a single play while the other three, which are
// not pulled, stay at their start.
TEST_F(AudioSystemTest, AFinishedPlayIsReusedBeforeAnyIsTakenOver)
{
    Start();
    const DWORD effect = LoadEffect(ConstantFrames(10, 500));
    std::vector<DWORD> channels;
    for (int i = 0; i < 4; ++i)
        channels.push_back(audio.PlaySoundEffect(effect));
    // Taken while the play still runs, since a play that has ended can lose its mixer channel.
    const int mixer = audio.MixerChannelOf(channels[2]);
    device->Pull(mixer, 20); // plays channel 2 to its end
    EXPECT_FALSE(audio.IsChannelPlaying(channels[2]));

    // All four places have been handed out, but one play is over. Taking that one keeps the other
    // three sounding.
    const DWORD again = audio.PlaySoundEffect(effect);
    EXPECT_NE(again, 0u);
    for (DWORD other : {channels[0], channels[1], channels[3]})
        EXPECT_TRUE(audio.IsChannelPlaying(other)) << "no playing channel was taken over";
    EXPECT_EQ(audio.GetChannelLength(channels[2]), -1.0f) << "the finished play's handle was replaced";
}

// 0 is the result of a failed load or play, so no real handle may have that value. A freed handle
// must stay dead even when its place is filled again.
TEST_F(AudioSystemTest, HandlesAreNeverZeroOrOneAndStaleOnesAreInert)
{
    Start();
    const auto bytes = ConstantFrames(100, 1000);
    const DWORD effect = LoadEffect(bytes);
    const DWORD stream = LoadStream(bytes);
    const DWORD music = LoadMusic(MakeModule(1));
    const DWORD channel = audio.PlaySoundEffect(effect);
    for (DWORD h : {effect, stream, music, channel})
    {
        EXPECT_GT(h, 1u);
    }
    // Handles differ across kinds too, which is what allows the kind checks below.
    std::set<DWORD> distinct{effect, stream, music, channel};
    EXPECT_EQ(distinct.size(), 4u);

    // Handles of one kind are not taken as another.
    EXPECT_EQ(audio.PlaySoundEffect(stream), 0u);
    EXPECT_EQ(audio.PlayStream(effect, false, 100), 0u);
    EXPECT_EQ(audio.PlayMusic(stream, false, 100, 0, 0), 0u);
    EXPECT_EQ(audio.GetChannelLength(effect), -1.0f) << "an effect is not a channel";

    // Done while the channel still plays, as a channel must not outlive the sound data it reads.
    audio.FreeSoundEffect(effect);
    EXPECT_FALSE(audio.IsChannelPlaying(channel)) << "freeing the effect ends its channels";
    EXPECT_EQ(audio.PlaySoundEffect(effect), 0u);
    audio.FreeSoundEffect(effect); // twice is harmless

    // A new effect may reuse the slot but never the old handle.
    const DWORD next = LoadEffect(bytes);
    // If the handle came back unchanged, a caller still holding the old one would control the new
    // effect by accident.
    EXPECT_NE(next, effect);
    EXPECT_EQ(audio.PlaySoundEffect(effect), 0u);
    EXPECT_EQ(audio.PlaySoundEffectEx(0, 100, 0, 1.0f, false), 0u);

    // Streams and music follow the same rule as effects: after the free, the old handle plays
    // nothing.
    audio.FreeStream(stream);
    audio.FreeMusic(music);
    EXPECT_EQ(audio.PlayStream(stream, false, 100), 0u);
    EXPECT_EQ(audio.PlayMusic(music, false, 100, 0, 0), 0u);
}

// Unlike an effect, a stream gets its mixer channel when it is loaded and keeps it until it is
// freed, and playing it returns the stream's own handle instead of a new one.
TEST_F(AudioSystemTest, EveryStreamOwnsItsMixerChannelAndIsItsOwnChannel)
{
    Start();
    const DWORD first = LoadStream(ConstantFrames(100, 1000));
    const DWORD second = LoadStream(ConstantFrames(100, 2000));
    // Both are asked for before any play; a value of 0 or more means that a mixer channel is
    // already reserved, -1 that there is none.
    const int firstMixer = audio.MixerChannelOf(first);
    const int secondMixer = audio.MixerChannelOf(second);
    ASSERT_GE(firstMixer, 0);
    ASSERT_GE(secondMixer, 0);
    EXPECT_NE(firstMixer, secondMixer);
    EXPECT_TRUE(device->Running().empty()) << "a loaded stream is not pulled until it plays";

    // Effects never take a stream's channel, even while the stream is stopped.
    const DWORD effect = LoadEffect(ConstantFrames(100, 10));
    // Four plays are as many as one effect can have at once, so this is the most that a single
    // effect asks of the mixer.
    for (int i = 0; i < 4; ++i)
    {
        const int mixer = audio.MixerChannelOf(audio.PlaySoundEffect(effect));
        EXPECT_NE(mixer, firstMixer);
        EXPECT_NE(mixer, secondMixer);
    }

    // Returning the same handle means that the channel calls, such as SetChannelVolume below, take
    // the stream handle directly.
    EXPECT_EQ(audio.PlayStream(first, true, 100), first);
    EXPECT_EQ(audio.PlayStream(second, false, 50), second);
    EXPECT_TRUE(device->Running().count(firstMixer) && device->Running().count(secondMixer));
    EXPECT_EQ(FirstFrame(first), std::make_pair(1000, 1000));
    EXPECT_EQ(FirstFrame(second), std::make_pair(1000, 1000)) << "2000 at volume 50";
    // 2000 at volume 25 gives 500, and the change takes effect on a stream that is already
    // playing.
    audio.SetChannelVolume(second, 25);
    EXPECT_EQ(FirstFrame(second), std::make_pair(500, 500)) << "the stream handle is its channel";

    audio.FreeStream(first);
    EXPECT_FALSE(device->Running().count(firstMixer)) << "a freed stream's channel is no longer pulled";
    // -1 shows that the freed handle no longer maps to a mixer channel.
    EXPECT_EQ(audio.MixerChannelOf(first), -1);
}

// A sample is scaled by the sound's own volume and by the global volume of its kind, and pan then
// lowers the side it points away from while the other side keeps its level.
TEST_F(AudioSystemTest, VolumesAndPanScaleTheSamples)
{
    Start();
    const DWORD effect = LoadEffect(ConstantFrames(100, 1000));
    // `effectGlobal` is the first argument of SetVolumes, and `frame` is the expected left and
    // right value of a sample of 1000.
    struct Case
    {
        const char* label;
        int volume;
        int pan;
        int effectGlobal;
        std::pair<int, int> frame;
    };
    // Worked through: volume 50 with global 50 gives 1000 * 0.5 * 0.5 = 250. Pan -25 leaves the
    // left at 1000 and lowers the right to 75 percent, 750. Volume 400 and pan -300 are clamped to
    // 100 and -100, so the left stays full and the right is silent.
    const Case cases[] = {
        {"full", 100, 0, 100, {1000, 1000}},
        {"half volume", 50, 0, 100, {500, 500}},
        {"global effect volume", 100, 0, 50, {500, 500}},
        {"both volumes", 50, 0, 50, {250, 250}},
        {"hard right", 100, 100, 100, {0, 1000}},
        {"quarter left", 100, -25, 100, {1000, 750}},
        {"out of range clamped", 400, -300, 100, {1000, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        audio.SetVolumes(c.effectGlobal, 100, 100);
        const DWORD channel = audio.PlaySoundEffectEx(effect, c.volume, c.pan, 1.0f, false);
        EXPECT_EQ(FirstFrame(channel), c.frame);
        // Ends the play so that the seven cases do not run into the limit of four plays per
        // effect.
        audio.StopChannel(channel);
    }

    // Streams follow the global stream volume, not the effect one.
    const DWORD stream = LoadStream(ConstantFrames(100, 1000));
    // The third argument is the one for streams: 1000 at 20 percent gives 200. Were the first one
    // used, the result would be 100.
    audio.SetVolumes(10, 100, 20);
    audio.PlayStream(stream, false, 100);
    EXPECT_EQ(FirstFrame(stream), std::make_pair(200, 200));
    audio.SetChannelPan(stream, -100);
    EXPECT_EQ(FirstFrame(stream), std::make_pair(200, 0));
    // Values just below the range are ignored by the setters, whereas the play call above clamps
    // them. The frame checked below is therefore the same as before.
    audio.SetChannelPan(stream, -101);  // keeps the pan
    audio.SetChannelVolume(stream, -1); // keeps the volume
    EXPECT_EQ(FirstFrame(stream), std::make_pair(200, 0));
}

// Follows one 8-frame effect through the ways a play can end or halt, including the delay between
// the last sample and the moment its mixer channel is given back.
TEST_F(AudioSystemTest, ChannelsEndPauseResumeAndStop)
{
    Start();
    const DWORD effect = LoadEffect(ConstantFrames(8, 300));
    DWORD channel = audio.PlaySoundEffect(effect);
    const int mixer = audio.MixerChannelOf(channel);
    // Two samples per frame: index 14 is the left of frame 7, the last of eight, and index 16 is
    // the left of frame 8, already past the end.
    auto frames = device->Pull(mixer, 10);
    EXPECT_EQ(frames[14], 300) << "frame 7 is the last one";
    EXPECT_EQ(frames[16], 0) << "silence after the end";
    EXPECT_FALSE(audio.IsChannelPlaying(channel));
    // Pulling alone does not halt a mixer channel, and the IsChannelPlaying query just above does
    // not either, so a finished play can still be listed as running.
    EXPECT_TRUE(device->Running().count(mixer)) << "not halted until the next call";
    EXPECT_FALSE(audio.IsChannelSliding(channel));
    audio.PlaySoundEffect(LoadEffect(ConstantFrames(8, 1))); // any call that reaps
    EXPECT_FALSE(audio.IsChannelPlaying(channel));

    // Looping plays on; pause keeps the position, resume continues, stop ends it.
    const DWORD looping = audio.PlaySoundEffectEx(effect, 100, 0, 1.0f, true);
    const int loopMixer = audio.MixerChannelOf(looping);
    // 20 frames of an 8-frame loop are two full rounds and 4 frames more, which is the position
    // expected below.
    device->Pull(loopMixer, 20);
    EXPECT_TRUE(audio.IsChannelPlaying(looping));
    EXPECT_FLOAT_EQ(audio.GetChannelPosition(looping), 4.0f / kRate);
    audio.PauseChannel(looping);
    EXPECT_FALSE(audio.IsChannelPlaying(looping));
    // A paused channel can still be pulled; it delivers zeros and its position stays at 4 frames.
    EXPECT_EQ(device->Pull(loopMixer, 3)[0], 0);
    EXPECT_FLOAT_EQ(audio.GetChannelPosition(looping), 4.0f / kRate);
    audio.ResumeChannel(looping);
    EXPECT_TRUE(audio.IsChannelPlaying(looping));
    audio.StopChannel(looping);
    EXPECT_FALSE(audio.IsChannelPlaying(looping));

    // Resuming a play that had ended starts it again from the beginning.
    channel = audio.PlaySoundEffect(effect);
    device->Pull(audio.MixerChannelOf(channel), 10);
    audio.StopChannel(channel); // reaps: the finished play gives its mixer channel back
    EXPECT_EQ(audio.MixerChannelOf(channel), -1);
    // The handle still names its play although the mixer channel is gone, so resuming has to
    // obtain a mixer channel again before FirstFrame can pull from it.
    audio.ResumeChannel(channel);
    EXPECT_TRUE(audio.IsChannelPlaying(channel));
    EXPECT_EQ(FirstFrame(channel).first, 300);
}

// The global pause is separate from the pause of a single channel: output turns silent and
// positions stand still, but the channels keep reporting that they play.
TEST_F(AudioSystemTest, PauseAllSilencesWithoutMovingAndStopAllEndsEverything)
{
    Start();
    const DWORD stream = LoadStream(ConstantFrames(100, 700));
    audio.PlayStream(stream, false, 100);
    const int mixer = audio.MixerChannelOf(stream);
    device->Pull(mixer, 10);
    audio.PauseAllChannels();
    EXPECT_EQ(device->Pull(mixer, 10)[0], 0);
    // Still the 10 frames pulled before the pause; the 10 pulled during it do not count.
    EXPECT_FLOAT_EQ(audio.GetChannelPosition(stream), 10.0f / kRate);
    EXPECT_TRUE(audio.IsChannelPlaying(stream)) << "the channel itself is not paused";
    audio.ResumeAllChannels();
    EXPECT_EQ(device->Pull(mixer, 1)[0], 700);

    // Started beside the stream to show that StopAllChannels also reaches music.
    const DWORD music = LoadMusic(MakeModule(1));
    audio.PlayMusic(music, true, 100, 0, 0);
    audio.StopAllChannels();
    EXPECT_FALSE(audio.IsChannelPlaying(stream));
    EXPECT_FALSE(audio.IsChannelPlaying(music));
    EXPECT_FALSE(device->Running().count(mixer));
    EXPECT_EQ(audio.PlayStream(stream, false, 100), stream) << "the stream itself is still loaded";
}

// The ramp turns samples into positions: frame i holds i * 10 on the left, so a left sample of 60
// means frame 6.
TEST_F(AudioSystemTest, PitchPositionAndLength)
{
    Start();
    std::vector<std::pair<std::int16_t, std::int16_t>> ramp;
    for (int i = 0; i < 800; ++i)
        ramp.emplace_back(std::int16_t(i * 10), std::int16_t(-i * 10));
    const DWORD effect = LoadEffect(RawFrames(ramp));
    const DWORD channel = audio.PlaySoundEffectEx(effect, 100, 0, 2.0f, false);
    // 800 frames at 8000 Hz are 0.1 s. Length is counted at the sound's own rate, so pitch 2 does
    // not halve it.
    EXPECT_FLOAT_EQ(audio.GetChannelLength(channel), 0.1f);
    // Three output frames at pitch 2 read source frames 0, 2 and 4 and leave the position at 6.
    auto frames = device->Pull(audio.MixerChannelOf(channel), 3);
    EXPECT_EQ(frames[2], 20) << "pitch 2 steps two frames at a time";
    EXPECT_EQ(frames[4], 40);
    EXPECT_FLOAT_EQ(audio.GetChannelPosition(channel), 6.0f / kRate);

    // Continues from frame 6: the next two reads are at 6 and 6.5, giving 60 and, halfway to 70,
    // 65.
    audio.SetChannelPitch(channel, 0.5f);
    frames = device->Pull(audio.MixerChannelOf(channel), 2);
    EXPECT_EQ(frames[0], 60);
    EXPECT_EQ(frames[2], 65) << "half steps are interpolated";

    // 0.05 s is frame 400 of 800. The later 5 s would be frame 40,000, so it is refused and the
    // position stays put.
    audio.SetChannelPosition(channel, 0.05f);
    EXPECT_FLOAT_EQ(audio.GetChannelPosition(channel), 0.05f);
    audio.SetChannelPosition(channel, 5.0f); // beyond the end: refused
    EXPECT_FLOAT_EQ(audio.GetChannelPosition(channel), 0.05f);
}

// Checks the sample values during a volume slide, the sliding flag after it, and the case of a
// slide without duration.
TEST_F(AudioSystemTest, SlidesMoveVolumeLinearlyAndEnd)
{
    Start();
    const DWORD stream = LoadStream(ConstantFrames(1000, 1000));
    audio.PlayStream(stream, false, 100);
    // 0.001 s at 8000 Hz makes 8 frames, so the volume falls by 12.5 per frame; only the volume is
    // given a target within its range.
    audio.SlideChannel(stream, 0.001f, 0, -101, -1.0f); // 8 frames to silence
    EXPECT_TRUE(audio.IsChannelSliding(stream));
    const auto frames = device->Pull(audio.MixerChannelOf(stream), 10);
    EXPECT_EQ(frames[0], 1000);
    EXPECT_EQ(frames[8], 500) << "halfway after four of eight frames";
    // Frame 9. The target was reached at frame 8, and the volume must hold there after the slide
    // has ended.
    EXPECT_EQ(frames[18], 0);
    EXPECT_FALSE(audio.IsChannelSliding(stream));

    audio.SlideChannel(stream, 0.0f, 40, 100, -1.0f); // no time: at once
    EXPECT_FALSE(audio.IsChannelSliding(stream));
    // Volume 40 gives 400 on the right, and pan 100 silences the left.
    EXPECT_EQ(FirstFrame(stream), std::make_pair(0, 400));
}

// A failed load returns 0 and reports an error. A missing resource is named in the message, while
// data passed from memory has no name to show.
TEST_F(AudioSystemTest, LoadFailuresPostTheirMessages)
{
    Start();
    EXPECT_EQ(audio.LoadSoundEffect("no-such.wav", 0), 0u);
    EXPECT_EQ(reporter.errors.back(), "Can't load resource: no-such.wav");
    // Three bytes are too few for the header of a WAV file or of a module.
    const std::vector<std::uint8_t> odd{1, 2, 3};
    EXPECT_EQ(LoadEffect(odd), 0u);
    EXPECT_EQ(LoadStream(odd), 0u);
    EXPECT_EQ(reporter.errors.back(), "Can't load stream");
    EXPECT_EQ(LoadMusic(odd), 0u);
    EXPECT_EQ(reporter.errors.back(), "Can't load music");
    // A null pointer must be refused even though the size claims that there are 4 bytes.
    EXPECT_EQ(audio.LoadStream(nullptr, 4), 0u);

    const auto wav = MakeWav(kRate, 1, std::vector<std::int16_t>(100, 5));
    // Written with a forward slash but loaded with a backslash below, so the lookup has to treat
    // both as folder separators.
    dir.Write("sound/a.wav", std::string(wav.begin(), wav.end()));
    EXPECT_NE(audio.LoadStream("sound\\a.wav", 0), 0u) << "a resource name reads through the store";
}

// Handles from before a Shutdown must not come alive again after the next Start, although the
// system begins empty.
TEST_F(AudioSystemTest, ShutdownFreesEverythingAndOldHandlesStayInert)
{
    Start();
    const DWORD effect = LoadEffect(ConstantFrames(100, 1000));
    const DWORD channel = audio.PlaySoundEffect(effect);
    const DWORD stream = LoadStream(ConstantFrames(100, 1000));
    audio.PlayStream(stream, true, 100);
    audio.Shutdown();
    EXPECT_FALSE(audio.IsLoaded());
    EXPECT_EQ(audio.GetChannelLength(channel), -1.0f) << "without sound";
    Start();
    EXPECT_EQ(audio.PlaySoundEffect(effect), 0u);
    EXPECT_FALSE(audio.IsChannelPlaying(stream));
    const DWORD reloaded = LoadEffect(ConstantFrames(100, 1000));
    // The first load after a restart must not repeat the first handle of the earlier run, so
    // whatever tells handles apart has to survive Shutdown.
    EXPECT_NE(reloaded, effect);
    EXPECT_NE(audio.PlaySoundEffect(reloaded), 0u);
}

// The module has two orders of 64 rows, 1.28 s each. Starting in the second one keeps the distance
// to the end short.
TEST_F(AudioSystemTest, MusicPlaysFromAPositionAndEndsUnlessLooping)
{
    Start();
    const DWORD music = LoadMusic(MakeModule(2));
    ASSERT_NE(music, 0u);
    // Music length counts orders, not seconds; the length in seconds comes from GetChannelLength
    // at the end of the test.
    EXPECT_EQ(audio.GetMusicLength(music), 2);
    EXPECT_EQ(audio.GetMusicAmplify(music), 50);
    EXPECT_EQ(audio.PlayMusic(music, false, 100, 1, 10), music);
    int order = -1;
    int row = -1;
    ASSERT_TRUE(audio.GetMusicPosition(music, &order, &row));
    EXPECT_EQ(order, 1);
    EXPECT_EQ(row, 10);
    EXPECT_TRUE(audio.IsChannelPlaying(music));

    // A tenth of a second of output, enough for the row to move on from 10 within the same order.
    const auto frames = device->PullMusic(kRate / 10);
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](std::int16_t s) { return s != 0; }));
    ASSERT_TRUE(audio.GetMusicPosition(music, &order, &row));
    EXPECT_EQ(order, 1);
    EXPECT_GT(row, 10);

    // -1 keeps the position; playing on to the end stops the music.
    const int rowBefore = row;
    audio.PlayMusic(music, false, 100, -1, -1);
    ASSERT_TRUE(audio.GetMusicPosition(music, &order, &row));
    EXPECT_EQ(row, rowBefore);
    // Two seconds are more than a whole order lasts and order 1 is the last one, so a music that
    // does not loop must run out here.
    device->PullMusic(2 * kRate);
    EXPECT_FALSE(audio.IsChannelPlaying(music));

    // Looping plays on past the end; a paused music renders silence.
    audio.PlayMusic(music, true, 100, 1, 60);
    // Row 60 is four rows before the end, so one second of output is bound to pass it.
    device->PullMusic(kRate);
    EXPECT_TRUE(audio.IsChannelPlaying(music));
    audio.PauseChannel(music);
    const auto paused = device->PullMusic(100);
    EXPECT_TRUE(std::all_of(paused.begin(), paused.end(), [](std::int16_t s) { return s == 0; }));
    // Two orders of 1.28 s make 2.56 s.
    EXPECT_GT(audio.GetChannelLength(music), 2.5f);
}

// Getters return -1 for an index outside the module, and values set before the play must still
// hold once it starts.
TEST_F(AudioSystemTest, MusicAttributesAreRangeChecked)
{
    Start();
    const DWORD music = LoadMusic(MakeModule(1));
    audio.SetMusicAmplify(music, 80);
    EXPECT_EQ(audio.GetMusicAmplify(music), 80);
    EXPECT_EQ(audio.GetMusicChannelVolume(music, 0), 100);
    audio.SetMusicChannelVolume(music, 0, 30);
    EXPECT_EQ(audio.GetMusicChannelVolume(music, 0), 30);
    EXPECT_EQ(audio.GetMusicChannelVolume(music, 4), -1) << "the module has four channels";
    EXPECT_EQ(audio.GetMusicChannelVolume(music, -1), -1);
    audio.SetInstrumentVolume(music, 0, 10);
    EXPECT_EQ(audio.GetInstrumentVolume(music, 0), 10);
    EXPECT_EQ(audio.GetInstrumentVolume(music, 99), -1);

    // Channel volume 0 mutes the only channel that plays a note.
    audio.SetMusicChannelVolume(music, 0, 0);
    audio.PlayMusic(music, false, 100, 0, 0);
    const auto frames = device->PullMusic(kRate / 10);
    EXPECT_TRUE(std::all_of(frames.begin(), frames.end(), [](std::int16_t s) { return s == 0; }));
}

} // namespace

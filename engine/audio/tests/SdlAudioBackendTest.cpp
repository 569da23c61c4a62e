// The SDL2_mixer backend under the sound system: dummy driver, a driver that is missing,
// and the disk driver, whose output file shows the samples that reach the device.
#include "engine/audio/SdlAudioBackend.h"

#include "engine/audio/AudioSystem.h"
#include "engine/audio/tests/AudioTestSupport.h"
#include "engine/resource/ResourceStore.h"
#include "engine/resource/tests/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace
{

using engine::testsupport::MakeModule;
using engine::testsupport::MakeWav;
using engine::testsupport::RecordingReporter;
using engine::testsupport::TempDir;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv
{
public:
    // Keeps the name as a pointer, so it must outlive the object, as the string literals used here
    // do. The old value is copied before setenv, which may invalidate what getenv returned.
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that was not set before is removed again instead of being left empty, since the
    // two can mean different things to the reader.
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    // A copy would restore the variable a second time, possibly over a newer value.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;               // variable name
    std::optional<std::string> m_old; // value before the test
};

// Runs AudioSystem on the real SDL backend. SDL picks its driver from SDL_AUDIODRIVER when audio
// is opened, so a test has to set the variable before it calls Start.
class SdlAudioBackendTest : public ::testing::Test
{
protected:
    SdlAudioBackendTest()
        : resources({dir.Folder(), ResourceStore::kDefaultMaxResourceSize}, reporter),
          audio(std::make_unique<engine::SdlAudioBackend>(), resources, reporter)
    {
    }

    DWORD Load(const std::vector<std::uint8_t>& bytes, bool stream)
    {
        const auto* data = reinterpret_cast<const char*>(bytes.data());
        return stream ? audio.LoadStream(data, DWORD(bytes.size()))
                      : audio.LoadSoundEffect(data, DWORD(bytes.size()));
    }
    // Compares whole lines, so a logged newline, as in the sample rate message, has to be part of
    // the argument.
    [[nodiscard]] bool Logged(const std::string& line) const
    {
        return std::find(reporter.logs.begin(), reporter.logs.end(), line) != reporter.logs.end();
    }

    // Declaration order matters: `audio` is destroyed first, while the store and the reporter it
    // was given still exist.
    TempDir dir;
    RecordingReporter reporter;
    ResourceStore resources;
    AudioSystem audio;
};

// The dummy driver needs no hardware but plays in the background, so results that depend on time
// are checked with sounds that last long enough or loop.
TEST_F(SdlAudioBackendTest, DummyDriverDecodesAndPlays)
{
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    ASSERT_TRUE(audio.Start(44100));
    EXPECT_FALSE(audio.IsSilent());
    EXPECT_TRUE(Logged("Sound Device: dummy"));
    EXPECT_TRUE(Logged("Sample rate: 44100\n"));

    // A mono WAV at another rate is converted to the output's stereo at 44,100 Hz.
    const auto wav = MakeWav(22050, 1, std::vector<std::int16_t>(2205, 3000));
    const DWORD effect = Load(wav, false);
    ASSERT_NE(effect, 0u);
    const DWORD channel = audio.PlaySoundEffectEx(effect, 80, -30, 1.0f, false);
    ASSERT_NE(channel, 0u);
    EXPECT_TRUE(audio.IsChannelPlaying(channel));
    // 2205 samples at 22,050 Hz are 0.1 s. The tolerance leaves room for a few frames gained or
    // lost in the rate conversion.
    EXPECT_NEAR(audio.GetChannelLength(channel), 0.1f, 0.002f);

    const DWORD stream = Load(wav, true);
    ASSERT_NE(stream, 0u);
    // Looping, so the check that it still plays holds however slowly the test runs.
    EXPECT_EQ(audio.PlayStream(stream, true, 60), stream);
    EXPECT_TRUE(audio.IsChannelPlaying(stream));

    const auto module = MakeModule(1);
    const DWORD music = audio.LoadMusic(reinterpret_cast<const char*>(module.data()), DWORD(module.size()));
    ASSERT_NE(music, 0u);
    EXPECT_EQ(audio.PlayMusic(music, true, 100, 0, 0), music);

    // 64 equal bytes carry no header of any sound format, so both kinds of load must fail to
    // decode them.
    const std::vector<std::uint8_t> junk(64, 0x33);
    EXPECT_EQ(Load(junk, true), 0u);
    EXPECT_EQ(reporter.errors.back(), "Can't load stream");
    EXPECT_EQ(Load(junk, false), 0u);

    audio.StopAllChannels();
    EXPECT_FALSE(audio.IsChannelPlaying(stream));
    audio.Shutdown();
    EXPECT_EQ(audio.GetChannelLength(stream), -1.0f);
}

// A driver name that SDL does not know makes opening fail. Start must still succeed, and valid
// sounds then load as the silent handle.
TEST_F(SdlAudioBackendTest, MissingDriverFallsBackToSilentMode)
{
    ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
    ASSERT_TRUE(audio.Start(44100));
    EXPECT_TRUE(audio.IsSilent());
    EXPECT_TRUE(Logged("BASS Init failed, using no sound"));
    const auto wav = MakeWav(44100, 2, std::vector<std::int16_t>(200, 100));
    EXPECT_EQ(Load(wav, false), AudioSystem::kSilentHandle);
    EXPECT_EQ(Load(wav, true), AudioSystem::kSilentHandle);
    const auto module = MakeModule(1);
    EXPECT_NE(audio.LoadMusic(reinterpret_cast<const char*>(module.data()), DWORD(module.size())), 0u);
    audio.Shutdown();

    // Sound can be started again on a device that works.
    ScopedEnv working("SDL_AUDIODRIVER", "dummy");
    ASSERT_TRUE(audio.Start(44100));
    EXPECT_FALSE(audio.IsSilent());
}

// Waits (bounded) until the file holds the frames; returns its bytes.
std::string ReadWhenReady(const std::filesystem::path& file, int watch,
                          const std::function<bool(const std::string&)>& ready)
{
    // Bounds the wait. On a timeout the bytes read so far are returned, so the caller has to check
    // whether they suffice.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;)
    {
        // The file is read again from the start in each round, as it grows while the device
        // writes.
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (ready(bytes))
            return bytes;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return bytes;
        // Sleeps until the folder changes or the time is up. A write that lands between the read
        // above and this call is not lost: its event is already queued and poll returns at once.
        pollfd fd{watch, POLLIN, 0};
        if (::poll(&fd, 1, int(left.count())) > 0)
        {
            // Takes the queued events out; left in place, they would make the next poll return
            // immediately and turn the wait into a busy loop.
            char events[4096];
            [[maybe_unused]] const ssize_t n = ::read(watch, events, sizeof events);
        }
    }
}

// The disk driver writes what a device would play to a file. The test finds where the sound begins
// in it and compares from there, since silence of unknown length comes first.
TEST_F(SdlAudioBackendTest, DiskDriverReceivesTheExactSamples)
{
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    const auto output = dir.Path() / "output.raw";
    ScopedEnv file("SDL_DISKAUDIOFILE", output.string());
    // Set up before Start so that the creation of the file is noticed. The folder is watched
    // because the file does not exist yet.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.Path().c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE), 0);

    ASSERT_TRUE(audio.Start(44100));
    ASSERT_FALSE(audio.IsSilent());
    EXPECT_TRUE(Logged("Sound Device: disk"));

    // Stereo at the output rate: decoded without conversion, so the output must match exactly.
    constexpr int kFrames = 3000;
    std::vector<std::int16_t> samples;
    for (int i = 0; i < kFrames; ++i)
    {
        // Left runs from 1000 to 4493 and right from -3495 to -2000, so no sample is 0 and the
        // sound stands out from silence. The different periods make swapped sides or a shift by a
        // few frames visible.
        samples.push_back(std::int16_t(1000 + (i % 500) * 7));
        samples.push_back(std::int16_t(-2000 - (i % 300) * 5));
    }
    const DWORD effect = Load(MakeWav(44100, 2, samples), false);
    ASSERT_NE(effect, 0u);
    ASSERT_NE(audio.PlaySoundEffect(effect), 0u);

    // Filled in by `ready` and kept between its calls: the file only grows at its end, so a start
    // once found stays right.
    std::size_t start = std::string::npos;
    auto ready = [&](const std::string& bytes)
    {
        const auto* frames = reinterpret_cast<const std::int16_t*>(bytes.data());
        // A frame is two 16-bit samples, 4 bytes; a frame only partly written is left out by the
        // division.
        const std::size_t count = bytes.size() / 4;
        for (std::size_t i = 0; i < count && start == std::string::npos; ++i)
            if (frames[i * 2] != 0)
                start = i;
        // Finding the start is not enough, as the whole sound must be in the file before it can be
        // compared.
        return start != std::string::npos && count >= start + kFrames;
    };
    const std::string bytes = ReadWhenReady(output, watch, ready);
    ::close(watch);
    audio.Shutdown();

    // Tells a timeout without any sound apart from one that cut the sound short, which the next
    // check catches.
    ASSERT_NE(start, std::string::npos) << "no sample reached the output";
    ASSERT_GE(bytes.size() / 4, start + kFrames);
    const auto* frames = reinterpret_cast<const std::int16_t*>(bytes.data()) + start * 2;
    for (int i = 0; i < kFrames * 2; ++i)
        ASSERT_EQ(frames[i], samples[std::size_t(i)]) << "sample " << i;
}

} // namespace

namespace
{

TEST(SoundOutput, ASoundServerOrAPlaybackDeviceCounts)
{
    // The process id keeps test runs at the same time apart, and the removal below clears what an
    // aborted run with the same id left behind.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("land-sound-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    const auto dev = root / "snd", run = root / "run";
    std::filesystem::create_directories(dev);
    // Left empty on purpose: the first check shows that this folder alone does not count as a
    // sound server.
    std::filesystem::create_directories(run / "pulse");
    const auto touch = [](const std::filesystem::path& p) { std::ofstream(p).put('x'); };
    EXPECT_FALSE(engine::HasSoundOutput(dev.string(), run.string(), nullptr)) << "nothing at all";
    EXPECT_FALSE(engine::HasSoundOutput((root / "missing").string(), "", "")) << "no folders";
    touch(dev / "controlC0");
    // The last letter gives the direction, c for capture and p for playback. Neither this one nor
    // the control device can play sound.
    touch(dev / "pcmC0D0c");
    EXPECT_FALSE(engine::HasSoundOutput(dev.string(), run.string(), nullptr)) << "a capture device only";
    EXPECT_TRUE(engine::HasSoundOutput(dev.string(), run.string(), "tcp:host")) << "a named sound server";
    touch(run / "pipewire-0");
    EXPECT_TRUE(engine::HasSoundOutput(dev.string(), run.string(), nullptr));
    // Removed so that the last check rests on the playback device alone.
    std::filesystem::remove(run / "pipewire-0");
    touch(dev / "pcmC1D3p");
    EXPECT_TRUE(engine::HasSoundOutput(dev.string(), "", nullptr)) << "a playback device";
    std::filesystem::remove_all(root);
}

} // namespace

// The recording backend's WAV decoding, which the engine's own tests rely on.
#include "engine/audio/RecordingAudioBackend.h"

#include "engine/audio/tests/AudioTestSupport.h"

#include <gtest/gtest.h>

namespace
{

using engine::RecordingAudioBackend;
using engine::testsupport::MakeWav;

// Feeds generated WAV bytes to the backend's Decode and checks the samples it returns, or the null
// pointer that stands for refused input. Decoding converts to the output rate, so the tests open
// the backend at 8000 Hz first. Opening requires a renderer, and as no audio is pulled here, one
// that does nothing is enough; it is declared before the backend so that it outlives it.
class NoRenderer final : public engine::IAudioRenderer
{
public:
    void RenderChannel(int, std::int16_t*, int) override {}
    void RenderMusic(std::int16_t*, int) override {}
};

TEST(RecordingAudioBackendTest, DecodesPcmWavToStereoAtTheOutputRate)
{
    NoRenderer renderer;
    RecordingAudioBackend backend;
    ASSERT_TRUE(backend.OpenDefault(8000, renderer));

    const auto stereo = backend.Decode(MakeWav(8000, 2, {1, -1, 2, -2}));
    ASSERT_NE(stereo, nullptr);
    EXPECT_EQ(stereo->samples, (std::vector<std::int16_t>{1, -1, 2, -2}));

    // Mono at half the rate: each frame twice, on both sides.
    const auto mono = backend.Decode(MakeWav(4000, 1, {100, 200}));
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(mono->samples, (std::vector<std::int16_t>{100, 100, 100, 100, 200, 200, 200, 200}));
}

TEST(RecordingAudioBackendTest, RefusesWhatIsNotPcmWav)
{
    NoRenderer renderer;
    RecordingAudioBackend backend;
    ASSERT_TRUE(backend.OpenDefault(8000, renderer));
    // A well-formed file, so that a case is refused for its single change alone.
    auto good = MakeWav(8000, 1, {1, 2, 3});
    struct Case
    {
        const char* label;
        std::vector<std::uint8_t> bytes;
    };
    auto withByte = [&](std::size_t at, std::uint8_t value)
    {
        auto bytes = good;
        bytes[at] = value;
        return bytes;
    };
    auto cut = [&](std::size_t size)
    { return std::vector<std::uint8_t>(good.begin(), good.begin() + long(size)); };
    // Offsets follow the layout MakeWav writes: format code at 20, channel count at 22, bits per
    // sample at 34. The first 36 bytes end just before the data chunk, and the first 12 hold only
    // the RIFF and WAVE tags.
    const Case cases[] = {
        {"empty", {}},
        {"not RIFF", withByte(0, 'X')},
        {"compressed format", withByte(20, 2)},
        {"24-bit samples", withByte(34, 24)},
        {"six channels", withByte(22, 6)},
        {"no data chunk", cut(36)},
        {"header only", cut(12)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(backend.Decode(c.bytes), nullptr);
    }
}

} // namespace

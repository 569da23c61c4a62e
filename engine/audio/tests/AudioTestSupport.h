// Generated sounds for the audio tests: WAV files and a small tracker module.
#pragma once

#include "engine/audio/AudioBackend.h"
#include "engine/audio/RecordingAudioBackend.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace engine::testsupport
{

// A 16-bit PCM WAV file.
inline std::vector<std::uint8_t> MakeWav(int rate, int channels, const std::vector<std::int16_t>& samples)
{
    std::vector<std::uint8_t> out;
    auto u32 = [&](std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(std::uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](std::uint16_t v)
    {
        out.push_back(std::uint8_t(v));
        out.push_back(std::uint8_t(v >> 8));
    };
    auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    const auto dataBytes = std::uint32_t(samples.size() * 2);
    tag("RIFF");
    u32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);
    u16(std::uint16_t(channels));
    u32(std::uint32_t(rate));
    u32(std::uint32_t(rate * channels * 2));
    u16(std::uint16_t(channels * 2));
    u16(16);
    tag("data");
    u32(dataBytes);
    for (std::int16_t s : samples)
        u16(std::uint16_t(s));
    return out;
}

// A stereo WAV file at `rate` holding every frame (left, right) as given.
inline std::vector<std::uint8_t> RawFrames(const std::vector<std::pair<std::int16_t, std::int16_t>>& frames,
                                           int rate = 8000)
{
    std::vector<std::int16_t> samples;
    for (auto [l, r] : frames)
    {
        samples.push_back(l);
        samples.push_back(r);
    }
    return MakeWav(rate, 2, samples);
}

// `count` frames holding `value` on both sides.
inline std::vector<std::uint8_t> ConstantFrames(int count, std::int16_t value)
{
    return RawFrames(std::vector<std::pair<std::int16_t, std::int16_t>>(std::size_t(count), {value, value}));
}

// A four-channel ProTracker module: one looping square-wave sample, `orders` orders of one
// pattern each; every row starts a note on channel 0, and row 0 sets speed 1 (a row per 20 ms
// tick), so each order lasts 64 rows = 1.28 s.
inline std::vector<std::uint8_t> MakeModule(int orders)
{
    std::vector<std::uint8_t> mod(1084, 0);
    std::memcpy(mod.data(), "engine test song", 16);
    // Sample 1: 32 bytes, volume 64, looping over its whole length.
    std::uint8_t* sample = mod.data() + 20;
    std::memcpy(sample, "square", 6);
    sample[22] = 0;
    sample[23] = 16; // length in words, big-endian
    sample[25] = 64; // volume
    sample[29] = 16; // loop length in words (loop start 0)
    mod[950] = std::uint8_t(orders);
    mod[951] = 127;
    for (int i = 0; i < orders; ++i)
        mod[952 + std::size_t(i)] = std::uint8_t(i);
    std::memcpy(mod.data() + 1080, "M.K.", 4);
    for (int p = 0; p < orders; ++p)
    {
        std::vector<std::uint8_t> pattern(64 * 4 * 4, 0);
        const int period = 428;
        for (std::size_t row = 0; row < 64; ++row)
        {
            std::uint8_t* cell = pattern.data() + row * 16;
            cell[0] = std::uint8_t((1 & 0xF0) | ((period >> 8) & 0x0F));
            cell[1] = std::uint8_t(period & 0xFF);
            cell[2] = std::uint8_t((1 & 0x0F) << 4); // sample 1
        }
        pattern[2] |= 0x0F; // row 0: effect F01, speed 1
        pattern[3] = 1;
        mod.insert(mod.end(), pattern.begin(), pattern.end());
    }
    for (int i = 0; i < 32; ++i)
        mod.push_back(std::uint8_t(i < 16 ? 100 : -100));
    return mod;
}

} // namespace engine::testsupport

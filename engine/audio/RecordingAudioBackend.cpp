// The recording audio backend and its small PCM WAV decoder.
#include "engine/audio/RecordingAudioBackend.h"

#include "platform/ByteReader.h"

#include <algorithm>
#include <cstring>

namespace engine
{
namespace
{
namespace recording
{

// Opens to no device at all, turning each open or close request into a line of text and each
// started channel into a set entry. Decode walks the chunks of a WAV file held in memory and gives
// 16-bit stereo at the output rate, so it yields null until an open has succeeded and set that
// rate. The renderer handed over at opening is borrowed, and runs only inside Pull and PullMusic,
// on the caller's thread.
constexpr std::size_t kMaxFrames = std::size_t{1} << 26; // refuse absurd sizes

struct WavFormat
{
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
};

// Reads the sample at `index` of `channel` as a 16-bit value.
std::int16_t SampleAt(std::span<const std::uint8_t> data, const WavFormat& format, std::size_t frame,
                      int channel)
{
    // One or two bytes, as Decode refuses other sample sizes before it reads samples.
    const std::size_t bytes = format.bits / 8;
    // Channels are interleaved: in 16-bit stereo, frame 3 of channel 1 starts at byte (3 * 2 + 1)
    // * 2 = 14.
    const std::size_t at = (frame * format.channels + std::size_t(channel)) * bytes;
    // 8-bit WAV samples are unsigned around 128, so 0 becomes -32768, 128 becomes 0 and 255
    // becomes 32512.
    if (bytes == 1)
        return std::int16_t((int(data[at]) - 128) << 8);
    return std::int16_t(std::uint16_t(data[at] | (data[at + 1] << 8)));
}

} // namespace recording
} // namespace

// A refused open leaves the rate and renderer as they were.
bool RecordingAudioBackend::OpenWith(bool opens, int sampleRate, IAudioRenderer& renderer)
{
    if (!opens)
        return false;
    m_rate = sampleRate > 0 ? sampleRate : 44100;
    m_renderer = &renderer;
    return true;
}

bool RecordingAudioBackend::OpenDefault(int sampleRate, IAudioRenderer& renderer)
{
    // Logged before the outcome is known, with the rate as asked, so failed attempts appear too.
    m_calls.push_back("open-default " + std::to_string(sampleRate));
    return OpenWith(m_defaultOpens, sampleRate, renderer);
}

bool RecordingAudioBackend::OpenNoSound(int sampleRate, IAudioRenderer& renderer)
{
    m_calls.push_back("open-nosound " + std::to_string(sampleRate));
    return OpenWith(m_noSoundOpens, sampleRate, renderer);
}

void RecordingAudioBackend::Close()
{
    // The rate and the call log survive closing.
    m_calls.push_back("close");
    m_renderer = nullptr;
    m_running.clear();
    m_channelCount = 0;
}

bool RecordingAudioBackend::SetChannelCount(int count)
{
    // The count only grows until Close: 16 followed by 8 stays 16.
    m_channelCount = std::max(m_channelCount, count);
    return true;
}

std::shared_ptr<const PcmBuffer> RecordingAudioBackend::Decode(std::span<const std::uint8_t> data)
{
    platform::ByteReader reader(data);
    std::uint32_t riff = 0;
    std::uint32_t size = 0;
    std::uint32_t wave = 0;
    if (!reader.ReadU32LE(riff) || !reader.ReadU32LE(size) || !reader.ReadU32LE(wave) ||
        riff != 0x46464952u || wave != 0x45564157u)
        return nullptr;
    recording::WavFormat format;
    std::span<const std::uint8_t> samples;
    bool haveFormat = false;
    bool haveData = false;
    while (reader.Remaining() >= 8 && !haveData)
    {
        std::uint32_t id = 0;
        std::uint32_t length = 0;
        if (!reader.ReadU32LE(id) || !reader.ReadU32LE(length))
            return nullptr;
        if (id == 0x20746D66u) // "fmt "
        {
            // A separate reader confines the fields to this chunk and leaves the main reader at
            // the chunk's start, for the skip below.
            platform::ByteReader fmt(reader.Rest().first(std::min<std::size_t>(length, reader.Remaining())));
            haveFormat = fmt.ReadU16LE(format.tag) && fmt.ReadU16LE(format.channels) &&
                         fmt.ReadU32LE(format.rate) && fmt.Skip(6) && fmt.ReadU16LE(format.bits);
        }
        else if (id == 0x61746164u) // "data"
        {
            // A length beyond the file's end is cut to what is there. The walk ends here, so the
            // format chunk must come before the samples.
            haveData = reader.ReadSpan(samples, std::min<std::size_t>(length, reader.Remaining()));
            break;
        }
        // Chunks are padded to an even size: a length of 5 skips 6 bytes.
        if (!reader.Skip(std::min<std::size_t>(length + (length & 1u), reader.Remaining())))
            return nullptr;
    }
    if (!haveFormat || !haveData || format.tag != 1 || (format.channels != 1 && format.channels != 2) ||
        (format.bits != 8 && format.bits != 16) || format.rate == 0 || m_rate <= 0)
        return nullptr;
    // An incomplete last frame is dropped: 10 bytes of 16-bit stereo give 2 frames.
    const std::size_t inFrames = samples.size() / (std::size_t(format.channels) * (format.bits / 8));
    // 1,000 frames at 22,050 Hz become 2,000 at 44,100 Hz.
    const auto outFrames = std::size_t(double(inFrames) * m_rate / format.rate);
    if (inFrames == 0 || outFrames == 0 || outFrames > recording::kMaxFrames)
        return nullptr;
    auto pcm = std::make_shared<PcmBuffer>();
    pcm->samples.resize(outFrames * 2);
    for (std::size_t i = 0; i < outFrames; ++i)
    {
        // Nearest earlier frame: exact when the rates match.
        const std::size_t from = std::min(inFrames - 1, std::size_t(double(i) * format.rate / m_rate));
        pcm->samples[i * 2] = recording::SampleAt(samples, format, from, 0);
        // For mono this is channel 0 again, so both sides get the same sample.
        pcm->samples[i * 2 + 1] = recording::SampleAt(samples, format, from, format.channels - 1);
    }
    return pcm;
}

std::vector<std::int16_t> RecordingAudioBackend::Pull(int channel, int frames)
{
    if (!m_renderer || frames <= 0)
        return {};
    // Samples the renderer leaves unwritten keep this non-zero filler and can be told from
    // silence.
    std::vector<std::int16_t> out(std::size_t(frames) * 2, 12345);
    m_renderer->RenderChannel(channel, out.data(), frames);
    return out;
}

std::vector<std::int16_t> RecordingAudioBackend::PullMusic(int frames)
{
    if (!m_renderer || frames <= 0)
        return {};
    std::vector<std::int16_t> out(std::size_t(frames) * 2, 12345);
    m_renderer->RenderMusic(out.data(), frames);
    return out;
}

} // namespace engine

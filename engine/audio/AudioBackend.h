// The audio device behind the sound system: decoding and mixer channels, with no SDL types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace engine
{

// A whole sound decoded to interleaved 16-bit stereo frames at the output rate.
struct PcmBuffer
{
    std::vector<std::int16_t> samples; // left, right, left, right, ...

    [[nodiscard]] std::size_t Frames() const { return samples.size() / 2; }
};

// What the device pulls on its own audio thread. Both calls run with the device's mixing in
// progress; they must not call back into the backend.
class IAudioRenderer
{
public:
    virtual ~IAudioRenderer() = default;
    // Writes `frames` stereo frames for mixer channel `channel` (silence when it has nothing).
    virtual void RenderChannel(int channel, std::int16_t* out, int frames) = 0;
    // Writes `frames` stereo frames of tracker music (silence when none plays).
    virtual void RenderMusic(std::int16_t* out, int frames) = 0;
};

// The output device and its mixer channels. Every call comes from the engine's window thread;
// the renderer is called on the device's own thread between Open and Close.
class IAudioBackend
{
public:
    IAudioBackend() = default;
    virtual ~IAudioBackend() = default;
    IAudioBackend(const IAudioBackend&) = delete;
    IAudioBackend& operator=(const IAudioBackend&) = delete;

    // Opens the default output device at `sampleRate` and starts pulling from `renderer`
    // (borrowed until Close). False when no device opens.
    [[nodiscard]] virtual bool OpenDefault(int sampleRate, IAudioRenderer& renderer) = 0;
    // Opens an output that plays to nowhere (the dummy driver), at the same rate.
    [[nodiscard]] virtual bool OpenNoSound(int sampleRate, IAudioRenderer& renderer) = 0;
    // Stops pulling and closes the device; nothing when none is open.
    virtual void Close() = 0;
    // The output rate in frames per second (valid while open).
    [[nodiscard]] virtual int OutputRate() const = 0;
    // A name for the log.
    [[nodiscard]] virtual std::string DeviceName() const = 0;

    // Decodes a complete sound file (WAV and the other formats the device layer knows) into
    // the output format; null when the data is not a sound it can decode.
    [[nodiscard]] virtual std::shared_ptr<const PcmBuffer> Decode(std::span<const std::uint8_t> data) = 0;

    // Makes mixer channels 0 .. count-1 available (count only grows).
    [[nodiscard]] virtual bool SetChannelCount(int count) = 0;
    // Starts pulling frames for the channel from the renderer (nothing if it runs already).
    virtual void StartChannel(int channel) = 0;
    // Stops pulling frames for the channel.
    virtual void HaltChannel(int channel) = 0;
};

} // namespace engine

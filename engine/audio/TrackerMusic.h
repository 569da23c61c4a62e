// A tracker module (MOD, S3M, XM, IT, ...) rendered through libopenmpt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace engine
{

// One loaded module with its position in orders and rows and its attributes. Not thread-safe;
// the sound system calls it under its lock, on the window thread or in the audio callback.
class TrackerMusic
{
public:
    static constexpr int kDefaultAmplify = 50;      // amplification that leaves the level alone
    static constexpr int kMaxAttributeVolume = 100; // channel and instrument volumes, 0-100

    ~TrackerMusic();
    TrackerMusic(const TrackerMusic&) = delete;
    TrackerMusic& operator=(const TrackerMusic&) = delete;

    // Loads a module from memory (the data is copied); null when it is not a module.
    [[nodiscard]] static std::unique_ptr<TrackerMusic> Load(std::span<const std::uint8_t> data);

    [[nodiscard]] int Orders() const;
    [[nodiscard]] int Channels() const;
    // Instruments, or samples for modules without instruments.
    [[nodiscard]] int Instruments() const;

    // The order and row about to be played; false when the module cannot tell.
    [[nodiscard]] bool GetPosition(int& order, int& row) const;
    // Jumps to the order and row; false for a position outside the song.
    bool SetPosition(int order, int row);
    [[nodiscard]] double LengthSeconds() const;
    [[nodiscard]] double PositionSeconds() const;
    void SetPositionSeconds(double seconds);
    // Loop the song forever (true) or end after one pass.
    void SetLoop(bool loop);

    // Amplification 0-100; 50 plays the module at its own level, 100 at twice that.
    [[nodiscard]] int Amplify() const { return m_amplify; }
    void SetAmplify(int amplify);
    // Volume 0-100 of a tracker channel or an instrument; -1 (get) or false (set) for an index
    // outside the module; other volumes are clamped to 0-100. A channel plays at volume/100 of
    // its own level; the volume holds across jumps, but a channel-volume command in the module's
    // patterns (IT, MPTM) replaces it until the next jump or Set. The renderer offers no volume
    // for an instrument, only a mute: volume 0 mutes it and any other volume plays it at its own
    // level.
    [[nodiscard]] int ChannelVolume(int channel) const;
    bool SetChannelVolume(int channel, int volume);
    [[nodiscard]] int InstrumentVolume(int instrument) const;
    bool SetInstrumentVolume(int instrument, int volume);

    // Renders up to `frames` stereo frames at `sampleRate` (8,000 to 192,000) with the
    // amplification applied; returns the frames written, fewer once the song has ended.
    std::size_t Read(int sampleRate, std::int16_t* out, std::size_t frames);

private:
    struct Impl;
    // Hands a channel's volume attribute to the renderer (after a Set, and after a jump, which
    // may reset the renderer's channel volumes).
    void ApplyChannelVolume(int channel);
    void ApplyChannelVolumes();
    explicit TrackerMusic(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> m_impl;    // the module and its interactive interface
    int m_amplify = kDefaultAmplify; // amplification attribute
};

} // namespace engine

// The engine's sound: effects, streams and tracker music over an audio backend.
#pragma once

#include "engine/audio/AudioBackend.h"
#include "engine/resource/ResourceBuffer.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

class ResourceStore;

namespace engine
{
class IEngineReporter;
class AudioVoice;
class TrackerMusic;
class VoiceControls;
template <typename T> class AudioHandleTable;
} // namespace engine

// Effects and streams are decoded whole when loaded and played on mixer channels; every
// stream owns one mixer channel for its whole life, and its handle is also its channel.
// Effects play at most four at a time each; a fifth play takes over the quietest. Tracker
// music is rendered into the device's music hook. Handles carry a kind and a generation, so
// a handle that was freed or taken over is refused. Volumes are 0-100, pan -100 to 100, and
// pitch a factor of the sound's own rate.
//
// Threads: every public function runs on the engine's window thread; RenderChannel and
// RenderMusic run on the device's audio thread. The two meet under one lock, which is never
// held while the backend is called.
class AudioSystem : public engine::IAudioRenderer
{
public:
    static constexpr int kPlaybacksPerEffect = 4;
    static constexpr int kMaxMixerChannels = 512;
    // The handle of an effect or stream "loaded" in silent mode.
    static constexpr DWORD kSilentHandle = 1;

    // `resources` and `reporter` are borrowed and must outlive the sound system.
    AudioSystem(std::unique_ptr<engine::IAudioBackend> backend, ResourceStore& resources,
                engine::IEngineReporter& reporter);
    ~AudioSystem() override;
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    // ---- Start-up and shutdown ----

    // Opens the default device; when it will not open, logs "BASS Init failed, using no
    // sound" and runs silent on an output that plays to nowhere. True (also when already
    // started): sound never stops the game.
    [[nodiscard]] bool Start(int sampleRate);
    // Stops everything, frees every effect, stream and music, and closes the device.
    void Shutdown();
    [[nodiscard]] bool IsLoaded() const { return m_loaded; }
    [[nodiscard]] bool IsSilent() const { return m_silent; }
    // Global volumes 0-100 of effects, music and streams; applied at once.
    void SetVolumes(int effects, int music, int streams);

    // ---- Effects ----

    // size 0: `name` is a resource name; otherwise `name` points to `size` bytes of a sound
    // file (copied). Silent mode: kSilentHandle without loading. 0 on failure.
    [[nodiscard]] DWORD LoadSoundEffect(const char* name, DWORD size);
    void FreeSoundEffect(DWORD effect);
    // Plays from the start at volume 100, centred, at the sound's own rate, once.
    DWORD PlaySoundEffect(DWORD effect);
    DWORD PlaySoundEffectEx(DWORD effect, int volume, int pan, float pitch, bool loop);

    // ---- Tracker music ----

    [[nodiscard]] DWORD LoadMusic(const char* name, DWORD size);
    void FreeMusic(DWORD music);
    // order and row -1 keep the current ones; plays on from the position (the music handle
    // is its channel).
    DWORD PlayMusic(DWORD music, bool loop, int volume, int order, int row);
    void SetMusicAmplify(DWORD music, int amplify);
    [[nodiscard]] int GetMusicAmplify(DWORD music);
    [[nodiscard]] int GetMusicLength(DWORD music);
    void SetMusicPosition(DWORD music, int order, int row);
    bool GetMusicPosition(DWORD music, int* order, int* row);
    void SetInstrumentVolume(DWORD music, int instrument, int volume);
    [[nodiscard]] int GetInstrumentVolume(DWORD music, int instrument);
    void SetMusicChannelVolume(DWORD music, int channel, int volume);
    [[nodiscard]] int GetMusicChannelVolume(DWORD music, int channel);

    // ---- Streams ----

    // As LoadSoundEffect; the data is decoded at once and not needed afterwards.
    [[nodiscard]] DWORD LoadStream(const char* name, DWORD size);
    void FreeStream(DWORD stream);
    // Plays from the start; returns the stream handle, which is its channel.
    DWORD PlayStream(DWORD stream, bool loop, int volume);

    // ---- Channels (effect channels, streams and music) ----

    void SetChannelPan(DWORD channel, int pan);       // -101 keeps the pan
    void SetChannelVolume(DWORD channel, int volume); // a negative volume keeps it
    void SetChannelPitch(DWORD channel, float pitch);
    void PauseChannel(DWORD channel);
    // Plays on without restarting (from the start when the sound had ended).
    void ResumeChannel(DWORD channel);
    void StopChannel(DWORD channel);
    void PauseAllChannels();
    void ResumeAllChannels();
    // Stops every channel and leaves the output running.
    void StopAllChannels();
    [[nodiscard]] bool IsChannelPlaying(DWORD channel);
    // Seconds; -1 for an unknown channel or without sound.
    [[nodiscard]] float GetChannelLength(DWORD channel);
    [[nodiscard]] float GetChannelPosition(DWORD channel);
    void SetChannelPosition(DWORD channel, float seconds);
    // Slides over `time` seconds (truncated to milliseconds): volume -1, pan -101 and pitch
    // -1 keep their values.
    void SlideChannel(DWORD channel, float time, int volume, int pan, float pitch);
    [[nodiscard]] bool IsChannelSliding(DWORD channel);

    // ---- For tests ----

    // The mixer channel an effect channel or stream plays on, -1 for none.
    [[nodiscard]] int MixerChannelOf(DWORD channel);
    [[nodiscard]] int MixerChannelCount();

    // ---- Audio thread ----
    void RenderChannel(int channel, std::int16_t* out, int frames) override;
    void RenderMusic(std::int16_t* out, int frames) override;

private:
    struct EffectRecord;
    struct PlaybackRecord;
    struct StreamRecord;
    struct MusicRecord;
    struct Pending;
    struct ChannelRef;
    enum class ChannelUse : std::uint8_t;

    // Everything below runs with m_mutex held unless it says otherwise.
    void Reap(Pending& pending);
    [[nodiscard]] int AllocateMixerChannel(Pending& pending);
    void BindChannel(int mixer, engine::AudioVoice* voice, ChannelUse use, Pending& pending);
    void ReleaseChannel(int mixer, Pending& pending);
    void EnsureRunning(int mixer, Pending& pending);
    void RemovePlayback(DWORD playback, Pending& pending);
    [[nodiscard]] ChannelRef Resolve(DWORD channel);
    [[nodiscard]] engine::VoiceControls* ControlsOf(const ChannelRef& ref);
    [[nodiscard]] double PitchToStep(float pitch) const;
    [[nodiscard]] float GainOfChannel(int mixer) const;
    // Without the lock: carries out what the locked part decided.
    void Apply(const Pending& pending);

    // The input of a load call: a resource read for the call, or the caller's block.
    struct Input
    {
        engine::ResourceBuffer owned;        // the resource's block, empty for the caller's
        std::span<const std::uint8_t> bytes; // the data, empty on failure
    };
    [[nodiscard]] Input ReadInput(const char* name, DWORD size);

    std::unique_ptr<engine::IAudioBackend> m_backend; // the device
    ResourceStore& m_resources;                       // where named sounds come from
    engine::IEngineReporter& m_reporter;              // log and last error

    bool m_loaded = false;     // started and not shut down
    bool m_silent = false;     // the default device failed; effects and streams are not loaded
    bool m_deviceOpen = false; // the backend is open (normal or silent output)
    int m_rate = 44100;        // output frames per second

    std::mutex m_mutex; // guards everything below against the audio thread
    std::unique_ptr<engine::AudioHandleTable<EffectRecord>> m_effects;
    std::unique_ptr<engine::AudioHandleTable<PlaybackRecord>> m_playbacks;
    std::unique_ptr<engine::AudioHandleTable<StreamRecord>> m_streams;
    std::unique_ptr<engine::AudioHandleTable<MusicRecord>> m_music;
    std::vector<engine::AudioVoice*> m_channelVoice; // voice bound to each mixer channel, or null
    std::vector<ChannelUse> m_channelUse;            // what holds each mixer channel
    std::vector<bool> m_channelRunning;              // the backend pulls the channel
    bool m_outputPaused = false;                     // PauseAllChannels is in force
    float m_effectGain = 1.0f;                       // global volumes as factors
    float m_musicGain = 1.0f;
    float m_streamGain = 1.0f;
    std::vector<std::int16_t> m_musicScratch; // audio thread: one music's frames
    std::vector<std::int32_t> m_musicMix;     // audio thread: the music sum
};

// The audio backend over SDL2_mixer.
#pragma once

#include "engine/audio/AudioBackend.h"

#include <memory>
#include <string>
#include <vector>

namespace engine
{

// Opens the output with SDL2_mixer as 16-bit stereo and decodes sounds with it. Every mixer
// channel that plays carries a looping silent chunk, and an effect registered on the channel
// writes the renderer's frames over it; tracker music comes through the music hook. Window
// thread only, apart from the two callbacks on SDL's audio thread.
// Whether the machine has somewhere to play sound: a sound server's socket (PULSE_SERVER, or
// "pulse/native" or "pipewire-0" in the runtime folder) or an ALSA playback device in `devSnd`
// ("pcmC<card>D<device>p"). Without one, the default driver would only fill the terminal with
// the sound library's complaints before failing.
[[nodiscard]] bool HasSoundOutput(const std::string& devSnd, const std::string& runtimeFolder,
                                  const char* pulseServer);

class SdlAudioBackend final : public IAudioBackend
{
public:
    SdlAudioBackend();
    ~SdlAudioBackend() override;

    [[nodiscard]] bool OpenDefault(int sampleRate, IAudioRenderer& renderer) override;
    [[nodiscard]] bool OpenNoSound(int sampleRate, IAudioRenderer& renderer) override;
    void Close() override;
    [[nodiscard]] int OutputRate() const override { return m_rate; }
    [[nodiscard]] std::string DeviceName() const override { return m_deviceName; }
    [[nodiscard]] std::shared_ptr<const PcmBuffer> Decode(std::span<const std::uint8_t> data) override;
    [[nodiscard]] bool SetChannelCount(int count) override;
    void StartChannel(int channel) override;
    void HaltChannel(int channel) override;

private:
    [[nodiscard]] bool Open(int sampleRate, IAudioRenderer& renderer, const char* driver);
    static void ChannelEffect(int channel, void* stream, int length, void* self);
    static void MusicHook(void* self, std::uint8_t* stream, int length);

    IAudioRenderer* m_renderer = nullptr; // pulled by the callbacks while open
    bool m_open = false;                  // the mixer is open
    bool m_subsystem = false;             // this object holds SDL's audio subsystem
    int m_rate = 0;                       // obtained output rate
    std::string m_deviceName;             // driver name for the log
    std::vector<std::uint8_t> m_silence;  // the carrier's samples
    struct Carrier;
    std::unique_ptr<Carrier> m_carrier; // the looping silent chunk
    std::vector<bool> m_playing;        // channels that carry the chunk
};

} // namespace engine

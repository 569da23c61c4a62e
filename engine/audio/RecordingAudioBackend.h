// An audio backend that plays to nowhere and records what it is asked; for tests.
#pragma once

#include "engine/audio/AudioBackend.h"

#include <set>
#include <string>
#include <vector>

namespace engine
{

// Records the sound system's device calls, decodes PCM WAV files itself (8 or 16 bits, mono
// or stereo, any rate, converted to the output rate), and lets a test pull the frames a
// device would pull. No SDL and no audio thread: frames are rendered only when pulled.
class RecordingAudioBackend final : public IAudioBackend
{
public:
    [[nodiscard]] bool OpenDefault(int sampleRate, IAudioRenderer& renderer) override;
    [[nodiscard]] bool OpenNoSound(int sampleRate, IAudioRenderer& renderer) override;
    void Close() override;
    [[nodiscard]] int OutputRate() const override { return m_rate; }
    [[nodiscard]] std::string DeviceName() const override { return "recording"; }
    [[nodiscard]] std::shared_ptr<const PcmBuffer> Decode(std::span<const std::uint8_t> data) override;
    [[nodiscard]] bool SetChannelCount(int count) override;
    void StartChannel(int channel) override { m_running.insert(channel); }
    void HaltChannel(int channel) override { m_running.erase(channel); }

    // ---- For tests ----

    // Makes OpenDefault (or OpenNoSound) fail from now on.
    void SetDefaultOpens(bool opens) { m_defaultOpens = opens; }
    void SetNoSoundOpens(bool opens) { m_noSoundOpens = opens; }
    // Renders frames of one mixer channel, or of the music, as the device would pull them;
    // empty while closed.
    std::vector<std::int16_t> Pull(int channel, int frames);
    std::vector<std::int16_t> PullMusic(int frames);
    [[nodiscard]] const std::set<int>& Running() const { return m_running; }
    [[nodiscard]] int ChannelCount() const { return m_channelCount; }
    // "open-default <rate>", "open-nosound <rate>", "close", in order.
    [[nodiscard]] const std::vector<std::string>& Calls() const { return m_calls; }

private:
    bool OpenWith(bool opens, int sampleRate, IAudioRenderer& renderer);

    bool m_defaultOpens = true;           // OpenDefault succeeds
    bool m_noSoundOpens = true;           // OpenNoSound succeeds
    int m_rate = 0;                       // output rate while open
    int m_channelCount = 0;               // mixer channels made available
    std::set<int> m_running;              // channels being pulled
    std::vector<std::string> m_calls;     // device calls so far
    IAudioRenderer* m_renderer = nullptr; // while open
};

} // namespace engine

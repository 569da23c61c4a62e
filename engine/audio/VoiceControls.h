// Volume, pan and pitch of one sound, each with an optional linear slide.
#pragma once

#include <cstdint>
#include <optional>

namespace engine
{

// Volume 0-100, pan -100 (left) to 100 (right), pitch as a factor of the sound's own rate.
// Set on the window thread and advanced frame by frame on the audio thread, always under the
// sound system's lock.
class VoiceControls
{
public:
    static constexpr int kMaxVolume = 100;
    static constexpr int kMaxPan = 100;

    // Sets all three and ends every slide.
    void Reset(int volume, int pan, double pitch);
    // Each setter ends the slide of its own value.
    void SetVolume(int volume);
    void SetPan(int pan);
    void SetPitch(double pitch);
    // Moves each given value to its target over `frames` output frames (at once for 0).
    void Slide(std::optional<int> volume, std::optional<int> pan, std::optional<double> pitch,
               std::uint64_t frames);
    [[nodiscard]] bool IsSliding() const { return m_slideFrames > 0; }

    // The current values (rounded for volume and pan).
    [[nodiscard]] int Volume() const;
    [[nodiscard]] int Pan() const;
    [[nodiscard]] double Pitch() const { return m_pitch; }

    // Left and right gains for a global volume factor (0-1): the volume scaled by the global
    // factor, and the side away from the pan lowered linearly.
    [[nodiscard]] float LeftGain(float global) const;
    [[nodiscard]] float RightGain(float global) const;

    // Audio thread: advances the running slide by `frames` frames.
    void Advance(std::uint64_t frames);

private:
    double m_volume = kMaxVolume; // current volume
    double m_pan = 0;             // current pan
    double m_pitch = 1.0;         // current pitch factor

    std::uint64_t m_slideFrames = 0;  // frames left in the slide, 0 when none runs
    std::optional<double> m_toVolume; // slide targets of the values that slide
    std::optional<double> m_toPan;
    std::optional<double> m_toPitch;
};

} // namespace engine

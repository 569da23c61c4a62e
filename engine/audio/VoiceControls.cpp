// Volume, pan and pitch with linear slides.
#include "engine/audio/VoiceControls.h"

#include <algorithm>
#include <cmath>

namespace engine
{
namespace
{
namespace voicecontrols
{

// Keeps volume, pan and pitch as fractional values and moves them in straight lines toward
// optional targets. Slide sets the targets and one shared count of remaining frames, and Advance
// uses that count up as sound is rendered. Setting a control directly drops its own target while
// the others slide on. The gain methods turn the current volume and pan into a factor for each
// side.
double ClampVolume(double v)
{
    return std::clamp(v, 0.0, double(VoiceControls::kMaxVolume));
}
double ClampPan(double p)
{
    return std::clamp(p, -double(VoiceControls::kMaxPan), double(VoiceControls::kMaxPan));
}

// Moves `value` one step of `frames` toward `target`, landing on it at the last step.
void StepToward(double& value, double target, std::uint64_t framesLeft, std::uint64_t frames)
{
    // Also covers zero frames left, which would otherwise divide by zero.
    if (frames >= framesLeft)
        value = target;
    else
        value += (target - value) * (double(frames) / double(framesLeft));
}

} // namespace voicecontrols
} // namespace

// Cancels any slide; pitch is taken as given, without a range check.
void VoiceControls::Reset(int volume, int pan, double pitch)
{
    m_volume = voicecontrols::ClampVolume(volume);
    m_pan = voicecontrols::ClampPan(pan);
    m_pitch = pitch;
    m_slideFrames = 0;
    m_toVolume.reset();
    m_toPan.reset();
    m_toPitch.reset();
}

void VoiceControls::SetVolume(int volume)
{
    m_volume = voicecontrols::ClampVolume(volume);
    m_toVolume.reset();
}

void VoiceControls::SetPan(int pan)
{
    m_pan = voicecontrols::ClampPan(pan);
    m_toPan.reset();
}

void VoiceControls::SetPitch(double pitch)
{
    m_pitch = pitch;
    m_toPitch.reset();
}

// Replaces the whole previous slide: a control passed as empty stops at the value it has reached.
void VoiceControls::Slide(std::optional<int> volume, std::optional<int> pan, std::optional<double> pitch,
                          std::uint64_t frames)
{
    m_toVolume = volume ? std::optional<double>(voicecontrols::ClampVolume(*volume)) : std::nullopt;
    m_toPan = pan ? std::optional<double>(voicecontrols::ClampPan(*pan)) : std::nullopt;
    m_toPitch = pitch;
    m_slideFrames = frames;
    // With no frames to wait for, the targets are reached at once.
    if (frames == 0)
        Advance(0);
}

int VoiceControls::Volume() const
{
    // Rounded for reporting only; the slide continues from the exact value.
    return static_cast<int>(std::lround(m_volume));
}

int VoiceControls::Pan() const
{
    return static_cast<int>(std::lround(m_pan));
}

float VoiceControls::LeftGain(float global) const
{
    // Panning right dims only the left side. At half volume and pan halfway right, left is 0.5 *
    // 0.5 = 0.25 and right 0.5, before the global factor.
    const double side = m_pan > 0 ? (kMaxPan - m_pan) / kMaxPan : 1.0;
    return static_cast<float>(m_volume / kMaxVolume * side * global);
}

float VoiceControls::RightGain(float global) const
{
    const double side = m_pan < 0 ? (kMaxPan + m_pan) / kMaxPan : 1.0;
    return static_cast<float>(m_volume / kMaxVolume * side * global);
}

void VoiceControls::Advance(std::uint64_t frames)
{
    if (!m_toVolume && !m_toPan && !m_toPitch)
    {
        m_slideFrames = 0;
        return;
    }
    // All three controls step by the same remaining count, so it is reduced only after them.
    const std::uint64_t left = m_slideFrames;
    if (m_toVolume)
        voicecontrols::StepToward(m_volume, *m_toVolume, left, frames);
    if (m_toPan)
        voicecontrols::StepToward(m_pan, *m_toPan, left, frames);
    if (m_toPitch)
        voicecontrols::StepToward(m_pitch, *m_toPitch, left, frames);
    m_slideFrames = frames >= left ? 0 : left - frames;
    // The targets were reached exactly; clearing them lets later calls return early.
    if (m_slideFrames == 0)
    {
        m_toVolume.reset();
        m_toPan.reset();
        m_toPitch.reset();
    }
}

} // namespace engine

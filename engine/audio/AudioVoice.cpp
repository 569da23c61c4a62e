// Rendering a decoded sound with position, loop, pitch, volume and pan.
#include "engine/audio/AudioVoice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine
{
namespace
{
namespace audiovoice
{

std::int16_t ToSample(float v)
{
    // Rounds to the nearest integer and saturates, so a loud 40000 becomes 32767 instead of
    // wrapping to a negative sample.
    return static_cast<std::int16_t>(std::clamp(std::lrintf(v), -32768L, 32767L));
}

} // namespace audiovoice
} // namespace

void AudioVoice::Start(int volume, int pan, double pitch, bool loop)
{
    m_controls.Reset(volume, pan, pitch);
    m_loop = loop;
    m_position = 0;
    m_state = State::Playing;
}

void AudioVoice::Pause()
{
    // A stopped voice stays stopped, so pausing never turns an ended sound into a paused one.
    if (m_state == State::Playing)
        m_state = State::Paused;
}

void AudioVoice::Resume()
{
    if (m_state == State::Playing)
        return;
    // A sound that ran out keeps its position at or past the end; without the rewind the next
    // Render would stop it again at once.
    if (m_position >= double(LengthFrames()))
        m_position = 0;
    m_state = State::Playing;
}

bool AudioVoice::SetPositionFrames(double frame)
{
    // The negated test also refuses NaN. The length itself is accepted: the next Render then ends
    // the sound, or wraps to 0 when looping.
    if (!(frame >= 0) || frame > double(LengthFrames()))
        return false;
    m_position = frame;
    return true;
}

void AudioVoice::Render(std::int16_t* out, int frames, float globalGain)
{
    const std::size_t length = LengthFrames();
    int done = 0;
    if (m_state == State::Playing && length > 0)
    {
        const std::int16_t* pcm = m_pcm->samples.data();
        float left = m_controls.LeftGain(globalGain);
        float right = m_controls.RightGain(globalGain);
        for (; done < frames; ++done)
        {
            if (m_position >= double(length))
            {
                if (!m_loop)
                {
                    m_state = State::Stopped;
                    break;
                }
                // Keeps the overshoot so the loop stays in time: with 100 frames, position 100.5
                // goes on at 0.5. The remainder also covers a step longer than the whole sound.
                m_position = std::fmod(m_position, double(length));
            }
            const auto index = static_cast<std::size_t>(m_position);
            // Position 2.25 gives index 2 and fraction 0.25, so neighbouring samples 100 and 200
            // yield 125.
            const double frac = m_position - double(index);
            float l = pcm[index * 2];
            float r = pcm[index * 2 + 1];
            if (frac > 0)
            {
                // Linear interpolation toward the next frame (the first one when looping).
                const std::size_t next = index + 1 < length ? index + 1 : (m_loop ? 0 : index);
                l += float(frac) * (float(pcm[next * 2]) - l);
                r += float(frac) * (float(pcm[next * 2 + 1]) - r);
            }
            out[done * 2] = audiovoice::ToSample(l * left);
            out[done * 2 + 1] = audiovoice::ToSample(r * right);
            m_position += m_controls.Pitch();
            // The gains are cached outside the loop and go stale only during a slide, which moves
            // on one output frame at a time.
            if (m_controls.IsSliding())
            {
                m_controls.Advance(1);
                left = m_controls.LeftGain(globalGain);
                right = m_controls.RightGain(globalGain);
            }
        }
    }
    // Silences whatever was not rendered: the whole block when paused, stopped or empty, or the
    // tail after the sound ended partway.
    if (done < frames)
        std::memset(out + done * 2, 0, std::size_t(frames - done) * 2 * sizeof(std::int16_t));
}

} // namespace engine

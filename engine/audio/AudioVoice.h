// One decoded sound playing on a mixer channel: position, loop, pause and its controls.
#pragma once

#include "engine/audio/AudioBackend.h"
#include "engine/audio/VoiceControls.h"

#include <cstdint>
#include <memory>

namespace engine
{

// Plays a PcmBuffer from a position, at a pitch (a step through the frames per output frame),
// looping or not. Changed on the window thread and rendered on the audio thread, always under
// the sound system's lock.
class AudioVoice
{
public:
    enum class State
    {
        Stopped, // never started, stopped, or played to its end
        Playing,
        Paused,
    };

    explicit AudioVoice(std::shared_ptr<const PcmBuffer> pcm) : m_pcm(std::move(pcm)) {}

    // Plays from the first frame with these controls.
    void Start(int volume, int pan, double pitch, bool loop);
    // Stops; the position stays where it was.
    void Stop() { m_state = State::Stopped; }
    void Pause();
    // Plays on from the position (from the start when the sound had played to its end).
    void Resume();
    void SetLoop(bool loop) { m_loop = loop; }

    [[nodiscard]] State GetState() const { return m_state; }
    // Playing and not paused.
    [[nodiscard]] bool IsPlaying() const { return m_state == State::Playing; }
    [[nodiscard]] VoiceControls& Controls() { return m_controls; }
    [[nodiscard]] const VoiceControls& Controls() const { return m_controls; }

    [[nodiscard]] std::uint64_t LengthFrames() const { return m_pcm ? m_pcm->Frames() : 0; }
    [[nodiscard]] double PositionFrames() const { return m_position; }
    // False (and no change) beyond the end.
    bool SetPositionFrames(double frame);

    // Audio thread: writes `frames` stereo frames (silence once stopped or while paused);
    // `globalGain` is the sound kind's global volume as a factor 0-1.
    void Render(std::int16_t* out, int frames, float globalGain);

private:
    std::shared_ptr<const PcmBuffer> m_pcm; // the sound, shared with its effect or stream
    VoiceControls m_controls;               // volume, pan, pitch and their slides
    State m_state = State::Stopped;         // playing, paused or stopped
    double m_position = 0;                  // frame position in the sound
    bool m_loop = false;                    // start again at the end
};

} // namespace engine

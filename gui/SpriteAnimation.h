// Frame animation over rows of equal frames in one texture.
#pragma once

#include "gui/SkorvSprite.h"

// Play modes: bit 1 reverse, bit 2 ping-pong, bit 4 loop (0 = forward, once).
enum SpriteAnimMode : int
{
    ANIM_FORWARD = 0,
    ANIM_REVERSE = 1,
    ANIM_PINGPONG = 2,
    ANIM_NOPINGPONG = 0,
    ANIM_LOOP = 4,
    ANIM_NOLOOP = 0,
};

// A sprite whose source rectangle steps through frames laid out left to right from the source
// origin and continued on the following rows from the image's left edge.
class SpriteAnimation : public SkorvSprite
{
public:
    // frames below 1 count as 1; an fps of 0 or below (or not finite) counts as 1 frame per second.
    SpriteAnimation(EngineTexture tex, int frames, float fps, float x, float y, float w, float h);
    SpriteAnimation(const SpriteAnimation& other) = default;
    SpriteAnimation& operator=(const SpriteAnimation& other) = default;

    // Stores the mode and rewinds: reverse modes to the last frame, others to frame 0; see GetMode.
    void SetMode(int mode);
    [[nodiscard]] int GetMode() const { return m_mode; }
    // Starts playing from the first frame (the last in reverse modes).
    void Play();
    // As Play, stepping by step frames at a time.
    void PlayStep(int step);
    void Stop() { m_playing = false; }
    [[nodiscard]] bool IsPlaying() const { return m_playing; }
    // Frame count; SetFrames keeps the current frame until the next SetFrame (below 1 counts as 1).
    void SetFrames(int n);
    [[nodiscard]] int GetFrames() const { return m_frames; }
    // Seconds per frame (1 / fps).
    [[nodiscard]] float GetFrameTime() const { return m_frameTime; }
    // Shows frame n (taken modulo the frame count, negative from the end); see GetFrame.
    void SetFrame(int n);
    [[nodiscard]] int GetFrame() const { return m_current; }
    // Takes a new texture and its image width.
    void SetTexture(EngineTexture tex);
    // Advances a playing animation by dt seconds in whole frames.
    void Update(float dt);

private:
    // Stores 1 / fps as the frame time (a rate that is not positive and finite counts as 1).
    void SetSpeed(float fps);

    int m_imageWidth = 0;        // image width as loaded: right edge of the frame layout
    bool m_playing = false;      // advancing in Update
    float m_frameTime = 1.0f;    // seconds per frame
    float m_sinceLastFrame = -1; // seconds since the last frame change; -1: the next Update starts counting
    int m_mode = ANIM_LOOP;      // play mode bits
    int m_step = 1;              // signed frame increment
    int m_frames = 1;            // frame count, at least 1
    int m_current = 0;           // current frame
};

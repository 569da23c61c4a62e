// Animated chat faces: the frames of a GIF turned into square textures, and the clock that
// steps through them at a fixed rate.
#pragma once

#include "platform/WinTypes.h"

#include <string>
#include <vector>

namespace avatar
{
struct MovieClip;
}

namespace TXR
{

// The texels of every frame, side x side ARGB, rows top-down; the picture fills the top-left
// width x height and the rest is transparent.
struct GifFrames
{
    int width = 0;
    int height = 0;
    int side = 0;
    std::vector<std::vector<DWORD>> frames;
};

// Turns decoded frames into face textures. A pixel transparent in the first frame stays
// transparent in every frame. A pure white pixel shows the last colour an earlier frame had
// there (opaque white at first), so faces drawn on white keep their outline between frames;
// with whiteIsHole, white pixels are left transparent instead.
void ComposeGifFrames(const avatar::MovieClip& clip, bool whiteIsHole, GifFrames& out);

// Decodes the file with the shared GIF decoder and composes its frames. Files named "39.gif"
// use white as a hole. False with the reason in error; out is then empty.
[[nodiscard]] bool LoadGifFrames(const std::string& path, GifFrames& out, std::string& error);

// Steps through frameCount frames at a fixed rate while playing.
class GifClock
{
public:
    GifClock(int frameCount, float framesPerSecond);

    // The first call while playing only starts the clock.
    void Update(float dt);
    void SetPlaying(bool playing) { m_playing = playing; }
    [[nodiscard]] bool IsPlaying() const { return m_playing; }
    void Rewind() { m_current = 0; }
    [[nodiscard]] int Current() const { return m_current; }
    [[nodiscard]] int FrameCount() const { return m_count; }

private:
    int m_count;
    float m_duration;
    float m_time = -1.0f;
    int m_current = 0;
    bool m_playing = false;
};

} // namespace TXR

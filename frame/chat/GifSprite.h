// A sprite that plays the frames of an animated GIF: every frame is its own engine texture,
// switched at a fixed rate while playing.
#pragma once

#include "frame/chat/GifFrames.h"
#include "gui/SkorvSprite.h"

#include <string>
#include <vector>

namespace TXR
{

class GifSprite final : public SkorvSprite
{
public:
    // Loads the file (resolved by the engine when relative). A file that fails gives a sprite
    // without frames: it draws nothing and Update changes nothing. Main thread only.
    GifSprite(const char* path, float framesPerSecond);
    ~GifSprite();
    GifSprite(const GifSprite&) = delete;
    GifSprite& operator=(const GifSprite&) = delete;

    void Update(float dt);
    void SetPlaying(bool playing) { m_clock.SetPlaying(playing); }
    // Back to the first frame (the face picker shows still faces).
    void Rewind();
    [[nodiscard]] int FrameCount() const { return static_cast<int>(m_frames.size()); }
    [[nodiscard]] int CurrentFrame() const { return m_clock.Current(); }
    [[nodiscard]] bool HasFrames() const { return !m_frames.empty(); }
    // Draws the current frame with its top-left corner at (x, y); nothing without frames.
    void DrawAt(float x, float y);

private:
    std::vector<EngineTexture> m_frames; // owned, freed with the sprite
    GifClock m_clock;
};

} // namespace TXR

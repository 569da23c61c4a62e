// SwfSprite: a movie drawn as one textured quad centred on a point.
#pragma once

#include "gui/EngineRef.h"

#include <memory>

namespace avatar
{

class FlashPlayer;

// Owns a FlashPlayer and the texture its pictures are copied into. Main (engine) thread only.
// The movie clock is the engine's elapsed time.
class SwfSprite
{
public:
    SwfSprite();
    // Destroys the player and frees the texture.
    ~SwfSprite();
    SwfSprite(const SwfSprite&) = delete;
    SwfSprite& operator=(const SwfSprite&) = delete;

    // Loads the movie `file` at w x h pixels: an absolute path is used as it is, a relative one
    // below the program's folder. False only when the texture or the player cannot be made; a
    // movie that cannot be played (an SWF without a GIF or PNG-frame companion) is reported
    // once per path in the engine log, shows a transparent picture and does not play.
    [[nodiscard]] bool Load(const char* file, int w, int h);
    // Follows the movie: moves the player to its stopped state when the movie has ended, and
    // copies a changed picture into the texture. True when a new picture was copied.
    bool Update();
    // Draws the picture centred on (x, y).
    void Draw(float x, float y);

    // The player, created by the first Load; null before.
    [[nodiscard]] FlashPlayer* GetPlayer() const { return m_player.get(); }
    // True when there is a player and its movie is playing.
    [[nodiscard]] bool IsPlaying() const;
    [[nodiscard]] EngineTexture GetTexture() const { return m_quad.tex; }
    [[nodiscard]] const EngineQuad& GetQuad() const { return m_quad; }
    [[nodiscard]] float GetWidth() const { return m_width; }
    [[nodiscard]] float GetHeight() const { return m_height; }

private:
    void FreeTexture();

    EngineRef m_engine;                    // engine reference held by the sprite
    std::unique_ptr<FlashPlayer> m_player; // created on first use
    EngineQuad m_quad{};                   // the picture's quad over the texture
    float m_width = 0;                     // drawn size in pixels
    float m_height = 0;
};

} // namespace avatar

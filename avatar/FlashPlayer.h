// FlashPlayer: one movie played windowless into an off-screen 32-bit picture.
#pragma once

#include "avatar/MoviePlayer.h"
#include "platform/WinTypes.h"

#include <functional>
#include <string>
#include <vector>

namespace avatar
{

// What a player reports to. Both calls come on the thread that drives the player.
class FlashListener
{
public:
    // The movie has ended (it no longer plays).
    virtual void OnMovieEnded() = 0;
    // The movie sent a command. The movies played here send none; kept for the listener's shape.
    virtual void OnMovieCommand(const char* command, const char* args) = 0;

protected:
    ~FlashListener() = default;
};

// Plays one movie through the movie player, on the clock it is given. The player keeps a
// 32-bit picture (top-down rows of width texels, 0xAARRGGBB) that RenderToDib redraws, and a
// dirty flag that is set whenever the shown frame changes. Single-threaded.
class FlashPlayer : public FlashListener
{
public:
    // A rectangle in picture pixels.
    struct Rect
    {
        int left = 0, top = 0, right = 0, bottom = 0;
    };

    enum State : int
    {
        StateNew = 0,
        StatePlaying = 1, // loading or playing
        StateStopped = 2,
    };

    // `clock` gives the movie time in seconds (the engine's elapsed time); it is called on
    // every query and must stay valid for the player's life.
    explicit FlashPlayer(std::function<double()> clock);
    FlashPlayer(const FlashPlayer&) = delete;
    FlashPlayer& operator=(const FlashPlayer&) = delete;
    virtual ~FlashPlayer() = default;

    // Opens the movie at `path` and starts playback at w x h pixels. False when the movie
    // cannot be played (see GetLastStatus and GetLastError); the player then stays in its
    // state, draws nothing and reports not playing.
    [[nodiscard]] bool LoadMovie(const char* path, int w, int h);
    // Redraws the picture with the current frame; false when no movie is loaded.
    [[nodiscard]] bool RenderToDib();

    // The control's operations: whether the movie plays, restart from a frame, play.
    [[nodiscard]] bool IsPlaying() const;
    void GotoFrame(int frame);
    void Play();
    // Looks at the clock: a new frame sets the dirty flag.
    void Advance();

    [[nodiscard]] int GetState() const { return m_state; }
    void SetState(int state) { m_state = state; }
    [[nodiscard]] bool IsStillPicture() const { return m_stillPicture; }
    // The dirty flag: the picture no longer shows the current frame. Starts set.
    [[nodiscard]] bool IsDirty() const { return m_dirty; }
    void SetDirty(bool dirty) { m_dirty = dirty; }
    [[nodiscard]] int GetWidth() const { return m_width; }
    [[nodiscard]] int GetHeight() const { return m_height; }
    // The picture: GetHeight() rows of GetWidth() texels; null before a movie is loaded.
    [[nodiscard]] const DWORD* GetDib() const { return m_dib.empty() ? nullptr : m_dib.data(); }
    [[nodiscard]] const Rect& GetRect() const { return m_rect; }
    [[nodiscard]] int GetCurrentFrame() const { return m_currentFrame; }
    [[nodiscard]] MoviePlayer::OpenStatus GetLastStatus() const { return m_lastStatus; }
    [[nodiscard]] const std::string& GetLastError() const { return m_lastError; }
    [[nodiscard]] FlashListener* GetListener() { return m_listener; }

    // ---- FlashListener: the player listens to itself and ignores both reports ----
    void OnMovieEnded() override {}
    void OnMovieCommand(const char*, const char*) override {}

private:
    int m_state = StateNew;           // StateNew, StatePlaying or StateStopped
    std::function<double()> m_clock;  // movie time in seconds
    MoviePlayer m_movie;              // the decoded movie and its timing
    FlashListener* m_listener = this; // where the end of playback is reported
    bool m_stillPicture = false;      // never set: loading always starts playback
    bool m_dirty = true;              // the picture must be redrawn
    Rect m_rect;                      // (0, 0, width, height)
    int m_width = 0;                  // picture size in pixels
    int m_height = 0;
    std::vector<DWORD> m_dib; // the off-screen picture, width x height texels
    int m_currentFrame = -1;  // frame last seen by Advance, -1 before
    MoviePlayer::OpenStatus m_lastStatus = MoviePlayer::OpenStatus::Ok; // result of the last load
    std::string m_lastError;                                            // why the last load failed
};

} // namespace avatar

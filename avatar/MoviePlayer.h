// The movie player: plays the GIF or PNG-frame companion of a movie on a caller's clock.
#pragma once

#include "avatar/MovieClip.h"
#include "platform/WinTypes.h"

#include <string>

namespace avatar
{

// Where a movie's pictures come from.
enum class MovieSourceKind
{
    Missing,     // neither the movie nor a companion exists
    Gif,         // the companion GIF: the movie path with ".gif" in place of its extension
    PngFrames,   // the companion folder: the movie path without its extension, holding numbered
                 // PNG frames ("1.png", "2.png", ... or zero-padded) and optionally "movie.ini"
    Picture,     // the movie file itself, which is a GIF or PNG picture
    Unsupported, // the movie file exists but is no picture (an SWF movie): it is never run
};

struct MovieSource
{
    MovieSourceKind kind = MovieSourceKind::Missing;
    std::string path; // the GIF file, the frame folder or the movie file itself
};

// Looks for the pictures of the movie at `moviePath`, in the order of MovieSourceKind.
[[nodiscard]] MovieSource ResolveMovieSource(const std::string& moviePath);

// The small ini of a frame folder: [Movie] FramesPerSecond (1 to 100, default 12) and Loop
// (0 plays once, any other number forever; default 0).
inline constexpr char kFrameFolderIni[] = "movie.ini";
inline constexpr int kDefaultFramesPerSecond = 12;
// A still PNG picture played as a movie is shown for this long.
inline constexpr double kStillPictureSeconds = 1.0;

// Decodes a movie's pictures and tells, for a time on the caller's clock, which frame shows and
// whether the movie still plays. Single-threaded; times are seconds.
class MoviePlayer
{
public:
    enum class OpenStatus
    {
        Ok,
        Missing,     // nothing to play at that path
        Unsupported, // an SWF (or other) movie without a companion
        Broken,      // a companion or picture that cannot be decoded or is too large
    };

    MoviePlayer() = default;
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    // Finds and decodes the movie's pictures; any movie open before is closed first. On a
    // failure nothing is open and `error` says why.
    [[nodiscard]] OpenStatus Open(const std::string& moviePath, std::string& error);
    // Closes the movie; nothing plays any more.
    void Close();
    [[nodiscard]] bool IsOpen() const { return !m_clip.frames.empty(); }
    [[nodiscard]] MovieSourceKind GetSourceKind() const { return m_source; }

    // Starts playing from the first frame at `now`.
    void Play(double now);
    // Stops on the current frame.
    void Stop(double now);
    // True from Play until the last play of the last frame is over (never ends for a movie
    // that loops forever) and until Stop.
    [[nodiscard]] bool IsPlaying(double now) const;
    // The frame shown at `now` (the last one once the movie has ended, the first before Play);
    // -1 when nothing is open.
    [[nodiscard]] int FrameAt(double now) const;

    [[nodiscard]] int GetWidth() const { return m_clip.width; }
    [[nodiscard]] int GetHeight() const { return m_clip.height; }
    [[nodiscard]] int GetFrameCount() const { return static_cast<int>(m_clip.frames.size()); }
    // One whole play through the frames, in seconds.
    [[nodiscard]] double GetPlayLength() const { return m_playLength; }

    // Draws `frame` into `dst` (w x h texels, rows `pitch` texels apart): scaled to fit w x h
    // keeping its aspect, centred, transparent (0) around it. Nothing for a bad frame or size.
    void RenderFrame(int frame, DWORD* dst, int w, int h, int pitch) const;

private:
    [[nodiscard]] int FrameAtOffset(double seconds) const;

    MovieClip m_clip;                                    // the decoded frames
    MovieSourceKind m_source = MovieSourceKind::Missing; // where they came from
    double m_playLength = 0;                             // sum of the frame durations
    bool m_started = false;                              // Play was called
    double m_start = 0;                                  // clock time of Play
    bool m_stopped = false;                              // Stop was called
    double m_stopOffset = 0;                             // seconds into the movie when stopped
};

} // namespace avatar

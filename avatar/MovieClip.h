// A decoded movie: equal-sized ARGB frames with their durations and a loop count.
#pragma once

#include "platform/WinTypes.h"

#include <string>
#include <vector>

namespace avatar
{

// Limits of what the movie player decodes; larger movies are refused, never half-loaded.
inline constexpr int kMaxMovieSide = 2048;            // pixels per side
inline constexpr int kMaxMovieFrames = 1000;          // frames per movie
inline constexpr long long kMaxMovieTexels = 8 << 20; // width x height x frames (32 MiB)

struct MovieClip
{
    int width = 0; // canvas size in pixels
    int height = 0;
    std::vector<std::vector<DWORD>> frames; // width x height ARGB texels each, rows top-down
    std::vector<double> durations;          // seconds each frame is shown, one per frame
    int plays = 1;                          // how often the frames run; 0: forever
};

// Decodes an animated (or still) GIF file with its frame delays, disposal and transparency.
// Delays below 20 ms count as 100 ms. The loop extension gives the plays (its count 0 =
// forever, n = n + 1 plays); without it the movie plays once. False with the reason in error.
[[nodiscard]] bool DecodeGifMovie(const std::string& path, MovieClip& out, std::string& error);

// Decodes one PNG file into ARGB texels (straight alpha). False with the reason in error.
[[nodiscard]] bool DecodePngPicture(const std::string& path, std::vector<DWORD>& texels, int& width,
                                    int& height, std::string& error);

} // namespace avatar

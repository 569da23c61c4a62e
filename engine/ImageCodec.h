// Decoding image files into ARGB texels and writing texels as image files.
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>
#include <string>
#include <vector>

namespace engine
{

// The largest image side the engine accepts.
inline constexpr int kMaxImageSide = 16384;
// The most pixels a picture may hold: 64 MB as ARGB texels. The largest game pictures (table
// backgrounds) are well below a million.
inline constexpr long long kMaxImagePixels = 16LL << 20;

// The picture formats the engine decodes.
enum class ImageType
{
    Png,
    Jpeg,
    Gif,
    Bmp,
    Pnm,
    Tga, // no signature: whatever is none of the others is read as TGA
};

// Reads the size a picture of `type` claims from its header, without decoding anything, and
// checks it against kMaxImageSide and kMaxImagePixels; for a GIF that is its logical screen
// (DecodeImage checks each frame as it reaches it). False with the reason in error for a header
// that is cut short, malformed, or claims an empty or too large picture.
[[nodiscard]] bool CheckImageHeader(ImageType type, const void* data, std::size_t size, int& width,
                                    int& height, std::string& error);

// Decodes PNG, JPG, BMP, GIF, PNM (PPM) and TGA pictures into ARGB texels, row by row. The
// header is checked with CheckImageHeader before the decoder allocates anything. A GIF gives its
// first frame at the frame's size, read through giflib, which checks that frame's size before
// reading it. False (with the reason in error) for data that is not an image or too big.
[[nodiscard]] bool DecodeImage(const void* data, std::size_t size, std::vector<DWORD>& texels, int& width,
                               int& height, std::string& error);

// Writes ARGB texels (row pitch = width) to a file in an EngineImageFormat. With exclusive set
// an existing file is never replaced. False with the reason in error.
[[nodiscard]] bool WriteImage(const std::string& path, const DWORD* texels, int width, int height, int format,
                              bool exclusive, std::string& error);

} // namespace engine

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

// Decodes PNG, JPG, BMP, GIF, PNM (PPM) and TGA pictures into ARGB
// texels, row by row. False (with the reason in error) for data that is not an image or too big.
[[nodiscard]] bool DecodeImage(const void* data, std::size_t size, std::vector<DWORD>& texels, int& width,
                               int& height, std::string& error);

// Writes ARGB texels (row pitch = width) to a file in an EngineImageFormat. With exclusive set
// an existing file is never replaced. False with the reason in error.
[[nodiscard]] bool WriteImage(const std::string& path, const DWORD* texels, int width, int height, int format,
                              bool exclusive, std::string& error);

} // namespace engine

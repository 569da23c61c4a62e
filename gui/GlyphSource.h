// Where the glyph font gets its glyph outlines: metrics and a bitmap in the classic outline layout.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// One glyph as the font rasteriser delivers it. The bitmap rows are padded to a multiple of 4
// bytes: 1-bit rows with bit 7 of the first byte leftmost, or one byte per pixel holding a grey
// level 0-64. A blank glyph (a space) has an empty bitmap and a 1 x 1 black box.
struct GlyphOutline
{
    int blackBoxX = 1;                // width of the inked box in pixels
    int blackBoxY = 1;                // height of the inked box in pixels
    int originX = 0;                  // left edge of the box relative to the pen
    int originY = 0;                  // top edge of the box above the baseline
    int cellIncX = 0;                 // pen advance in pixels
    std::vector<std::uint8_t> bitmap; // rows as described above; empty for a blank glyph
};

enum class GlyphFormat
{
    Mono, // 1 bit per pixel
    Grey, // 65 grey levels (0-64)
};

// A rasteriser for one face, size and style.
class IGlyphSource
{
public:
    virtual ~IGlyphSource() = default;
    // Ascent of the font in pixels (baseline below the top of a line).
    [[nodiscard]] virtual int GetAscent() const = 0;
    // Renders one UTF-16 code unit; false when the rasteriser cannot produce it at all.
    [[nodiscard]] virtual bool GetGlyph(char16_t ch, GlyphFormat format, GlyphOutline& out) = 0;
};

// The FreeType rasteriser: the face name (code page 936 bytes, such as the name of the classic
// Song face) is resolved through fontconfig; names that do not resolve to a face covering Chinese
// fall back per character to the installed CJK face. Null when no face can be loaded at all.
[[nodiscard]] std::unique_ptr<IGlyphSource> CreateFreeTypeGlyphSource(const char* face, int pixelSize,
                                                                      bool bold, bool italic);

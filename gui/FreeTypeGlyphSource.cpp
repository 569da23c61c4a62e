// Glyph rasteriser over FreeType, with faces resolved through fontconfig.
#include "gui/GlyphSource.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace
{

// The CJK face every name falls back to, per character.
constexpr const char* kCjkFamily = "WenQuanYi Zen Hei";
// Its hand-drawn pixel variant: whole strokes at the small sizes it has bitmaps for, where the
// outlines rendered in one bit per pixel lose strokes. Its Latin letters are proportional.
constexpr const char* kCjkPixelFamily = "WenQuanYi Zen Hei Sharp";
// Its fixed-pitch variant: every Latin letter, digit and sign advances half the size, as the glyph
// font's layout grid places the characters below U+2000 (the proportional faces leave gaps after
// narrow letters such as "l" and let wide ones run into the next cell).
constexpr const char* kCjkHalfFamily = "WenQuanYi Zen Hei Mono";
// Characters below this one take half a cell of the layout grid, the others a whole cell.
constexpr char16_t kFirstFullWidth = 0x2000;

// One FreeType library for the process; faces are made and freed on the UI thread.
FT_Library Library()
{
    static FT_Library library = []
    {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0)
            lib = nullptr;
        return lib;
    }();
    return library;
}

bool IsAscii(const char* s)
{
    for (; *s; ++s)
        if (static_cast<unsigned char>(*s) >= 0x80)
            return false;
    return true;
}

// Resolves a family name to a font file and face index through fontconfig.
bool MatchFile(const char* family, bool bold, bool italic, std::string& file, int& index)
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       FcInit();
                       // Gives fontconfig's configuration back at exit, so leak checkers see a clean process.
                       std::atexit(FcFini);
                   });
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return false;
    FcChar8* path = nullptr;
    int faceIndex = 0;
    bool ok = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path;
    if (ok)
    {
        file = reinterpret_cast<const char*>(path);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &faceIndex) != FcResultMatch)
            faceIndex = 0;
        index = faceIndex;
    }
    FcPatternDestroy(match);
    return ok;
}

class FreeTypeGlyphSource final : public IGlyphSource
{
public:
    FreeTypeGlyphSource(bool bold, bool italic) : m_bold(bold), m_italic(italic) {}
    ~FreeTypeGlyphSource() override
    {
        if (m_pixel)
            FT_Done_Face(m_pixel);
        if (m_half)
            FT_Done_Face(m_half);
        if (m_fallback && m_fallback != m_primary)
            FT_Done_Face(m_fallback);
        if (m_primary)
            FT_Done_Face(m_primary);
    }
    FreeTypeGlyphSource(const FreeTypeGlyphSource&) = delete;
    FreeTypeGlyphSource& operator=(const FreeTypeGlyphSource&) = delete;

    bool Open(const char* family, int pixelSize)
    {
        FT_Library lib = Library();
        if (!lib || pixelSize <= 0 || pixelSize > 1024)
            return false;
        std::string cjkFile;
        int cjkIndex = 0;
        const bool haveCjk = MatchFile(kCjkFamily, m_bold, m_italic, cjkFile, cjkIndex);
        std::string file;
        int index = 0;
        // Names in code page 936 (the Song, Hei and Kai faces of the original system) are served by
        // the CJK face; Latin names go through fontconfig.
        if (family && *family && IsAscii(family) && MatchFile(family, m_bold, m_italic, file, index))
            m_primary = OpenFace(file, index, pixelSize);
        if (haveCjk)
        {
            if (m_primary && file == cjkFile && index == cjkIndex)
                m_fallback = m_primary;
            else
                m_fallback = OpenFace(cjkFile, cjkIndex, pixelSize);
        }
        if (!m_primary)
            m_primary = m_fallback;
        if (!m_primary)
            return false;
        // The CJK face's half-width characters come from its fixed-pitch variant, also where the
        // name resolved to the CJK face itself.
        m_primaryIsCjk = haveCjk && (m_primary == m_fallback || file == cjkFile);
        std::string halfFile;
        int halfIndex = 0;
        if (haveCjk && MatchFile(kCjkHalfFamily, m_bold, m_italic, halfFile, halfIndex) && halfFile == cjkFile)
            m_half = OpenFace(halfFile, halfIndex, pixelSize);
        std::string pixelFile;
        int pixelIndex = 0;
        if (MatchFile(kCjkPixelFamily, m_bold, m_italic, pixelFile, pixelIndex))
        {
            m_pixel = OpenFace(pixelFile, pixelIndex, pixelSize);
            if (m_pixel && !HasStrike(m_pixel, pixelSize))
            {
                FT_Done_Face(m_pixel);
                m_pixel = nullptr;
            }
        }
        m_ascent = static_cast<int>((m_primary->size->metrics.ascender + 63) >> 6);
        return true;
    }

    int GetAscent() const override { return m_ascent; }

    bool GetGlyph(char16_t ch, GlyphFormat format, GlyphOutline& out) override
    {
        FT_Face face = m_primary;
        FT_UInt index = FT_Get_Char_Index(face, ch);
        if (index == 0 && m_fallback && m_fallback != m_primary)
        {
            const FT_UInt other = FT_Get_Char_Index(m_fallback, ch);
            if (other != 0)
            {
                face = m_fallback;
                index = other;
            }
        }
        const bool cjkFace = face == m_fallback || (face == m_primary && m_primaryIsCjk);
        if (ch < kFirstFullWidth && cjkFace && m_half)
        {
            const FT_UInt halfIndex = FT_Get_Char_Index(m_half, ch);
            if (halfIndex != 0)
            {
                face = m_half;
                index = halfIndex;
            }
        }
        // One-bit text at a size the pixel face draws by hand takes its bitmaps for the CJK face's
        // full-width characters.
        else if (format == GlyphFormat::Mono && m_pixel && cjkFace && !m_italic && ch >= kFirstFullWidth)
        {
            const FT_UInt pixelIndex = FT_Get_Char_Index(m_pixel, ch);
            if (pixelIndex != 0)
            {
                face = m_pixel;
                index = pixelIndex;
            }
        }
        const FT_Int32 loadFlags =
            format == GlyphFormat::Mono ? (FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) : FT_LOAD_TARGET_NORMAL;
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | loadFlags) != 0)
            return false;
        FT_GlyphSlot slot = face->glyph;
        const bool styleMissing = !(face->style_flags & FT_STYLE_FLAG_BOLD);
        if (m_bold && styleMissing)
            FT_GlyphSlot_Embolden(slot);
        if (m_italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC))
            FT_GlyphSlot_Oblique(slot);
        // The one-bit rasteriser drops a stroke thinner than a pixel that passes between pixel
        // centres (an underscore, a minus, a bar at the small sizes) unless dropout control is on,
        // and the face's hinting leaves it off: it is turned on, so such a stroke keeps its pixels.
        if (format == GlyphFormat::Mono && slot->format == FT_GLYPH_FORMAT_OUTLINE)
        {
            slot->outline.flags &= ~FT_OUTLINE_IGNORE_DROPOUTS;
            slot->outline.flags |= FT_OUTLINE_SMART_DROPOUTS;
        }
        if (FT_Render_Glyph(slot,
                            format == GlyphFormat::Mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0)
            return false;

        const FT_Bitmap& bm = slot->bitmap;
        out.cellIncX = static_cast<int>((slot->advance.x + 32) >> 6);
        out.bitmap.clear();
        if (bm.width == 0 || bm.rows == 0)
        {
            out.blackBoxX = 1;
            out.blackBoxY = 1;
            out.originX = 0;
            out.originY = 0;
            return true;
        }
        out.blackBoxX = static_cast<int>(bm.width);
        out.blackBoxY = static_cast<int>(bm.rows);
        out.originX = slot->bitmap_left;
        out.originY = slot->bitmap_top;
        const std::size_t w = bm.width;
        const std::size_t rows = bm.rows;
        const int pitch = bm.pitch;
        const auto srcRow = [&](std::size_t r)
        {
            return pitch >= 0 ? bm.buffer + r * static_cast<std::size_t>(pitch)
                              : bm.buffer + (rows - 1 - r) * static_cast<std::size_t>(-pitch);
        };
        if (format == GlyphFormat::Mono)
        {
            const std::size_t rowBytes = ((w + 31) / 32) * 4;
            out.bitmap.assign(rowBytes * rows, 0);
            for (std::size_t r = 0; r < rows; ++r)
            {
                const unsigned char* src = srcRow(r);
                for (std::size_t x = 0; x < w; ++x)
                {
                    bool set = false;
                    if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
                        set = (src[x >> 3] & (0x80 >> (x & 7))) != 0;
                    else
                        set = src[x] >= 128;
                    if (set)
                        out.bitmap[r * rowBytes + (x >> 3)] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
                }
            }
        }
        else
        {
            const std::size_t rowBytes = (w + 3) & ~static_cast<std::size_t>(3);
            out.bitmap.assign(rowBytes * rows, 0);
            for (std::size_t r = 0; r < rows; ++r)
            {
                const unsigned char* src = srcRow(r);
                for (std::size_t x = 0; x < w; ++x)
                {
                    unsigned v;
                    if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
                        v = (src[x >> 3] & (0x80 >> (x & 7))) ? 255u : 0u;
                    else
                        v = src[x];
                    out.bitmap[r * rowBytes + x] = static_cast<std::uint8_t>((v * 64 + 127) / 255);
                }
            }
        }
        return true;
    }

private:
    static bool HasStrike(FT_Face face, int pixelSize)
    {
        for (int i = 0; i < face->num_fixed_sizes; ++i)
            if (face->available_sizes[i].height == pixelSize)
                return true;
        return false;
    }

    FT_Face OpenFace(const std::string& file, int index, int pixelSize)
    {
        FT_Face face = nullptr;
        if (FT_New_Face(Library(), file.c_str(), index, &face) != 0)
            return nullptr;
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0)
        {
            FT_Done_Face(face);
            return nullptr;
        }
        return face;
    }

    bool m_bold;                  // synthesise bold where the face has none
    bool m_italic;                // synthesise italic where the face has none
    FT_Face m_primary = nullptr;  // the face the name resolved to (or the CJK face)
    FT_Face m_fallback = nullptr; // the CJK face for characters the primary lacks (may equal primary)
    FT_Face m_pixel = nullptr;    // the CJK pixel face when it has bitmaps of this size, else null
    FT_Face m_half = nullptr;     // the CJK face's fixed-pitch variant, else null
    bool m_primaryIsCjk = false;  // the name resolved to a face of the CJK font file
    int m_ascent = 0;             // pixels above the baseline
};

} // namespace

std::unique_ptr<IGlyphSource> CreateFreeTypeGlyphSource(const char* face, int pixelSize, bool bold,
                                                        bool italic)
{
    auto source = std::make_unique<FreeTypeGlyphSource>(bold, italic);
    if (!source->Open(face, pixelSize))
        return nullptr;
    return source;
}

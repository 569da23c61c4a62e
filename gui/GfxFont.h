// Glyph font: UTF-16 text drawn with glyphs rendered once into engine textures, on a half/full grid.
#pragma once

#include "gui/EngineRef.h"
#include "gui/GlyphSource.h"

#include <array>
#include <memory>
#include <vector>

class SkorvSprite;

struct SIZE
{
    LONG cx; // width in pixels
    LONG cy; // height in pixels
};

// Draws UTF-16 text (code units, no surrogate pairing) with any installed face. Each code unit
// is rendered on first use into an engine texture of its own and then drawn as a tinted sprite.
// Layout is a fixed grid: units below 0x2000 advance by half the size (rounded, ties to even),
// all others by the full size, whatever the glyph's own width (an opening quotation mark narrower
// than its cell is drawn at the cell's right end). Main thread only; the engine's
// graphics must exist before the first glyph is built.
class GfxFont
{
public:
    static constexpr int kGlyphCount = 65535; // code units 0-0xFFFE; 0xFFFF has no glyph

    GfxFont(const char* face, int size, bool bold, bool italic, bool antialias);
    // A font over a given rasteriser (tests and tools); null makes a font without glyphs.
    GfxFont(std::unique_ptr<IGlyphSource> source, int size, bool antialias);
    virtual ~GfxFont();
    GfxFont(const GfxFont&) = delete;
    GfxFont& operator=(const GfxFont&) = delete;

    // Formats (at most 10,239 bytes, code page 936), converts to UTF-16 and draws.
    virtual void DrawFormatted(float x, float y, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // Draws from the top-left pen position (x, y); LF and CR each start a new line.
    virtual void DrawString(float x, float y, const char16_t* text);
    virtual void DrawGlyph(float x, float y, char16_t ch);
    // Tint of corner 0-3, or all four with -1.
    virtual void SetTint(DWORD color, int corner = -1);
    [[nodiscard]] virtual DWORD GetTint(int corner = 0);
    [[nodiscard]] virtual SIZE MeasureString(const char16_t* text);
    // Index of the unit under (x, y) relative to the text origin, or the text length.
    [[nodiscard]] virtual int IndexAtPoint(const char16_t* text, float x, float y);
    // The unit under (x, y), or 0.
    [[nodiscard]] virtual char16_t CharAtPoint(const char16_t* text, float x, float y);
    virtual void SetCharGap(float gap) { m_charGap = gap; }
    virtual void SetLineGap(float gap) { m_lineGap = gap; }
    [[nodiscard]] virtual float GetCharGap() { return m_charGap; }
    [[nodiscard]] virtual float GetLineGap() { return m_lineGap; }
    [[nodiscard]] virtual float GetPointSize() { return m_size; }

    // Layout width (exact = false) or the glyph's own advance (exact = true).
    [[nodiscard]] float GetCharWidth(char16_t ch, bool exact = false);
    // Builds the glyph when needed; returns ch.
    char16_t GetGlyph(char16_t ch);
    void BuildGlyph(char16_t ch);

    // Whether the font has a rasteriser (false: it draws nothing).
    [[nodiscard]] bool IsValid() const { return m_source != nullptr; }
    [[nodiscard]] int GetAscent() const { return m_ascent; }
    // Texture of a built glyph, 0 when not built.
    [[nodiscard]] EngineTexture GetGlyphTexture(char16_t ch) const;
    // Number of glyphs built so far and the bytes their textures hold (4 per texel).
    [[nodiscard]] std::size_t GetBuiltGlyphCount() const { return m_builtCount; }
    [[nodiscard]] std::size_t GetTextureBytes() const { return m_textureBytes; }

private:
    struct Glyph
    {
        EngineTexture texture = 0; // glyph image; 0 = not built
        float width = 0;           // black-box width in pixels
        float height = 0;          // black-box height in pixels
        float offsetX = 0;         // minus the glyph origin's x
        float offsetY = 0;         // origin y minus the ascent
        float advance = 0;         // the glyph's own advance
    };

    // The records of the code units, in pages of 256 made when a unit of the page is first
    // built: a font used for a few hundred characters does not clear 65,535 records when made.
    static constexpr int kPageBits = 8;
    using GlyphPage = std::array<Glyph, std::size_t{1} << kPageBits>;

    void Init(int size, bool antialias);
    // How far right of its pen an opening quotation mark narrower than its cell is drawn.
    [[nodiscard]] float OpeningMarkShift(char16_t ch);
    [[nodiscard]] float LineHeight() const { return m_size + m_lineGap; }
    // The record of a code unit below kGlyphCount, or null when its page was never made.
    [[nodiscard]] const Glyph* Find(char16_t ch) const;
    // The record of a code unit below kGlyphCount, its page made when needed.
    [[nodiscard]] Glyph& Record(char16_t ch);

    std::array<std::unique_ptr<GlyphPage>, (kGlyphCount >> kPageBits) + 1> m_pages; // built lazily
    GlyphFormat m_format = GlyphFormat::Mono; // grey when antialiased
    int m_ascent = 0;                         // pixels above the baseline
    float m_size = 0;                         // the size given to the constructor
    float m_charGap = 0;                      // extra space after each character
    float m_lineGap = 0;                      // extra space between lines
    EngineRef m_engine;                       // engine reference held by the font
    std::unique_ptr<SkorvSprite> m_sprite;    // one tinted sprite reused for every glyph
    std::unique_ptr<IGlyphSource> m_source;   // the rasteriser, null when the face could not be loaded
    std::size_t m_builtCount = 0;             // glyphs with a texture
    std::size_t m_textureBytes = 0;           // texels x 4 over all glyph textures
};

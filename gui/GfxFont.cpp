// Glyph font: glyph building, drawing and the half/full layout grid.
#include "gui/GfxFont.h"

#include "gui/Geometry.h"
#include "gui/SkorvSprite.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace
{

// Turns characters into textures on first use and lays text out on a grid of half and full cells.
// DrawString passes each character to DrawGlyph, which has GetGlyph build what is missing and then
// draws through one shared sprite. Records sit in pages created on demand. Drawing, measuring and
// hit testing all advance by the grid width from GetCharWidth, not by the glyph's own advance, so
// they agree on where a cell lies along the line.
constexpr std::size_t kFormatBuffer = 10240; // formatted text, terminator included

bool IsBreak(char16_t c)
{
    return c == u'\n' || c == u'\r';
}

} // namespace

GfxFont::GfxFont(const char* face, int size, bool bold, bool italic, bool antialias)
{
    if (m_engine)
        m_source = CreateFreeTypeGlyphSource(face, size, bold, italic);
    // A font without a source still measures text by its grid, but BuildGlyph returns at once and
    // nothing is drawn.
    if (!m_source && m_engine)
        m_engine->WriteLog("GfxFont: no face for a font of size %d", size);
    Init(size, antialias);
}

GfxFont::GfxFont(std::unique_ptr<IGlyphSource> source, int size, bool antialias) : m_source(std::move(source))
{
    Init(size, antialias);
}

void GfxFont::Init(int size, bool antialias)
{
    // The format chosen here also decides how BuildGlyph reads the bitmap rows, so it must not
    // change once glyphs are built.
    m_format = antialias ? GlyphFormat::Grey : GlyphFormat::Mono;
    m_ascent = m_source ? m_source->GetAscent() : 0;
    m_size = static_cast<float>(size);
    m_sprite = std::make_unique<SkorvSprite>(0, 0.0f, 0.0f, 0.0f, 0.0f);
    m_sprite->SetTint(0xFFFFFFFF, -1);
}

GfxFont::~GfxFont()
{
    // Without an engine no texture was ever made. The m_engine member is destroyed after this
    // body, so its reference still holds while the textures are freed.
    if (m_engine)
    {
        for (const auto& page : m_pages)
            if (page)
                for (const Glyph& g : *page)
                    if (g.texture)
                        m_engine->FreeTexture(g.texture);
    }
}

const GfxFont::Glyph* GfxFont::Find(char16_t ch) const
{
    // The high bits pick the page and the low kPageBits the record in it. A record found here may
    // still have no texture, because its page was made for another character.
    const auto& page = m_pages[ch >> kPageBits];
    return page ? &(*page)[ch & ((1u << kPageBits) - 1)] : nullptr;
}

GfxFont::Glyph& GfxFont::Record(char16_t ch)
{
    auto& page = m_pages[ch >> kPageBits];
    if (!page)
        page = std::make_unique<GlyphPage>();
    return (*page)[ch & ((1u << kPageBits) - 1)];
}

EngineTexture GfxFont::GetGlyphTexture(char16_t ch) const
{
    // The range is checked here because Find indexes m_pages without a check.
    const Glyph* g = ch < kGlyphCount ? Find(ch) : nullptr;
    return g ? g->texture : 0;
}

void GfxFont::BuildGlyph(char16_t ch)
{
    if (ch >= kGlyphCount || GetGlyphTexture(ch) || !m_source || !m_engine)
        return;
    GlyphOutline outline;
    if (!m_source->GetGlyph(ch, m_format, outline))
        return;
    const int w = outline.blackBoxX > 0 ? outline.blackBoxX : 1;
    const int h = outline.blackBoxY > 0 ? outline.blackBoxY : 1;
    const EngineTexture tex = m_engine->CreateTexture(w, h);
    if (!tex)
        return; // retried on the next use
    // Must match the row padding of the glyph source: a width of 10 takes 4 bytes per row in Mono
    // and 12 in Grey.
    const std::size_t rowBytes = m_format == GlyphFormat::Mono
                                     ? ((static_cast<std::size_t>(w) + 31) / 32) * 4
                                     : (static_cast<std::size_t>(w) + 3) & ~std::size_t{3};
    const std::size_t expected = rowBytes * static_cast<std::size_t>(h);
    // A blank glyph such as a space comes with an empty bitmap and a 1 by 1 box. It skips the copy
    // but still gets a record and a texture, so it is not built again on each use.
    if (!outline.bitmap.empty() && outline.bitmap.size() == expected)
    {
        // Rows are stepped by the texture's own width in texels, which may be larger than the
        // glyph's.
        const int pitch = m_engine->GetTextureWidth(tex, false);
        DWORD* texels = m_engine->LockTexture(tex, false, 0, 0, 0, 0);
        if (texels && pitch >= w)
        {
            for (int y = 0; y < h; ++y)
            {
                const std::uint8_t* src = outline.bitmap.data() + static_cast<std::size_t>(y) * rowBytes;
                DWORD* dst = texels + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch);
                for (int x = 0; x < w; ++x)
                {
                    if (m_format == GlyphFormat::Mono)
                    {
                        dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 0xFFFFFFFFu : 0u;
                    }
                    else
                    {
                        // The source's grey levels run from 0 to 64: 32 becomes 128, and 64 would
                        // become 256, so it is capped at 255.
                        const unsigned alpha = src[x] * 4u > 255u ? 255u : src[x] * 4u;
                        dst[x] = (alpha << 24) | 0x00FFFFFFu;
                    }
                }
            }
        }
        if (texels)
            m_engine->UnlockTexture(tex);
    }
    Glyph& g = Record(ch);
    g.texture = tex;
    g.width = static_cast<float>(w);
    g.height = static_cast<float>(h);
    // Offsets are stored negated, as DrawGlyph subtracts them. With an ascent of 13 and originY
    // 10, offsetY is -3 and the bitmap starts 3 pixels below the top of the line.
    g.offsetX = static_cast<float>(-outline.originX);
    g.offsetY = static_cast<float>(outline.originY - m_ascent);
    g.advance = static_cast<float>(outline.cellIncX);
    ++m_builtCount;
    m_textureBytes += static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
}

char16_t GfxFont::GetGlyph(char16_t ch)
{
    if (ch < kGlyphCount && !GetGlyphTexture(ch))
        BuildGlyph(ch);
    return ch;
}

float GfxFont::GetCharWidth(char16_t ch, bool exact)
{
    // Even a grid width builds the glyph, so measuring text can create textures.
    GetGlyph(ch);
    if (exact && ch != 0 && ch != 0xFFFF)
    {
        const Glyph* g = Find(ch);
        return g ? g->advance : 0.0f;
    }
    // Ties go to the even number: size 13 gives a half cell of 6, size 15 one of 8.
    if (ch < 0x2000)
        return static_cast<float>(RoundEven(m_size / 2));
    return m_size;
}

void GfxFont::DrawGlyph(float x, float y, char16_t ch)
{
    if (ch >= kGlyphCount)
        return;
    GetGlyph(ch);
    const Glyph* g = Find(ch);
    if (!g || !g->texture)
        return;
    m_sprite->SetTexture(g->texture);
    m_sprite->SetSourceRect(0, 0, g->width, g->height, true);
    m_sprite->Draw(x - g->offsetX, y - g->offsetY);
}

void GfxFont::DrawString(float x, float y, const char16_t* text)
{
    if (!text)
        return;
    float penX = x;
    for (const char16_t* p = text; *p; ++p)
    {
        // Each break character starts a line, so a CR LF pair moves down two.
        if (IsBreak(*p))
        {
            y += LineHeight();
            penX = x;
            continue;
        }
        // The shift moves only the drawn mark. The pen still advances by the full cell, so the
        // following text stays on the grid.
        DrawGlyph(penX + OpeningMarkShift(*p), y, *p);
        penX += GetCharWidth(*p, false) + m_charGap;
    }
}

float GfxFont::OpeningMarkShift(char16_t ch)
{
    // The grid gives the quotation marks a full cell, but faces draw them narrow at the left of
    // it: an opening mark would stand apart from what it opens ("“ 中"). It sits at the right end
    // of its cell instead, as a full-width mark does; a closing mark stays at the left.
    if (ch != u'\u2018' && ch != u'\u201C')
        return 0.0f;
    const float own = GetCharWidth(ch, true);
    const float cell = GetCharWidth(ch, false);
    // A mark advancing 6 in a cell of 16 moves right by 10. An advance of 0, as for a glyph that
    // could not be built, gives no shift.
    return own > 0.0f && own < cell ? cell - own : 0.0f;
}

void GfxFont::DrawFormatted(float x, float y, const char* format, ...)
{
    if (!format)
        return;
    std::string buffer(kFormatBuffer, '\0');
    va_list args;
    va_start(args, format);
    const int wanted = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    std::string_view formatted(buffer.c_str());
    // vsnprintf returns the full length without the terminator, so 10239 still fits and 10240
    // means the text was cut.
    if (wanted >= static_cast<int>(kFormatBuffer))
    {
        // The cut may have split a two-byte character; its lone first byte is dropped.
        std::size_t i = 0;
        // The walk starts at the beginning because a trailing byte can have the same value as a
        // lead byte, so the last byte alone does not tell which it is.
        std::size_t last = 0;
        while (i < formatted.size())
        {
            last = i;
            i += platform::IsGbkLeadByte(static_cast<unsigned char>(formatted[i])) && i + 1 < formatted.size()
                     ? 2
                     : 1;
        }
        if (!formatted.empty() && last == formatted.size() - 1 &&
            platform::IsGbkLeadByte(static_cast<unsigned char>(formatted[last])))
            formatted.remove_suffix(1);
    }
    const std::optional<std::u16string> text = platform::GbkToUtf16(formatted, platform::Conversion::Lossy);
    if (text)
        DrawString(x, y, text->c_str());
}

void GfxFont::SetTint(DWORD color, int corner)
{
    m_sprite->SetTint(color, corner);
}

DWORD GfxFont::GetTint(int corner)
{
    return m_sprite->GetTint(corner);
}

SIZE GfxFont::MeasureString(const char16_t* text)
{
    int widest = 0;
    // Null or empty text measures one line high and zero wide.
    int height = static_cast<int>(m_size);
    float line = 0;
    if (text)
    {
        for (const char16_t* p = text; *p; ++p)
        {
            if (IsBreak(*p))
            {
                height += static_cast<int>(LineHeight());
                widest = std::max(widest, static_cast<int>(line));
                line = 0;
                continue;
            }
            // The gap is added after every character, so a line's width includes one behind its
            // last character.
            line += GetCharWidth(*p, false) + m_charGap;
        }
    }
    // The last line has no break after it, so its width is taken into account here.
    widest = std::max(widest, static_cast<int>(line));
    return {widest, height};
}

namespace
{

// The walk shared by IndexAtPoint and CharAtPoint. Returns the index of the hit unit, or -1 with
// count = the text length.
template <typename WidthFn>
int HitWalk(const char16_t* text, float x, float y, float size, float lineGap, float charGap, bool strictTop,
            WidthFn&& width, int& count)
{
    // The pen starts at 0, so x and y must be relative to the top left of the text.
    float penX = 0;
    float lineTop = 0;
    count = 0;
    for (const char16_t* p = text; *p; ++p)
    {
        // A break has no cell of its own. It is counted, and the character after it is tested in
        // this same pass as the first of the new line. Text ending in a break, such as "ab\n",
        // returns -1 with count 3.
        if (IsBreak(*p))
        {
            ++count;
            ++p;
            if (!*p)
                return -1;
            lineTop += size + lineGap;
            penX = 0;
        }
        const float w = width(*p);
        // The left edge is outside the cell and the right edge inside: with two cells 8 wide and
        // no gap, x 8 hits the first, and x 0 hits neither.
        const bool inX = penX < x && x <= penX + w;
        const bool inY =
            strictTop ? (lineTop < y && y <= lineTop + size) : (lineTop <= y && y <= lineTop + size);
        if (inX && inY)
            return static_cast<int>(p - text);
        ++count;
        penX += w + charGap;
    }
    return -1;
}

} // namespace

int GfxFont::IndexAtPoint(const char16_t* text, float x, float y)
{
    if (!text)
        return 0;
    int count = 0;
    const int hit = HitWalk(
        text, x, y, m_size, m_lineGap, m_charGap, false,
        [this](char16_t c) { return GetCharWidth(c, false); }, count);
    // A miss gives the text length, which is the index of the terminator.
    return hit >= 0 ? hit : count;
}

char16_t GfxFont::CharAtPoint(const char16_t* text, float x, float y)
{
    if (!text)
        return 0;
    int count = 0;
    const int hit = HitWalk(
        text, x, y, m_size, m_lineGap, m_charGap, true, [this](char16_t c) { return GetCharWidth(c, false); },
        count);
    // A result of 0 can only mean a miss, since the walk stops before the terminator.
    return hit >= 0 ? text[hit] : 0;
}

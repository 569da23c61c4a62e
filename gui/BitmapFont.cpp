// Bitmap font loading, measuring, drawing and box wrapping.
#include "gui/BitmapFont.h"

#include "gui/Geometry.h"
#include "gui/SkorvSprite.h"
#include "gui/TextFileParsers.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace
{
// Builds a font of one sprite per byte from a text description and one texture, then measures,
// draws and wraps 8-bit text with it. Print formats and passes on to Render; PrintInBox formats
// and passes on to RenderInBox, which turns spaces into line feeds, places the block in the box
// and also ends in Render. Measuring and drawing must add up the same spacing and replace
// undefined bytes in the same way, or aligned text would miss its edge.
constexpr std::size_t kMaxPathChars = 259; // longest joined image path
constexpr std::size_t kPrintBuffer = 1024; // formatted text, terminator included
} // namespace

BitmapFont::BitmapFont(const char* fileName, bool mipmap)
{
    if (!m_engine || !fileName)
        return;
    DWORD size = 0;
    void* data = m_engine->ReadResource(fileName, &size);
    if (!data)
        return;
    const std::string path = fileName;
    BitmapFontSink sink;
    sink.onBitmap = [&](const std::string& word)
    {
        std::string imagePath;
        if (!JoinBesideFile(path, word, kMaxPathChars, imagePath))
        {
            m_engine->WriteLog("Font %s names an image path that is too long.", fileName);
            return false;
        }
        if (m_texture)
            m_engine->FreeTexture(m_texture);
        m_texture = m_engine->LoadTexture(imagePath.c_str(), 0, mipmap, 0);
        return m_texture != 0;
    };
    sink.onChar = [&](const BitmapGlyphDef& g)
    {
        const auto c = static_cast<std::size_t>(g.code);
        m_glyphs[c] =
            std::make_unique<SkorvSprite>(m_texture, static_cast<float>(g.x), static_cast<float>(g.y),
                                          static_cast<float>(g.w), static_cast<float>(g.h));
        // A new sprite takes over the font's current colour, depth and blend mode, the values the
        // setters later change for all glyphs together.
        m_glyphs[c]->SetTint(m_color);
        m_glyphs[c]->SetDepth(m_z);
        m_glyphs[c]->SetBlendMode(m_blend);
        m_pre[c] = static_cast<float>(g.pre);
        m_post[c] = static_cast<float>(g.post);
        // The tallest glyph sets the height, which is the base of the line pitch.
        if (m_glyphs[c]->GetHeight() > m_height)
            m_height = m_glyphs[c]->GetHeight();
    };
    if (ParseBitmapFontText(static_cast<const char*>(data), size, sink) == FontFileStatus::BadHeader)
        m_engine->WriteLog("Font %s has incorrect format.", fileName);
    // The buffer is released only after parsing, since the parser reads straight from it, and on a
    // bad header too.
    m_engine->FreeResourceBuffer(data);
}

BitmapFont::~BitmapFont()
{
    // The sprites refer to the texture, so they go first.
    for (auto& g : m_glyphs)
        g.reset();
    if (m_texture && m_engine)
        m_engine->FreeTexture(m_texture);
}

SkorvSprite* BitmapFont::GlyphFor(unsigned char c) const
{
    if (m_glyphs[c])
        return m_glyphs[c].get();
    return m_glyphs['?'].get();
}

// Sums up to the line feed or the end, without scale. Spacing is looked up after the switch to
// '?', so a replaced byte counts with the '?' spacing. A glyph 8 wide with 1 before, 2 after and
// no tracking adds 11.
float BitmapFont::LineWidth(const char* text) const
{
    float width = 0;
    for (const char* p = text; *p && *p != '\n'; ++p)
    {
        auto c = static_cast<unsigned char>(*p);
        if (!m_glyphs[c])
            c = '?';
        if (const SkorvSprite* g = m_glyphs[c].get())
            width += g->GetWidth() + m_pre[c] + m_post[c] + m_tracking;
    }
    return width;
}

float BitmapFont::GetStringWidth(const char* text, bool multiline) const
{
    if (!text)
        return 0;
    float widest = 0;
    const char* p = text;
    for (;;)
    {
        const float w = LineWidth(p);
        if (w > widest)
            widest = w;
        if (!multiline)
            break;
        while (*p && *p != '\n')
            ++p;
        if (!*p)
            break;
        // Skips a whole run of line ends at once; blank lines have no width and cannot change the
        // maximum.
        while (*p == '\n' || *p == '\r')
            ++p;
    }
    return widest * m_scale * m_proportion;
}

// x is the left edge, the right edge or the centre of each line, depending on the horizontal bits;
// y is the top of the first line. The vertical bits have no effect here, so RenderInBox can pass
// its align value on unchanged.
void BitmapFont::Render(float x, float y, int align, const char* text)
{
    if (!text)
        return;
    const int horz = align & BFA_HORZMASK;
    const auto alignedX = [&](const char* line)
    {
        if (horz == BFA_RIGHT)
            return x - GetStringWidth(line, false);
        if (horz == BFA_CENTER)
            return x - static_cast<float>(RoundEven(GetStringWidth(line, false) / 2));
        return x;
    };
    float penX = alignedX(text);
    for (const char* p = text; *p; ++p)
    {
        if (*p == '\n')
        {
            y += static_cast<float>(RoundEven(m_height * m_scale * m_spacing));
            penX = alignedX(p + 1);
            continue;
        }
        // char may be signed, so bytes from 0x80 up would otherwise give a negative index.
        auto c = static_cast<unsigned char>(*p);
        if (!m_glyphs[c])
            c = '?';
        SkorvSprite* g = m_glyphs[c].get();
        if (!g)
            continue;
        // Space before the glyph moves the pen first, the rest after drawing. At scale 2 with 1
        // before, width 8 and 2 after, a pen at 100 draws at 102 and ends at 122, the 22 that
        // GetStringWidth reports.
        penX += m_pre[c] * m_scale * m_proportion;
        g->DrawEx(penX, y, m_rotation, m_scale * m_proportion, m_scale);
        penX += (g->GetWidth() + m_post[c] + m_tracking) * m_scale * m_proportion;
    }
}

void BitmapFont::Print(float x, float y, int align, const char* format, ...)
{
    if (!format)
        return;
    char buffer[kPrintBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // Render does no formatting, so a percent sign that came in through an argument is drawn as it
    // is.
    Render(x, y, align, buffer);
}

void BitmapFont::PrintInBox(float x, float y, float w, float h, int align, const char* format, ...)
{
    if (!format)
        return;
    char buffer[kPrintBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    RenderInBox(x, y, w, h, align, buffer);
}

// Wraps greedily in a copy of the text, word by word. With room for five equal characters, "aa bb
// cc" fits up to "aa bb"; adding "cc" is too wide, so the space before it becomes a line feed and
// a new line starts at "cc".
void BitmapFont::RenderInBox(float x, float y, float w, float h, int align, const char* source)
{
    if (!source)
        return;
    std::string text = source;
    int lines = 0;
    std::size_t lineStart = 0;
    std::size_t pos = 0;
    for (;;)
    {
        const std::size_t wordStart = pos;
        while (pos < text.size() && text[pos] != ' ' && text[pos] != '\n')
            ++pos;
        // pos ends the word: a space, a line feed or the end of the text.
        const std::string upTo = text.substr(lineStart, pos - lineStart);
        if (GetStringWidth(upTo.c_str(), true) > w)
        {
            // The word stands alone on its line, so there is no earlier space to break at. It is
            // not split and may stick out of the box.
            if (wordStart == lineStart)
            {
                if (pos < text.size())
                    text[pos] = '\n'; // the end of the text is never replaced
            }
            else
            {
                // The word is not the first on its line, so the character before it is a space.
                // Replacing it in place keeps the length, and pos stays valid.
                text[wordStart - 1] = '\n';
                lineStart = wordStart;
            }
            ++lines;
        }
        if (pos < text.size() && text[pos] == '\n')
        {
            ++lines;
            lineStart = pos + 1;
        }
        // The last line has no line feed to count it, so it is added here; an empty text counts as
        // one line.
        if (pos >= text.size())
        {
            ++lines;
            break;
        }
        ++pos;
    }

    // For three lines of pitch 16, hh is 48. In a box 100 high, bottom alignment moves y down by
    // 52 and middle by 26.
    const float hh = m_height * m_spacing * m_scale * static_cast<float>(lines);
    const int horz = align & BFA_HORZMASK;
    if (horz == BFA_RIGHT)
        x += w;
    else if (horz == BFA_CENTER)
        x += static_cast<float>(RoundEven(w / 2));
    const int vert = align & BFA_VERTMASK;
    if (vert == BFA_BOTTOM)
        y += h - hh;
    else if (vert == BFA_MIDDLE)
        y += static_cast<float>(RoundEven((h - hh) / 2));
    Render(x, y, align, text.c_str());
}

// Sprites keep their own colour, so the change has to reach each one; undefined bytes have none.
// Scale, spacing and tracking need no such loop, because they are read when text is measured or
// drawn.
void BitmapFont::SetColor(DWORD color)
{
    m_color = color;
    for (auto& g : m_glyphs)
        if (g)
            g->SetTint(color);
}

void BitmapFont::SetDepth(float z)
{
    m_z = z;
    for (auto& g : m_glyphs)
        if (g)
            g->SetDepth(z);
}

void BitmapFont::SetBlendMode(int blend)
{
    m_blend = blend;
    for (auto& g : m_glyphs)
        if (g)
            g->SetBlendMode(blend);
}

// Glyph font: the half/full layout grid, hit tests, glyph pixel conversion and drawing.
#include "gui/GfxFont.h"
#include "gui/tests/RecordingEngine.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{

// A rasteriser with hand-made glyphs: every unit is a 3 x 2 box unless a test sets its own.
class FakeGlyphs : public IGlyphSource
{
public:
    explicit FakeGlyphs(int* calls = nullptr) : m_calls(calls) {}
    int GetAscent() const override { return 12; }
    bool GetGlyph(char16_t ch, GlyphFormat format, GlyphOutline& out) override
    {
        if (m_calls)
            ++*m_calls;
        auto it = glyphs.find(ch);
        if (it != glyphs.end())
        {
            out = it->second;
            return true;
        }
        out = GlyphOutline{};
        out.blackBoxX = 3;
        out.blackBoxY = 2;
        out.originX = 1;
        out.originY = 10;
        out.cellIncX = 7;
        out.bitmap.assign(format == GlyphFormat::Mono ? 8 : 8, 0);
        return true;
    }
    std::map<char16_t, GlyphOutline> glyphs;

private:
    int* m_calls; // counts rasteriser calls (borrowed)
};

class GfxFontTest : public ::testing::Test
{
protected:
    GfxFont MakeFont(int size, bool antialias = false, int* calls = nullptr)
    {
        return GfxFont(std::make_unique<FakeGlyphs>(calls), size, antialias);
    }
    RecordingEngine m_engine;
};

TEST_F(GfxFontTest, LayoutWidthsFollowTheHalfFullGrid)
{
    struct Case
    {
        int size;
        char16_t ch;
        float width;
    };
    const Case cases[] = {{16, u'a', 8},      {13, u'a', 6},       {15, u'a', 8},   {12, u'a', 6},
                          {16, u'\u1FFF', 8}, {16, u'\u2000', 16}, {16, u'中', 16}, {16, u'\uFFFF', 16}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.ch));
        GfxFont f = MakeFont(c.size);
        EXPECT_EQ(f.GetCharWidth(c.ch, false), c.width);
    }
    GfxFont f = MakeFont(16);
    EXPECT_EQ(f.GetCharWidth(u'a', true), 7); // the glyph's own advance
}

TEST_F(GfxFontTest, MeasureString)
{
    struct Case
    {
        const char16_t* text;
        float charGap;
        float lineGap;
        LONG cx;
        LONG cy;
    };
    const Case cases[] = {
        {u"ab中", 0, 0, 32, 16},     {u"", 0, 0, 0, 16},       {u"a\nb", 0, 4, 8, 36},
        {u"a\r\nb", 0, 4, 8, 56},    {u"abc\n", 0, 0, 24, 32}, {u"ab", 2, 0, 20, 16},
        {u"中\n中中", 0, 0, 32, 32},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.cx << "x" << c.cy);
        GfxFont f = MakeFont(16);
        f.SetCharGap(c.charGap);
        f.SetLineGap(c.lineGap);
        const SIZE s = f.MeasureString(c.text);
        EXPECT_EQ(s.cx, c.cx);
        EXPECT_EQ(s.cy, c.cy);
    }
}

TEST_F(GfxFontTest, HitTestsOnTheGrid)
{
    GfxFont f = MakeFont(16);
    struct Case
    {
        const char16_t* text;
        float x, y;
        char16_t ch;
        int index;
    };
    const Case cases[] = {
        {u"ab", 0, 5, 0, 2},    // left edge outside
        {u"ab", 8, 5, u'a', 0}, // right edge of the first cell inside
        {u"ab", 8.5f, 5, u'b', 1},
        {u"ab", 4, 0, 0, 0},  // top edge: outside for the character, inside for the index
        {u"ab", 40, 5, 0, 2}, // past the end: the length
        {u"a中b", 20, 16, u'中', 1},
        {u"a\nb", 4, 20, u'b', 2},    // breaks are counted
        {u"a\n\nb", 4, 20, u'\n', 2}, // the second break is measured as a half-width unit
        {u"a\n", 4, 20, 0, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(f.CharAtPoint(c.text, c.x, c.y), c.ch);
        EXPECT_EQ(f.IndexAtPoint(c.text, c.x, c.y), c.index);
    }
    f.SetLineGap(4);
    EXPECT_EQ(f.CharAtPoint(u"a\nb", 4, 18), 0); // in the gap between lines
}

TEST_F(GfxFontTest, MonoGlyphPixels)
{
    auto fake = std::make_unique<FakeGlyphs>();
    GlyphOutline g;
    g.blackBoxX = 10;
    g.blackBoxY = 2;
    g.bitmap = {0xA0, 0x40, 0, 0, 0x00, 0xC0, 0, 0}; // rows padded to 4 bytes
    fake->glyphs[u'x'] = g;
    GfxFont f(std::move(fake), 16, false);
    f.BuildGlyph(u'x');
    const EngineTexture tex = f.GetGlyphTexture(u'x');
    ASSERT_NE(tex, 0u);
    EXPECT_EQ(m_engine->GetTextureWidth(tex, false), 10);
    const DWORD* px = m_engine->LockTexture(tex, true);
    ASSERT_NE(px, nullptr);
    const std::string expected = "1010000001"
                                 "0000000011";
    std::string got;
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_TRUE(px[i] == 0 || px[i] == 0xFFFFFFFFu);
        got += px[i] ? '1' : '0';
    }
    m_engine->UnlockTexture(tex);
    EXPECT_EQ(got, expected);
}

TEST_F(GfxFontTest, GreyGlyphPixels)
{
    auto fake = std::make_unique<FakeGlyphs>();
    GlyphOutline g;
    g.blackBoxX = 5;
    g.blackBoxY = 1;
    g.bitmap = {0, 1, 16, 63, 64, 0, 0, 0}; // one row padded to 8 bytes
    fake->glyphs[u'g'] = g;
    GfxFont f(std::move(fake), 16, true);
    f.BuildGlyph(u'g');
    const DWORD* px = m_engine->LockTexture(f.GetGlyphTexture(u'g'), true);
    ASSERT_NE(px, nullptr);
    const DWORD expected[] = {0x00FFFFFF, 0x04FFFFFF, 0x40FFFFFF, 0xFCFFFFFF, 0xFFFFFFFF};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(px[i], expected[i]) << i;
    m_engine->UnlockTexture(f.GetGlyphTexture(u'g'));
}

TEST_F(GfxFontTest, DrawStringPlacesGlyphsOnTheBaseline)
{
    int calls = 0;
    GfxFont f = MakeFont(16, false, &calls);
    f.SetTint(0xFF00FF00);
    m_engine.BeginScene();
    f.DrawString(100, 50, u"a中\r\nb");
    f.DrawGlyph(0, 0, 0xFFFF); // no glyph, nothing built
    const auto quads = m_engine.EndSceneQuads();
    ASSERT_EQ(quads.size(), 3u);
    // Origin (1, 10), ascent 12: the box starts 1 to the right and 2 below the pen.
    EXPECT_EQ(quads[0][0].x, 101);
    EXPECT_EQ(quads[0][0].y, 52);
    EXPECT_EQ(quads[0][2].x, 104);
    EXPECT_EQ(quads[1][0].x, 109); // after a half cell of 8
    EXPECT_EQ(quads[2][0].x, 101); // CR and LF each break the line
    EXPECT_EQ(quads[2][0].y, 84);
    EXPECT_EQ(quads[0][0].color, 0xFF00FF00u);
    EXPECT_EQ(calls, 3);
    f.DrawString(0, 0, u"aa");
    EXPECT_EQ(calls, 3); // each glyph is rendered once
    EXPECT_EQ(f.GetBuiltGlyphCount(), 3u);
}

TEST_F(GfxFontTest, OpeningQuotationMarksSitAtTheRightOfTheirCell)
{
    // Marks drawn narrow (an advance of 4 in a cell of 16), as the Chinese faces draw them.
    auto glyphs = std::make_unique<FakeGlyphs>();
    for (const char16_t mark : {u'\u2018', u'\u2019', u'\u201C', u'\u201D'})
        glyphs->glyphs[mark] = GlyphOutline{2, 3, 1, 10, 4, std::vector<std::uint8_t>(12, 0)};
    GfxFont f(std::move(glyphs), 16, false);
    m_engine.BeginScene();
    f.DrawString(0, 0, u"\u201C\u4E2D\u201D\u2018a\u2019");
    const auto quads = m_engine.EndSceneQuads();
    ASSERT_EQ(quads.size(), 6u);
    // The opening marks end where their cells end, next to what they open; the closing marks,
    // the other characters and the pens that follow stay on the grid.
    EXPECT_EQ(quads[0][0].x, 12 + 1);
    EXPECT_EQ(quads[1][0].x, 16 + 1);
    EXPECT_EQ(quads[2][0].x, 32 + 1);
    EXPECT_EQ(quads[3][0].x, 48 + 12 + 1);
    EXPECT_EQ(quads[4][0].x, 64 + 1);
    EXPECT_EQ(quads[5][0].x, 72 + 1);
    EXPECT_EQ(f.MeasureString(u"\u201C\u4E2D").cx, 32);

    // The installed Chinese face: the ink of the opening mark ends close to the character's.
    GfxFont face("WenQuanYi Zen Hei", 15, false, false, true);
    ASSERT_TRUE(face.IsValid());
    ASSERT_LT(face.GetCharWidth(u'\u201C', true), 10.0f);
    m_engine.BeginScene();
    face.DrawString(0, 0, u"\u201C\u6B22");
    const auto inked = m_engine.EndSceneQuads();
    ASSERT_EQ(inked.size(), 2u);
    EXPECT_LE(inked[1][0].x - inked[0][2].x, 3.0f);
}

TEST_F(GfxFontTest, DrawFormattedConvertsCodePage936)
{
    GfxFont f = MakeFont(16);
    m_engine.BeginScene();
    f.DrawFormatted(0, 0, "%s%d", "\xD6\xD0", 7); // "中7"
    const auto quads = m_engine.EndSceneQuads();
    EXPECT_EQ(quads.size(), 2u);
    EXPECT_NE(f.GetGlyphTexture(u'中'), 0u);
    EXPECT_NE(f.GetGlyphTexture(u'7'), 0u);
    const std::string huge(20000, 'x');
    f.DrawFormatted(0, 0, "%s", huge.c_str()); // cut at 10,239 characters, no overrun
    // Cut inside a two-byte character: the half character is dropped, not drawn as a box.
    std::string chinese = "x";
    for (int i = 0; i < 6000; ++i)
        chinese += "\xD6\xD0";
    f.DrawFormatted(0, 0, "%s", chinese.c_str());
    EXPECT_EQ(f.GetGlyphTexture(0xFFFD), 0u);
}

TEST_F(GfxFontTest, FreeTypeRendersTheCjkFaceForTheSongName)
{
    GfxFont f("\xCB\xCE\xCC\xE5", 16, false, false, true);
    ASSERT_TRUE(f.IsValid());
    EXPECT_GT(f.GetAscent(), 8);
    f.BuildGlyph(u'中');
    f.BuildGlyph(u'A');
    f.BuildGlyph(u' ');
    ASSERT_NE(f.GetGlyphTexture(u'中'), 0u);
    EXPECT_GE(m_engine->GetTextureWidth(f.GetGlyphTexture(u'中'), false), 10);
    EXPECT_EQ(m_engine->GetTextureWidth(f.GetGlyphTexture(u' '), false), 1); // blank: the 1 x 1 box
    const DWORD* px = m_engine->LockTexture(f.GetGlyphTexture(u'中'), true);
    ASSERT_NE(px, nullptr);
    const int n = m_engine->GetTextureWidth(f.GetGlyphTexture(u'中'), false) *
                  m_engine->GetTextureHeight(f.GetGlyphTexture(u'中'), false);
    int inked = 0;
    for (int i = 0; i < n; ++i)
        inked += (px[i] >> 24) != 0;
    m_engine->UnlockTexture(f.GetGlyphTexture(u'中'));
    EXPECT_GT(inked, 10);
    EXPECT_EQ(f.GetCharWidth(u'中'), 16); // layout ignores the glyph's own width
    GfxFont latin("DejaVu Sans", 12, true, true, false);
    EXPECT_TRUE(latin.IsValid());
    latin.BuildGlyph(u'中'); // falls back to the CJK face per character
    EXPECT_NE(latin.GetGlyphTexture(u'中'), 0u);
}

} // namespace

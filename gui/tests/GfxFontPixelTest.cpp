// The glyph font drawn by the real engine (SDL renderer, dummy video driver) against the same
// text rendered straight through FreeType at the same size: small Chinese text keeps every stroke,
// and every printable ASCII character fills its half cell as FreeType lays it out.
#include "engine/Skorv.h"
#include "gui/GfxFont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{

constexpr int kWidth = 256;
constexpr int kHeight = 32;
constexpr const char* kSongName = "\xCB\xCE\xCC\xE5"; // the Song face's name in code page 936

// The file of a face, as fontconfig finds it.
std::string FontFile(const char* family, int* index)
{
    FcInit();
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    std::string file;
    FcChar8* path = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
        file = reinterpret_cast<const char*>(path);
    if (match && FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch)
        *index = 0;
    if (match)
        FcPatternDestroy(match);
    return file;
}

// Coverage (0-255 per pixel) of `text` drawn with FreeType's own renderer: pen at x, baseline at
// y + ascent. Characters below U+2000 are the reference of the fixed-pitch face; the others of the
// hand-drawn pixel face in one-bit text (at the sizes it has) and of the outlines in grey text.
// One-bit outlines are rendered with dropout control on.
// The pen moves by `advance`, or by FreeType's own advance when it is empty.
std::vector<int> FreeTypeCoverage(const std::u16string& text, int size, bool mono, int x, int y,
                                  const std::function<int(char16_t)>& advance)
{
    std::vector<int> out(static_cast<std::size_t>(kWidth * kHeight), 0);
    int halfIndex = 0, fullIndex = 0;
    const std::string halfFile = FontFile("WenQuanYi Zen Hei Mono", &halfIndex);
    const std::string fullFile = FontFile(mono ? "WenQuanYi Zen Hei Sharp" : "WenQuanYi Zen Hei", &fullIndex);
    FT_Library lib = nullptr;
    FT_Face half = nullptr, full = nullptr;
    if (halfFile.empty() || fullFile.empty() || FT_Init_FreeType(&lib) != 0)
        return out;
    if (FT_New_Face(lib, halfFile.c_str(), halfIndex, &half) == 0 &&
        FT_Set_Pixel_Sizes(half, 0, static_cast<FT_UInt>(size)) == 0 &&
        FT_New_Face(lib, fullFile.c_str(), fullIndex, &full) == 0 &&
        FT_Set_Pixel_Sizes(full, 0, static_cast<FT_UInt>(size)) == 0)
    {
        const int ascent = static_cast<int>((full->size->metrics.ascender + 63) >> 6);
        int pen = x;
        for (char16_t ch : text)
        {
            FT_Face face = ch < 0x2000 ? half : full;
            const FT_Int32 flags = mono ? (FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) : FT_LOAD_TARGET_NORMAL;
            bool loaded = FT_Load_Char(face, ch, flags) == 0;
            // One-bit outlines with dropout control on, so thin strokes keep their pixels.
            if (loaded && mono && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
            {
                face->glyph->outline.flags &= ~FT_OUTLINE_IGNORE_DROPOUTS;
                face->glyph->outline.flags |= FT_OUTLINE_SMART_DROPOUTS;
            }
            if (loaded && face->glyph->format != FT_GLYPH_FORMAT_BITMAP)
                loaded = FT_Render_Glyph(face->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0;
            if (loaded)
            {
                const FT_Bitmap& bm = face->glyph->bitmap;
                for (unsigned r = 0; r < bm.rows; ++r)
                    for (unsigned c = 0; c < bm.width; ++c)
                    {
                        const unsigned char* row = bm.buffer + static_cast<int>(r) * bm.pitch;
                        const int level = bm.pixel_mode == FT_PIXEL_MODE_MONO
                                              ? ((row[c >> 3] & (0x80 >> (c & 7))) != 0 ? 255 : 0)
                                              : row[c];
                        const int px = pen + face->glyph->bitmap_left + static_cast<int>(c);
                        const int py = y + ascent - face->glyph->bitmap_top + static_cast<int>(r);
                        if (px >= 0 && px < kWidth && py >= 0 && py < kHeight)
                            out[static_cast<std::size_t>(py * kWidth + px)] = level;
                    }
            }
            pen += advance ? advance(ch) : static_cast<int>((face->glyph->advance.x + 32) >> 6);
        }
    }
    if (full)
        FT_Done_Face(full);
    if (half)
        FT_Done_Face(half);
    FT_Done_FreeType(lib);
    return out;
}

class GfxFontPixelTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { setenv("SDL_RENDER_DRIVER", "software", 1); }
    void SetUp() override
    {
        m_engine = SkorvCreate(ENGINE_VERSION);
        ASSERT_NE(m_engine, nullptr);
        m_engine->SetBoolState(ES_SPLASH_LOGO, false);
        m_engine->SetBoolState(ES_WINDOW_MODE, true);
        m_engine->SetIntState(ES_VIEW_WIDTH, 320);
        m_engine->SetIntState(ES_VIEW_HEIGHT, 200);
        ASSERT_TRUE(m_engine->Initiate()) << m_engine->GetErrorText();
    }
    void TearDown() override
    {
        if (m_engine)
            m_engine->Release();
    }

    // The text drawn white on black by the glyph font into a target: the green level per pixel.
    std::vector<int> EngineCoverage(const std::u16string& text, int size, bool antialias, float x, float y,
                                    const char* face = kSongName)
    {
        std::vector<int> out(static_cast<std::size_t>(kWidth * kHeight), 0);
        GfxFont font(face, size, false, false, antialias);
        const EngineTarget target = m_engine->CreateRenderTarget(kWidth, kHeight, false);
        if (!target || !m_engine->BeginScene(target))
            return out;
        m_engine->ClearScene(0xFF000000);
        font.SetTint(0xFFFFFFFF, -1);
        font.DrawString(x, y, text.c_str());
        m_engine->PresentScene();
        const EngineTexture tex = m_engine->GetTargetTexture(target);
        const DWORD* texels = m_engine->LockTexture(tex, true);
        const int pitch = m_engine->GetTextureWidth(tex, false);
        if (texels)
            for (int r = 0; r < kHeight; ++r)
                for (int c = 0; c < kWidth; ++c)
                    out[static_cast<std::size_t>(r * kWidth + c)] = static_cast<int>((texels[r * pitch + c] >> 8) & 0xFF);
        m_engine->UnlockTexture(tex);
        m_engine->FreeRenderTarget(target);
        return out;
    }

    Skorv* m_engine = nullptr;
};

// Pixels inked in `want` and pixels where the two pictures differ by more than an edge's step of grey.
std::pair<int, int> Compare(const std::vector<int>& want, const std::vector<int>& got)
{
    int inked = 0, differ = 0;
    for (std::size_t i = 0; i < want.size(); ++i)
    {
        inked += want[i] >= 128;
        // The font keeps 65 grey levels and blends them: edges may be a step off, no more.
        differ += std::abs(want[i] - got[i]) > 24;
    }
    return {inked, differ};
}

TEST_F(GfxFontPixelTest, SmallChineseTextKeepsEveryStroke)
{
    struct Case
    {
        const char16_t* text;
        int size;
        bool antialias;
    };
    for (const Case c : {Case{u"电脑玩家2", 12, false}, Case{u"等级：游戏等级", 12, false}, Case{u"金币", 12, false},
                         Case{u"电脑玩家2", 13, false}, Case{u"电脑玩家2", 12, true}, Case{u"等级金币", 16, true}})
    {
        SCOPED_TRACE(testing::Message() << "size " << c.size << (c.antialias ? " grey" : " mono"));
        GfxFont grid(kSongName, c.size, false, false, c.antialias);
        const std::vector<int> want = FreeTypeCoverage(c.text, c.size, !c.antialias, 4, 6, [&grid](char16_t ch)
                                                       { return static_cast<int>(grid.GetCharWidth(ch, false)); });
        const std::vector<int> got = EngineCoverage(c.text, c.size, c.antialias, 4, 6);
        const auto [inked, differ] = Compare(want, got);
        ASSERT_GT(inked, 20) << "FreeType drew nothing";
        EXPECT_LE(differ, inked / 50) << differ << " pixels differ, " << inked << " inked";
    }
}

// Names such as "player" drawn in the layout's half cells: each printable ASCII character's own
// advance is the half cell, and a line of them looks as FreeType lays it out with its own
// advances, with no gap after narrow letters and no wide letter running into the next one.
TEST_F(GfxFontPixelTest, EveryPrintableAsciiCharacterFillsItsHalfCell)
{
    struct Case
    {
        const char* face;
        int size;
        bool antialias;
    };
    for (const Case c : {Case{kSongName, 12, false}, Case{kSongName, 14, false}, Case{"WenQuanYi Zen Hei", 12, false},
                         Case{"WenQuanYi Zen Hei", 16, true}})
    {
        SCOPED_TRACE(testing::Message() << (c.face == kSongName ? "Song" : c.face) << " size " << c.size
                                        << (c.antialias ? " grey" : " mono"));
        GfxFont grid(c.face, c.size, false, false, c.antialias);
        std::u16string ascii;
        for (char16_t ch = 0x20; ch < 0x7F; ++ch)
        {
            EXPECT_EQ(grid.GetCharWidth(ch, true), grid.GetCharWidth(ch, false))
                << "the advance of '" << static_cast<char>(ch) << "'";
            ascii += ch;
        }
        // In pieces that fit the picture, each compared on its own.
        for (std::size_t from = 0; from < ascii.size(); from += 24)
        {
            const std::u16string piece = ascii.substr(from, 24);
            SCOPED_TRACE(std::string(piece.begin(), piece.end()));
            const std::vector<int> want = FreeTypeCoverage(piece, c.size, !c.antialias, 4, 6, {});
            const std::vector<int> got = EngineCoverage(piece, c.size, c.antialias, 4, 6, c.face);
            const auto [inked, differ] = Compare(want, got);
            ASSERT_GT(inked, 20) << "FreeType drew nothing";
            EXPECT_LE(differ, inked / 50) << differ << " pixels differ, " << inked << " inked";
        }
    }
}

// In one-bit text at the small sizes, strokes thinner than a pixel (the underscore of a name such
// as "pygmy_jq", a minus, a bar) still ink their cell: each printable ASCII character is drawn
// with a space after it and must leave pixels in its own half cell.
TEST_F(GfxFontPixelTest, ThinStrokesKeepTheirPixelsInOneBitText)
{
    for (int size = 9; size <= 14; ++size)
    {
        SCOPED_TRACE(testing::Message() << "size " << size);
        GfxFont grid(kSongName, size, false, false, false);
        const int cell = static_cast<int>(grid.GetCharWidth(u'a', false));
        for (char16_t from = 0x21; from < 0x7F; from += 16)
        {
            std::u16string spaced;
            for (char16_t ch = from; ch < from + 16 && ch < 0x7F; ++ch)
                spaced += {ch, u' '};
            const std::vector<int> got = EngineCoverage(spaced, size, false, 4, 6);
            for (std::size_t i = 0; i < spaced.size() / 2; ++i)
            {
                int ink = 0;
                const int left = 4 + static_cast<int>(i) * 2 * cell;
                for (int r = 0; r < kHeight; ++r)
                    for (int c = left; c < left + cell; ++c)
                        ink += got[static_cast<std::size_t>(r * kWidth + c)] >= 128;
                EXPECT_GT(ink, 0) << "'" << static_cast<char>(spaced[i * 2]) << "' drew nothing";
            }
        }
    }
}

} // namespace

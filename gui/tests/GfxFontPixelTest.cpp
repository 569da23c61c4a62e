// The glyph font drawn by the real engine (SDL renderer, dummy video driver) against the same
// text rendered straight through FreeType at the same size: small Chinese text keeps every stroke.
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

constexpr int kWidth = 160;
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

// Coverage (0-255 per pixel) of `text` drawn with FreeType's own renderer on the same half/full
// grid the glyph font lays out on: pen at x, baseline at y + ascent. One-bit text is the reference
// of the hand-drawn pixel face at the sizes it has; grey text the outlines' own rendering.
std::vector<int> FreeTypeCoverage(const std::u16string& text, int size, bool mono, int x, int y,
                                  const std::function<int(char16_t)>& advance)
{
    std::vector<int> out(static_cast<std::size_t>(kWidth * kHeight), 0);
    int index = 0;
    const std::string file = FontFile(mono ? "WenQuanYi Zen Hei Sharp" : "WenQuanYi Zen Hei", &index);
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (file.empty() || FT_Init_FreeType(&lib) != 0)
        return out;
    if (FT_New_Face(lib, file.c_str(), index, &face) == 0 && FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) == 0)
    {
        const int ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
        int pen = x;
        for (char16_t ch : text)
        {
            const FT_Int32 flags = mono ? (FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME)
                                        : (FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL);
            if (FT_Load_Char(face, ch, flags) == 0)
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
            pen += advance(ch);
        }
        FT_Done_Face(face);
    }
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
    std::vector<int> EngineCoverage(const std::u16string& text, int size, bool antialias, float x, float y)
    {
        std::vector<int> out(static_cast<std::size_t>(kWidth * kHeight), 0);
        GfxFont font(kSongName, size, false, false, antialias);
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
        int inked = 0;
        int differ = 0;
        for (std::size_t i = 0; i < want.size(); ++i)
        {
            inked += want[i] >= 128;
            // The font keeps 65 grey levels and blends them: edges may be a step off, no more.
            differ += std::abs(want[i] - got[i]) > 24;
        }
        ASSERT_GT(inked, 20) << "FreeType drew nothing";
        EXPECT_LE(differ, inked / 50) << differ << " pixels differ, " << inked << " inked";
    }
}

} // namespace

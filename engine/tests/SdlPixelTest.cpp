// Pixels drawn by the SDL render backend (dummy video driver, software renderer), compared with
// values computed from the blend rules, at most 1 apart per channel.
#include "engine/ImageCodec.h"
#include "engine/Skorv.h"
#include "engine/Skorv_Impl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{

// The view size SetUp asks for. The quads and the expected images are laid out for it: a visible
// shape has to end by column 63 and row 47, and ExpectScreen uses the width to step from row to
// row.
constexpr int kW = 64;
constexpr int kH = 48;

// The corners run clockwise from the top left, with y growing downwards, and the texture
// coordinates span 0 to 1, so a w x h texture on a w x h quad puts one texel on each pixel. A
// `tex` of 0 means no texture.
EngineQuad Quad(float x, float y, float w, float h, EngineTexture tex, int blend, DWORD color)
{
    EngineQuad q{};
    q.v[0] = {x, y, 0.5f, color, 0, 0};
    q.v[1] = {x + w, y, 0.5f, color, 1, 0};
    q.v[2] = {x + w, y + h, 0.5f, color, 1, 1};
    q.v[3] = {x, y + h, 0.5f, color, 0, 1};
    q.tex = tex;
    q.blend = blend;
    return q;
}

// The colours are packed as ARGB: shift 24 takes alpha, 16 red, 8 green and 0 blue. For
// 0x80C81E64, shift 16 gives 0xC8, which is 200.
int Channel(DWORD c, int shift)
{
    return static_cast<int>((c >> shift) & 0xFF);
}

// Clamping lets a blend sum above 255 saturate, as Rgb(300, 0, 0) gives 0xFFFF0000. Without it the
// excess would spill into the next channel.
DWORD Rgb(int r, int g, int b)
{
    return 0xFF000000u | (static_cast<DWORD>(std::clamp(r, 0, 255)) << 16) |
           (static_cast<DWORD>(std::clamp(g, 0, 255)) << 8) | static_cast<DWORD>(std::clamp(b, 0, 255));
}

class SdlPixelTest : public ::testing::Test
{
protected:
    // googletest runs this once, before the first SetUp. SDL reads these variables when its video
    // and renderer start, so they have to be set before Initiate. The last argument replaces a
    // value already in the environment.
    static void SetUpTestSuite()
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
    }
    // A new engine for each test, so a state one test changes, such as the caption height or the
    // filter, does not reach the next. The states are set before Initiate opens the window with
    // them.
    void SetUp() override
    {
        m_engine = SkorvCreate(ENGINE_VERSION);
        ASSERT_NE(m_engine, nullptr);
        m_engine->SetBoolState(ES_SPLASH_LOGO, false);
        m_engine->SetBoolState(ES_WINDOW_MODE, true);
        m_engine->SetBoolState(ES_SOUND_ON, false);
        m_engine->SetIntState(ES_VIEW_WIDTH, kW);
        m_engine->SetIntState(ES_VIEW_HEIGHT, kH);
        ASSERT_TRUE(m_engine->Initiate()) << m_engine->GetErrorText();
    }
    void TearDown() override { m_engine->Release(); }

    // Makes a w x h texture and fills it by calling texel(x, y) for each position. The lock with a
    // zero rectangle is written as the whole texture, in rows of w texels, and the unlock has to
    // come before the texture is drawn.
    EngineTexture Texture(int w, int h, const std::function<DWORD(int, int)>& texel)
    {
        const EngineTexture tex = m_engine->CreateTexture(w, h);
        DWORD* p = m_engine->LockTexture(tex, false, 0, 0, 0, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p[y * w + x] = texel(x, y);
        m_engine->UnlockTexture(tex);
        return tex;
    }

    // Reads the screen and compares every pixel with expected(x, y), writing the actual image
    // beside the test log on a mismatch.
    void ExpectScreen(const std::function<DWORD(int, int)>& expected)
    {
        std::vector<DWORD> screen;
        int w = 0;
        int h = 0;
        // The tests call this after PresentScene, so the finished scene is what gets read.
        ASSERT_TRUE(static_cast<Skorv_Impl*>(m_engine)->ReadScreen(screen, w, h));
        ASSERT_EQ(w, kW);
        int mismatches = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const DWORD a = screen[static_cast<std::size_t>(y) * w + x];
                const DWORD e = expected(x, y);
                bool same = true;
                // Alpha (shift 24) is left out, so an expected colour need only be right in red,
                // green and blue. The tolerance of 1 absorbs rounding: an expected 100 accepts 99
                // to 101.
                for (int shift : {0, 8, 16})
                    same = same && std::abs(Channel(a, shift) - Channel(e, shift)) <= 1;
                // The counter rises for each differing pixel, but only the first five are printed.
                // A fully wrong screen would otherwise log 64 x 48 = 3072 failures.
                if (!same && ++mismatches <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << a << ", expected "
                                  << e;
            }
        if (mismatches > 0)
        {
            const char* out = std::getenv("LAND_TEST_OUT");
            const std::filesystem::path dir = std::filesystem::path(out ? out : "/tmp") / "engine";
            std::filesystem::create_directories(dir);
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            const std::string path = (dir / (std::string(info->name()) + ".png")).string();
            // An image left by an earlier run is removed first, so that if writing fails no old
            // picture passes for the current one.
            std::filesystem::remove(path);
            std::string error;
            (void)engine::WriteImage(path, screen.data(), w, h, EIMG_PNG, false, error);
            ADD_FAILURE() << mismatches << " pixels differ; actual image: " << path;
        }
    }

    Skorv* m_engine = nullptr;
};

TEST_F(SdlPixelTest, UntexturedQuadCoversExactlyItsPixels)
{
    ASSERT_TRUE(m_engine->BeginScene(0));
    m_engine->ClearScene(0xFF000010);
    // The quad owns columns 10 to 29 and rows 5 to 16: its left and top edges are inside, its
    // right and bottom edges outside. An error of one pixel on an edge shows up as a full row or
    // column of mismatches.
    const EngineQuad q = Quad(10, 5, 20, 12, 0, EB_ALPHA_BLEND, 0xFFFF8000);
    m_engine->DrawQuad(&q);
    m_engine->PresentScene();
    ExpectScreen([](int x, int y)
                 { return (x >= 10 && x < 30 && y >= 5 && y < 17) ? 0xFFFF8000u : 0xFF000010u; });
}

TEST_F(SdlPixelTest, LinesWithoutLengthDrawNothing)
{
    ASSERT_TRUE(m_engine->BeginScene(0));
    m_engine->ClearScene(0xFF000010);
    m_engine->DrawLine(7, 9, 7, 9, 0xFFFFFFFF, 0.5f);
    m_engine->DrawRectOutline(20, 30, 20, 30, 0xFFFFFFFF, 0.5f); // an empty form's border
    m_engine->PresentScene();
    ExpectScreen([](int, int) { return 0xFF000010u; });

    // A line with length still draws.
    ASSERT_TRUE(m_engine->BeginScene(0));
    // This second scene gives the first its meaning: a DrawLine that drew nothing at all would
    // pass the check above.
    m_engine->ClearScene(0xFF000010);
    m_engine->DrawLine(5, 10, 15, 10, 0xFFFFFFFF, 0.5f);
    m_engine->PresentScene();
    std::vector<DWORD> screen;
    int w = 0;
    int h = 0;
    ASSERT_TRUE(static_cast<Skorv_Impl*>(m_engine)->ReadScreen(screen, w, h));
    // Only the middle of the line, pixel (10, 10), is checked, so the test does not fix whether
    // the end points are drawn. The mask drops alpha.
    EXPECT_EQ(screen[static_cast<std::size_t>(10 * w + 10)] & 0xFFFFFFu, 0xFFFFFFu);
}

TEST_F(SdlPixelTest, TexelsAreCopiedOneToOne)
{
    // Red follows x and green follows y, so each texel has its own colour and a shifted, flipped
    // or swapped copy is caught. Texel (3, 2) is (90, 60, 20), as 3 ^ 2 is 1.
    const auto pattern = [](int x, int y) { return Rgb(x * 30, y * 30, (x ^ y) * 20); };
    // At one texel per pixel the sample points fall on texel centres, so linear filtering has to
    // give the same picture as nearest. A half-pixel offset would show only as blur in the smooth
    // pass.
    for (bool smooth : {false, true})
    {
        SCOPED_TRACE(smooth);
        m_engine->SetBoolState(ES_SMOOTH_FILTER, smooth);
        const EngineTexture tex = Texture(8, 6, pattern);
        ASSERT_TRUE(m_engine->BeginScene(0));
        m_engine->ClearScene(0);
        const EngineQuad q = Quad(5, 7, 8, 6, tex, EB_ALPHA_BLEND, 0xFFFFFFFF);
        m_engine->DrawQuad(&q);
        m_engine->PresentScene();
        ExpectScreen(
            [&](int x, int y)
            { return (x >= 5 && x < 13 && y >= 7 && y < 13) ? pattern(x - 5, y - 7) : 0xFF000000u; });
        m_engine->FreeTexture(tex);
    }
}

TEST_F(SdlPixelTest, BlendModes)
{
    const DWORD background = Rgb(40, 60, 100);
    const DWORD texel = 0x80C81E64;  // alpha 128, (200, 30, 100)
    const DWORD vertex = 0xFF503C14; // (80, 60, 20)
    const EngineTexture tex = Texture(4, 4, [&](int, int) { return texel; });
    struct Row
    {
        const char* name;
        int blend;
        DWORD color;
    };
    // EB_ALPHA_BLEND decides what is kept of the background, and EB_COLOR_ADD whether the vertex
    // colour is added to the texel or multiplied with it. The rows cover both settings of each
    // flag.
    const Row rows[] = {
        {"alpha blend", EB_ALPHA_BLEND, 0xFFFFFFFF},
        {"additive", 0, 0xFFFFFFFF},
        {"modulated by the vertex colour", EB_ALPHA_BLEND, vertex},
        {"colour add, alpha blend", EB_COLOR_ADD | EB_ALPHA_BLEND, vertex},
        {"colour add, additive", EB_COLOR_ADD, vertex},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(m_engine->BeginScene(0));
        m_engine->ClearScene(background);
        const EngineQuad q = Quad(0, 0, 4, 4, tex, row.blend, row.color);
        m_engine->DrawQuad(&q);
        m_engine->PresentScene();
        // An 8-bit pipeline: every product is taken back to 8 bits before the next step.
        const int a = Channel(texel, 24) * Channel(row.color, 24) / 255;
        // Red in the first row: a is 128, the texel gives 200 * 128 / 255 = 100, the background
        // keeps 40 * 127 / 255 = 19, and the sum is 119. With the colour added, 80 * 128 / 255 =
        // 40 more makes 159. The integer divisions cut at each step, so reordering them can change
        // the result.
        const auto expected = [&](int shift)
        {
            const int t = Channel(texel, shift);
            const int d = Channel(row.color, shift);
            const int dst = Channel(background, shift);
            // Without EB_ALPHA_BLEND the background stays whole and the source is added on top:
            // red in the second row is 100 + 40 = 140.
            const int kept = (row.blend & EB_ALPHA_BLEND) ? dst * (255 - a) / 255 : dst;
            if (row.blend & EB_COLOR_ADD)
                return t * a / 255 + d * a / 255 + kept; // (texel + colour) x alpha
            return (t * d / 255) * a / 255 + kept;
        };
        const DWORD want = Rgb(expected(16), expected(8), expected(0));
        ExpectScreen([&](int x, int y) { return (x < 4 && y < 4) ? want : background; });
    }
}

TEST_F(SdlPixelTest, UntexturedColourAddReadsOpaqueWhite)
{
    ASSERT_TRUE(m_engine->BeginScene(0));
    m_engine->ClearScene(Rgb(0, 0, 200));
    // The vertex colour 102030 has no part in the expected result; only its alpha, 0x80, counts.
    const EngineQuad q = Quad(0, 0, 8, 8, 0, EB_COLOR_ADD | EB_ALPHA_BLEND, 0x80102030);
    m_engine->DrawQuad(&q);
    m_engine->PresentScene();
    // White at alpha 128 over the background.
    const double a = 128 / 255.0;
    // Adding 0.5 before the cast rounds to the nearest value instead of cutting. Blue is 128 + 200
    // * 127 / 255 = 227.6, which becomes 228.
    const DWORD want = Rgb(static_cast<int>(255 * a + 0.5), static_cast<int>(255 * a + 0.5),
                           static_cast<int>(255 * a + 200 * (1 - a) + 0.5));
    ExpectScreen([&](int x, int y) { return (x < 8 && y < 8) ? want : Rgb(0, 0, 200); });
}

TEST_F(SdlPixelTest, ClipRectangleLimitsDrawingAndClearing)
{
    m_engine->SetIntState(ES_CAPTION_HEIGHT, 4);
    ASSERT_TRUE(m_engine->BeginScene(0));
    // Cleared before a clip is set, so this black reaches the whole target and is what must remain
    // outside the rectangle.
    m_engine->ClearScene(0xFF000000);
    m_engine->SetClipRect(10, 2, 20, 10); // rows 6 to 15 with the caption
    m_engine->ClearScene(0xFF0000FF);
    const EngineQuad q = Quad(0, -4, kW, 12, 0, EB_ALPHA_BLEND, 0xFF00FF00); // rows 0 to 11 on screen
    m_engine->DrawQuad(&q);
    // If an empty intersection were taken as no clip, the white clear and the white quad below
    // would cover the whole screen.
    m_engine->SetClipRect(100, 0, 10, 10); // beyond the target: nothing at all
    m_engine->ClearScene(0xFFFFFFFF);
    const EngineQuad all = Quad(0, 0, kW, kH, 0, EB_ALPHA_BLEND, 0xFFFFFFFF);
    m_engine->DrawQuad(&all);
    m_engine->PresentScene();
    ExpectScreen(
        [](int x, int y)
        {
            // Inside the clip, columns 10 to 29 and rows 6 to 15, the green quad reaches down to
            // row 11 and the blue clear shows in rows 12 to 15.
            if (x < 10 || x >= 30 || y < 6 || y >= 16)
                return 0xFF000000u;
            return y < 12 ? 0xFF00FF00u : 0xFF0000FFu;
        });
}

TEST_F(SdlPixelTest, RenderTargetsAreOpaque)
{
    const EngineTarget target = m_engine->CreateRenderTarget(16, 16, false);
    // 0 cannot be a valid target here, since BeginScene(0) stands for the window.
    ASSERT_NE(target, 0u);
    ASSERT_TRUE(m_engine->BeginScene(target));
    m_engine->ClearScene(0x00204060); // the alpha of a clear colour does not matter
    const EngineQuad half = Quad(0, 0, 8, 16, 0, EB_ALPHA_BLEND, 0x40FFFFFF);
    m_engine->DrawQuad(&half);
    m_engine->PresentScene();

    ASSERT_TRUE(m_engine->BeginScene(0));
    m_engine->ClearScene(Rgb(255, 0, 0));
    // Drawn with alpha blending over red on purpose: had the target kept the clear colour's alpha
    // of 0, its right half would come out red.
    const EngineQuad q = Quad(0, 0, 16, 16, m_engine->GetTargetTexture(target), EB_ALPHA_BLEND, 0xFFFFFFFF);
    m_engine->DrawQuad(&q);
    m_engine->PresentScene();
    // Alpha 64 of white over (32, 64, 96): red is 32 * 191 / 255 + 64 = 87.97, rounded to 88, and
    // the left half becomes (88, 112, 136).
    const double a = 0x40 / 255.0;
    const DWORD mixed = Rgb(static_cast<int>(0x20 * (1 - a) + 255 * a + 0.5),
                            static_cast<int>(0x40 * (1 - a) + 255 * a + 0.5),
                            static_cast<int>(0x60 * (1 - a) + 255 * a + 0.5));
    ExpectScreen(
        [&](int x, int y)
        {
            if (x >= 16 || y >= 16)
                return Rgb(255, 0, 0);
            return x < 8 ? mixed : 0xFF204060u; // no red shows through: the target has no alpha
        });
    m_engine->FreeRenderTarget(target);
}

TEST_F(SdlPixelTest, LockedTexelsReachTheScreenAfterUnlock)
{
    const EngineTexture tex = Texture(4, 4, [](int, int) { return 0xFF000000u; });
    DWORD* p = m_engine->LockTexture(tex, false, 1, 1, 2, 2);
    ASSERT_NE(p, nullptr);
    // The pointer starts at texel (1, 1), but a row is still the full texture width of 4 apart,
    // not the 2 of the locked rectangle. So p[4] and p[5] are texels (1, 2) and (2, 2).
    p[0] = p[1] = p[4] = p[5] = 0xFFFFFFFF;
    m_engine->UnlockTexture(tex);
    ASSERT_TRUE(m_engine->BeginScene(0));
    m_engine->ClearScene(Rgb(9, 9, 9));
    const EngineQuad q = Quad(0, 0, 4, 4, tex, EB_ALPHA_BLEND, 0xFFFFFFFF);
    m_engine->DrawQuad(&q);
    m_engine->PresentScene();
    ExpectScreen(
        [](int x, int y)
        {
            if (x >= 4 || y >= 4)
                return Rgb(9, 9, 9);
            return (x >= 1 && x < 3 && y >= 1 && y < 3) ? 0xFFFFFFFFu : 0xFF000000u;
        });
}

// u0 and u1 go to the left and right edges, v0 and v1 to the top and bottom. A u0 greater than u1
// mirrors the picture across.
EngineQuad Mapped(float x, float y, float w, float h, EngineTexture tex, float u0, float v0, float u1, float v1)
{
    EngineQuad q = Quad(x, y, w, h, tex, EB_ALPHA_BLEND, 0xFFFFFFFF);
    q.v[0].tx = q.v[3].tx = u0;
    q.v[1].tx = q.v[2].tx = u1;
    q.v[0].ty = q.v[1].ty = v0;
    q.v[2].ty = q.v[3].ty = v1;
    return q;
}

// A 2 x 2 texture of four colours.
DWORD Checker(int x, int y)
{
    static const DWORD colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    // The low bits make the pattern repeat every two texels, so the expected images can pass
    // positions beyond the texture: Checker(5, 2) is Checker(1, 0), green.
    return colours[(y & 1) * 2 + (x & 1)];
}

// Texture coordinates outside 0..1 repeat the texture: a texture rectangle larger than the texture
// tiles it, in either direction, also mirrored; one of a single colour (a tip box's background)
// fills the whole quad.
TEST_F(SdlPixelTest, TextureRectanglesLargerThanTheTextureRepeatIt)
{
    // With smoothing on, the quad at two pixels a texel would blend neighbouring colours, and the
    // exact squares expected below would not appear.
    m_engine->SetBoolState(ES_SMOOTH_FILTER, false);
    const EngineTexture checker = Texture(2, 2, Checker);
    const EngineTexture paleYellow = Texture(2, 2, [](int, int) { return 0xFFFFFFE7u; });
    const DWORD background = Rgb(0, 0, 40);
    ASSERT_TRUE(m_engine->BeginScene(0));
    m_engine->ClearScene(background);
    const EngineQuad quads[] = {
        Mapped(2, 2, 10, 6, checker, 0, 0, 5, 3),         // one texel a pixel, five by three times
        Mapped(20, 2, 8, 8, checker, -1, -1, 1, 1),       // two pixels a texel, from -1
        Mapped(32, 2, 6, 2, checker, 3, 0, 0, 1),         // mirrored across
        Mapped(40, 20, 20, 12, paleYellow, 0, 0, 10, 6),  // the tip box: its texture over 20 x 12
    };
    for (const EngineQuad& q : quads)
        m_engine->DrawQuad(&q);
    m_engine->PresentScene();
    ExpectScreen(
        [&](int x, int y)
        {
            if (x >= 2 && x < 12 && y >= 2 && y < 8)
                return Checker(x - 2, y - 2);
            // From -1 to 1 is two repeats, four texels over eight pixels. The start lies on a
            // repeat line, so the first texel is column 0.
            if (x >= 20 && x < 28 && y >= 2 && y < 10)
                return Checker((x - 20) / 2, (y - 2) / 2);
            // The coordinate falls from 3 to 0 over six pixels. The first pixel centre is at 2.75,
            // in the right half of the texture, so the row starts with column 1.
            if (x >= 32 && x < 38 && y >= 2 && y < 4)
                return Checker(1 - (x - 32) % 2, y - 2);
            if (x >= 40 && x < 60 && y >= 20 && y < 32)
                return 0xFFFFFFE7u;
            return background;
        });
}

// A triangle repeats the texture as a quad does, cut at the repeat lines into pieces SDL draws as
// triangles. SDL's software triangles place their corners to half a pixel (and read a texture of
// a few texels wrongly even in range), so the texture is four squares of 8 x 8 texels and well
// inside the triangle every pixel shows the square it maps to or that of a neighbouring pixel.
TEST_F(SdlPixelTest, TrianglesRepeatTheTextureToo)
{
    m_engine->SetBoolState(ES_SMOOTH_FILTER, false);
    const EngineTexture checker = Texture(16, 16, [](int x, int y) { return Checker(x / 8, y / 8); });
    ASSERT_TRUE(m_engine->BeginScene(0));
    m_engine->ClearScene(Rgb(0, 0, 40));
    // Legs of 32 pixels over four repeats: a square is four pixels.
    EngineTriangle t{};
    t.v[0] = {4, 4, 0.5f, 0xFFFFFFFF, 0, 0};
    t.v[1] = {36, 4, 0.5f, 0xFFFFFFFF, 4, 0};
    t.v[2] = {4, 36, 0.5f, 0xFFFFFFFF, 0, 4};
    t.tex = checker;
    t.blend = EB_ALPHA_BLEND;
    m_engine->DrawTriangle(&t);
    m_engine->PresentScene();
    std::vector<DWORD> screen;
    int w = 0;
    int h = 0;
    ASSERT_TRUE(static_cast<Skorv_Impl*>(m_engine)->ReadScreen(screen, w, h));
    int checked = 0;
    // The loop starts two pixels inside the legs, and the test below skips pixels within about
    // three of the slanted edge, where the corner placement decides what is drawn.
    for (int y = 6; y < 36; ++y)
        for (int x = 6; x < 36; ++x)
        {
            if ((x - 4) + (y - 4) > 32 - 3)
                continue;
            ++checked;
            const DWORD actual = screen[static_cast<std::size_t>(y) * w + x];
            bool near = false;
            // Accepts the square at the pixel or at one of its eight neighbours. The smallest
            // value divided is 6 - 1 - 4 = 1, so the division does not round a negative number
            // towards zero.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    near = near || actual == Checker((x + dx - 4) / 4, (y + dy - 4) / 4);
            ASSERT_TRUE(near) << "pixel (" << x << ", " << y << ") is " << std::hex << actual;
        }
    // The bounds leave 351 pixels. This catches a change to them that would let the test pass with
    // few or no pixels compared.
    EXPECT_GT(checked, 300);
}

// Quads of one texture go to the device in one batch: one that cannot be drawn (texture
// coordinates not finite) is left out alone, and its neighbours, in range or repeating, draw. One
// repeated too far to be cut is drawn stretched from the texture's edges.
TEST_F(SdlPixelTest, AQuadThatCannotBeDrawnLeavesItsBatchDrawn)
{
    m_engine->SetBoolState(ES_SMOOTH_FILTER, false);
    const EngineTexture checker = Texture(2, 2, Checker);
    const DWORD background = Rgb(0, 0, 40);
    const float inf = std::numeric_limits<float>::infinity();
    ASSERT_TRUE(m_engine->BeginScene(0));
    m_engine->ClearScene(background);
    const EngineQuad quads[] = {
        Mapped(0, 0, 2, 2, checker, 0, 0, 1, 1),
        Mapped(10, 0, 2, 2, checker, 0, 0, inf, 1),
        Mapped(20, 0, 4, 4, checker, 0, 0, 2, 2),
        Mapped(30, 0, 2, 2, checker, -inf, 0, 1, 1),
        Mapped(40, 0, 2, 2, checker, 0, 0, 1, 1),
        Mapped(50, 0, 2, 2, checker, 0, 0, 1e30f, 1),
    };
    for (const EngineQuad& q : quads)
        m_engine->DrawQuad(&q);
    m_engine->PresentScene();
    ExpectScreen(
        [&](int x, int y)
        {
            // These quads start at even columns, so Checker can take the screen's x directly. The
            // quads at 10 and 30, with an infinite coordinate, are expected to show only
            // background.
            if (y < 2 && (x < 2 || (x >= 40 && x < 42) || (x >= 50 && x < 52)))
                return Checker(x, y);
            if (x >= 20 && x < 24 && y < 4)
                return Checker(x - 20, y);
            return background;
        });
}

TEST_F(SdlPixelTest, ScreenshotWritesTheScene)
{
    ASSERT_TRUE(m_engine->BeginScene(0));
    m_engine->ClearScene(Rgb(1, 2, 3));
    m_engine->PresentScene();
    const char* out = std::getenv("LAND_TEST_OUT");
    const std::filesystem::path dir = std::filesystem::path(out ? out : "/tmp") / "engine";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "screenshot.bmp").string();
    // Removed first, so the existence check below proves that this run wrote the file.
    std::filesystem::remove(path);
    m_engine->SaveScreenshot(path.c_str());
    ASSERT_TRUE(std::filesystem::exists(path)) << m_engine->GetErrorText();
    std::vector<char> bytes(std::filesystem::file_size(path));
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    std::vector<DWORD> texels;
    int w = 0;
    int h = 0;
    std::string error;
    ASSERT_TRUE(engine::DecodeImage(bytes.data(), bytes.size(), texels, w, h, error)) << error;
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    // Compared without tolerance, since a plain clear involves no blending and the BMP is
    // lossless.
    EXPECT_EQ(texels[0] & 0xFFFFFF, 0x010203u);
    // Reached only when no ASSERT has stopped the test, so a failed read or decode leaves the file
    // for inspection.
    std::filesystem::remove(path);
}

} // namespace

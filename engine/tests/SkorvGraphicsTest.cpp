// Batching, caption offset, clipping, view transform, textures, locks, targets and screenshots
// of the engine core, read from the recording device.
#include "engine/LogoImage.h"
#include "engine/tests/EngineFixture.h"

#include <filesystem>
#include <fstream>

namespace engine::testing
{
namespace
{

// Builds an upright rectangle with its corners clockwise from the top left, so v[0] is the top
// left and v[2] the bottom right. The texture coordinates span the whole texture, and all four
// corners share one colour. By default the quad is untextured, opaque white and alpha blended.
EngineQuad MakeQuad(float x, float y, float w, float h, EngineTexture tex = 0, int blend = EB_ALPHA_BLEND,
                    DWORD color = 0xFFFFFFFF)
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

// Starts the engine and then clears the recording, so that the draws, clears and presents a test
// counts are its own and not those of the start-up.
class SkorvGraphicsTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Initiate();
        Render().ClearLog();
    }
};

TEST_F(SkorvGraphicsTest, OneDrawPerThousandQuadsOfOneTextureAndBlend)
{
    const EngineTexture tex = m_engine->CreateTexture(8, 8);
    ASSERT_TRUE(m_engine->BeginScene(0));
    // The batch holds 1000 quads. The 1001st finds it full and forces the first draw, and
    // PresentScene sends the one left over. The differing positions do not split a batch.
    for (int i = 0; i < 1001; ++i)
    {
        const EngineQuad q = MakeQuad(static_cast<float>(i % 100), 0, 4, 4, tex);
        m_engine->DrawQuad(&q);
    }
    m_engine->PresentScene();
    ASSERT_EQ(Render().draws.size(), 2u);
    EXPECT_EQ(Render().draws[0].draw.primitiveCount, 1000);
    EXPECT_EQ(Render().draws[1].draw.primitiveCount, 1);
    EXPECT_EQ(Render().presents, 1);
}

TEST_F(SkorvGraphicsTest, ChangesOfTextureBlendOrKindFlushTheBatch)
{
    const EngineTexture a = m_engine->CreateTexture(8, 8);
    const EngineTexture b = m_engine->CreateTexture(8, 8);
    ASSERT_TRUE(m_engine->BeginScene(0));
    // The texture changes with every quad, so no two of them can share a batch and the loop alone
    // gives six draws.
    for (int i = 0; i < 6; ++i)
    {
        const EngineQuad q = MakeQuad(0, 0, 4, 4, i % 2 ? b : a);
        m_engine->DrawQuad(&q);
    }
    // A blend value of 0 lacks the EB_ALPHA_BLEND bit and reaches the device as additive blending.
    const EngineQuad additive = MakeQuad(0, 0, 4, 4, a, 0);
    m_engine->DrawQuad(&additive);
    m_engine->DrawLine(0, 0, 10, 10, 0xFFFF0000, 0.5f);
    m_engine->DrawRectOutline(0, 0, 10, 10, 0xFF00FF00, 0.5f);
    EngineTriangle t{};
    t.blend = EB_ALPHA_BLEND;
    m_engine->DrawTriangle(&t);
    m_engine->PresentScene();
    const auto& d = Render().draws;
    ASSERT_EQ(d.size(), 9u)
        << "six alternating quads, the additive quad, five lines in one batch, the triangle";
    EXPECT_EQ(d[6].draw.blend, DeviceBlend::Additive);
    EXPECT_EQ(d[7].draw.primitive, EPRIM_LINES);
    // DrawLine adds one line and DrawRectOutline four, and all five share a batch. The single line
    // owns vertices 0 and 1, and the outline owns 2 to 9, two for each edge: the first edge runs
    // from x 0 to x 10, and the last one ends back at y 0.
    EXPECT_EQ(d[7].draw.primitiveCount, 5);
    EXPECT_EQ(d[7].draw.texture, 0u);
    // The outline's four lines in their order.
    EXPECT_FLOAT_EQ(d[7].vertices[2].x, 0);
    EXPECT_FLOAT_EQ(d[7].vertices[3].x, 10);
    EXPECT_FLOAT_EQ(d[7].vertices[9].y, 0);
    EXPECT_EQ(d[8].draw.primitive, EPRIM_TRIPLES);
}

TEST_F(SkorvGraphicsTest, DrawingOutsideAScene)
{
    const EngineQuad q = MakeQuad(0, 0, 4, 4);
    // Without an open scene the drawing calls are ignored, LockBatch returns null and PresentScene
    // draws nothing. None of them may leave anything behind for the next scene.
    m_engine->DrawQuad(&q);
    m_engine->DrawLine(0, 0, 1, 1, 0xFFFFFFFF, 0.5f);
    int maxPrims = -1;
    EXPECT_EQ(m_engine->LockBatch(EPRIM_QUADS, 0, EB_ALPHA_BLEND, &maxPrims), nullptr);
    m_engine->PresentScene();
    EXPECT_TRUE(Render().draws.empty());
    ASSERT_TRUE(m_engine->BeginScene(0));
    // The second call fails, but the first scene stays open and still has to be ended by
    // PresentScene.
    EXPECT_FALSE(m_engine->BeginScene(0));
    EXPECT_STREQ(m_engine->GetErrorText(), "BeginScene: Scene is already being rendered");
    m_engine->PresentScene();
}

TEST_F(SkorvGraphicsTest, CaptionOffsetMovesQuadsButNotLockedBatches)
{
    // With a caption of 30 rows DrawQuad moves the quad down, its top from 0 to 30 and its bottom
    // from 10 to 40. Vertices written through LockBatch go to the device as they are, so that
    // caller has to add the offset itself.
    m_engine->SetIntState(ES_CAPTION_HEIGHT, 30);
    ASSERT_TRUE(m_engine->BeginScene(0));
    const EngineQuad q = MakeQuad(0, 0, 10, 10);
    m_engine->DrawQuad(&q);
    int maxPrims = 0;
    EngineVertex* v = m_engine->LockBatch(EPRIM_QUADS, 0, EB_ALPHA_BLEND, &maxPrims);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(maxPrims, 1000);
    for (int i = 0; i < 4; ++i)
        v[i] = q.v[i];
    // The count is in primitives, not vertices: the four vertices written above are one quad.
    m_engine->UnlockBatch(1);
    m_engine->PresentScene();
    ASSERT_EQ(Render().draws.size(), 2u);
    EXPECT_FLOAT_EQ(Render().draws[0].vertices[0].y, 30);
    EXPECT_FLOAT_EQ(Render().draws[0].vertices[2].y, 40);
    EXPECT_FLOAT_EQ(Render().draws[1].vertices[0].y, 0);
}

TEST_F(SkorvGraphicsTest, LockBatchLimitsAndBadCounts)
{
    ASSERT_TRUE(m_engine->BeginScene(0));
    int maxPrims = 0;
    EXPECT_EQ(m_engine->LockBatch(5, 0, 0, &maxPrims), nullptr) << "unknown primitive kind";
    ASSERT_NE(m_engine->LockBatch(EPRIM_LINES, 0, 0, &maxPrims), nullptr);
    // The limits fit one buffer of 4000 vertices: 1000 quads of four, 2000 lines of two, or 1333
    // triangles of three, which leaves one vertex over.
    EXPECT_EQ(maxPrims, 2000);
    // Locks again without having unlocked the lines. Only one draw is recorded in the end, so the
    // abandoned lock adds nothing.
    ASSERT_NE(m_engine->LockBatch(EPRIM_TRIPLES, 0, 0, &maxPrims), nullptr);
    EXPECT_EQ(maxPrims, 1333);
    m_engine->UnlockBatch(99999);
    m_engine->PresentScene();
    ASSERT_EQ(Render().draws.size(), 1u);
    EXPECT_EQ(Render().draws[0].draw.primitiveCount, 1333) << "a count above the capacity is cut";
}

TEST_F(SkorvGraphicsTest, ClipRectangleArithmetic)
{
    // The input is an origin with a size, while the expected clip holds edges: left, top, right
    // and bottom. Where drawn is false, the clip is not compared.
    struct Row
    {
        const char* name;
        int caption;
        int x, y, w, h;
        bool drawn;
        PixelRect clip;
    };
    // The target is 800 x 600. An origin of -10 with a width of 100 leaves the columns 0 to 90, as
    // the part outside is lost and not shifted in. At 750 the right edge would be 850 and is cut
    // to 800. At -60 a width of 50 ends at -10, so nothing is left.
    const Row rows[] = {
        {"caption moves the rows", 30, 0, 0, 100, 100, true, {0, 30, 100, 130}},
        {"negative origin shrinks", 0, -10, -20, 100, 100, true, {0, 0, 90, 80}},
        {"cut at the target edge", 0, 750, 550, 100, 100, true, {750, 550, 800, 600}},
        {"beyond the target draws nothing", 0, 900, 10, 50, 50, false, {}},
        {"below the target draws nothing", 0, 10, 700, 50, 50, false, {}},
        {"shrunk to nothing draws nothing", 0, -60, 0, 50, 50, false, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Render().ClearLog();
        m_engine->SetIntState(ES_CAPTION_HEIGHT, row.caption);
        ASSERT_TRUE(m_engine->BeginScene(0));
        m_engine->SetClipRect(row.x, row.y, row.w, row.h);
        // Clearing obeys the clip rectangle as drawing does, so a rectangle with nothing left in
        // it records neither a clear nor a draw.
        m_engine->ClearScene(0xFF112233);
        const EngineQuad q = MakeQuad(0, 0, 10, 10);
        m_engine->DrawQuad(&q);
        m_engine->PresentScene();
        ASSERT_EQ(Render().draws.size(), row.drawn ? 1u : 0u);
        EXPECT_EQ(Render().clears.size(), row.drawn ? 1u : 0u);
        if (row.drawn)
        {
            EXPECT_TRUE(Render().draws[0].clipped);
            const PixelRect& c = Render().draws[0].clip;
            EXPECT_EQ(c.left, row.clip.left);
            EXPECT_EQ(c.top, row.clip.top);
            EXPECT_EQ(c.right, row.clip.right);
            EXPECT_EQ(c.bottom, row.clip.bottom);
        }
        // The second scene draws the same quad without a clip, so draws.back() exists even in the
        // rows whose first scene drew nothing.
        ASSERT_TRUE(m_engine->BeginScene(0));
        m_engine->SetClipRect(0, 0, 0, 0);
        m_engine->DrawQuad(&q);
        m_engine->PresentScene();
        EXPECT_FALSE(Render().draws.back().clipped) << "w = 0 resets to the whole target";
    }
}

TEST_F(SkorvGraphicsTest, ViewTransformMovesScalesAndResets)
{
    ASSERT_TRUE(m_engine->BeginScene(0));
    // The arguments are the centre, the shift, the angle and the two scales. The corner at (10,
    // 10) is the centre and only shifts, to (15, 17). The opposite corner at (20, 20) gives 10 +
    // 10 * 2 + 5 = 35 across and 10 + 10 * 2 + 7 = 37 down.
    m_engine->SetViewTransform(10, 10, 5, 7, 0, 2, 2);
    const EngineQuad q = MakeQuad(10, 10, 10, 10);
    m_engine->DrawQuad(&q);
    // Scales of zero reset the transform instead of shrinking everything to a point. The quad
    // after it keeps its own coordinates and goes out as a separate draw.
    m_engine->SetViewTransform(0, 0, 0, 0, 0, 0, 0);
    m_engine->DrawQuad(&q);
    m_engine->PresentScene();
    ASSERT_EQ(Render().draws.size(), 2u);
    const auto& v = Render().draws[0].vertices;
    EXPECT_FLOAT_EQ(v[0].x, 15);
    EXPECT_FLOAT_EQ(v[0].y, 17);
    EXPECT_FLOAT_EQ(v[2].x, 35) << "scaled about (10, 10), then moved by (5, 7)";
    EXPECT_FLOAT_EQ(v[2].y, 37);
    EXPECT_FLOAT_EQ(Render().draws[1].vertices[0].x, 10);
}

TEST_F(SkorvGraphicsTest, ColourAddDrawsTexelsThenTheColourThroughTheAlphaMask)
{
    const EngineTexture tex = m_engine->CreateTexture(2, 1);
    // A rectangle of four zeros locks the whole texture. One texel gets half alpha and the other
    // none, so that the mask checked below has two different values.
    DWORD* texels = m_engine->LockTexture(tex, false, 0, 0, 0, 0);
    ASSERT_NE(texels, nullptr);
    texels[0] = 0x80102030;
    texels[1] = 0x00FFFFFF;
    m_engine->UnlockTexture(tex);
    ASSERT_TRUE(m_engine->BeginScene(0));
    // A textured colour add takes two draws: the texels with alpha blending, then the vertex
    // colour added through a mask. The mask keeps the alpha of each texel and makes its colour
    // white, so 0x80102030 becomes 0x80FFFFFF.
    const EngineQuad textured = MakeQuad(0, 0, 2, 1, tex, EB_COLOR_ADD | EB_ALPHA_BLEND, 0xC0400000);
    m_engine->DrawQuad(&textured);
    // Adding a colour to white leaves it white, so without a texture one draw is enough: the 0x40
    // alpha is kept and the colour part is replaced by white.
    const EngineQuad plain = MakeQuad(0, 0, 2, 1, 0, EB_COLOR_ADD | EB_ALPHA_BLEND, 0x40000080);
    m_engine->DrawQuad(&plain);
    m_engine->PresentScene();
    const auto& d = Render().draws;
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].vertices[0].color, 0xC0FFFFFFu) << "texel pass with white, the alpha kept";
    EXPECT_EQ(d[0].draw.blend, DeviceBlend::Alpha);
    EXPECT_EQ(d[1].vertices[0].color, 0xC0400000u) << "colour pass through the mask";
    EXPECT_EQ(d[1].draw.blend, DeviceBlend::Additive);
    const auto& mask = Render().textures.at(d[1].draw.texture).texels;
    EXPECT_EQ(mask[0], 0x80FFFFFFu);
    EXPECT_EQ(mask[1], 0x00FFFFFFu);
    EXPECT_EQ(d[2].draw.texture, 0u);
    EXPECT_EQ(d[2].vertices[0].color, 0x40FFFFFFu) << "untextured colour add reads opaque white";
}

TEST_F(SkorvGraphicsTest, TextureSizesAndStaleHandles)
{
    const EngineTexture created = m_engine->CreateTexture(100, 37);
    // With true the call asks for the size of the loaded picture, which a texture made by
    // CreateTexture does not have. With false it asks for the size of the surface.
    EXPECT_EQ(m_engine->GetTextureWidth(created, true), 0);
    EXPECT_EQ(m_engine->GetTextureWidth(created, false), 100);
    EXPECT_EQ(m_engine->GetTextureHeight(created, false), 37);
    const EngineTexture loaded = m_engine->LoadTexture(reinterpret_cast<const char*>(kLogoPng),
                                                       static_cast<DWORD>(kLogoPngSize), false, 0);
    ASSERT_NE(loaded, 0u) << m_engine->GetErrorText();
    EXPECT_EQ(m_engine->GetTextureWidth(loaded), 128) << "the default asks for the loaded size";
    EXPECT_EQ(m_engine->GetTextureHeight(loaded, false), 128) << "the surface is exactly the image size";
    DWORD* texels = m_engine->LockTexture(loaded, true, 0, 0, 0, 0);
    ASSERT_NE(texels, nullptr);
    EXPECT_EQ(texels[0] >> 24, 0u) << "the logo's corner is transparent";
    m_engine->UnlockTexture(loaded);

    m_engine->FreeTexture(created);
    EXPECT_EQ(m_engine->GetTextureWidth(created, false), 0);
    EXPECT_EQ(m_engine->LockTexture(created, false, 0, 0, 0, 0), nullptr);
    // The new texture may take the place of the freed one, yet its handle has to differ. Otherwise
    // code still holding the old handle would reach the new texture, which the next lines rule out
    // for size and drawing.
    const EngineTexture reused = m_engine->CreateTexture(4, 4);
    EXPECT_NE(reused, created) << "a reused slot gets a new handle";
    EXPECT_EQ(m_engine->GetTextureWidth(created, false), 0);
    ASSERT_TRUE(m_engine->BeginScene(0));
    const EngineQuad q = MakeQuad(0, 0, 4, 4, created);
    m_engine->DrawQuad(&q);
    m_engine->PresentScene();
    EXPECT_TRUE(Render().draws.empty()) << "a freed texture draws nothing";
    m_engine->FreeTexture(created); // twice: ignored

    // A size other than zero means that the first argument is the picture's data and not a file
    // name; 12 is the length of this text. A failed load returns 0.
    EXPECT_EQ(m_engine->LoadTexture("not an image", 12, false, 0), 0u);
    EXPECT_STREQ(m_engine->GetErrorText(), "Can't create texture LOAD");
    // A side of zero and one far too large are both refused with the handle 0.
    EXPECT_EQ(m_engine->CreateTexture(0, 5), 0u);
    EXPECT_EQ(m_engine->CreateTexture(100000, 5), 0u);
    EXPECT_STREQ(m_engine->GetErrorText(), "Can't create texture Create");
}

TEST_F(SkorvGraphicsTest, GifFrameHiddenInAnotherFramesDataIsRefused)
{
    // An empty first frame whose data holds the descriptor of a 65535 x 65535 frame: the frame
    // checked is the frame decoded, so the file is refused before any picture is allocated.
    static const unsigned char kGif[] = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF,
                                         0xFF, ',', 0, 0, 0, 0, 0, 0, 1, 0, 0, 2, 0xFF, ',', 0, 0, 0, 0, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0, 2, 2, 0x44, 1, 0, ';'};
    EXPECT_EQ(m_engine->LoadTexture(reinterpret_cast<const char*>(kGif), sizeof kGif, false, 0), 0u);
    EXPECT_STREQ(m_engine->GetErrorText(), "Can't create texture LOAD");
}

// A PNG picture is decoded when first drawn or locked, its size known at once and the device
// seeing it only then. A resource of the installation (a relative name) is also read only then:
// one that no longer reads by then is drawn transparent and logged rather than failing the load.
// A file named by an absolute path is read at once, so that it may change or go afterwards.
TEST_F(SkorvGraphicsTest, PicturesAreDecodedWhenFirstUsed)
{
    namespace fs = std::filesystem;
    const std::string folder = m_impl->ProgramFolder();
    const std::string log = folder + "later.log";
    // All three files are copies of the same logo, so the texels they end up with can be compared
    // with one another.
    for (const char* name : {"later-good.png", "later-cut.png", "later-gone.png"})
        std::ofstream(folder + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(kLogoPng), static_cast<std::streamsize>(kLogoPngSize));
    m_engine->SetStringState(ES_LOG_FILE, log.c_str());

    // The textures the device already has are counted first, so that the later checks measure only
    // what this test adds.
    const std::size_t devices = Render().textures.size();
    const EngineTexture named = m_engine->LoadTexture("later-good.png");
    const EngineTexture spoilt = m_engine->LoadTexture("later-cut.png");
    const EngineTexture absolute = m_engine->LoadTexture((folder + "later-gone.png").c_str());
    ASSERT_NE(named, 0u);
    ASSERT_NE(spoilt, 0u);
    ASSERT_NE(absolute, 0u);
    EXPECT_EQ(m_engine->GetTextureWidth(named), 128);
    EXPECT_EQ(m_engine->GetTextureHeight(spoilt, false), 128);
    EXPECT_EQ(Render().textures.size(), devices) << "nothing decoded or uploaded yet";
    EXPECT_EQ(m_engine->LoadTexture("missing.png"), 0u) << "a missing file fails at once";

    // Both files change before they are first drawn.
    fs::resize_file(folder + "later-cut.png", 100);
    fs::remove(folder + "later-gone.png");
    ASSERT_TRUE(m_engine->BeginScene(0));
    // Each quad has a texture of its own and therefore its own draw, which lets a draw's index
    // stand for the picture. Drawing is also what makes the three device textures appear.
    for (EngineTexture tex : {named, spoilt, absolute})
    {
        const EngineQuad q = MakeQuad(0, 0, 4, 4, tex);
        m_engine->DrawQuad(&q);
    }
    m_engine->PresentScene();
    ASSERT_EQ(Render().textures.size(), devices + 3);
    ASSERT_EQ(Render().draws.size(), 3u);
    // Follows a draw to its device texture and reads the texel in row 64, column 10 of the 128
    // wide picture, which is index 8202.
    const auto texelOf = [&](std::size_t draw)
    { return Render().textures.at(Render().draws[draw].draw.texture).texels[64 * 128 + 10]; };
    const DWORD disc = texelOf(0);
    EXPECT_NE(disc >> 24, 0u) << "the logo's disc is opaque";
    EXPECT_EQ(texelOf(1), 0u) << "the cut picture draws transparent";
    EXPECT_EQ(texelOf(2), disc) << "the file read at its load draws whole";
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("Can't decode the picture later-cut.png"), std::string::npos) << text;

    // Given in memory: locking decodes it, with its colour key.
    const EngineTexture keyed = m_engine->LoadTexture(reinterpret_cast<const char*>(kLogoPng),
                                                      static_cast<DWORD>(kLogoPngSize), false, disc);
    // The load alone adds no device texture. The lock on the next line decodes the picture, and
    // the texel whose colour was given as the key then reads 0.
    EXPECT_EQ(Render().textures.size(), devices + 3);
    EXPECT_EQ(m_engine->LockTexture(keyed, true, 0, 0, 0, 0)[64 * 128 + 10], 0u);
    m_engine->UnlockTexture(keyed);
    EXPECT_EQ(Render().textures.size(), devices + 4);
    // Logging to the file stops before it is deleted, so that no later message can write to it.
    m_engine->SetStringState(ES_LOG_FILE, nullptr);
    for (const char* name : {"later-good.png", "later-cut.png", "later.log"})
        fs::remove(folder + name);
}

TEST_F(SkorvGraphicsTest, ColourKeyTurnsTexelsTransparentBlack)
{
    // The logo's background disc colour becomes transparent.
    const EngineTexture plain = m_engine->LoadTexture(reinterpret_cast<const char*>(kLogoPng),
                                                      static_cast<DWORD>(kLogoPngSize), false, 0);
    // The key is taken from the picture itself, so the test does not depend on the logo's exact
    // colour. The load above passed 0, which applies no key, and this texel is the one compared
    // again below.
    const DWORD disc = m_engine->LockTexture(plain, true, 0, 0, 0, 0)[64 * 128 + 10];
    m_engine->UnlockTexture(plain);
    const EngineTexture keyed = m_engine->LoadTexture(reinterpret_cast<const char*>(kLogoPng),
                                                      static_cast<DWORD>(kLogoPngSize), false, disc);
    EXPECT_EQ(m_engine->LockTexture(keyed, true, 0, 0, 0, 0)[64 * 128 + 10], 0u);
    m_engine->UnlockTexture(keyed);
}

TEST_F(SkorvGraphicsTest, LockRectangleUploadsExactlyThatRectangle)
{
    const EngineTexture tex = m_engine->CreateTexture(4, 3);
    // The pointer starts at the texel (1, 1) of the rectangle, but rows stay 4 texels apart. So
    // p[0] is index 5 of the texture, p[1] is index 6 and p[4] is index 9.
    DWORD* p = m_engine->LockTexture(tex, false, 1, 1, 2, 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(m_engine->LockTexture(tex, false, 0, 0, 0, 0), nullptr) << "locked twice";
    p[0] = 0xFF0000FF;
    p[1] = 0xFF00FF00;
    p[4] = 0xFFFF0000; // next row: the pitch is the texture width
    m_engine->UnlockTexture(tex);
    RecordingRenderBackend::Texture* device = nullptr;
    // Engine handles are not the device's IDs, so the texture is found by its size. This works as
    // long as no other one measures 4 x 3.
    for (auto& [id, t] : Render().textures)
        if (t.width == 4 && t.height == 3)
            device = &t;
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->texels[1 * 4 + 1], 0xFF0000FFu);
    EXPECT_EQ(device->texels[1 * 4 + 2], 0xFF00FF00u);
    EXPECT_EQ(device->texels[2 * 4 + 1], 0xFFFF0000u);
    // A texel outside the locked rectangle keeps its initial 0.
    EXPECT_EQ(device->texels[0], 0u);

    struct Row
    {
        int x, y, w, h;
    };
    // The texture is unlocked here, so null can only come from the rectangle: 3 + 2 passes the
    // width of 4, 2 + 2 passes the height of 3, and a negative origin or width is refused
    // outright.
    for (const Row r : {Row{3, 0, 2, 1}, Row{0, 2, 1, 2}, Row{-1, 0, 1, 1}, Row{0, 0, -1, 1}})
    {
        // Packs the row into one number for the failure message: {3, 0, 2, 1} shows as 3021.
        SCOPED_TRACE(r.x * 1000 + r.y * 100 + r.w * 10 + r.h);
        EXPECT_EQ(m_engine->LockTexture(tex, false, r.x, r.y, r.w, r.h), nullptr);
    }
}

TEST_F(SkorvGraphicsTest, RenderTargetsAreDrawnIntoAndFreed)
{
    const EngineTarget target = m_engine->CreateRenderTarget(64, 32, true);
    ASSERT_NE(target, 0u);
    const EngineTexture tex = m_engine->GetTargetTexture(target);
    EXPECT_NE(tex, 0u);
    EXPECT_EQ(m_engine->GetTextureWidth(tex, false), 64);
    // Handle 0 stands for the window itself, which has no texture to hand out.
    EXPECT_EQ(m_engine->GetTargetTexture(0), 0u);
    ASSERT_TRUE(m_engine->BeginScene(target));
    m_engine->ClearScene(0xFF336699);
    // 60 + 100 would reach column 160 and is cut to the target's width of 64, not to the window's.
    // The clear came before this call, so it covers the whole target, including the texel read
    // back below.
    m_engine->SetClipRect(60, 0, 100, 100);
    const EngineQuad q = MakeQuad(0, 0, 4, 4);
    m_engine->DrawQuad(&q);
    m_engine->PresentScene();
    EXPECT_EQ(Render().presents, 0) << "a target scene presents nothing";
    ASSERT_EQ(Render().draws.size(), 1u);
    EXPECT_EQ(Render().draws[0].clip.right, 64) << "clipped to the target's own size";
    DWORD* texels = m_engine->LockTexture(tex, true, 0, 0, 0, 0);
    ASSERT_NE(texels, nullptr);
    EXPECT_EQ(texels[0], 0xFF336699u);
    m_engine->UnlockTexture(tex);
    // The target owns its texture. Freeing the texture on its own is ignored, and the size is
    // still reported afterwards.
    m_engine->FreeTexture(tex);
    EXPECT_NE(m_engine->GetTextureWidth(tex, false), 0) << "a target's texture goes with the target";

    ASSERT_TRUE(m_engine->BeginScene(0));
    m_engine->PresentScene();
    // Freeing the target ends both handles: the texture reports no size, and a scene can no longer
    // be opened on the target.
    m_engine->FreeRenderTarget(target);
    EXPECT_EQ(m_engine->GetTargetTexture(target), 0u);
    EXPECT_EQ(m_engine->GetTextureWidth(tex, false), 0);
    EXPECT_FALSE(m_engine->BeginScene(target));
    EXPECT_STREQ(m_engine->GetErrorText(), "BeginScene: Can't set render target");
}

TEST_F(SkorvGraphicsTest, ScreenshotsTakeTheNextFreeNameAndNeverOverwrite)
{
    namespace fs = std::filesystem;
    const std::string folder = m_impl->ProgramFolder();
    // Builds the name the engine is expected to choose, with the number padded to three digits: 2
    // gives shot002.bmp in the program folder.
    const auto shot = [&](int n)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "shot%03d.bmp", n);
        return folder + name;
    };
    // Pictures left by an earlier run would shift the numbering, so the names used here are
    // removed first.
    for (int i = 0; i < 5; ++i)
        fs::remove(shot(i));
    {
        std::ofstream(shot(1)) << "keep";
    }
    // With null the engine chooses the name. shot001 exists, so the picture has to go to shot002,
    // and the four bytes of "keep" show that the first file was not touched.
    m_engine->SaveScreenshot(nullptr);
    EXPECT_EQ(fs::file_size(shot(1)), 4u) << "the existing file is kept";
    EXPECT_TRUE(fs::exists(shot(2)));
    m_engine->SaveScreenshot(nullptr);
    EXPECT_TRUE(fs::exists(shot(3))) << "shot001 and shot002 present: shot003";
    const auto size = fs::file_size(shot(3));
    // A BMP has a file header of 14 bytes and an information header of 40. With 4 bytes for each
    // of the 800 x 600 pixels that makes 1920054.
    EXPECT_EQ(size, 14u + 40u + 800u * 600u * 4u);
    // A name given by the caller is protected in the same way: the existing file keeps its four
    // bytes.
    m_engine->SaveScreenshot(shot(1).c_str());
    EXPECT_EQ(fs::file_size(shot(1)), 4u);
    for (int i = 0; i < 5; ++i)
        fs::remove(shot(i));
}

TEST_F(SkorvGraphicsTest, LostDeviceIsRestoredFromTheTexelCopiesAtTheNextScene)
{
    // The callback is a lambda without captures, so the counter has to be static. It is set to 0
    // separately because the initialiser runs only once in a process, even if the test is
    // repeated.
    static int restored = 0;
    restored = 0;
    m_engine->SetCallbackState(ES_DEVICE_RESTORED_CALLBACK, [] { return ++restored > 0; });
    const EngineTexture tex = m_engine->CreateTexture(2, 2);
    DWORD* p = m_engine->LockTexture(tex, false, 0, 0, 0, 0);
    p[3] = 0xFF123456;
    m_engine->UnlockTexture(tex);
    // Only the engine's own copy of the texels is left after this, so the value found at the end
    // proves that the texture was built again from that copy.
    Render().textures.clear(); // the device forgets everything
    m_impl->WindowProc(WM_ENGINE_DEVICE_LOST, 1, 0);
    EXPECT_EQ(restored, 0) << "nothing happens before the next scene";
    // The message only notes the loss; opening the scene does the work. It calls the callback once
    // and makes the textures usable again before the first draw.
    ASSERT_TRUE(m_engine->BeginScene(0));
    const EngineQuad q = MakeQuad(0, 0, 2, 2, tex);
    m_engine->DrawQuad(&q);
    m_engine->PresentScene();
    EXPECT_EQ(restored, 1);
    ASSERT_EQ(Render().draws.size(), 1u);
    const auto& device = Render().textures.at(Render().draws[0].draw.texture);
    EXPECT_EQ(device.texels[3], 0xFF123456u);
}

TEST_F(SkorvGraphicsTest, ResizeViewResetsTheDeviceAndMovesNothing)
{
    static int restored = 0;
    restored = 0;
    m_engine->SetCallbackState(ES_DEVICE_RESTORED_CALLBACK, [] { return ++restored > 0; });
    const PixelRect before = Platform().windowRect;
    // Unlike a lost device, a resize resets the device within the call, so the callback has
    // already run when it returns.
    m_engine->ResizeView(640, 400);
    EXPECT_EQ(restored, 1);
    EXPECT_EQ(Render().viewWidth, 640);
    EXPECT_EQ(m_engine->GetIntState(ES_VIEW_WIDTH), 640);
    EXPECT_EQ(Platform().windowRect.left, before.left);
    EXPECT_EQ(Platform().windowRect.Width(), 640);
    // A width of zero is refused and the earlier size stays in force.
    m_engine->ResizeView(0, 400);
    EXPECT_EQ(m_engine->GetIntState(ES_VIEW_WIDTH), 640);
}

// A view that grows past the work area from where the window stands puts the window back as a
// new window is placed: in the middle of the work area, or at its top left corner when it is
// larger; a window that still fits stays where it is.
TEST_F(EngineTest, ResizeViewKeepsTheWindowInsideTheWorkArea)
{
    struct Case
    {
        const char* name;
        PixelRect workArea;
        int fromWidth, fromHeight;
        int toWidth, toHeight;
        int left, top; // where the resized window stands
    };
    // A window is centred in the free space: (1280 - 1024) / 2 = 128 and (800 - 770) / 2 = 15.
    // With the panel the work area is 1220 wide, so left is 60 + 98 = 158. In the first case 770
    // rows exceed 768, so the window goes to the top. The last one opens at 128, 15 and stays
    // there when it shrinks.
    const Case cases[] = {
        {"larger than a 1024 x 768 desktop", {0, 0, 1024, 768}, 800, 632, 1024, 770, 0, 0},
        {"fits only when moved", {0, 0, 1280, 800}, 800, 632, 1024, 770, 128, 15},
        {"a panel on the left", {60, 0, 1280, 800}, 800, 632, 1024, 770, 158, 15},
        {"smaller stays", {0, 0, 1280, 800}, 1024, 770, 800, 632, 128, 15},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh engine, because the starting size and the window mode are set
        // before Initiate. The previous engine is released first, which includes the one the
        // fixture made.
        if (m_engine != nullptr)
            m_engine->Release();
        m_engine = SkorvCreate(ENGINE_VERSION);
        ASSERT_NE(m_engine, nullptr);
        m_engine->SetBoolState(ES_SPLASH_LOGO, false);
        m_engine->SetBoolState(ES_WINDOW_MODE, true);
        m_engine->SetIntState(ES_VIEW_WIDTH, c.fromWidth);
        m_engine->SetIntState(ES_VIEW_HEIGHT, c.fromHeight);
        // The work area has to be in place before Initiate, since the window's first position is
        // worked out from it.
        Platform().workArea = c.workArea;
        Initiate();
        m_engine->ResizeView(c.toWidth, c.toHeight);
        const PixelRect& w = Platform().windowRect;
        EXPECT_EQ(w.left, c.left);
        EXPECT_EQ(w.top, c.top);
        EXPECT_EQ(w.Width(), c.toWidth);
        EXPECT_EQ(w.Height(), c.toHeight);
    }
}

} // namespace
} // namespace engine::testing

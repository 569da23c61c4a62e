// Bitmap font, string table, particle emitter and warp mesh on the recording engine.
#include "gui/BitmapFont.h"
#include "gui/ParticleEmitter.h"
#include "gui/SkorvSprite.h"
#include "gui/TextTable.h"
#include "gui/WarpMesh.h"
#include "gui/tests/RecordingEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace
{

// Checks bitmap fonts, string tables, particle emitters and warp meshes by what they draw and log
// through a recording engine. Before the test body runs, SetUp sends the engine's log into a
// scratch directory and writes the 64 x 32 glyph image that the font files name. Drawing tests put
// the render call between BeginScene and EndSceneQuads and compare the vertices that come back;
// fault tests read the log text. Particle tests drive the emitter with fixed time steps, so
// counts, ages and random draws can be worked out by hand.
class ResourceObjectsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test goes on to use an engine
        // that did not start.
        ASSERT_TRUE(m_engine.Initiated());
        m_engine.LogTo(m_dir.Path("engine.log"));
        m_dir.WriteBytes("glyphs.bmp", MakeBmp(64, 32));
    }
    std::string Font(const std::string& lines)
    {
        // Mixes CRLF, a blank line and plain LF in front of the caller's lines, so each font built
        // this way also checks that the reader copes with them. The file name is the same on every
        // call.
        return m_dir.Write("f.fnt", "[SKORVFONT]\r\n\r\nBitmap = glyphs.bmp\n" + lines);
    }

    RecordingEngine m_engine;
    ScratchDir m_dir{"objects"};
};

// ---- Bitmap font ----

TEST_F(ResourceObjectsTest, BitmapFontWidths)
{
    // The code is hexadecimal: 41 is 'A', 10 wide with 1 before and 2 after, so it advances 13.
    // The '?' glyph advances 8.
    BitmapFont f(Font("Char = 41, 0, 0, 10, 12, 1, 2\nChar = \"?\", 10, 0, 8, 12, 0, 0\n").c_str());
    ASSERT_NE(f.GetTexture(), 0u);
    EXPECT_EQ(f.GetHeight(), 12);
    // With true the widest line counts, 3 x 13 = 39; with false measuring ends at the first line
    // break, giving 13.
    EXPECT_EQ(f.GetStringWidth("A\nAAA", true), 39);
    EXPECT_EQ(f.GetStringWidth("A\nAAA", false), 13);
    EXPECT_EQ(f.GetStringWidth("Z", false), 8); // drawn as '?'
    f.SetScale(2);
    f.SetProportion(0.5f);
    f.SetTracking(1);
    // Each 'A' takes 13 plus tracking 1 = 14. Scale 2 and proportion 0.5 cancel out across the
    // width, so two letters give 28.
    EXPECT_EQ(f.GetStringWidth("AA", false), 28);
}

TEST_F(ResourceObjectsTest, BitmapFontRenderSubstitutesAndAligns)
{
    BitmapFont f(
        Font("Char = 41, 0, 0, 10, 12, 1, 2\nChar = \"?\", 10, 0, 8, 12, 0, 0\nChar=42,0,0,0,0,0,0\n")
            .c_str());
    ASSERT_NE(f.GetGlyph('B'), nullptr);
    EXPECT_EQ(f.GetGlyph('B')->GetWidth(), 64); // width 0: the whole texture
    m_engine.BeginScene();
    f.Render(100, 10, BFA_RIGHT, "AZ");
    auto quads = m_engine.EndSceneQuads();
    ASSERT_EQ(quads.size(), 2u);
    // Width 13 + 8 = 21: the pen starts at 79, moves 1 (pre) for 'A', 13 after it.
    EXPECT_EQ(quads[0][0].x, 80);
    EXPECT_EQ(quads[1][0].x, 92);
    EXPECT_FLOAT_EQ(quads[1][0].tx, 10.0f / 64); // the '?' glyph

    BitmapFont noQuestion(Font("Char = 41, 0, 0, 10, 12, 1, 2\n").c_str());
    m_engine.BeginScene();
    noQuestion.Render(0, 0, BFA_LEFT, "AZA");
    quads = m_engine.EndSceneQuads();
    // Two quads for three characters, as 'Z' has neither a glyph nor a '?' to stand in. The first
    // 'A' advances 13 and the second adds its own 1 in front, hence x 14.
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[1][0].x, 14); // the unknown byte did not move the pen
}

TEST_F(ResourceObjectsTest, BitmapFontBoxWrapping)
{
    BitmapFont f(Font("Char = 41, 0, 0, 10, 12, 0, 0\nChar = 20, 0, 0, 4, 12, 0, 0\n").c_str());
    m_engine.BeginScene();
    // Width 25 fits two letters and a space: "AA AA AA" wraps into three lines.
    f.PrintInBox(0, 0, 25, 60, BFA_LEFT | BFA_MIDDLE, "%s", "AA AA AA");
    const auto quads = m_engine.EndSceneQuads();
    // Six letters and no quads for the blanks at the wraps. Each line holds two quads, which is
    // why indices 0, 2 and 4 start the lines checked below.
    ASSERT_EQ(quads.size(), 6u);
    // Three lines of 12 in a box of 60: the block starts at (60 - 36) / 2 = 12.
    EXPECT_EQ(quads[0][0].y, 12);
    EXPECT_EQ(quads[2][0].y, 24);
    EXPECT_EQ(quads[4][0].y, 36);
    EXPECT_EQ(quads[2][0].x, 0);
}

TEST_F(ResourceObjectsTest, BitmapFontFileFaults)
{
    // The blank before the bracket is enough to spoil the tag: the header has to match exactly,
    // and nothing after it is loaded.
    const std::string bad = m_dir.Write("bad.fnt", "[SKORVFONT ]\nBitmap = glyphs.bmp\n");
    BitmapFont f(bad.c_str());
    EXPECT_EQ(f.GetTexture(), 0u);
    EXPECT_NE(m_engine.ReadLog().find("Font " + bad + " has incorrect format."), std::string::npos);
    const std::string noImage =
        m_dir.Write("noimg.fnt", "[SKORVFONT]\nBitmap = none.bmp\nChar = 41, 0, 0, 1, 1, 0, 0\n");
    BitmapFont g(noImage.c_str());
    EXPECT_EQ(g.GetGlyph('A'), nullptr); // reading stopped at the missing image
    BitmapFont missing("/no/font.fnt");
    m_engine.BeginScene();
    // A font whose file could not be opened must still accept Render; without glyphs it draws
    // nothing.
    missing.Render(0, 0, BFA_CENTER, "AAA");
    EXPECT_TRUE(m_engine.EndSceneQuads().empty());
}

TEST_F(ResourceObjectsTest, TextTableFromAFile)
{
    // The third entry lacks its '=', which ends the reading with a log line but keeps the entries
    // before it. Of the two called "name", the later one wins the lookup.
    const std::string path =
        m_dir.Write("t.txt", "[STRINGTABLE]\nname = \"one\n     two\"\nname = \"later\"\nbad \"x\"\n");
    TextTable t(path.c_str());
    EXPECT_STREQ(t.GetString("name"), "later");
    EXPECT_EQ(t.GetString("bad"), nullptr);
    EXPECT_NE(m_engine.ReadLog().find("String table " + path + " has incorrect format."), std::string::npos);
    TextTable missing("/no/strings.txt");
    EXPECT_EQ(missing.GetString("name"), nullptr);
}

// ---- Particles ----

ParticleDesc BasicDesc(SkorvSprite* sprite)
{
    ParticleDesc d;
    d.sprite = sprite;
    d.emission = 10;
    // A negative lifetime keeps the emitter emitting until Stop; LifetimeStopAndMove sets 2 to see
    // it run out by itself.
    d.lifetime = -1;
    d.particleLifeMin = 1;
    d.particleLifeMax = 2;
    d.spread = 0.5f;
    d.speedMin = 10;
    d.speedMax = 20;
    d.gravityMin = 1;
    d.gravityMax = 2;
    d.sizeStart = 1;
    d.sizeEnd = 2;
    d.sizeVar = 0.5f;
    d.spinStart = 0;
    d.spinEnd = 1;
    d.colorStart = {1, 0.5f, 0, 1};
    d.colorEnd = {0, 0.5f, 1, 0};
    d.colorVar = 0.5f;
    d.alphaVar = 0.25f;
    return d;
}

TEST_F(ResourceObjectsTest, EmissionResidues)
{
    struct Case
    {
        int emission;
        int firstCreated;
        float residue;
        int secondTotal;
    };
    // The particles due are emission x 0.25 plus the carried residue, rounded to nearest with
    // halves going to the even number; the difference is carried on and may be negative. For 6:
    // 1.5 due gives 2 and leaves -0.5, then 1.5 - 0.5 = 1 more makes 3. For 3: 0.75 gives 1 and
    // leaves -0.25, then 0.5 rounds to 0.
    const Case cases[] = {{2, 0, 0.5f, 1}, {3, 1, -0.25f, 1}, {6, 2, -0.5f, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.emission);
        ParticleDesc d = BasicDesc(nullptr);
        d.emission = c.emission;
        // Long lives keep particles from dying between the updates, so the alive count equals the
        // number created.
        d.particleLifeMin = d.particleLifeMax = 100;
        ParticleEmitter e(&d);
        e.Fire();
        e.Update(0.25f);
        EXPECT_EQ(e.GetParticlesAlive(), c.firstCreated);
        EXPECT_FLOAT_EQ(e.GetEmissionResidue(), c.residue);
        e.Update(0.25f);
        EXPECT_EQ(e.GetParticlesAlive(), c.secondTotal);
    }
}

// The engine's generator, replayed to check the order of the draws.
struct Lcg
{
    std::uint32_t state;
    float Next(float min, float max)
    {
        // Relies on unsigned arithmetic wrapping at 32 bits; a signed or wider type would give
        // another sequence.
        state = state * 214013u + 2531011u;
        // The upper 16 bits divided by 65535 give a fraction from 0 to 1 with both ends included,
        // so max itself can come out.
        return min + static_cast<float>(state >> 16) * (1.0f / 65535.0f) * (max - min);
    }
};

TEST_F(ResourceObjectsTest, SeededGoldenParticle)
{
    ParticleDesc d = BasicDesc(nullptr);
    ParticleEmitter e(&d);
    e.MoveTo(100, 50);
    e.Fire();
    // Seeded right before Update, so that the particle's first draw is the first number of the
    // sequence.
    m_engine->SeedRandom(1234);
    e.Update(0.1f); // 10 per second: exactly one particle
    ASSERT_EQ(e.GetParticlesAlive(), 1);
    const Particle& p = e.GetParticle(0);

    // From here on the statement order is the test: each draw advances the state, so one left out,
    // added or swapped shifts every value after it.
    Lcg r{1234};
    const float life = r.Next(1, 2);
    const float t = r.Next(0, 1);
    (void)t; // the emitter did not move
    const float jx = r.Next(-2, 2);
    const float jy = r.Next(-2, 2);
    // Direction 0 is turned back by a quarter circle, and the spread of 0.5 is centred on it by
    // taking off half, 0.25.
    const float angle = 0 - 1.5707964f + r.Next(0, 0.5f) - 0.25f;
    const float speed = r.Next(10, 20);
    const float gravity = r.Next(1, 2);
    // Equal bounds still use up a number, so these calls must stay although their results are
    // known.
    r.Next(0, 0); // radial
    r.Next(0, 0); // tangential
    // The upper bound is start + (end - start) x variation: 1 + (2 - 1) x 0.5 = 1.5. The colours
    // follow the same rule, for alpha 1 + (0 - 1) x 0.25 = 0.75.
    const float size = r.Next(1, 1.5f);
    const float spin = r.Next(0, 0);
    const float red = r.Next(1, 0.5f);
    const float green = r.Next(0.5f, 0.5f);
    const float blue = r.Next(0, 0.5f);
    const float alpha = r.Next(1, 0.75f);

    EXPECT_FLOAT_EQ(p.terminalAge, life);
    // Start position plus jitter and no travel: a particle is not moved or aged in the Update that
    // creates it.
    EXPECT_FLOAT_EQ(p.location.x, 100 + jx);
    EXPECT_FLOAT_EQ(p.location.y, 50 + jy);
    EXPECT_FLOAT_EQ(p.velocity.x, std::cos(angle) * speed);
    EXPECT_FLOAT_EQ(p.velocity.y, std::sin(angle) * speed);
    EXPECT_FLOAT_EQ(p.gravity, gravity);
    EXPECT_FLOAT_EQ(p.size, size);
    // The rate of change is spread over the particle's own life, so the size arrives at its end
    // value just as the particle expires.
    EXPECT_FLOAT_EQ(p.sizeDelta, (2 - size) / life);
    EXPECT_FLOAT_EQ(p.spin, spin);
    EXPECT_FLOAT_EQ(p.color.r, red);
    EXPECT_FLOAT_EQ(p.color.g, green);
    EXPECT_FLOAT_EQ(p.color.b, blue);
    EXPECT_FLOAT_EQ(p.color.a, alpha);
    EXPECT_FLOAT_EQ(p.colorDelta.a, (0 - alpha) / life);
}

TEST_F(ResourceObjectsTest, LifetimeStopAndMove)
{
    ParticleDesc d = BasicDesc(nullptr);
    d.lifetime = 2;
    d.particleLifeMin = d.particleLifeMax = 100;
    ParticleEmitter e(&d);
    e.Fire();
    // 0.25 is exact in binary, so eight steps add up to exactly 2 with no rounding drift at the
    // limit.
    for (int i = 0; i < 8; ++i)
        e.Update(0.25f);
    EXPECT_EQ(e.GetAge(), -2); // emission over after 2 s
    const int alive = e.GetParticlesAlive();
    EXPECT_GT(alive, 0);
    e.Update(0.25f);
    EXPECT_EQ(e.GetParticlesAlive(), alive);

    // Copied before the move, since the emitter shifts its stored particles. It stood at the
    // origin, so the shift equals the new position.
    const Vec2 before = e.GetParticle(0).location;
    e.MoveTo(30, 40, true);
    EXPECT_FLOAT_EQ(e.GetParticle(0).location.x, before.x + 30);
    EXPECT_FLOAT_EQ(e.GetParticle(0).location.y, before.y + 40);
    e.Stop(false);
    EXPECT_EQ(e.GetParticlesAlive(), alive);
    e.Stop(true);
    EXPECT_EQ(e.GetParticlesAlive(), 0);

    d.lifetime = -1;
    d.particleLifeMin = d.particleLifeMax = 0.05f;
    ParticleEmitter shortLived(&d);
    shortLived.Fire();
    shortLived.Update(0.1f);
    // The life of 0.05 is shorter than the step, yet the particle is there: existing particles are
    // aged before new ones are emitted. The next Update removes it, and after Stop nothing
    // replaces it.
    EXPECT_EQ(shortLived.GetParticlesAlive(), 1);
    shortLived.Stop(false);
    shortLived.Update(0.1f);
    EXPECT_EQ(shortLived.GetParticlesAlive(), 0); // died out
}

TEST_F(ResourceObjectsTest, EmitterCapsAtFiveHundred)
{
    ParticleDesc d = BasicDesc(nullptr);
    d.emission = 100000;
    d.particleLifeMin = d.particleLifeMax = 100;
    ParticleEmitter e(&d);
    e.Fire();
    e.Update(1);
    EXPECT_EQ(e.GetParticlesAlive(), ParticleEmitter::kMaxParticles);
}

TEST_F(ResourceObjectsTest, RenderTintsFromParticleColours)
{
    SkorvSprite sprite(0, 0, 0, 4, 4);
    sprite.SetTint(0x80123456);
    ParticleDesc d = BasicDesc(&sprite);
    d.colorStart.r = -1; // keep the sprite's colour, animate alpha
    d.colorVar = 0;
    d.alphaVar = 0;
    d.particleLifeMin = d.particleLifeMax = 10;
    ParticleEmitter e(&d);
    e.Fire();
    e.Update(0.1f);
    ASSERT_EQ(e.GetParticlesAlive(), 1);
    m_engine.BeginScene();
    e.Render();
    const auto quads = m_engine.EndSceneQuads();
    ASSERT_EQ(quads.size(), 1u);
    // The particle has not aged yet, so its alpha is still 1 and gives 0xFF, while the lower three
    // bytes stay those of the sprite's tint.
    EXPECT_EQ(quads[0][0].color, 0xFF123456u);
    EXPECT_EQ(sprite.GetTint(0), 0x80123456u); // put back after drawing
}

TEST_F(ResourceObjectsTest, ShortDescriptionFileIsNotReadPastItsEnd)
{
    const std::string path = m_dir.Write("short.psi", std::string(100, '\x01'));
    ParticleEmitter e(path.c_str(), nullptr);
    // The bytes in the file are non-zero, so an emission of 0 shows that a short file is dropped
    // whole instead of being taken over in part.
    EXPECT_EQ(e.GetDesc().emission, 0);
    e.Fire();
    e.Update(1);
    EXPECT_EQ(e.GetParticlesAlive(), 0);
    EXPECT_NE(m_engine.ReadLog().find("shorter than 128 bytes"), std::string::npos);
}

// ---- Warp mesh ----

TEST_F(ResourceObjectsTest, WarpMeshNodesAndDisplacements)
{
    const EngineTexture tex = m_engine->CreateTexture(64, 64);
    WarpMesh m(3, 3);
    m.SetTexture(tex);
    m.SetTextureRect(0, 0, 64, 64);
    EXPECT_EQ(m.GetNode(2, 2).x, 64);
    EXPECT_EQ(m.GetNode(2, 2).tx, 1);
    EXPECT_EQ(m.GetNode(2, 2).ty, 1);
    // Three nodes across 64 pixels lie 32 apart. The reference decides what the numbers mean: (0,
    // 0) from the centre is the point (32, 32), the same point reads (32, 32) from the top left,
    // and WARP_NODE counts from the node's rest place, so 5 gives 37.
    m.SetDisplacement(1, 1, 0, 0, WARP_CENTER);
    // Started at -1 so that the zeros expected below must really have been written.
    float dx = -1, dy = -1;
    m.GetDisplacement(1, 1, &dx, &dy, WARP_CENTER);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
    m.GetDisplacement(1, 1, &dx, &dy, WARP_TOPLEFT);
    EXPECT_EQ(dx, 32);
    EXPECT_EQ(dy, 32);
    m.SetDisplacement(1, 1, 5, 0, WARP_NODE);
    EXPECT_EQ(m.GetNode(1, 1).x, 37);
    // Column 5 is outside the mesh: the write is ignored and reads out of range answer 0.
    m.SetColor(5, 0, 0x12345678);
    EXPECT_EQ(m.GetColor(5, 0), 0u);
    EXPECT_EQ(m.GetDepth(-1, 0), 0.0f);
    m.SetColor(0, 0, 0xFF00FF00);
    m.Clear(0xFFFFFFFF, 0.25f);
    EXPECT_EQ(m.GetNode(1, 1).x, 32); // back at rest
    EXPECT_EQ(m.GetDepth(1, 1), 0.25f);

    m_engine.BeginScene();
    m.Render(10, 20);
    const auto quads = m_engine.EndSceneQuads();
    // A mesh of 3 x 3 nodes has 2 x 2 cells, one quad each. The last corner is 64 plus the render
    // offset: 74 and 84.
    ASSERT_EQ(quads.size(), 4u);
    EXPECT_EQ(quads[3][2].x, 74); // last cell's bottom-right node
    EXPECT_EQ(quads[3][2].y, 84);

    WarpMesh tiny(1, 0); // clamped to 2 x 2: one cell, no division by zero
    EXPECT_EQ(tiny.GetColumns(), 2);
    EXPECT_EQ(tiny.GetRows(), 2);
    tiny.SetTextureRect(0, 0, 8, 8);
    EXPECT_EQ(tiny.GetNode(1, 1).x, 8);
    m_engine->FreeTexture(tex);
}

} // namespace

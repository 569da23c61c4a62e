// Sprites and animations: corners, mirroring, texture changes, frame layout and play modes.
#include "gui/SpriteAnimation.h"
#include "gui/tests/RecordingEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>

namespace
{

// Checks sprite geometry and animation timing, partly by reading a sprite's own quad after a draw
// call and partly through the quads the recording engine collects in a scene. Textures are made
// with known sizes, so expected coordinates are pixel positions divided by the texture size. The
// play-mode test feeds an animation one frame time per update and compares the frames shown as a
// string. The assertion here stops the build if sprites or animations lose their copy constructor.
static_assert(std::is_copy_constructible_v<SkorvSprite> && std::is_copy_constructible_v<SpriteAnimation>);

class SpriteTest : public ::testing::Test
{
protected:
    RecordingEngine m_engine;
};

// Corners run clockwise from the top left: top left, top right, bottom right, bottom left. The
// tolerance absorbs the rounding of sine and cosine in rotated draws.
void ExpectCorners(const EngineQuad& q, const float (&xy)[4][2])
{
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(q.v[i].x, xy[i][0], 1e-4);
        EXPECT_NEAR(q.v[i].y, xy[i][1], 1e-4);
    }
}

TEST_F(SpriteTest, WholeTextureAndAnchoredDraw)
{
    ASSERT_TRUE(m_engine.Initiated());
    const EngineTexture tex = m_engine->CreateTexture(64, 32);
    ASSERT_NE(tex, 0u);
    // Width 0 selects the whole texture, and the height passed with it, 99, is ignored in favour
    // of the real 32.
    SkorvSprite whole(tex, 0, 0, 0, 99);
    EXPECT_EQ(whole.GetWidth(), 64);
    EXPECT_EQ(whole.GetHeight(), 32);
    EXPECT_EQ(whole.GetQuad().v[0].tx, 0.0f);
    EXPECT_EQ(whole.GetQuad().v[2].tx, 1.0f);
    EXPECT_EQ(whole.GetQuad().v[2].ty, 1.0f);
    EXPECT_EQ(whole.GetQuad().blend, EB_ALPHA_BLEND);

    SkorvSprite s(tex, 16, 8, 20, 10);
    s.SetAnchor(10, 5);
    m_engine.BeginScene();
    s.Draw(100, 50);
    const auto quads = m_engine.EndSceneQuads();
    ASSERT_EQ(quads.size(), 1u);
    // The anchor lands on the draw position: 100 - 10 = 90 and 50 - 5 = 45 for the top left, with
    // the size of 20 x 10 added for the opposite corner.
    EXPECT_EQ(quads[0][0].x, 90);
    EXPECT_EQ(quads[0][0].y, 45);
    EXPECT_EQ(quads[0][2].x, 110);
    EXPECT_EQ(quads[0][2].y, 55);
    EXPECT_FLOAT_EQ(quads[0][0].tx, 16.0f / 64);
    EXPECT_FLOAT_EQ(quads[0][2].ty, 18.0f / 32);

    SkorvSprite none(0, 0, 0, 0, 0);
    // Without a texture the size falls back to 1 x 1, which makes texture coordinates equal
    // pixels.
    EXPECT_EQ(none.GetWidth(), 1);
    m_engine->FreeTexture(tex);
}

TEST_F(SpriteTest, DrawExRotatesAndScalesAboutTheAnchor)
{
    SkorvSprite s(0, 0, 0, 20, 10);
    s.SetAnchor(10, 5);
    s.DrawEx(100, 50, 0, 2, 0); // vscale 0 = hscale
    // Both scales are 2, so the corners lie 20 and 10 from the anchor point: 100 - 20 = 80, 50 -
    // 10 = 40.
    ExpectCorners(s.GetQuad(), {{80, 40}, {120, 40}, {120, 60}, {80, 60}});
    s.DrawEx(0, 0, static_cast<float>(M_PI / 2), 1, 1);
    // (u, v) -> (-v, u): the top-left corner (-10, -5) goes to (5, -10).
    ExpectCorners(s.GetQuad(), {{5, -10}, {5, 10}, {-5, 10}, {-5, -10}});

    BoundRect box;
    // Unlike DrawEx, a vertical scale of 0 is not replaced by the horizontal one here, so the box
    // collapses to the line y = 50.
    s.GetBoundsEx(100, 50, 0, 2, 0, &box); // vscale taken as passed
    EXPECT_EQ(box.x1, 80);
    EXPECT_EQ(box.x2, 120);
    EXPECT_EQ(box.y1, 50);
    EXPECT_EQ(box.y2, 50);

    s.DrawStretched(1, 2, 3, 4);
    // Stretched drawing takes the corners as given; the anchor set above plays no part.
    ExpectCorners(s.GetQuad(), {{1, 2}, {3, 2}, {3, 4}, {1, 4}});
}

TEST_F(SpriteTest, MirroringSwapsTextureCoordinatesOnce)
{
    SkorvSprite s(0, 0, 0, 1, 1); // untextured: coordinates equal pixels
    s.SetMirror(true, false, false);
    // The flags describe the wanted state, not a toggle: a repeated call must not swap the
    // coordinates back.
    s.SetMirror(true, false, false);
    EXPECT_EQ(s.GetQuad().v[0].tx, 1.0f);
    EXPECT_EQ(s.GetQuad().v[1].tx, 0.0f);
    EXPECT_EQ(s.GetQuad().v[0].ty, 0.0f);
    s.SetMirror(true, true, false);
    EXPECT_EQ(s.GetQuad().v[0].ty, 1.0f);
    EXPECT_EQ(s.GetQuad().v[3].ty, 0.0f);
    // A new source rectangle keeps the mirroring.
    s.SetSourceRect(0, 0, 1, 1, true);
    EXPECT_EQ(s.GetQuad().v[0].tx, 1.0f);
    EXPECT_EQ(s.GetQuad().v[0].ty, 1.0f);
    s.SetMirror(false, false, false);
    EXPECT_EQ(s.GetQuad().v[0].tx, 0.0f);
    EXPECT_EQ(s.GetQuad().v[0].ty, 0.0f);
}

TEST_F(SpriteTest, SetTextureKeepsTheSourceRectangleInPixels)
{
    const EngineTexture small = m_engine->CreateTexture(64, 64);
    const EngineTexture big = m_engine->CreateTexture(128, 256);
    // The rectangle covers x 16 to 32 and y 32 to 48. After the change the same pixels are divided
    // by 128 and 256, so the fractions change and the pixels do not.
    SkorvSprite s(small, 16, 32, 16, 16);
    s.SetTexture(big);
    EXPECT_EQ(s.GetTexture(), big);
    EXPECT_FLOAT_EQ(s.GetQuad().v[0].tx, 16.0f / 128);
    EXPECT_FLOAT_EQ(s.GetQuad().v[0].ty, 32.0f / 256);
    EXPECT_FLOAT_EQ(s.GetQuad().v[2].tx, 32.0f / 128);
    EXPECT_FLOAT_EQ(s.GetQuad().v[2].ty, 48.0f / 256);
    m_engine->FreeTexture(small);
    m_engine->FreeTexture(big);
}

TEST_F(SpriteTest, FramesContinueOnTheFollowingRows)
{
    const EngineTexture tex = m_engine.LoadImage(128, 128);
    ASSERT_NE(tex, 0u);
    SpriteAnimation a(tex, 6, 10, 64, 0, 32, 32);
    // The strip starts at x = 64, where two frames of 32 fit in the row of 128. Later rows begin
    // at x = 0, not at the starting column.
    const float expected[][2] = {{64, 0}, {96, 0}, {0, 32}, {32, 32}, {64, 32}, {96, 32}};
    for (int n = 0; n < 6; ++n)
    {
        SCOPED_TRACE(n);
        a.SetFrame(n);
        EXPECT_EQ(a.GetFrame(), n);
        EXPECT_FLOAT_EQ(a.GetQuad().v[0].tx * 128, expected[n][0]);
        EXPECT_FLOAT_EQ(a.GetQuad().v[0].ty * 128, expected[n][1]);
    }
    // Frame numbers wrap in both directions: -1 becomes 5, and 13 modulo 6 is 1.
    a.SetFrame(-1);
    EXPECT_EQ(a.GetFrame(), 5);
    a.SetFrame(13);
    EXPECT_EQ(a.GetFrame(), 1);
    EXPECT_FLOAT_EQ(a.GetFrameTime(), 0.1f);
    m_engine->FreeTexture(tex);
}

// Returns the frame shown after each update as one digit, with an "s" once playing has ended. The
// first update after Play only starts the clock, so the first digit is the starting frame. Frame
// counts must stay below eleven for the digits to be readable.
std::string PlaySequence(SpriteAnimation& a, int mode, int updates, int step = 1)
{
    a.SetMode(mode);
    if (step == 1)
        a.Play();
    else
        a.PlayStep(step);
    std::string seq;
    for (int i = 0; i < updates; ++i)
    {
        a.Update(a.GetFrameTime());
        seq += std::to_string(a.GetFrame());
        if (!a.IsPlaying())
        {
            seq += "s";
            break;
        }
    }
    return seq;
}

TEST_F(SpriteTest, PlayModes)
{
    const EngineTexture tex = m_engine.LoadImage(96, 32);
    struct Case
    {
        int mode;
        int frames;
        int step;
        const char* expected;
    };
    // The modes combine bits: 1 reverse, 2 ping-pong, 4 loop. The doubled last digit of the single
    // runs is the update that finds no further frame: it keeps the frame and stops. Stepping by
    // two over six frames shows 0, 2, 4; 6 would be past the end, so 4 stays.
    const Case cases[] = {
        {0, 3, 1, "0122s"},    // forward once: stops on the last frame
        {1, 3, 1, "2100s"},    // reverse once
        {2, 3, 1, "012100s"},  // ping-pong once
        {3, 3, 1, "210122s"},  // reverse ping-pong once
        {4, 3, 1, "01201201"}, // forward loop
        {5, 3, 1, "21021021"}, // reverse loop
        {6, 3, 1, "01210121"}, // ping-pong loop keeps bouncing
        {0, 6, 2, "0244s"},    // stepping by two
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        SpriteAnimation a(tex, c.frames, 10, 0, 0, 32, 32);
        a.SetFrames(c.frames);
        EXPECT_EQ(PlaySequence(a, c.mode, 8, c.step), c.expected);
    }
    m_engine->FreeTexture(tex);
}

TEST_F(SpriteTest, BadFrameCountAndRateAreClamped)
{
    SpriteAnimation a(0, 0, 0, 0, 0, 32, 32);
    EXPECT_EQ(a.GetFrames(), 1);
    EXPECT_FLOAT_EQ(a.GetFrameTime(), 1.0f);
    a.SetFrames(-3);
    EXPECT_EQ(a.GetFrames(), 1);
    a.Play();
    a.Update(0);
    // Taking off one frame time at a time would never finish here, because 1e30 minus 1 is still
    // 1e30 in a float; infinity has the same problem.
    a.Update(1e30f); // must come back
    a.Update(INFINITY);
    a.SetFrame(7); // no image: nothing changes, no division by zero
    EXPECT_EQ(a.GetFrame(), 0);
}

TEST_F(SpriteTest, UpdateWaitsOneFrameAfterPlayAndStopsWhenStopped)
{
    const EngineTexture tex = m_engine.LoadImage(128, 32);
    SpriteAnimation a(tex, 4, 4, 0, 0, 32, 32);
    a.Update(10); // not playing
    EXPECT_EQ(a.GetFrame(), 0);
    a.Play();
    a.Update(10); // the first Update after Play only starts counting
    EXPECT_EQ(a.GetFrame(), 0);
    // At four frames a second a frame lasts 0.25, so 0.5 moves on by two. The 10 seconds passed
    // before were not saved up.
    a.Update(0.5f); // two frame times
    EXPECT_EQ(a.GetFrame(), 2);
    a.Stop();
    a.Update(1);
    EXPECT_EQ(a.GetFrame(), 2);
    m_engine->FreeTexture(tex);
}

} // namespace

// The chat's widgets drawn on the engine's recording backends: bubbles, rows with icons and
// faces, the face picker, and GIF faces as textures.
#include "frame/chat/AirBladder.h"
#include "frame/chat/ChatText.h"
#include "frame/chat/FaceForm.h"
#include "frame/chat/FacePictureStore.h"
#include "frame/chat/GifSprite.h"
#include "gui/GfxFont.h"
#include "gui/SkorvSprite.h"
#include "gui/tests/RecordingEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using namespace TXR;
using Quads = std::vector<std::vector<EngineVertex>>;

// The first quad whose top-left corner is at (x, y), or null.
const std::vector<EngineVertex>* QuadAt(const Quads& quads, float x, float y)
{
    // Vertex 0 is taken as the top-left corner, and the small tolerance absorbs float rounding.
    // The result points into quads, so it is valid only as long as that list is.
    for (const auto& q : quads)
        if (!q.empty() && std::fabs(q[0].x - x) < 0.01f && std::fabs(q[0].y - y) < 0.01f)
            return &q;
    return nullptr;
}

class ChatDrawTest : public ::testing::Test
{
protected:
    // Declared first, so the engine is built before the face store and the font and outlives them
    // both.
    RecordingEngine m_engine;
    FacePictureStore m_faces;
    GfxFont m_font{"WenQuanYi Zen Hei", 12, false, false, false};
};

TEST_F(ChatDrawTest, ShippedFacesPlayAsTextures)
{
    ASSERT_TRUE(m_engine.Initiated());
    GifSprite face("Frame/Emotion/face/Face/07.gif", 5.0f);
    ASSERT_EQ(face.FrameCount(), 4);
    EXPECT_EQ(face.GetWidth(), 24);
    face.SetPlaying(true);
    // The first Update while playing only starts the clock, whatever its dt. At 5 frames a second
    // a frame lasts 0.2 seconds, so the next 0.5 seconds make two whole steps and land on frame 2.
    face.Update(0.0f);
    face.Update(0.5f);
    EXPECT_EQ(face.CurrentFrame(), 2);
    face.Rewind();
    EXPECT_EQ(face.CurrentFrame(), 0);

    GifSprite missing("Frame/Emotion/face/Face/99.gif", 5.0f);
    EXPECT_FALSE(missing.HasFrames());
    m_engine.BeginScene();
    missing.DrawAt(0, 0);
    EXPECT_TRUE(m_engine.EndSceneQuads().empty());
    EXPECT_EQ(m_faces.FaceWidth(), 24);
    EXPECT_FALSE(m_faces.LoadFace(0)); // loaded by the size question
    // Faces run from 0 to 41, so this number is refused.
    EXPECT_FALSE(m_faces.LoadFace(42));
}

TEST_F(ChatDrawTest, ABubbleDrawsItsPictureTextAndFaces)
{
    const EngineTexture tex = m_engine->CreateTexture(64, 32);
    SkorvSprite picture(tex, 0, 0, 64, 32);
    AirBladder bubbles(m_faces, &m_font, nullptr);
    bubbles.AddBubbleSprite(&picture, 100, 50, 8, 6, 100, 48);
    // Without a picture this bubble must draw nothing, although it is given a text below.
    bubbles.AddBubbleSprite(nullptr, 0, 0, 0, 0, 100, 48);
    bubbles.SetBubbleText(0, "ab/:01", 0xFF102030);
    bubbles.SetBubbleText(1, "hidden", 0xFF102030);
    m_engine.BeginScene();
    bubbles.Render(1, 1);
    const Quads quads = m_engine.EndSceneQuads();
    const auto* pic = QuadAt(quads, 100, 50);
    ASSERT_NE(pic, nullptr);
    // Vertex 2 holds the right edge: 100 plus the picture's 64 pixels.
    EXPECT_EQ((*pic)[2].x, 164);
    // The face follows two glyphs of 6 pixels each, half the point size, after the inner offset of
    // 8. Faces sit on the line's top, so y has only the offset of 6.
    const auto* face = QuadAt(quads, 100 + 8 + 12, 50 + 6);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ((*face)[2].x - (*face)[0].x, 24);
    // Two glyphs and the face: nothing of the second bubble, which has no picture.
    int glyphs = 0;
    // The text colour is used by glyphs alone, so counting it leaves out the picture and the face.
    for (const auto& q : quads)
        if (q[0].color == 0xFF102030)
            ++glyphs;
    EXPECT_EQ(glyphs, 2);
    m_engine->FreeTexture(tex);
}

TEST_F(ChatDrawTest, RowsShowIconsTextAndFacesInsideTheArea)
{
    const EngineTexture tex = m_engine->CreateTexture(64, 64);
    SkorvSprite thumb(tex, 0, 0, 16, 16), up(tex, 0, 0, 16, 16), down(tex, 0, 0, 16, 16);
    ChatText area(m_faces, &m_font, nullptr);
    area.AddLine("early", 0xFFFF0000, 6); // ignored before Create
    ASSERT_TRUE(area.CreateWithSprites(50, 10, 20, 200, 100, &thumb, &up, &down));
    EXPECT_FALSE(area.CreateWithSprites(50, 10, 20, 200, 100, &thumb, &up, &down));
    EXPECT_EQ(area.GetWidth(), 196);
    area.AddLine("hi/:02", 0xFFFF0000, 6);
    ASSERT_EQ(area.Lines()->Rows().size(), 1u);
    const ChatRow& row = area.Lines()->Rows()[0];
    // The face makes the row 24 high instead of the 16 of a row with text only.
    EXPECT_EQ(row.height, 24);
    m_engine.BeginScene();
    area.Render(1, 1);
    const Quads quads = m_engine.EndSceneQuads();
    // Row positions are relative to the area, which was created at (10, 20).
    const int top = 20 + row.y;
    ASSERT_NE(QuadAt(quads, 10, float(top - 8)), nullptr); // the system icon
    // The face comes after the 16-pixel indent and two 6-pixel glyphs. It is raised by 24 - 12 so
    // that its foot meets the foot of the 12-point text.
    const auto* face = QuadAt(quads, 10 + 16 + 12, float(top - (24 - 12)));
    ASSERT_NE(face, nullptr);
    int red = 0;
    for (const auto& q : quads)
        if (q[0].color == 0xFFFF0000)
            ++red;
    // Only "h" and "i" are red: the line added before creation left no row, and the icon and the
    // face are not tinted.
    EXPECT_EQ(red, 2);
    m_engine->FreeTexture(tex);
}

TEST_F(ChatDrawTest, ThePickerLoadsFacesInTheBackgroundAndPostsPicks)
{
    FaceForm picker(m_faces);
    picker.Create(5, 7);
    EXPECT_EQ(picker.Grid().CellWidth(), 24);
    // 264 / 24 is 11 columns and 96 / 24 is 4 rows. That makes 44 cells for 42 faces, so cells 42
    // and 43 are empty.
    EXPECT_EQ(picker.GetWidth(), 264);
    EXPECT_EQ(picker.GetHeight(), 96);
    // Create loads only face 0, whose size makes the cells; the background loading goes on from
    // face 1.
    EXPECT_EQ(picker.NextFace(), 1);
    picker.SetVisible(true);
    // Relative to the picker, x is 270, which would be column 11. It is held at the last column,
    // 10, so the cell is 3 x 11 + 10 = 43.
    picker.OnMouseDrag(5 + 24 * 10 + 30, 7 + 24 * 3 + 1); // right of the last column, row 3
    EXPECT_EQ(picker.Grid().Hovered(), 43);
    picker.OnLButtonUp(0, 0); // an empty cell: nothing posted, the picker closes
    EXPECT_FALSE(picker.IsVisible());

    FaceForm again(m_faces); // face 0 exists already: its size still makes the cells
    again.Create(0, 0);
    EXPECT_EQ(again.Grid().CellWidth(), 24);
    EXPECT_EQ(again.NextFace(), 1);
}

} // namespace

// Sliders in both modes, check boxes and radio groups.
#include "gui/SpriteAnimation.h"
#include "gui/XmlDocument.h"
#include "widgets/GVNCheckBox.h"
#include "widgets/GVNRadioButton.h"
#include "widgets/GVNSlider.h"
#include "widgets/tests/WidgetTestKit.h"

namespace
{

using widgets_test::TestFont;
using widgets_test::WidgetTest;

// Checks that sliders, check boxes and radio groups turn presses and drags into values, states and
// events, and that a slider keeps its own clipped copy of a sprite's pixels. Watch binds both
// slider events so that m_log records their kind and order, while Message hands a pointer position
// straight to the control. Later steps start from the value the earlier ones left, and m_log is
// cleared wherever a new sequence begins. What was drawn is read from the vertices of the recorded
// scene.
class SliderCheckTest : public WidgetTest
{
protected:
    // Counts the slider's events into m_log.
    void Watch(GVNSlider& s)
    {
        // The handlers hold this, so a watched slider must not outlive the fixture. The trailing
        // space keeps successive events apart in the log.
        s.m_evSliding.BindGuarded(nullptr, [this](float, float) { m_log += "sliding "; });
        s.m_evChanged.BindGuarded(nullptr, [this](float, float) { m_log += "changed "; });
    }
    bool Message(GVNControl& c, UINT msg, float x, float y) { return c.HandleMessage(msg, 0, 0, x, y); }
    std::string m_log;
};

TEST_F(SliderCheckTest, SliderModes)
{
    const EngineTexture thumb = m_engine.LoadImage(40, 10); // four 10 x 10 thumb frames
    const EngineTexture bar = m_engine.LoadImage(100, 8);

    // Mode 1: a press on the track moves the thumb's centre there without dragging.
    GVNSlider s1;
    ASSERT_TRUE(s1.Create(100, 50, 100, thumb, 1));
    EXPECT_EQ(s1.GetHeight(), 10);
    Watch(s1);
    // The press changes the value to (160 - 100) / 100 = 0.6 but still returns false, so the
    // caller may offer it to other controls.
    EXPECT_FALSE(Message(s1, WM_LBUTTONDOWN, 160, 55));
    EXPECT_FLOAT_EQ(s1.GetValue(), 0.6f);
    EXPECT_FALSE(s1.IsDragging());
    EXPECT_EQ(m_log, "changed ");
    (void)Message(s1, WM_LBUTTONUP, 160, 55);
    // A press on the thumb keeps the grab offset while moving.
    m_log.clear();
    (void)Message(s1, WM_LBUTTONDOWN, 162, 55);
    EXPECT_TRUE(s1.IsDragging());
    EXPECT_EQ(s1.GetImage()->GetFrame(), 2);
    EXPECT_TRUE(Message(s1, WM_MOUSEMOVE, 172, 55));
    // The thumb's centre was at 160 and the grab at 162, so the offset is 2: (172 - 2 - 100) / 100
    // gives 0.7, not 0.72.
    EXPECT_FLOAT_EQ(s1.GetValue(), 0.7f);
    EXPECT_TRUE(Message(s1, WM_MOUSEMOVE, 400, 55));
    EXPECT_FLOAT_EQ(s1.GetValue(), 1.0f) << "clamped at the end";
    EXPECT_TRUE(Message(s1, WM_MOUSEMOVE, 0, 55));
    EXPECT_FLOAT_EQ(s1.GetValue(), 0.0f);
    // Each move logs sliding before changed, also when the value is clamped; grabbing the thumb
    // logs nothing.
    EXPECT_EQ(m_log, "sliding changed sliding changed sliding changed ");
    (void)Message(s1, WM_LBUTTONUP, 0, 55);
    EXPECT_FALSE(s1.IsDragging());
    BeginScene();
    s1.SetValue(0.5f);
    s1.Render(1, 1);
    const auto draws = EndScene();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].vertices[0].x, 100.0f + 50 - 5) << "thumb centred on the position";

    // Mode 0: a press anywhere sets the value and starts dragging; the bar shows position pixels.
    GVNSlider s0;
    ASSERT_TRUE(s0.Create(0, 0, 100, bar, 0));
    Watch(s0);
    m_log.clear();
    (void)Message(s0, WM_LBUTTONDOWN, 30, 4);
    EXPECT_TRUE(s0.IsDragging());
    EXPECT_FLOAT_EQ(s0.GetValue(), 0.3f);
    EXPECT_TRUE(Message(s0, WM_MOUSEMOVE, -50, 4));
    EXPECT_FLOAT_EQ(s0.GetValue(), 0.0f);
    EXPECT_TRUE(Message(s0, WM_MOUSEMOVE, 40, 4));
    (void)Message(s0, WM_LBUTTONUP, 40, 4);
    // The press sets a value and logs changed alone; the release adds nothing.
    EXPECT_EQ(m_log, "changed sliding changed sliding changed ");
    BeginScene();
    s0.Render(1, 1);
    const auto barDraws = EndScene();
    ASSERT_EQ(barDraws.size(), 1u);
    // Vertices 0 and 1 are the ends of the top edge: value 0.4 of width 100 draws 40 pixels of the
    // bar.
    EXPECT_FLOAT_EQ(barDraws[0].vertices[1].x - barDraws[0].vertices[0].x, 40.0f);

    // SetValue clamps to 0 .. 1 and fires nothing.
    m_log.clear();
    for (const auto& [value, expected] :
         {std::pair{2.0f, 1.0f}, std::pair{-1.0f, 0.0f}, std::pair{0.25f, 0.25f}})
    {
        s0.SetValue(value);
        EXPECT_FLOAT_EQ(s0.GetValue(), expected);
    }
    EXPECT_EQ(m_log, "");
    s0.SetEnabled(false);
    EXPECT_FALSE(Message(s0, WM_LBUTTONDOWN, 30, 4));
    EXPECT_FLOAT_EQ(s0.GetValue(), 0.25f);
    EXPECT_FALSE(s0.SetTexture(0));
    m_engine->FreeTexture(thumb);
    m_engine->FreeTexture(bar);
}

TEST_F(SliderCheckTest, SliderCopiesSpritePixelsClipped)
{
    // A 10 x 4 texture with a distinct value per texel; the sprite's rectangle runs past its edge.
    const EngineTexture source = m_engine->CreateTexture(10, 4);
    DWORD* texels = m_engine->LockTexture(source, false, 0, 0, 0, 0);
    ASSERT_NE(texels, nullptr);
    // Rows are stepped by the width the engine reports, which may exceed the 10 texels asked for.
    const int pitch = m_engine->GetTextureWidth(source, false);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x)
            texels[y * pitch + x] = static_cast<DWORD>(0xFF000000u | (y << 8) | x);
    m_engine->UnlockTexture(source);

    // Only columns 6 to 9 and rows 1 to 3 lie on the texture, so of 8 x 8 a 4 x 3 image remains.
    SkorvSprite sprite(source, 6, 1, 8, 8);
    GVNSlider slider;
    XmlDocument doc; // Width and Mode as a layout sets them
    ASSERT_TRUE(doc.LoadText("<S Type='6' Left='0' Top='0' Width='50' Mode='0'/>"));
    EXPECT_FALSE(slider.LoadFromElement(doc.GetRoot())) << "no Command sprite";
    ASSERT_TRUE(slider.SetSprite(&sprite));
    const SpriteAnimation* image = slider.GetImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), 4.0f);
    EXPECT_EQ(image->GetHeight(), 3.0f);
    const EngineTexture copy = image->GetTexture();
    const DWORD* copied = m_engine->LockTexture(copy, true, 0, 0, 0, 0);
    ASSERT_NE(copied, nullptr);
    const int copyPitch = m_engine->GetTextureWidth(copy, false);
    // Each texel encodes its source place, y in the second byte and x in the lowest: the copy's
    // first texel must be 0xFF000106, from column 6, row 1.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(copied[y * copyPitch + x], static_cast<DWORD>(0xFF000000u | ((y + 1) << 8) | (x + 6)))
                << x << "," << y;
    m_engine->UnlockTexture(copy);
    // Nothing of this rectangle lies on the texture, and the refusal must come before the old
    // image is given up.
    SkorvSprite outside(source, 20, 20, 4, 4);
    EXPECT_FALSE(slider.SetSprite(&outside));
    EXPECT_EQ(slider.GetImage()->GetTexture(), copy) << "the old image stays";
    m_engine->FreeTexture(source);
}

TEST_F(SliderCheckTest, CheckBoxesAndRadioGroups)
{
    const EngineTexture six = m_engine.LoadImage(60, 10);
    GVNCheckBox box;
    ASSERT_TRUE(box.Create(0, 0, six));
    EXPECT_EQ(box.GetWidth(), 10);
    int changes = 0;
    box.m_evCheckChanged.BindGuarded(nullptr, [&changes](float, float) { ++changes; });
    EXPECT_TRUE(Message(box, WM_LBUTTONDOWN, 5, 5));
    EXPECT_TRUE(box.GetCheck());
    // The pressed state is separate from the check: 2 while held, back to 0 on release with the
    // box still ticked.
    EXPECT_EQ(box.GetState(), 2);
    EXPECT_EQ(changes, 0) << "a click toggles without the event";
    (void)Message(box, WM_LBUTTONUP, 5, 5);
    EXPECT_EQ(box.GetState(), 0);
    bool seen = true;
    box.m_evCheckChanged.BindGuarded(nullptr, [&](float, float) { seen = box.GetCheck(); });
    // A handler that asks GetCheck sees the old value, here the tick left by the click; the new
    // one can be relied on only once SetCheck has returned.
    box.SetCheck(false);
    EXPECT_TRUE(seen) << "the event fires before the state changes";
    EXPECT_FALSE(box.GetCheck());
    box.SetCheckSilent(true);
    EXPECT_TRUE(box.GetCheck());
    EXPECT_TRUE(box.IsInside(10, 10)) << "edges included";
    box.SetEnabled(false);
    EXPECT_EQ(box.GetState(), 3);
    BeginScene();
    box.Render(1, 1);
    const auto draws = EndScene();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].vertices.size(), 8u) << "box and disabled check mark";
    // Vertex 4 opens the second quad; 5 / 6 is the left edge of the last of six frames, the
    // disabled tick.
    EXPECT_FLOAT_EQ(draws[0].vertices[4].tx, 5.0f / 6.0f);

    GVNRadioButton group;
    ASSERT_TRUE(group.CreateSimple(100, 100, 80, 20, six));
    EXPECT_EQ(group.GetSelected(), -1);
    ASSERT_TRUE(group.AddItem(0, 0, 0, true));
    ASSERT_TRUE(group.AddItem(0, 20, 0, false));
    ASSERT_TRUE(group.AddItem(0, 40, 0, false));
    // The lowest item starts at 40 and is 20 high.
    EXPECT_EQ(group.GetHeight(), 60);
    EXPECT_EQ(group.GetSelected(), 0);
    int groupDowns = 0;
    group.m_evLButtonDown.BindGuarded(nullptr, [&groupDowns](float, float) { ++groupDowns; });
    EXPECT_FALSE(Message(group, WM_LBUTTONDOWN, 105, 105)) << "the selected item lets the click pass";
    EXPECT_EQ(groupDowns, 0);
    EXPECT_TRUE(Message(group, WM_LBUTTONDOWN, 105, 125));
    EXPECT_EQ(group.GetSelected(), 1);
    EXPECT_FALSE(group.GetItem(0)->GetCheck());
    EXPECT_TRUE(group.GetItem(1)->GetCheck());
    EXPECT_EQ(groupDowns, 1);
    group.EnableItem(2, false);
    EXPECT_FALSE(Message(group, WM_LBUTTONDOWN, 105, 145)) << "a disabled item is skipped";
    // Disabling stops clicks only: code can still select the item, and that unticks the one
    // before.
    group.SetSelected(2);
    EXPECT_EQ(group.GetSelected(), 2);
    EXPECT_FALSE(group.GetItem(1)->GetCheck());

    XmlDocument doc;
    LoadScript("Sprite six { texture = $T rect = 0, 0, 60, 10 }\n");
    ASSERT_TRUE(
        doc.LoadText("<R Type='11' Left='0' Top='0' Width='50'><C Type='7' Left='0' Top='0' Command='six'/>"
                     "<C Type='7' Left='0' Top='0' Command='nope'/><L Type='2'/>"
                     "<C Type='7' Left='0' Top='20' Command='six'/></R>"));
    GVNRadioButton loaded;
    ASSERT_TRUE(loaded.LoadFromElement(doc.GetRoot()));
    // The child naming a sprite that does not exist and the Type 2 element are skipped, and the
    // load still succeeds.
    EXPECT_EQ(loaded.GetItemCount(), 2u);
    m_engine->FreeTexture(six);
}

} // namespace

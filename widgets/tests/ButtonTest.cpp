// Images, buttons and the count-down button: states, events order, frames, dragging, timing.
#include "gui/SpriteAnimation.h"
#include "gui/XmlDocument.h"
#include "widgets/GVNButton.h"
#include "widgets/GVNForm.h"
#include "widgets/GVNImage.h"
#include "widgets/tests/WidgetTestKit.h"

#include <functional>

namespace
{

using widgets_test::TestFont;
using widgets_test::WidgetTest;

// The engine loop's frame function for tests that run frames.
struct Loop
{
    // The engine is given a plain function address, so the test's capturing lambda is parked here
    // and reached through Frame. It refers to that test's locals and must not be called after the
    // test ends.
    static inline std::function<bool()> frame;
    static bool Frame() { return frame(); }
};

// Adds an event log and a loader for layout XML to the widget fixture. Handlers bound by Watch
// append a word to m_log as they fire, so one string comparison checks which events came and in
// what order.
class ButtonTest : public WidgetTest
{
protected:
    // Logs the button's events into m_log.
    void Watch(GVNControl& c, const std::string& prefix = "")
    {
        c.m_evLButtonDown.BindGuarded(nullptr, [this, prefix](float, float) { m_log += prefix + "down "; });
        c.m_evLButtonUp.BindGuarded(nullptr, [this, prefix](float, float) { m_log += prefix + "up "; });
    }
    bool Load(GVNControl& c, const std::string& xml)
    {
        XmlDocument doc;
        return doc.LoadText(xml.c_str()) && c.LoadFromElement(doc.GetRoot());
    }
    std::string m_log;
};

TEST_F(ButtonTest, StatesAndEventOrder)
{
    const EngineTexture strip = m_engine.LoadImage(64, 16);
    GVNButton button;
    ASSERT_TRUE(button.CreateWithTexture(100, 100, strip, 4));
    // Four frames share the 64 pixel strip, so each is 64 / 4 = 16 wide. The button then spans 100
    // to 116, with (108, 108) inside and (300, 300) outside.
    EXPECT_EQ(button.GetWidth(), 16);
    Watch(button);
    button.m_evClick.BindGuarded(nullptr, [this](float, float) { m_log += "click "; });
    m_gui->AddControl(&button, 0);

    struct Step
    {
        const char* name;
        std::function<void()> act;
        int state;
        const char* log;
    };
    const std::function<void()> in = [this] { Move(108, 108); };
    const std::function<void()> out = [this] { Move(300, 300); };
    const std::function<void()> press = [this] { Send(WM_LBUTTONDOWN, 0, 0); };
    const std::function<void()> release = [this] { Send(WM_LBUTTONUP, 0, 0); };
    // Each row starts from the state the previous one left, so the order matters. State 0 is idle,
    // 1 hover and 2 pressed. Leaving while pressed forgets the press, which is why coming back and
    // releasing fires neither click nor up.
    const Step steps[] = {
        {"hover", in, 1, ""},
        {"press", press, 2, "down "},
        {"release inside: click then up", release, 1, "click up "},
        {"press again", press, 2, "down "},
        {"leave while held clears held", out, 0, ""},
        {"re-enter shows hover", in, 1, ""},
        {"release after re-entering fires nothing", release, 0, ""},
        {"press", press, 2, "down "},
        {"leave", out, 0, ""},
        {"release outside fires nothing", release, 0, ""},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.name);
        m_log.clear();
        s.act();
        EXPECT_EQ(button.GetState(), s.state);
        EXPECT_EQ(m_log, s.log);
    }

    // The frame drawn follows the state.
    Move(108, 108);
    BeginScene();
    button.Render(1, 1);
    const auto draws = EndScene();
    ASSERT_EQ(draws.size(), 1u);
    // Hover is state 1 and draws the second frame, whose left edge lies at 16 / 64 = 0.25 of the
    // texture.
    EXPECT_FLOAT_EQ(draws[0].vertices[0].tx, 0.25f) << "hover frame";
    EXPECT_EQ(draws[0].vertices[0].x, 100.0f);

    button.SetEnabled(false);
    EXPECT_EQ(button.GetState(), 3);
    m_log.clear();
    Send(WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(m_log, "") << "a disabled button takes nothing";
    button.SetEnabled(true);
    EXPECT_EQ(button.GetState(), 0);
    m_gui->RemoveControl(&button);

    // A bound mouse-in handler replaces the hover frame.
    GVNButton bound;
    ASSERT_TRUE(bound.CreateWithTexture(100, 100, strip, 4));
    int ins = 0;
    bound.m_evMouseIn.BindGuarded(nullptr, [&ins](float, float) { ++ins; });
    // This button was not added to the manager, so the message is handed to it directly. The
    // result is false: a mouse move is not taken even when its handler runs.
    EXPECT_FALSE(bound.HandleMessage(WM_MOUSEMOVE, 0, 0, 108, 108));
    EXPECT_EQ(bound.GetState(), 0);
    EXPECT_EQ(ins, 1);

    // Disabled frames: two frames keep the frame shown before, three show frame 0.
    for (const auto& [frames, expected] : {std::pair{2, 1}, std::pair{3, 0}})
    {
        SCOPED_TRACE(frames);
        GVNButton b;
        ASSERT_TRUE(b.CreateWithTexture(0, 0, strip, frames));
        (void)b.HandleMessage(WM_MOUSEMOVE, 0, 0, 1, 1);
        // Puts the hover frame, 1, on the image first. That is the frame the two-frame button must
        // keep once disabled.
        b.Render(1, 1);
        b.SetEnabled(false);
        b.Render(1, 1);
        EXPECT_EQ(b.GetImage()->GetFrame(), expected);
    }
    GVNButton none;
    // Five frames, a zero texture and a null sprite are each refused.
    EXPECT_FALSE(none.CreateWithTexture(0, 0, strip, 5));
    EXPECT_FALSE(none.CreateWithTexture(0, 0, 0, 4));
    EXPECT_FALSE(none.SetSprite(nullptr, 1));
    m_engine->FreeTexture(strip);
}

TEST_F(ButtonTest, TextButtonHighlightAndCaptionColours)
{
    TestFont font;
    GVNButton button;
    ASSERT_TRUE(button.Create(10, 10, 100, 20, "OK", Font_Desc(), 4, 0));
    button.SetFontObject(&font);
    // Unlike both tints expected below, so the test shows that the hover and disabled colours
    // override the font colour.
    button.SetFontColor(0xFF000001);
    (void)button.HandleMessage(WM_MOUSEMOVE, 0, 0, 20, 20);
    BeginScene();
    button.Render(1, 1);
    const auto draws = EndScene();
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws[0].draw.texture, 0u);
    EXPECT_EQ(draws[0].vertices[0].color >> 24, 0xAFu) << "translucent highlight quad on hover";
    // The quad reaches the button's right edge, 10 + 100 = 110.
    EXPECT_EQ(draws[0].vertices[2].x, 110.0f);
    ASSERT_EQ(font.calls.size(), 1u);
    EXPECT_EQ(font.calls[0].text, "OK");
    EXPECT_EQ(font.calls[0].x, 14.0f);
    EXPECT_EQ(font.calls[0].y, 12.0f);
    EXPECT_EQ(font.calls[0].tint, 0xFFFFFFFFu) << "hover colour";
    button.SetEnabled(false);
    button.Render(1, 1);
    EXPECT_EQ(font.calls.back().tint, 0xFFCCCCCCu) << "disabled colour";
}

TEST_F(ButtonTest, CountDownButton)
{
    LoadScript("Sprite strip { texture = $T rect = 0, 0, 64, 16 }\n");
    KTimerButton timer;
    ASSERT_FALSE(Load(timer, "<T Type='17' Left='0' Top='0' Frame='4' Command='strip' Time='2'/>"))
        << "CaptionCommand is required";
    ASSERT_TRUE(Load(timer, "<T Type='17' Left='10' Top='10' Frame='4' Command='strip' Time='2.5' "
                            "CaptionCommand='strip' Caption='go'/>"));
    EXPECT_EQ(timer.GetTime(), 2.5f);
    int fired = 0;
    timer.m_evLButtonUp.BindGuarded(nullptr, [&fired](float, float) { ++fired; });
    int clicks = 0;
    timer.m_evClick.BindGuarded(nullptr, [&clicks](float, float) { ++clicks; });

    // 0.125 s a frame; five hidden frames do not count.
    engine::testing::RecordedPlatform()->onPoll = [](engine::testing::RecordingPlatformBackend& p)
    { p.AdvanceMs(125); };
    // Counts the hidden frames too, so the expected firing frame below has to add them.
    int frames = 0;
    int firedAtFrame = -1;
    Loop::frame = [&]
    {
        ++frames;
        timer.SetVisible(frames > 5);
        timer.Update();
        // The count stays at 1 in later frames; the check for -1 keeps the first one.
        if (fired == 1 && firedAtFrame < 0)
            firedAtFrame = frames;
        // Runs 15 frames past the expected firing, so a second firing would show up in the count.
        return frames >= 40;
    };
    m_engine->SetCallbackState(ES_FRAME_CALLBACK, &Loop::Frame);
    ASSERT_TRUE(m_engine->Start());
    // Later polls must no longer advance the clock.
    engine::testing::RecordedPlatform()->onPoll = nullptr;
    EXPECT_EQ(fired, 1);
    // Running out of time fires the button-up event without a click.
    EXPECT_EQ(clicks, 0);
    // The 2.5 s take 2.5 / 0.125 = 20 visible frames, after the 5 hidden ones.
    EXPECT_EQ(firedAtFrame, 5 + 20);
    EXPECT_EQ(timer.GetTime(), 0.0f);

    // The whole seconds left, truncated, beside the clock.
    TestFont font;
    timer.SetFontObject(&font);
    timer.SetVisible(true);
    for (const auto& [time, text] : {std::pair{2.5f, "(2)"}, std::pair{1.2f, "(1)"}, std::pair{0.4f, "(0)"}})
    {
        timer.SetTime(time);
        font.calls.clear();
        timer.Render(1, 1);
        ASSERT_FALSE(font.calls.empty());
        // Each character is drawn by its own call and the font joins the calls with '|', so "(2)"
        // reads "(|2|)". Comparing the last five characters leaves out whatever was drawn before.
        EXPECT_EQ(font.Texts().substr(font.Texts().size() - 5), std::string("(|") + text[1] + "|)");
    }
    timer.SetTime(0);
    font.calls.clear();
    timer.Render(1, 1);
    EXPECT_EQ(font.Texts(), "go") << "only the caption without time left";
}

TEST_F(ButtonTest, ImagesPressDragAndRelease)
{
    const EngineTexture tex = m_engine.LoadImage(20, 20);
    GVNForm below;
    ASSERT_TRUE(below.Create(0, 0, 400, 400, false));
    Watch(below, "form.");
    GVNImage image;
    ASSERT_TRUE(image.CreateWithTexture(50, 50, tex));
    EXPECT_EQ(image.GetWidth(), 20);
    Watch(image, "image.");
    below.AddChild(&image);
    m_gui->AddControl(&below, 0);

    // LBEvent 0: the image runs its press but lets it pass to the form below.
    image.SetLBEvent(false);
    Down(55, 55);
    EXPECT_EQ(m_log, "image.down form.down ");
    Up(55, 55);
    // The log was not cleared, so the release added just the image's event; the form below saw no
    // button-up.
    EXPECT_EQ(m_log, "image.down form.down image.up ");
    image.SetLBEvent(true);

    // Dragging keeps the offset of the press and fires m_evDrag after each step.
    int drags = 0;
    image.m_evDrag.BindGuarded(nullptr, [&drags](float, float) { ++drags; });
    image.SetDraggable(true);
    m_log.clear();
    Down(55, 55);
    EXPECT_TRUE(image.IsDragging());
    Move(75, 65);
    Move(95, 85);
    // The press at (55, 55) was 5 in from the image's corner at (50, 50) on both axes. The last
    // move, to (95, 85), therefore puts the corner at (90, 80).
    EXPECT_EQ(image.GetX(), 90);
    EXPECT_EQ(image.GetY(), 80);
    EXPECT_EQ(drags, 2);
    // A release off the view ends the drag without a click anywhere.
    Up(-10, 85);
    EXPECT_FALSE(image.IsDragging());
    // With LBEvent on again the press stops at the image, and the release off the view adds no
    // event.
    EXPECT_EQ(m_log, "image.down ");
    m_gui->RemoveControl(&below);
    // The form only borrows the image, which is declared later and so destroyed first; it is
    // unlinked before that happens.
    below.RemoveChild(&image);

    GVNImage empty;
    EXPECT_FALSE(empty.SetSprite(nullptr, 1, 0));
    SkorvSprite sprite(tex, 0, 0, 20, 20);
    // A zero second argument is refused even with a usable sprite.
    EXPECT_FALSE(empty.SetSprite(&sprite, 0, 0));
    EXPECT_TRUE(empty.SetSprite(&sprite, 1, 0));
    EXPECT_EQ(empty.GetWidth(), 20);
    m_engine->FreeTexture(tex);
}

} // namespace

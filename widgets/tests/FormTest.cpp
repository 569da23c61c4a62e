// Containers and forms: layout loading, routing, ownership, dragging and drawing.
#include "gui/XmlDocument.h"
#include "widgets/GVNButton.h"
#include "widgets/GVNForm.h"
#include "widgets/GVNLabel.h"
#include "widgets/tests/WidgetTestKit.h"

namespace
{

using widgets_test::TestFont;
using widgets_test::WidgetTest;

// A form that records the codes it was asked to build itself.
class CustomForm : public GVNForm
{
public:
    // The return value does not decide whether the layout loads. The codes 16, 5 and -1 get false
    // here, and the case that lists them still expects a successful load. An element without a
    // Type attribute arrives as -1.
    bool CreateCustomChild(XmlElement* e) override
    {
        custom.push_back(e->GetType());
        return e->GetType() == 100;
    }
    // Filled in document order and never cleared, so a test needs a fresh form for each load it
    // compares.
    std::vector<int> custom;
};

// A plain control that logs what reaches it.
class Probe : public GVNControl
{
public:
    // Writes the base geometry directly, without any Create call or layout. The position is
    // relative to the container that later adopts the probe. The log must outlive the probe,
    // because the destructor still writes to it.
    Probe(std::string name, std::string* log, int x, int y, int w, int h, int id = 0)
        : m_name(std::move(name)), m_log(log)
    {
        m_x = x;
        m_y = y;
        m_width = w;
        m_height = h;
        m_id = id;
    }
    // Only the destructor accepts a null log. HandleMessage, Update and Render write through the
    // pointer unchecked, so a probe without a log may be created and destroyed but not routed to,
    // updated or drawn.
    ~Probe() override
    {
        if (m_log)
            *m_log += "~" + m_name + " ";
    }
    // Takes any message whose point hits the probe, whatever its kind. A miss returns false and
    // leaves no trace, so the log shows which control took the message.
    bool HandleMessage(UINT, WPARAM, LPARAM, float x, float y) override
    {
        if (!HitTest(x, y))
            return false;
        *m_log += m_name + " ";
        return true;
    }
    // The prefixes u, r and ~ keep updates, draws and deaths apart in one string, so a single
    // comparison checks both what happened and in which order.
    void Update() override { *m_log += "u" + m_name + " "; }
    void Render(float, float) override { *m_log += "r" + m_name + " "; }
    void SetLog(std::string* log) { m_log = log; }

private:
    std::string m_name; // label in the log
    std::string* m_log; // borrowed
};

// A container only for tests (the base destructor is pure).
class Box : public GVNWinContainer
{
public:
    Box(int x, int y, int w, int h)
    {
        m_x = x;
        m_y = y;
        m_width = w;
        m_height = h;
    }
};

// The sizes matter to the tests: bg is 64 x 32, and a form that names it without a Width and
// Height must end up with exactly that size.
constexpr const char* kSprites = "Sprite bg { texture = $T rect = 0, 0, 64, 32 }\n"
                                 "Sprite strip { texture = $T rect = 0, 0, 64, 16 }\n"
                                 "Sprite six { texture = $T rect = 0, 0, 60, 10 }\n"
                                 "Sprite thumb { texture = $T rect = 0, 0, 16, 16 }\n";

class FormTest : public WidgetTest
{
protected:
    // The sprites are loaded before any test body runs, because a layout that names an unknown
    // sprite in Command can fail to load.
    FormTest() { LoadScript(kSprites); }
    // Loads a layout text into the form.
    bool Load(GVNControl& c, const std::string& xml)
    {
        // The document lives only for this call, so nothing the control keeps after loading may
        // point into its elements. A text that does not parse and a layout that the control
        // refuses both come back as false.
        XmlDocument doc;
        if (!doc.LoadText(xml.c_str()))
            return false;
        return c.LoadFromElement(doc.GetRoot());
    }
    std::string m_log;
};

TEST_F(FormTest, LayoutLoading)
{
    // One direct child for each widget type code the form builds itself, 14 in all. The check box
    // inside the radio group belongs to that group and is not part of the form's own count.
    const std::string every =
        "<F Type='15' Left='5' Top='6' Width='300' Height='200'>"
        "<I Type='1' Name='img' Left='0' Top='0' Frame='1' Command='bg'/>"
        "<L Type='2' Name='lab' Left='0' Top='0' Width='50' Height='20' Caption='hi'/>"
        "<B Type='3' Name='btn' Left='0' Top='0' Frame='4' Command='strip'/>"
        "<E Type='4' Name='edit' Left='0' Top='0' Width='80' Height='20' EditSize='10'/>"
        "<S Type='6' Name='slider' Left='0' Top='0' Width='80' Mode='1' Command='strip'/>"
        "<C Type='7' Name='check' Left='0' Top='0' Command='six'/>"
        "<A Type='9' Name='area' Left='0' Top='0' Width='50' Height='20'/>"
        "<R Type='11' Name='radio' Left='0' Top='0' Width='50'><C Type='7' Left='0' Top='0' "
        "Command='six'/></R>"
        "<Q Type='12' Name='bar' Left='0' Top='0' Kind='1' Frame='1' Length='100' Slider='thumb'/>"
        "<X Type='13' Name='list' Left='0' Top='0' Width='50' Height='50'/>"
        "<O Type='14' Name='combo' Left='0' Top='0'/>"
        "<F Type='15' Name='sub' Left='0' Top='0' Width='10' Height='10'/>"
        "<T Type='17' Name='timer' Left='0' Top='0' Frame='4' Command='strip' Time='3' "
        "CaptionCommand='strip'/>"
        "<G Type='18' Name='tabs'/>"
        "</F>";
    // The children and custom fields are compared after failed loads too, so they also describe
    // what a refused layout leaves behind in the form.
    struct Case
    {
        const char* name;
        std::string xml;
        bool loaded;
        std::size_t children;
        std::vector<int> custom;
    };
    // Loading stops at the first child that fails. In the case that keeps the earlier ones, the
    // first label is added, the button without Frame and Command fails, and the valid label after
    // it is never built, so one child remains.
    const Case cases[] = {
        {"wrong type", "<F Type='3' Left='0' Top='0' Width='1' Height='1'/>", false, 0, {}},
        {"no Top", "<F Type='15' Left='0' Width='1' Height='1'/>", false, 0, {}},
        {"no size and no background", "<F Type='15' Left='0' Top='0' Width='10'/>", false, 0, {}},
        {"background gives the size", "<F Type='15' Left='0' Top='0' Command='bg'/>", true, 0, {}},
        {"unknown background needs a size", "<F Type='15' Left='0' Top='0' Command='nope'/>", false, 0, {}},
        {"every widget class", every, true, 14, {}},
        {"unknown codes go to CreateCustomChild",
         "<F Type='15' Left='0' Top='0' Width='9' Height='9'><a Type='16'/><b Type='100'/><c Type='5'/>"
         "<d/><L Type='2' Left='0' Top='0' Width='5' Height='5'/></F>",
         true,
         1,
         {16, 100, 5, -1}},
        {"a failing child keeps the earlier ones",
         "<F Type='15' Left='0' Top='0' Width='9' Height='9'><L Type='2' Left='0' Top='0' Width='5' "
         "Height='5'/>"
         "<B Type='3' Left='0' Top='0'/><L Type='2' Left='0' Top='0' Width='5' Height='5'/></F>",
         false,
         1,
         {}},
        {"a sprite that does not exist fails the child",
         "<F Type='15' Left='0' Top='0' Width='9' Height='9'><B Type='3' Left='0' Top='0' Frame='1' "
         "Command='nope'/></F>",
         false,
         0,
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new form for each case, so neither children nor recorded codes carry over from the one
        // before.
        CustomForm form;
        EXPECT_EQ(Load(form, c.xml), c.loaded);
        EXPECT_EQ(form.GetChildren().size(), c.children);
        EXPECT_EQ(form.custom, c.custom);
    }

    CustomForm form;
    ASSERT_TRUE(Load(form, every));
    EXPECT_EQ(form.GetX(), 5);
    EXPECT_EQ(form.GetY(), 6);
    for (const char* name : {"img", "lab", "btn", "edit", "slider", "check", "area", "radio", "bar", "list",
                             "combo", "sub", "timer", "tabs"})
        EXPECT_NE(form.FindByName(name), nullptr) << name;
    // Finding the name only proves that some control was built. The cast proves that type 17 gives
    // the timer button class.
    EXPECT_NE(dynamic_cast<KTimerButton*>(form.FindByName("timer")), nullptr);
    EXPECT_EQ(form.FindByName("lab")->GetAbsX(), 5.0f) << "children placed inside the form";

    CustomForm sized;
    ASSERT_TRUE(Load(sized, "<F Type='15' Left='0' Top='0' Command='bg' Movable='1' Layer='4'/>"));
    EXPECT_EQ(sized.GetWidth(), 64);
    EXPECT_EQ(sized.GetHeight(), 32);
    EXPECT_EQ(sized.GetLayer(), 4);
}

// The log string is declared before the probes, so it is destroyed after them and their
// destructors can still write to it. The deaths string stands outside the inner block for the same
// reason.
TEST_F(FormTest, RoutingAndOwnership)
{
    std::string log;
    Box box(10, 10, 100, 100);
    // Inside the box at (10, 10), a covers 10 to 60 and b covers 30 to 80 on both axes. The point
    // (40, 40) used below therefore lies in both, and only the z-order decides who gets the
    // message.
    Probe a("a", &log, 0, 0, 50, 50);
    Probe b("b", &log, 20, 20, 50, 50);
    box.AddChild(&a);
    box.AddChild(&b);
    box.AddChild(&a); // already there
    ASSERT_EQ(box.GetChildren().size(), 2u);
    EXPECT_EQ(a.GetAbsX(), 10.0f);
    EXPECT_EQ(b.GetAbsX(), 30.0f);

    // Overlap: the child added last takes it.
    EXPECT_TRUE(box.HandleMessage(WM_LBUTTONDOWN, 0, 0, 40, 40));
    EXPECT_EQ(box.GetLastInputChild(), &b);
    box.BringChildToTop(&a);
    EXPECT_TRUE(box.HandleMessage(WM_LBUTTONDOWN, 0, 0, 40, 40));
    EXPECT_EQ(log, "b a ");
    box.BringChildToTop(&a); // already on top
    EXPECT_EQ(box.GetChildren().back(), &a);

    // Hidden: no message, no drawing, but updates.
    log.clear();
    box.SetVisible(false);
    EXPECT_FALSE(box.HandleMessage(WM_LBUTTONDOWN, 0, 0, 40, 40));
    box.Render(1, 1);
    box.Update();
    // The list now runs b, a, since a was brought to the top. Updates and draws go through it from
    // back to front, the opposite of message routing, so that the top child is painted last.
    EXPECT_EQ(log, "ub ua ");
    box.SetVisible(true);
    box.Render(1, 1);
    // The log was not cleared after the update, so the two draws follow the two earlier entries.
    EXPECT_EQ(log, "ub ua rb ra ");
    box.RemoveChild(&a);
    box.RemoveChild(&b);

    // Registered children are deleted with the container, front first; z-order-only ones are not.
    std::string deaths;
    {
        // A child that is both owned and shown needs two calls: AddNamedChild puts it in the
        // registry used for lookup and deletion, AddChild puts it in the z-order used for routing
        // and drawing.
        Box owner(0, 0, 10, 10);
        auto* inner = new Box(0, 0, 10, 10);
        auto* named = new Probe("named", &deaths, 0, 0, 1, 1, 7);
        auto* deep = new Probe("deep", &deaths, 0, 0, 1, 1, 9);
        // The name x is used three times on purpose, for inner, deep and named, so that the
        // lookups below depend on the search order and not on unique names.
        inner->AddNamedChild(deep, "x");
        inner->AddChild(deep);
        owner.AddNamedChild(inner, "x");
        owner.AddChild(inner);
        owner.AddNamedChild(named, "x");
        owner.AddChild(named);
        owner.AddNamedChild(named, "again"); // registered once only
        // Declared after the owner, so it is destroyed before it. It must be out of the z-order by
        // then, which is why RemoveChild is called at the end of the block.
        Probe borrowed("borrowed", &deaths, 0, 0, 1, 1);
        owner.AddChild(&borrowed);
        // First registered match, searching a child's registry before the next entry.
        EXPECT_EQ(owner.FindByName("x"), inner);
        EXPECT_EQ(owner.FindById(9), deep);
        EXPECT_EQ(owner.FindByName(nullptr), nullptr);

        // A control below a direct child is removed from its own container.
        owner.RemoveChildById(9, true);
        EXPECT_EQ(deaths, "~deep ");
        EXPECT_EQ(owner.FindById(9), nullptr);
        // Inner, named and borrowed are still in the z-order. Only deep is gone, and that one was
        // in the list of inner.
        EXPECT_EQ(owner.GetChildren().size(), 3u) << "the direct child stays";
        owner.RemoveChildById(7, false);
        EXPECT_EQ(owner.GetChildren().size(), 2u);
        EXPECT_EQ(owner.FindByName("x"), inner) << "the registry keeps an entry removed without destroy";
        owner.RemoveChildById(12345, true); // nothing matches
        owner.RemoveChild(&borrowed);
    }
    // The probe called named had left the z-order but not the registry, so the owner still deletes
    // it. Inner is deleted as well but is a Box and logs nothing.
    EXPECT_EQ(deaths, "~deep ~borrowed ~named ")
        << "the stack control dies first, the owner deletes only its registry";

    // Names are cut to 127 bytes.
    Box named(0, 0, 1, 1);
    const std::string longName(200, 'n');
    // The container deletes this probe through its registry at the end of the test. It gets no log
    // because it is only looked up.
    auto* c = new Probe("c", nullptr, 0, 0, 1, 1);
    named.AddNamedChild(c, longName.c_str());
    EXPECT_EQ(named.FindByName(longName.substr(0, 127).c_str()), c);
    // Only the stored name is cut, not the one searched for: 200 characters do not match the 127
    // that were kept.
    EXPECT_EQ(named.FindByName(longName.c_str()), nullptr);
}

// The handler deletes the form, and the form deletes its registered button, while the message
// calls of both are still running. After the click event neither may touch its own members again,
// and the result must still come back as true.
TEST_F(FormTest, AClickHandlerMayDeleteTheForm)
{
    const EngineTexture strip = m_engine.LoadImage(64, 16);
    // On the heap because the click handler is its only delete. If the click did not fire, the
    // form would stay alive.
    auto* form = new GVNForm();
    ASSERT_TRUE(form->Create(0, 0, 100, 100, false));
    auto* button = new GVNButton();
    ASSERT_TRUE(button->CreateWithTexture(10, 10, strip, 4));
    form->AddNamedChild(button, "close");
    form->AddChild(button);
    int clicks = 0;
    button->m_evClick.BindGuarded(nullptr,
                                  [&](float, float)
                                  {
                                      ++clicks;
                                      delete form;
                                  });
    EXPECT_TRUE(form->HandleMessage(WM_LBUTTONDOWN, 0, 0, 12, 12));
    EXPECT_TRUE(form->HandleMessage(WM_LBUTTONUP, 0, 0, 12, 12)); // the form is gone afterwards
    EXPECT_EQ(clicks, 1);
    m_engine->FreeTexture(strip);
}

// The form covers 100 to 300 across and 100 to 200 down, so (150, 150) presses it and (50, 50)
// misses it.
TEST_F(FormTest, DragStateMachine)
{
    GVNForm form;
    ASSERT_TRUE(form.Create(100, 100, 200, 100, false));
    form.SetMovable(true);
    int ups = 0;
    form.m_evLButtonUp.BindGuarded(nullptr, [&ups](float, float) { ++ups; });
    m_gui->AddControl(&form, 1);

    Move(50, 50);
    EXPECT_FALSE(m_gui->ProcessMessage(WM_MOUSEMOVE, 0, MakePointLParam(60, 60))) << "outside, not dragging";
    Down(150, 150);
    EXPECT_TRUE(form.IsDragging());
    Move(170, 160);
    // The form moves by the pointer's own travel, here 20 across and 10 down from the press at
    // (150, 150), and does not jump to the pointer.
    EXPECT_EQ(form.GetX(), 120);
    EXPECT_EQ(form.GetY(), 110);
    EXPECT_EQ(form.GetAbsX(), 120.0f);
    // Outside the form while dragging: still taken, the form follows the clamped pointer.
    Send(WM_MOUSEMOVE, 0, MakePointLParam(900, 160));
    EXPECT_TRUE(m_gui->IsHandled());
    // The pointer at 900 is clamped to the view width of 800. From the last position at 170 that
    // is 630 more, which puts the form at 750.
    EXPECT_EQ(form.GetAbsX(), 120.0f + 800 - 170);
    // A release off the view ends the drag and is no click.
    Up(-20, 50);
    EXPECT_FALSE(form.IsDragging());
    EXPECT_EQ(ups, 0);

    // Puts the form back under (150, 150), since the drag above carried it away. A press and
    // release without movement then counts as a click, even on a movable form.
    form.SetPosition(100, 100);
    Down(150, 150);
    Up(150, 150);
    EXPECT_EQ(ups, 1);
    EXPECT_FALSE(form.IsDragging());

    // Window activation stops a drag.
    Down(150, 150);
    EXPECT_TRUE(form.IsDragging());
    Send(WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_FALSE(form.IsDragging());
    Up(150, 150);

    // A form that is not movable never drags.
    form.SetMovable(false);
    Down(150, 150);
    Move(170, 170);
    EXPECT_EQ(form.GetX(), 100);
    Up(170, 170);
    // The form is on the stack, so it has to leave the GUI before the test returns.
    m_gui->RemoveControl(&form);
}

// The font is declared before the form so that it outlives the label, which the form owns and
// which uses the font without owning it.
TEST_F(FormTest, DrawsBorderBackgroundAndClippedChildren)
{
    TestFont font;
    GVNForm form;
    ASSERT_TRUE(form.Create(10, 20, 100, 50, true));
    form.SetClipChildren(true);
    auto* label = new GVNLabel();
    ASSERT_TRUE(label->Create(5, 5, 80, 16, Font_Desc(), "x", false));
    label->SetFontObject(&font);
    label->SetText("x");
    form.AddNamedChild(label, "label");
    form.AddChild(label);

    BeginScene();
    form.Render(1, 1);
    const auto draws = EndScene();
    ASSERT_FALSE(draws.empty());
    // The border comes first, as four lines for the four sides, and is drawn before the clip to
    // the form's rectangle is set.
    EXPECT_EQ(draws.front().draw.primitive, EPRIM_LINES);
    EXPECT_EQ(draws.front().draw.primitiveCount, 4);
    EXPECT_EQ(draws.front().vertices.front().color, 0xFFFFFFFFu);
    EXPECT_FALSE(draws.front().clipped);
    ASSERT_EQ(font.calls.size(), 1u);
    EXPECT_EQ(font.calls[0].x, 15.0f);
    bool clippedText = false;
    // Looks for a quad clipped to exactly the form's rectangle, (10, 20) with 100 x 50. The label
    // is the only child, so such a quad comes from its text.
    for (const auto& d : draws)
        if (d.draw.primitive == EPRIM_QUADS && d.clipped && d.clip.left == 10 && d.clip.top == 20 &&
            d.clip.Width() == 100 && d.clip.Height() == 50)
            clippedText = true;
    EXPECT_TRUE(clippedText);

    // A background replaces the border and sizes the form.
    const EngineTexture tex = m_engine.LoadImage(40, 30);
    ASSERT_TRUE(form.SetBackgroundTexture(tex));
    EXPECT_EQ(form.GetWidth(), 40);
    // A refused background changes nothing: the width stays at the 40 of the texture set before.
    EXPECT_FALSE(form.SetBackgroundTexture(0));
    EXPECT_FALSE(form.SetBackground(nullptr));
    EXPECT_EQ(form.GetWidth(), 40);
    BeginScene();
    form.Render(1, 1);
    const auto withBackground = EndScene();
    ASSERT_FALSE(withBackground.empty());
    EXPECT_EQ(withBackground.front().draw.primitive, EPRIM_QUADS);
    m_engine->FreeTexture(tex);
}

} // namespace

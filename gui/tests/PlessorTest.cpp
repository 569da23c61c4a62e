// GUI manager: message filter, dispatch order, mouse position, layers, lookups and the font cache.
#include "engine/EngineMessages.h"
#include "gui/GVNControl.h"
#include "gui/GfxFont.h"
#include "gui/PlessorImpl.h"
#include "gui/tests/RecordingEngine.h"

#include <gtest/gtest.h>

#include <list>
#include <string>

namespace
{

// Logs the messages it is offered into a shared transcript.
class LogControl : public GVNControl
{
public:
    LogControl(std::string name, std::string* log, bool take = false)
        : m_name(std::move(name)), m_log(log), m_take(take)
    {
    }
    // The entry is written before onMessage runs, so whatever the callback sets off is logged
    // after it. Coordinates are cut to whole numbers.
    bool HandleMessage(UINT msg, WPARAM, LPARAM, float x, float y) override
    {
        *m_log += m_name + "(" + std::to_string(msg) + "@" + std::to_string(static_cast<int>(x)) + "," +
                  std::to_string(static_cast<int>(y)) + ") ";
        if (onMessage)
            onMessage();
        return m_take;
    }
    void Update() override { *m_log += "u" + m_name + " "; }
    void Render(float, float) override { *m_log += "r" + m_name + " "; }
    // Hook run inside HandleMessage, while the manager is still walking its layers; left empty,
    // the control only logs and answers.
    std::function<void()> onMessage;

private:
    std::string m_name; // label in the transcript
    std::string* m_log; // shared transcript (borrowed)
    bool m_take;        // result of HandleMessage
};

// Member order matters here. m_engine comes first, so the engine is up before SetUp calls
// CreateGUI and is released only after TearDown has let the manager go. m_controls comes last and
// is destroyed first, while the log its controls point to still exists.
class PlessorTest : public ::testing::Test
{
protected:
    // The cast is unchecked: it holds only while CreateGUI hands out a PlessorImpl.
    void SetUp() override { m_gui = static_cast<PlessorImpl*>(CreateGUI()); }
    // The layers hold plain pointers into m_controls, so they are emptied here, before the fixture
    // destroys the controls.
    void TearDown() override
    {
        for (int l = 0; l < PlessorImpl::kLayers; ++l)
            while (!m_gui->GetLayerList(l).empty())
            {
                GVNControl* c = m_gui->GetLayerList(l).front();
                // RemoveControl looks only in the layer that the control's own number names. A
                // control can stand in a list its number no longer matches, for instance after
                // being added to layer 9 and then 4. Without this line such a control would stay
                // at the front and the loop would not end.
                c->SetLayer(l);
                m_gui->RemoveControl(c);
            }
        m_gui->Cleanup();
        ReleaseGUI();
    }

    // Controls live in the fixture, so that TearDown can take them out of the layers.
    LogControl& Make(const std::string& name, bool take = false)
    {
        return m_controls.emplace_back(name, &m_log, take);
    }

    RecordingEngine m_engine;
    PlessorImpl* m_gui = nullptr;
    std::string m_log;
    // A list, because its elements never move: the layers keep pointers to the controls, and tests
    // keep the references Make returned while adding more.
    std::list<LogControl> m_controls;
};

// A second CreateGUI returns the manager that exists already, and TearDown still calls ReleaseGUI
// once.
TEST_F(PlessorTest, CreateGuiIsAnAccessor)
{
    EXPECT_EQ(CreateGUI(), m_gui);
    EXPECT_TRUE(m_gui->IsEnabled());
    EXPECT_EQ(m_gui->GetResourceManager(), nullptr);
}

TEST_F(PlessorTest, MessageFilterTable)
{
    LogControl& c = Make("c");
    m_gui->AddControl(&c, 0);
    struct Case
    {
        UINT msg;
        bool offered;
    };
    // Several rows sit on the edges of the accepted ranges: 0x10F is offered and 0x110 is not,
    // while 0x1FF is refused just below WM_MOUSEMOVE (0x200).
    const Case cases[] = {
        {WM_ACTIVATE, true},  {0x84 /* WM_NCHITTEST */, false},
        {WM_PAINT, false},    {WM_TIMER, false},
        {WM_KEYDOWN, true},   {WM_CHAR, true},
        {0x10F, true},        {0x110, false},
        {WM_MOUSEMOVE, true}, {WM_IME_CHAR, true},
        {WM_USER + 5, true},  {0x1FF, false},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.msg);
        m_log.clear();
        // Starting from true makes the flag tell the two outcomes apart: an offered message that
        // nobody takes resets it to false, a refused one leaves it true. The return value is false
        // in both cases.
        m_gui->SetHandled(true);
        EXPECT_FALSE(m_gui->ProcessMessage(k.msg, 0, 0));
        EXPECT_EQ(!m_log.empty(), k.offered);
        EXPECT_EQ(m_gui->IsHandled(), !k.offered); // refused messages leave the flag alone
    }
}

// Messages go from the highest layer down and, within a layer, from the last control added to the
// first. Update and Render run the opposite way, so the control drawn last, on top, is asked
// first.
TEST_F(PlessorTest, DispatchOrderByLayerAndInsertion)
{
    LogControl& a = Make("a");
    LogControl& b = Make("b");
    LogControl& c = Make("c");
    LogControl& d = Make("d");
    m_gui->AddControl(&a, 2);
    m_gui->AddControl(&b, 2);
    m_gui->AddControl(&c, 7);
    m_gui->AddControl(&d, 0);
    EXPECT_FALSE(m_gui->ProcessMessage(WM_LBUTTONDOWN, 0, 0));
    EXPECT_EQ(m_log, "c(513@0,0) b(513@0,0) a(513@0,0) d(513@0,0) ");
    m_log.clear();
    m_gui->Update();
    m_gui->Render();
    EXPECT_EQ(m_log, "ud ua ub uc rd ra rb rc ");
    m_log.clear();
    // Moves a to the end of layer 2, from {a, b} to {b, a}, so a is now asked before b. Layers
    // still outrank it: c in layer 7 stays first.
    m_gui->BringToTop(&a);
    EXPECT_FALSE(m_gui->ProcessMessage(WM_KEYDOWN, 0, 0));
    EXPECT_EQ(m_log, "c(256@0,0) a(256@0,0) b(256@0,0) d(256@0,0) ");
}

TEST_F(PlessorTest, FirstTakerEndsTheWalkAndSetsHandled)
{
    LogControl& low = Make("low");
    LogControl& taker = Make("taker", true);
    LogControl& top = Make("top");
    m_gui->AddControl(&low, 1);
    m_gui->AddControl(&taker, 5);
    m_gui->AddControl(&top, 9);
    EXPECT_TRUE(m_gui->ProcessMessage(WM_LBUTTONDOWN, 0, 0));
    EXPECT_TRUE(m_gui->IsHandled());
    EXPECT_EQ(m_log, "top(513@0,0) taker(513@0,0) ");
    // A control that claims a message through SetHandled without taking it.
    m_gui->RemoveControl(&taker);
    // The click before left the flag true, but an offered message resets it, so the true seen
    // below comes from this callback. ProcessMessage still returns false, as it reports only
    // whether a control took the message.
    top.onMessage = [this] { m_gui->SetHandled(true); };
    EXPECT_FALSE(m_gui->ProcessMessage(WM_KEYDOWN, 0, 0));
    EXPECT_TRUE(m_gui->IsHandled());
}

// The control would take any message it got, so the false result and the missing log entry both
// show that it was not asked.
TEST_F(PlessorTest, DisabledManagerRefusesAndDrawsNothingButUpdates)
{
    LogControl& c = Make("c", true);
    m_gui->AddControl(&c, 3);
    m_gui->SetEnabled(false);
    EXPECT_FALSE(m_gui->ProcessMessage(WM_LBUTTONDOWN, 0, 0));
    m_gui->Render();
    m_gui->Update();
    EXPECT_EQ(m_log, "uc ");
    // The roles are swapped: the manager is enabled and the control hidden. The unchanged log
    // shows that Render passes over invisible controls.
    c.SetVisible(false);
    m_gui->SetEnabled(true);
    m_gui->Render();
    EXPECT_EQ(m_log, "uc ");
}

// Only WM_MOUSEMOVE changes the stored position; button messages are delivered with the position
// of the last move.
TEST_F(PlessorTest, MousePositionRules)
{
    LogControl& c = Make("c");
    m_gui->AddControl(&c, 0);
    m_gui->ProcessMessage(WM_LBUTTONDOWN, 0, MakePointLParam(50, 60)); // before any move: (0, 0)
    EXPECT_EQ(m_log, "c(513@0,0) ");
    m_gui->SetMouseOffset(0, -20);
    // The low word 0x0005 is x and the high word 0xFFF6 is y, read as a signed 16-bit value: -10,
    // not 65526. Adding the offset of -20 gives -30.
    m_gui->ProcessMessage(WM_MOUSEMOVE, 0, static_cast<LPARAM>(0xFFF60005)); // y = -10
    EXPECT_EQ(m_gui->GetMouseX(), 5);
    EXPECT_EQ(m_gui->GetMouseY(), -30);
    // y is limited to the view before the offset is added: 700 becomes 600, then 580. The other
    // order would give 680 and then 600.
    m_gui->ProcessMessage(WM_MOUSEMOVE, 0, MakePointLParam(900, 700)); // below the 600-pixel view
    EXPECT_EQ(m_gui->GetMouseX(), 900);
    EXPECT_EQ(m_gui->GetMouseY(), 580);
    m_log.clear();
    m_gui->ProcessMessage(WM_RBUTTONDOWN, 0, MakePointLParam(1, 1)); // its own coordinates are not read
    EXPECT_EQ(m_log, "c(516@900,580) ");
    // Start values other than the expected ones, so that the 0 for x must have been written by the
    // call.
    float ox = 1, oy = 1;
    m_gui->GetMouseOffset(&ox, &oy);
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, -20);
}

TEST_F(PlessorTest, AddControlClampsLayersAndRefusesDuplicates)
{
    LogControl& a = Make("a");
    LogControl& b = Make("b");
    LogControl& c = Make("c");
    m_gui->AddControl(&a, 10);
    // Converts to the largest unsigned value, which lands in layer 9 just as 10 and 255 do.
    m_gui->AddControl(&b, static_cast<unsigned>(-1));
    m_gui->AddControl(&c, 255);
    EXPECT_EQ(m_gui->GetLayerList(9), (std::vector<GVNControl*>{&a, &b, &c}));
    EXPECT_EQ(a.GetLayer(), 9);
    m_gui->AddControl(&a, 9); // already there: position kept
    EXPECT_EQ(m_gui->GetLayerList(9), (std::vector<GVNControl*>{&a, &b, &c}));
    m_gui->AddControl(&a, 4); // another layer: stands in both, with the last layer number
    EXPECT_EQ(a.GetLayer(), 4);
    EXPECT_EQ(m_gui->GetLayerList(4).size(), 1u);
    m_gui->RemoveControl(&a); // from layer 4 only
    EXPECT_TRUE(m_gui->GetLayerList(4).empty());
    // The entry of a in layer 9 remains, because its layer number was 4 when it was removed.
    EXPECT_EQ(m_gui->GetLayerList(9).size(), 3u);
    m_gui->RemoveControl(nullptr);
}

// Id 0 counts as no id: neither the lookup nor the removal matches a control that carries it.
TEST_F(PlessorTest, LookupsAndRemovalById)
{
    LogControl& a = Make("a");
    LogControl& zero = Make("zero");
    a.SetId(7);
    m_gui->AddControl(&zero, 0);
    m_gui->AddControl(&a, 3);
    EXPECT_EQ(m_gui->GetControl(7), &a);
    EXPECT_EQ(m_gui->GetControl(0), nullptr); // even though a control has id 0
    EXPECT_EQ(m_gui->GetControl(8), nullptr);
    m_gui->RemoveControlById(0);
    EXPECT_EQ(m_gui->GetLayerList(0).size(), 1u);
    m_gui->RemoveControlById(7);
    EXPECT_EQ(m_gui->GetControl(7), nullptr);
}

TEST_F(PlessorTest, BringToTopIgnoresStrangers)
{
    LogControl& a = Make("a");
    LogControl& b = Make("b");
    LogControl& stranger = Make("s");
    m_gui->AddControl(&a, 2);
    m_gui->AddControl(&b, 2);
    m_gui->BringToTop(&stranger);
    b.SetLayer(5); // its layer no longer names the list it stands in
    m_gui->BringToTop(&a);
    EXPECT_EQ(m_gui->GetLayerList(2), (std::vector<GVNControl*>{&b, &a}));
    // The search goes to layer 5, where b does not stand, so layer 2 keeps its order.
    m_gui->BringToTop(&b);
    EXPECT_EQ(m_gui->GetLayerList(2), (std::vector<GVNControl*>{&b, &a}));
    b.SetLayer(2);
}

TEST_F(PlessorTest, ControlsRemovedDuringAWalkAreNotCalled)
{
    LogControl& top = Make("top");
    LogControl& victim = Make("victim");
    LogControl& added = Make("added");
    m_gui->AddControl(&victim, 1);
    m_gui->AddControl(&top, 2);
    // Runs in the middle of the walk, with layer 1 and layer 0 still to come. The captured locals
    // are valid because the callback is cleared below, before the test ends.
    top.onMessage = [&]
    {
        m_gui->RemoveControl(&victim);
        m_gui->AddControl(&added, 0);
    };
    EXPECT_FALSE(m_gui->ProcessMessage(WM_KEYDOWN, 0, 0));
    // The removed control is skipped; a layer is read when the walk reaches it, so a control
    // added to a lower layer is already offered the message.
    EXPECT_EQ(m_log, "top(256@0,0) added(256@0,0) ");
    m_log.clear();
    // A second walk without the callback shows that the changes lasted and that added stands in
    // its layer once.
    top.onMessage = nullptr;
    m_gui->ProcessMessage(WM_KEYDOWN, 0, 0);
    EXPECT_EQ(m_log, "top(256@0,0) added(256@0,0) ");
}

TEST_F(PlessorTest, FocusOfTheManager)
{
    LogControl& a = Make("a");
    // With no focus set, null still does not count as the focused control.
    EXPECT_FALSE(m_gui->IsFocus(nullptr));
    m_gui->SetFocus(&a);
    EXPECT_TRUE(m_gui->IsFocus(&a));
    EXPECT_EQ(m_gui->GetFocus(), &a);
    m_gui->KillFocus();
    EXPECT_EQ(m_gui->GetFocus(), nullptr);
}

// Equal face, size and flags give the same font object; a change of face or of one flag alone
// gives another.
TEST_F(PlessorTest, FontCacheIdentity)
{
    // Written as escapes, so the bytes do not depend on the encoding of the source file.
    const char song[] = "\xCB\xCE\xCC\xE5"; // the Song face name in code page 936
    const Font_Info a = m_gui->GetFont(song, 12, false, false, false);
    const Font_Info b = m_gui->GetFont(song, 12, false, false, false);
    const Font_Info c = m_gui->GetFont(song, 12, false, false, true);
    const Font_Info d = m_gui->GetFont("Arial", 12, false, false, false);
    ASSERT_NE(a.font, nullptr);
    EXPECT_EQ(a.font, b.font);
    EXPECT_NE(a.font, c.font);
    EXPECT_NE(a.font, d.font);
    EXPECT_STREQ(c.face, song);
    EXPECT_TRUE(c.antialias);
    EXPECT_EQ(a.size, 12);
    EXPECT_TRUE(a.font->IsValid());
    EXPECT_EQ(a.font->GetPointSize(), 12.0f);
    // A face name that is too long is cut to 259 characters and still ends in a NUL, which the
    // std::string below needs to find its length.
    const std::string longFace(400, 'x');
    EXPECT_EQ(std::string(m_gui->GetFont(longFace.c_str(), 9, false, false, false).face).size(), 259u);
}

} // namespace

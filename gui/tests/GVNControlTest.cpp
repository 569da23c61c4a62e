// Widget base: positions through the parent chain, hit test, layers, focus events, engine messages.
#include "gui/GVNControl.h"
#include "engine/EngineMessages.h"
#include "gui/PlessorImpl.h"
#include "gui/XmlElement.h"
#include "gui/tests/RecordingEngine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>

namespace
{

static_assert(!std::is_copy_constructible_v<GVNControl>);

// A container that remembers its focused child and logs the focus events of its members.
class Box : public GVNControl
{
public:
    Box(std::string name, std::string* log) : m_name(std::move(name)), m_log(log)
    {
        // The focus events and the overrides below write to the same log, so its text gives the
        // exact order in which the base class calls them.
        m_evSetFocus.Bind(this, &Box::OnSet);
        m_evKillFocus.Bind(this, &Box::OnKill);
    }
    bool IsChildFocused(GVNControl* child) override { return child == m_focusChild; }
    void SetChildFocus(GVNControl* child) override
    {
        *m_log += m_name + ".child ";
        m_focusChild = child;
    }
    void KillChildFocus(GVNControl* child) override
    {
        *m_log += m_name + ".killchild ";
        // A kill that arrives from a child other than the remembered one must not clear the focus
        // of its sibling.
        if (child == m_focusChild)
            m_focusChild = nullptr;
    }
    bool LoadFromElement(XmlElement* e) override
    {
        // Accepts only type 5, the type LoadFromXml writes into its layout; a null element counts
        // as a refusal.
        loaded = e && e->GetType() == 5;
        return loaded;
    }
    void SetSize(int w, int h)
    {
        m_width = w;
        m_height = h;
    }
    bool loaded = false;

private:
    void OnSet() { *m_log += m_name + ".set "; }
    void OnKill() { *m_log += m_name + ".kill "; }

    std::string m_name;                 // label in the log
    std::string* m_log;                 // shared log (borrowed)
    GVNControl* m_focusChild = nullptr; // focused child
};

class GVNControlTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Runs after the test body's controls are gone but while m_engine still exists. The GUI
        // object is shared through CreateGUI, so focus or controls left in it would otherwise
        // reach the next test.
        CreateGUI()->Cleanup();
        ReleaseGUI();
    }
    RecordingEngine m_engine;
    std::string m_log;
};

TEST_F(GVNControlTest, AbsolutePositionIsTheSumOfTheChain)
{
    Box root("root", &m_log), parent("parent", &m_log), child("child", &m_log);
    parent.SetParent(&root);
    child.SetParent(&parent);
    root.SetPosition(5, 5);
    parent.SetPosition(100, 50);
    child.SetPosition(10, 20);
    // Each axis adds the local offsets from the root down: 5 + 100 + 10 = 115 and 5 + 50 + 20 =
    // 75.
    EXPECT_EQ(child.GetAbsX(), 115);
    EXPECT_EQ(child.GetAbsY(), 75);
    child.MoveBy(3, 4);
    EXPECT_EQ(child.GetAbsX(), 118);
    EXPECT_EQ(child.GetAbsY(), 79);
    // MoveBy shifted only the absolute position and left the local one at (10, 20). SetX therefore
    // drops the shift on both axes: y falls back from 79 to 75 although only x was set.
    child.SetX(10);
    EXPECT_EQ(child.GetAbsX(), 115);
    EXPECT_EQ(child.GetAbsY(), 75);
    parent.MoveBy(50, 50); // ancestors' absolute positions are not read
    // The parent's shift of 50 is likewise absent from its local position, so the sum is still 5 +
    // 100 + 10.
    child.UpdatePosition();
    EXPECT_EQ(child.GetAbsX(), 115);

    float x = 1, y = 2;
    // The child's absolute position (115, 75) is added to (1, 2), and ToLocal subtracts it again,
    // in place.
    child.ToScreen(&x, &y);
    EXPECT_EQ(x, 116);
    EXPECT_EQ(y, 77);
    child.ToLocal(&x, &y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
}

TEST_F(GVNControlTest, HitTestIsHalfOpen)
{
    Box b("b", &m_log);
    b.SetPosition(10, 20);
    b.SetSize(30, 40);
    struct Case
    {
        float x, y;
        bool hit;
    };
    // The box covers x from 10 up to but not including 40, and y from 20 up to but not including
    // 60. A miss on one axis is enough to fail.
    const Case cases[] = {
        {10, 20, true}, {39.9f, 59.9f, true}, {40, 30, false}, {20, 60, false}, {9.9f, 30, false}};
    for (const Case& c : cases)
        EXPECT_EQ(b.HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
    Box empty("e", &m_log);
    EXPECT_FALSE(empty.HitTest(0, 0)); // width 0 never hits
}

TEST_F(GVNControlTest, LayerGoesToTheWholeChain)
{
    Box root("root", &m_log), parent("parent", &m_log), child("child", &m_log);
    parent.SetParent(&root);
    child.SetParent(&parent);
    // Set on the deepest control, the layer has to climb to the root; set on the root below, it
    // has to come down two levels.
    child.SetLayer(4);
    EXPECT_EQ(root.GetLayer(), 4);
    EXPECT_EQ(parent.GetLayer(), 4);
    root.SetLayer(6);
    EXPECT_EQ(child.GetLayer(), 6);
    EXPECT_EQ(child.GetRoot(), &root);
}

TEST_F(GVNControlTest, FocusEventsRunUpTheChain)
{
    Box root("root", &m_log), child("child", &m_log), grandchild("grand", &m_log);
    child.SetParent(&root);
    grandchild.SetParent(&child);
    grandchild.SetFocus();
    // Each control fires its own event first, then tells its parent which child has the focus,
    // then the parent takes the focus in the same way. The GUI ends up holding the root, the one
    // control without a parent.
    EXPECT_EQ(m_log, "grand.set child.child child.set root.child root.set ");
    EXPECT_EQ(CreateGUI()->GetFocus(), &root);
    EXPECT_TRUE(grandchild.HasFocus());
    m_log.clear();
    // The grandchild is not notified, and child still remembers it as its focused member. HasFocus
    // must therefore depend on the links further up: once root forgets child, everything below
    // child has lost the focus too.
    child.KillFocus();
    EXPECT_EQ(m_log, "child.kill root.killchild ");
    EXPECT_FALSE(grandchild.HasFocus());
    EXPECT_TRUE(root.HasFocus());
    root.KillFocus();
    EXPECT_EQ(CreateGUI()->GetFocus(), nullptr);
}

TEST_F(GVNControlTest, EventsOfADeadOwnerAreNotCalled)
{
    GVNControl control;
    int calls = 0;
    {
        auto owner = std::make_unique<Box>("owner", &m_log);
        // The control outlives the owner, so its binding is still in place after the block. The
        // counter lives outside the block, which lets a call made after the owner's death show up
        // as 2.
        control.m_evLButtonUp.BindGuarded(owner.get(), [&calls](float, float) { ++calls; });
        control.OnLButtonUp(0, 0);
        EXPECT_EQ(calls, 1);
    }
    control.OnLButtonUp(0, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(control.m_evRButtonDown.IsSet());
    control.OnRButtonDown(0, 0); // unset: nothing
    float gotX = 0, gotY = 0;
    // A null owner means an unguarded handler, not a dead one, so this call must go through.
    control.m_evLButtonDown.BindGuarded(nullptr,
                                        [&](float x, float y)
                                        {
                                            gotX = x;
                                            gotY = y;
                                        });
    control.OnLButtonDown(3, 4);
    EXPECT_EQ(gotX, 3);
    EXPECT_EQ(gotY, 4);
}

// Records what the engine window delivers to the message filter.
class Sink : public GVNControl
{
public:
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float, float) override
    {
        // Other messages may arrive while the engine runs; they must not overwrite the recorded
        // values.
        if (msg == WM_USER + 84)
        {
            got = true;
            gotW = wParam;
            gotL = lParam;
        }
        return false;
    }
    // Tells a message that never came from one that came with zero parameters.
    bool got = false;
    WPARAM gotW = 0;
    LPARAM gotL = 0;
};

bool StopAfterOneFrame()
{
    // True ends the engine's loop, so Start returns to the test.
    return true;
}

TEST_F(GVNControlTest, PostEngineMessagePassesTheLow16BitsOfLParam)
{
    ASSERT_TRUE(m_engine.Initiated());
    Sink sink;
    Plessor* gui = CreateGUI();
    gui->AddControl(&sink, 0);
    m_engine->SetMessageFilterState(ES_MESSAGE_FILTER, gui);
    m_engine->SetCallbackState(ES_FRAME_CALLBACK, &StopAfterOneFrame);
    // Posted before Start, the message waits until the loop runs and passes it through the filter
    // to the GUI, which hands it to its controls.
    ASSERT_TRUE(sink.PostEngineMessage(WM_USER + 84, 7, 0x00120034));
    m_engine->Start();
    // The filter and the control list hold plain pointers, so both are cleared before sink goes
    // out of scope.
    m_engine->SetMessageFilterState(ES_MESSAGE_FILTER, nullptr);
    gui->RemoveControl(&sink);
    EXPECT_TRUE(sink.got);
    EXPECT_EQ(sink.gotW, 7u);
    // 0x00120034 loses its upper half 0x0012 on the way, while wParam arrives unchanged.
    EXPECT_EQ(sink.gotL, 0x34);
}

TEST_F(GVNControlTest, LoadFromXml)
{
    Box b("b", &m_log);
    EXPECT_FALSE(b.LoadFromXml("no/such/layout.xml"));
    EXPECT_FALSE(b.loaded); // LoadFromElement was not called
    // The process id keeps test processes running at the same time from sharing one file.
    const std::string path =
        std::string(::testing::TempDir()) + "gvn_layout_" + std::to_string(::getpid()) + ".xml";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("<Form Type=\"5\"/>", f);
    // Closing flushes the buffered text, so the loader finds the complete element on disk.
    std::fclose(f);
    EXPECT_TRUE(b.LoadFromXml(path.c_str()));
    EXPECT_TRUE(b.loaded);
    GVNControl plain;
    EXPECT_FALSE(plain.LoadFromXml(path.c_str())); // the base refuses every element
    std::remove(path.c_str());
}

} // namespace

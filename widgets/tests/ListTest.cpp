// Scroll bars, list boxes, combo boxes, tab forms and list rows.
#include "gui/SkorvSprite.h"
#include "gui/XmlDocument.h"
#include "widgets/GVNButton.h"
#include "widgets/GVNComboBox.h"
#include "widgets/GVNForm.h"
#include "widgets/GVNLabel.h"
#include "widgets/GVNList.h"
#include "widgets/GVNListbox.h"
#include "widgets/GVNScrollBar.h"
#include "widgets/GVNTabForm.h"
#include "widgets/tests/WidgetTestKit.h"

namespace
{

using widgets_test::WidgetTest;

// Builds each control at known pixel positions, feeds it mouse messages and checks the return
// value, the resulting geometry and the counts kept by bound handlers. Message goes straight to
// the control's HandleMessage, so neither the engine's window procedure nor the GUI manager takes
// part. Controls described in XML go through Load, and LoadScript has to run first when the XML
// names a sprite in Command. Later steps start from the state the earlier ones left, so the
// messages cannot be reordered freely.
class ListTest : public WidgetTest
{
protected:
    // The parsed document lives only for this call, so a control must take what it needs from the
    // element before LoadFromElement returns. Text that does not parse gives false without
    // touching the control.
    bool Load(GVNControl& c, const std::string& xml)
    {
        XmlDocument doc;
        return doc.LoadText(xml.c_str()) && c.LoadFromElement(doc.GetRoot());
    }
    bool Message(GVNControl& c, UINT msg, float x, float y) { return c.HandleMessage(msg, 0, 0, x, y); }
    std::string m_log;
};

TEST_F(ListTest, ScrollBarGeometryAndEvents)
{
    // Thumb and arrows of four 16 x 16 frames; a vertical bar of 116.
    const EngineTexture square = m_engine.LoadImage(64, 16);
    SkorvSprite thumb(square, 0, 0, 64, 16);
    SkorvSprite up(square, 0, 0, 64, 16);
    GVNScrollBar bar;
    ASSERT_TRUE(bar.Create(10, 20, 1, 116, &thumb, &up, nullptr, 0, 4));
    EXPECT_EQ(bar.GetWidth(), 16);
    EXPECT_EQ(bar.GetHeight(), 116);
    // The track is the distance the thumb can travel, not the gap between the arrows: 116 less the
    // thumb's 16 and two arrows of 16 leaves 68. Positions 0 to 1 map onto these 68 pixels.
    EXPECT_EQ(bar.GetTrackLength(), 116 - 16 - 32);
    ASSERT_NE(bar.GetDownButton(), nullptr) << "the up image turned round serves as the down arrow";
    EXPECT_EQ(bar.GetDownButton()->GetY(), 100);
    EXPECT_EQ(bar.GetThumb()->GetY(), 16);
    EXPECT_FLOAT_EQ(bar.GetStep(), 16.0f / 68.0f);

    int scrolls = 0;
    int tracks = 0;
    int releases = 0;
    bar.m_evScroll.BindGuarded(nullptr, [&scrolls](float, float) { ++scrolls; });
    bar.m_evThumbTrack.BindGuarded(nullptr, [&tracks](float, float) { ++tracks; });
    bar.m_evThumbRelease.BindGuarded(nullptr, [&releases](float, float) { ++releases; });

    // A click on the track puts the thumb's middle under the pointer.
    EXPECT_TRUE(Message(bar, WM_LBUTTONDOWN, 15, 20 + 16 + 34 + 8));
    (void)Message(bar, WM_LBUTTONUP, 15, 20 + 16 + 34 + 8);
    // The press at y 78, less the bar's top 20, the arrow's 16 and half a thumb, leaves 34 of 68
    // pixels, hence 0.5.
    EXPECT_FLOAT_EQ(bar.GetPos(), 0.5f);
    EXPECT_EQ(bar.GetThumb()->GetY(), 16 + 34);
    EXPECT_EQ(scrolls, 1);

    // Dragging the thumb: a track event per move, a release event at the end.
    const float thumbY = 20 + 50 + 4;
    // The thumb now covers y 70 to 86, so a press at 74 grabs it 4 pixels down instead of counting
    // as a track click.
    EXPECT_TRUE(Message(bar, WM_LBUTTONDOWN, 15, thumbY));
    EXPECT_TRUE(bar.IsTracking());
    (void)Message(bar, WM_MOUSEMOVE, 15, thumbY + 10);
    (void)Message(bar, WM_MOUSEMOVE, 15, thumbY + 500);
    EXPECT_EQ(tracks, 2);
    EXPECT_FLOAT_EQ(bar.GetPos(), 1.0f);
    (void)Message(bar, WM_LBUTTONUP, 15, 20 + 84 + 4);
    EXPECT_FALSE(bar.IsTracking());
    EXPECT_EQ(releases, 1);
    // A whole drag adds no scroll event; it reports through the track and release events alone.
    EXPECT_EQ(scrolls, 1);

    // Arrows step, or jump to the ends in step mode 1.
    bar.SetPos(0.5f);
    bar.OnArrowUp();
    EXPECT_FLOAT_EQ(bar.GetPos(), 0.5f - 16.0f / 68.0f);
    bar.SetStepMode(1);
    bar.OnArrowDown();
    // Mode 1 ignores the step: from about 0.26 one call goes to 1.0 and the next back to 0.0.
    EXPECT_FLOAT_EQ(bar.GetPos(), 1.0f);
    bar.OnArrowUp();
    EXPECT_FLOAT_EQ(bar.GetPos(), 0.0f);
    bar.SetPageSize(1000);
    EXPECT_FLOAT_EQ(bar.GetStep(), 1.0f);
    // Through the arrow button itself.
    scrolls = 0;
    EXPECT_TRUE(Message(bar, WM_LBUTTONDOWN, 15, 20 + 108));
    EXPECT_TRUE(Message(bar, WM_LBUTTONUP, 15, 20 + 108));
    EXPECT_FLOAT_EQ(bar.GetPos(), 1.0f);
    EXPECT_EQ(scrolls, 1);

    // A bar no longer than its thumb and arrows has no track: nothing divides by zero.
    GVNScrollBar tight;
    ASSERT_TRUE(tight.Create(0, 0, 0, 40, &thumb, &up, nullptr, 0, 4));
    // 40 - 16 - 32 gives -8, so the length can be negative and a plain test for zero would not be
    // enough.
    EXPECT_LE(tight.GetTrackLength(), 0);
    (void)Message(tight, WM_LBUTTONDOWN, 20, 5);
    tight.SetPos(0.7f);
    EXPECT_FLOAT_EQ(tight.GetPos(), 0.0f);
    EXPECT_EQ(tight.GetPosPixels(), 0);

    GVNScrollBar none;
    EXPECT_FALSE(none.SetSprites(nullptr, &up, nullptr, 1, 100));
    m_engine->FreeTexture(square);
}

TEST_F(ListTest, ListAndComboSelection)
{
    const EngineTexture frame = m_engine.LoadImage(64, 64);
    GVNListbox list;
    ASSERT_TRUE(list.CreateWithTexture(0, 0, 100, 60, frame));
    // The box adds 32 to the height it is given: 60 gives 92, and below two items of 16 give 64.
    EXPECT_EQ(list.GetHeight(), 92);
    list.AddItem("zero", Font_Desc(), 16, 0);
    list.AddItem("five", Font_Desc(), 16, 5);
    // Items stack from y 15 at the bottom of the z-order.
    ASSERT_EQ(list.GetChildren().size(), 2u);
    // New items go in at the front of the child list, so index 0 is the item added last, the lower
    // one at 15 + 16 = 31.
    EXPECT_EQ(list.GetChildren()[0]->GetY(), 31);
    EXPECT_EQ(list.GetChildren()[1]->GetY(), 15);
    EXPECT_EQ(list.GetHeight(), 32 + 32);
    EXPECT_FALSE(Message(list, WM_LBUTTONDOWN, 20, 20)) << "an item with id 0 leaves the list open";
    EXPECT_TRUE(list.IsVisible());
    EXPECT_TRUE(Message(list, WM_LBUTTONDOWN, 20, 36));
    EXPECT_FALSE(list.IsVisible());
    EXPECT_EQ(list.GetSelectedId(), 5);
    list.SetVisible(true);
    // Showing the list clears the last pick. 0 stands for no selection, so an item needs a nonzero
    // id to be picked.
    EXPECT_EQ(list.GetSelectedId(), 0);

    // Drawing: the frame pieces and items clipped to the box.
    BeginScene();
    list.Render(1, 1);
    bool clipped = false;
    for (const auto& d : EndScene())
        clipped = clipped || (d.clipped && d.clip.Width() == 100);
    EXPECT_TRUE(clipped);

    // Combo: A, B, A gives two items with ids 1 and 2.
    auto* button = new GVNButton();
    ASSERT_TRUE(button->CreateWithTexture(0, 0, m_engine.LoadImage(64, 16), 4));
    auto* drop = new GVNListbox();
    ASSERT_TRUE(drop->CreateWithTexture(0, 16, 100, 40, frame));
    GVNComboBox combo;
    ASSERT_TRUE(combo.CreateFromParts(100, 100, button, drop));
    EXPECT_FALSE(combo.IsListVisible());
    combo.AddItem("A", 0xFF000000);
    combo.AddItem("B", 0xFF000000);
    combo.AddItem("A", 0xFF000000);
    combo.AddItem(nullptr, 0);
    // The repeated A and the null text are dropped. Ids from 1 keep the first item pickable, since
    // the list box passes over id 0.
    EXPECT_EQ(combo.GetItemCount(), 2);
    int picks = 0;
    int ups = 0;
    combo.m_evLButtonDown.BindGuarded(nullptr, [&picks](float, float) { ++picks; });
    combo.m_evLButtonUp.BindGuarded(nullptr, [&ups](float, float) { ++ups; });

    EXPECT_TRUE(Message(combo, WM_LBUTTONDOWN, 105, 105)); // drop button
    EXPECT_TRUE(Message(combo, WM_LBUTTONUP, 105, 105));
    EXPECT_TRUE(combo.IsListVisible());
    // The list starts at screen y 116 and its items at 131, so the second covers 147 to 163 and
    // 151 falls inside it.
    EXPECT_TRUE(Message(combo, WM_LBUTTONDOWN, 120, 116 + 15 + 16 + 4)); // second item
    EXPECT_FALSE(combo.IsListVisible());
    EXPECT_EQ(combo.GetSelectedId(), 2);
    EXPECT_STREQ(combo.GetSelectedText(), "B");
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(ups, 1);

    // Open again and click outside: closed, m_evLButtonUp, no selection event.
    combo.ShowList(true);
    EXPECT_EQ(combo.GetSelectedText(), nullptr);
    EXPECT_TRUE(Message(combo, WM_LBUTTONDOWN, 700, 500));
    EXPECT_FALSE(combo.IsListVisible());
    EXPECT_EQ(picks, 1);
    // Closing without a pick still raises the up event, so a handler cannot take that event as
    // proof of a selection.
    EXPECT_EQ(ups, 2);
    EXPECT_FALSE(Message(combo, WM_MOUSEMOVE, 700, 500)) << "a closed list takes nothing";

    // Loaded combos own the parts they read; one without parts takes no messages.
    LoadScript("Sprite strip { texture = $T rect = 0, 0, 64, 16 }\n");
    GVNComboBox loaded;
    ASSERT_TRUE(Load(loaded,
                     "<O Type='14' Left='0' Top='0' TextColor='255'>"
                     "<B Type='3' Name='drop' Left='0' Top='0' Frame='4' Command='strip'/>"
                     "<X Type='13' Name='list' Left='0' Top='16' Width='80' Height='40'/>"
                     "<I Type='16' Text='one'/><I Type='16'/><I Type='16' Text='two'/><Z Type='2'/></O>"));
    // The item without Text and the Type 2 element are skipped without failing the load.
    EXPECT_EQ(loaded.GetItemCount(), 2);
    EXPECT_EQ(loaded.FindByName("drop"), loaded.GetDropButton());
    GVNComboBox empty;
    ASSERT_TRUE(Load(empty, "<O Type='14' Left='0' Top='0'/>"));
    EXPECT_FALSE(Message(empty, WM_LBUTTONDOWN, 1, 1));
    m_engine->FreeTexture(frame);
}

TEST_F(ListTest, TabSwitching)
{
    LoadScript("Sprite strip { texture = $T rect = 0, 0, 64, 16 }\n");
    GVNTabForm tabs;
    // Button A, page A, page B, button B: two tabs, A and B.
    ASSERT_TRUE(Load(tabs, "<G Type='18'>"
                           "<B Type='3' Left='0' Top='0' Frame='4' Command='strip'/>"
                           "<F Type='15' Left='0' Top='20' Width='50' Height='50'/>"
                           "<F Type='15' Left='0' Top='20' Width='60' Height='50'/>"
                           "<B Type='3' Left='20' Top='0' Frame='4' Command='strip'/></G>"));
    // Pairing goes by order of arrival: a button or page waits until its counterpart is read, so
    // page B may come before button B. The widths 50 and 60 tell the pages apart.
    ASSERT_EQ(tabs.GetTabCount(), 2);
    EXPECT_EQ(tabs.GetPage(0)->GetWidth(), 50);
    EXPECT_EQ(tabs.GetButton(1)->GetX(), 20);
    int changes = 0;
    tabs.m_evLButtonDown.BindGuarded(nullptr, [&changes](float, float) { ++changes; });

    tabs.SelectTab(1);
    EXPECT_FALSE(tabs.GetPage(0)->IsVisible());
    EXPECT_TRUE(tabs.GetPage(1)->IsVisible());
    EXPECT_FALSE(tabs.GetButton(1)->IsEnabled());
    EXPECT_TRUE(Message(tabs, WM_LBUTTONDOWN, 5, 5));
    EXPECT_TRUE(tabs.GetPage(0)->IsVisible());
    EXPECT_FALSE(tabs.GetPage(1)->IsVisible());
    EXPECT_FALSE(tabs.GetButton(0)->IsEnabled());
    EXPECT_TRUE(tabs.GetButton(1)->IsEnabled());
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(Message(tabs, WM_LBUTTONDOWN, 5, 5)) << "the disabled current tab is still hit";
    EXPECT_TRUE(tabs.GetPage(0)->IsVisible());
    // Pressing the current tab raises the event again though no page changes, so handlers must
    // cope with repeats.
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(Message(tabs, WM_LBUTTONDOWN, 300, 300));

    // Failed loads free what they made (a pending button or page).
    const char* failing[] = {
        "<G Type='18'><B Type='3' Left='0' Top='0' Frame='4' Command='strip'/><L Type='2'/></G>",
        "<G Type='18'><F Type='15' Left='0' Top='0' Width='5' Height='5'/><B Type='3' Left='0' Top='0'/></G>",
        "<G Type='3'/>",
    };
    // The first two fail with a part still unpaired, one on an element that is neither button nor
    // page, one on a button without a sprite; the third has the wrong root type. A fresh form per
    // round runs its destructor after each failed load.
    for (const char* xml : failing)
    {
        GVNTabForm bad;
        EXPECT_FALSE(Load(bad, xml)) << xml;
    }
    tabs.RemoveAllTabs();
    EXPECT_EQ(tabs.GetTabCount(), 0);
    EXPECT_TRUE(tabs.GetChildren().empty());
}

TEST_F(ListTest, ListRowColumnsAndSelection)
{
    GVNList row;
    ASSERT_TRUE(row.Create(10, 40, 0, 20, 300, 3, Font_Desc()));
    row.SetColumn(0, 0, 100);
    row.SetColumn(1, 100, 50);
    row.SetColumn(2, 150, 80);
    EXPECT_EQ(row.GetCell(1)->GetX(), 100);
    EXPECT_EQ(row.GetCell(2)->GetX(), 150);
    // Widening column 0 by 20 pushes the later columns right by 20: 100 to 120 and 150 to 170.
    row.SetColumn(0, 0, 120);
    EXPECT_EQ(row.GetCell(1)->GetX(), 120);
    EXPECT_EQ(row.GetCell(2)->GetX(), 170);
    EXPECT_EQ(row.GetCell(0)->GetAbsX(), 10.0f);
    row.SetCellText(2, "x");
    EXPECT_STREQ(row.GetCell(2)->GetText(), "x");
    // A removed column leaves its slot empty: cell 2 keeps its index and moves left by the removed
    // 50, and the column count stays 3.
    row.RemoveColumn(1);
    EXPECT_EQ(row.GetCell(1), nullptr);
    EXPECT_EQ(row.GetCell(2)->GetX(), 120);
    row.RemoveColumn(1); // removed already: nothing
    row.SetCellText(7, "none");
    EXPECT_EQ(row.GetColumnCount(), 3);

    EXPECT_FALSE(Message(row, WM_LBUTTONDOWN, 20, 45)) << "a left press selects but passes on";
    EXPECT_TRUE(row.IsSelected());
    // Sent at 0, 0, outside the row: this message deselects even there, and is passed on.
    EXPECT_FALSE(Message(row, WM_USER + 201, 0, 0));
    EXPECT_FALSE(row.IsSelected());
    EXPECT_TRUE(Message(row, WM_RBUTTONDOWN, 20, 45));
    EXPECT_TRUE(row.IsSelected());
    EXPECT_FALSE(Message(row, WM_RBUTTONDOWN, 20, 400));
    BeginScene();
    row.Render(1, 1);
    const auto draws = EndScene();
    ASSERT_FALSE(draws.empty());
    const auto& last = draws.back();
    // The last draw ends at the bottom left corner: the row's left edge 10, and its top 40 plus
    // the 20 given to Create.
    EXPECT_EQ(last.vertices.back().x, 10.0f);
    EXPECT_EQ(last.vertices.back().y, 60.0f);
    row.SetSelected(false);
    EXPECT_FALSE(row.IsSelected());
}

} // namespace

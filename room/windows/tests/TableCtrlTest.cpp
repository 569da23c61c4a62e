// The room tab bar: button events, layout, shown items and swallowed keys.
#include "room/windows/TableCtrl.h"
#include "room/windows/tests/TableFixture.h"

#include "platform/qt/QtText.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace room
{
namespace
{

// The sink writes each event as "kind:table:chair", reading table and chair as signed 16-bit
// numbers. A strip button belongs to no table, so both come out as -1 and only the kind differs
// from button to button.
TEST(TableCtrl, ButtonsSendTheirEventKinds)
{
    testing::RecordingSink sink;
    QWidget host;
    QWidget hosted;
    CTableCtrl bar;
    ASSERT_TRUE(bar.Create(0, QRect(0, 0, 640, 400), &host, 4534, &hosted, &sink));
    EXPECT_TRUE(bar.Item(kTabClose)->isVisibleTo(&host));
    EXPECT_FALSE(bar.Item(kTabMore)->isVisibleTo(&host)) << "only the close button starts shown";
    const std::pair<UINT, const char*> buttons[] = {
        {kTabMore, "8:-1:-1"},        {kTabSettings, "7:-1:-1"}, {kTabQuickJoin, "4:-1:-1"},
        {kTabClose, "9:-1:-1"},       {kTabProps, "10:-1:-1"},   {kTabManualMatch, "11:-1:-1"},
        {kTabManualGroup, "13:-1:-1"}};
    for (const auto& [id, expected] : buttons)
    {
        SCOPED_TRACE(id);
        // Cleared for each button, so the whole-vector comparison below also fails on a second
        // event from one click.
        sink.events.clear();
        bar.ShowItem(id, true);
        // The cast is unchecked: it holds only while the listed ids name push buttons. The room
        // text is a QLabel.
        static_cast<QPushButton*>(bar.Item(id))->click();
        EXPECT_EQ(sink.events, std::vector<std::string>{expected});
    }
    bar.EnableItem(kTabProps, false);
    EXPECT_FALSE(bar.Item(kTabProps)->isEnabled());
    bar.ShowItem(12345, true); // unknown ids are ignored
    bar.SetRoomText(platform::QStringToGbk(QStringLiteral("欢乐斗地主 - 新手房")).c_str());
    EXPECT_EQ(static_cast<QLabel*>(bar.Item(kTabRoomText))->text(), QStringLiteral("欢乐斗地主 - 新手房"));

    // The hosted window fills the bar under the strip.
    EXPECT_EQ(hosted.geometry(), QRect(QPoint(2, 22), QPoint(640 - 3, 400 - 3)));
    EXPECT_EQ(bar.Item(kTabClose)->pos(), QPoint(622, 4));
    // With a wider props button this position goes unchecked, so a pass alone does not prove it.
    if (bar.Item(kTabProps)->width() <= 302)
    {
        EXPECT_EQ(bar.Item(kTabManualGroup)->pos(), QPoint(174, 2));
    }
}

// On a narrow bar the buttons, placed from the right, reach into the room text's 300 pixels:
// the text ends before the leftmost shown button, elided, with the whole text as its tip.
TEST(TableCtrl, TheRoomTextGivesWayToTheButtons)
{
    // Declared before the bar and so destroyed after it: a QWidget deletes the children it still
    // has, which must not happen to a bar on the stack.
    QWidget host;
    CTableCtrl bar;
    ASSERT_TRUE(bar.Create(0, QRect(0, 0, 1000, 400), &host, 4534, nullptr, nullptr));
    host.resize(1000, 400);
    host.show(); // a shown bar gets its size changes at once
    for (UINT id : {kTabMore, kTabSettings, kTabQuickJoin, kTabProps})
        bar.ShowItem(id, true);
    const QString name = QStringLiteral("斗地主 > 新手区 > 欢乐斗地主新手房间一号桌区");
    bar.SetRoomText(platform::QStringToGbk(name).c_str());
    auto* text = static_cast<QLabel*>(bar.Item(kTabRoomText));
    EXPECT_EQ(text->text(), name) << "a wide bar shows the whole text";
    EXPECT_TRUE(text->toolTip().isEmpty());

    const struct
    {
        int width;
        bool manual;
    } cases[] = {{480, false}, {700 - 190, false}, {640, true}, {330, false}};
    // The widths go up and down without passing through 1000, so each layout starts from an
    // already shortened text and must still work from the full name.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        bar.ShowItem(kTabManualMatch, c.manual);
        bar.ShowItem(kTabManualGroup, c.manual);
        bar.resize(c.width, 400);
        QWidget* leftmost = bar.Item(c.manual ? kTabManualGroup : kTabProps);
        // QRect::right() is the last column inside the rectangle, so strictly less means that text
        // and button share no column.
        EXPECT_LT(text->geometry().right(), leftmost->x()) << "the text stops before the buttons";
        EXPECT_LE(text->fontMetrics().horizontalAdvance(text->text()), text->width());
        EXPECT_NE(text->text(), name);
        // An empty text is accepted, for a label with no room even for the ellipsis (U+2026).
        if (!text->text().isEmpty())
            EXPECT_TRUE(text->text().endsWith(QChar(0x2026))) << text->text().toStdString();
        EXPECT_EQ(text->toolTip(), name);
    }
    bar.resize(1000, 400);
    EXPECT_EQ(text->text(), name) << "widened again, the whole text comes back";
    EXPECT_TRUE(text->toolTip().isEmpty());
}

TEST(TableCtrl, WithoutSinkNothingHappensAndEnterDoesNotCloseTheDialog)
{
    QDialog dialog;
    CTableCtrl bar;
    ASSERT_TRUE(bar.Create(0, QRect(0, 0, 640, 400), &dialog, 4534, nullptr, nullptr));
    static_cast<QPushButton*>(bar.Item(kTabClose))->click();
    dialog.show();
    bar.Item(kTabClose)->setFocus();
    // A key press that a child ignores travels up to its parent, where QDialog closes on Escape
    // and Enter clicks the default button.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape})
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(bar.Item(kTabClose), &press);
    }
    // Visibility is what catches Escape: a rejected dialog also has result 0, the value it starts
    // with.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
}

} // namespace
} // namespace room

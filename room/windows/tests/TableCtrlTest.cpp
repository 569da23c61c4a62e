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
        sink.events.clear();
        bar.ShowItem(id, true);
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
    if (bar.Item(kTabProps)->width() <= 302)
    {
        EXPECT_EQ(bar.Item(kTabManualGroup)->pos(), QPoint(174, 2));
    }
}

TEST(TableCtrl, WithoutSinkNothingHappensAndEnterDoesNotCloseTheDialog)
{
    QDialog dialog;
    CTableCtrl bar;
    ASSERT_TRUE(bar.Create(0, QRect(0, 0, 640, 400), &dialog, 4534, nullptr, nullptr));
    static_cast<QPushButton*>(bar.Item(kTabClose))->click();
    dialog.show();
    bar.Item(kTabClose)->setFocus();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape})
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(bar.Item(kTabClose), &press);
    }
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
}

} // namespace
} // namespace room

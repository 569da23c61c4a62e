// The sign-up dialog's layout in the page its tab bar gives it.
#include "room/windows/ApplyMatchWindows.h"

#include "platform/Text.h"
#include "room/core/RoomTypes.h"

#include "platform/qt/testing/QtTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace room;

namespace
{

// A panel that shows the sign-up group, the counters and a two-line reward.
match::ApplyPanel SignUpPanel()
{
    match::ApplyPanel panel;
    panel.applyVisible = true;
    panel.applied = 0;
    panel.needed = 6;
    panel.countersShown = true;
    panel.reward = Gbk("冠军500豆 亚军200豆 季军100豆");
    panel.duration = Gbk("比赛时长：约10分钟");
    panel.conditions.push_back({1, {}, 12, Gbk("持有100豆")});
    panel.infoShown = true;
    return panel;
}

} // namespace

TEST(ApplyMatchDialog, EveryChildFitsThePageItIsGiven)
{
    struct Case
    {
        int cx, cy;
        QRect info; // where the information page goes
    };
    const Case cases[] = {
        {1016, 507, QRect(184, 131, 648, 368)}, // the lobby's room tab: the page is shortened
        {1200, 760, QRect(276, 168, 648, 448)}, // room enough: the page keeps its full size
        {700, 507, QRect(26, 88, 648, 411)},    // narrower than 800: the strip at the top
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.cx << " x " << c.cy);
        CApplyMatch dialog;
        dialog.resize(c.cx, c.cy);
        dialog.Render(SignUpPanel());
        dialog.Layout(c.cx, c.cy);
        if (c.cx == 1016)
        {
            dialog.show();
            EXPECT_TRUE(platform::qttest::SaveScreenshot(dialog, "match", "signup_tab"));
        }
        EXPECT_EQ(dialog.InfoPage()->geometry(), c.info);
        for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            EXPECT_TRUE(dialog.rect().contains(child->geometry()))
                << child->objectName().toStdString() << " at " << child->x() << "," << child->y() << " "
                << child->width() << "x" << child->height();
        // The page's rule button and status numbers stay inside the shortened page.
        CApplyMatchBG* page = dialog.InfoPage();
        QPushButton* rules = page->RuleButton();
        EXPECT_TRUE(page->rect().contains(rules->geometry()));
        EXPECT_GE(rules->width(), rules->sizeHint().width()) << "the rule button's caption is not cut";
        EXPECT_EQ(rules->geometry().center().x(), QRect(187, 220, 68, 23).center().x());
        for (int id : {22080, 22081, 22082})
        {
            ASSERT_NE(page->Control(id), nullptr);
            EXPECT_FALSE(page->Control(id)->isHidden());
            EXPECT_TRUE(page->rect().contains(page->Control(id)->geometry())) << id;
        }
        // Each number has its caption above it, whole, inside the page and clear of the others.
        for (int i = 0; i < 3; ++i)
        {
            SCOPED_TRACE(i);
            const QLabel* number = page->Control(22080 + i);
            const QLabel* caption = page->Control(CApplyMatchBG::kCounterCaption + i);
            ASSERT_NE(caption, nullptr);
            EXPECT_FALSE(caption->isHidden());
            EXPECT_FALSE(caption->text().isEmpty());
            EXPECT_FALSE(caption->toolTip().isEmpty());
            EXPECT_TRUE(page->rect().contains(caption->geometry()));
            EXPECT_LT(caption->geometry().bottom(), number->geometry().top());
            EXPECT_NEAR(caption->geometry().center().x(), number->geometry().center().x(), 1);
            EXPECT_GE(caption->width(), caption->sizeHint().width()) << "the caption is not cut";
            if (i > 0)
                EXPECT_FALSE(caption->geometry().intersects(page->Control(CApplyMatchBG::kCounterCaption + i - 1)->geometry()));
        }
    }
}

// A button clicked with the mouse keeps the focus; Enter, Space, Escape and F1 pressed then do
// nothing: no second click, the dialog stays.
TEST(ApplyMatchDialog, KeysOnAFocusedButtonDoNothing)
{
    CApplyMatch dialog;
    int applies = 0, quits = 0, rules = 0;
    dialog.SetClicks([&] { ++applies; }, [&] { ++quits; });
    dialog.InfoPage()->SetRuleToggle([&] { ++rules; });
    dialog.resize(1016, 507);
    dialog.Render(SignUpPanel());
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));

    struct Case
    {
        QPushButton* button;
        int* clicks;
    };
    for (const Case& c : {Case{dialog.ApplyButton(), &applies}, Case{dialog.InfoPage()->RuleButton(), &rules}})
    {
        SCOPED_TRACE(c.button->text().toStdString());
        QTest::mouseClick(c.button, Qt::LeftButton);
        ASSERT_EQ(*c.clicks, 1);
        ASSERT_EQ(QApplication::focusWidget(), c.button) << "the click leaves the focus on the button";
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Escape, Qt::Key_F1})
            QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_EQ(*c.clicks, 1);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.InfoPage()->isVisible());
    }
    EXPECT_EQ(quits, 0);
}

// The rule page's web view lies below the title strip: the title "比赛规则" is not drawn over,
// and the view stays inside the dialog, also after a resize.
TEST(ApplyMatchRule, WebViewLiesBelowTheTitle)
{
    QWidget parent;
    CApplyMatchRule page(&parent);
    auto* view = new QWidget;
    view->setObjectName("web");
    page.SetWebView(view, [](const std::string&) {});
    ASSERT_TRUE(page.ShowRule("http://127.0.0.1/rule"));
    page.show();
    auto* title = page.findChild<QLabel*>("landSkinCaption");
    ASSERT_NE(title, nullptr) << "the rule page's skin gives it a title strip";
    EXPECT_EQ(title->text(), QStringLiteral("比赛规则"));
    for (const QSize size : {QSize(615, 411), QSize(800, 560)})
    {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        page.resize(size);
        const QRect shown(view->mapTo(&page, QPoint(0, 0)), view->size());
        EXPECT_GT(shown.top(), title->geometry().bottom()) << "the view's top at " << shown.top();
        EXPECT_GE(title->height(), title->fontMetrics().height()) << "the title's own height is not cut";
        EXPECT_TRUE(page.rect().contains(shown));
        EXPECT_GE(shown.width(), size.width() - 20);
        EXPECT_GE(shown.height(), size.height() - 50);
    }
}

// The fee a sign-up takes shows on the information page on a line of its own: whole, below the
// conditions and above the reward, clear of every other line, the duration and the rule button,
// however many lines the conditions and the reward take. A match without a fee shows no fee line
// and keeps its lines where they were.
TEST(ApplyMatchDialog, TheFeeShowsOnALineOfItsOwn)
{
    struct Case
    {
        bool fee, secondCondition, rewardTail;
    };
    const Case cases[] = {{true, false, false}, {true, true, false}, {true, false, true}, {true, true, true},
                          {false, false, false}, {false, true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "fee " << c.fee << " second condition " << c.secondCondition
                                        << " reward tail " << c.rewardTail);
        match::ApplyPanel panel = SignUpPanel();
        panel.reward = c.rewardTail ? Gbk("冠军500豆 亚军200豆 季军100豆") : Gbk("冠军500豆");
        if (c.secondCondition)
            panel.conditions = {{1, {}, 12, Gbk("持有100豆")}, {2, {}, 12, Gbk("会员等级一级")},
                                {3, {}, 12, Gbk("在线时长满十小时")}};
        if (c.fee)
            panel.fees.push_back({1, {}, 10, Gbk("报名费20豆")});
        CApplyMatch dialog;
        dialog.resize(1016, 507);
        dialog.Render(panel);
        dialog.show();
        CApplyMatchBG* page = dialog.InfoPage();
        QLabel* fee = page->Control(CApplyMatchBG::kFeeLine);
        ASSERT_NE(fee, nullptr);
        EXPECT_EQ(fee->isHidden(), !c.fee);
        ASSERT_EQ(!page->Control(22087)->isHidden(), c.secondCondition);
        ASSERT_EQ(!page->Control(22088)->isHidden(), c.rewardTail);
        if (!c.fee)
        {
            const int y85 = c.secondCondition && !c.rewardTail ? 160 : (!c.secondCondition && c.rewardTail ? 140 : 150);
            EXPECT_EQ(page->Control(22084)->geometry().top(), 110);
            EXPECT_EQ(page->Control(22085)->geometry().top(), y85);
            continue;
        }
        if (c.secondCondition && c.rewardTail)
            EXPECT_TRUE(platform::qttest::SaveScreenshot(dialog, "match", "signup_fee"));
        EXPECT_EQ(fee->text(), QStringLiteral("报名费用：报名费20豆"));
        EXPECT_GE(fee->width(), fee->sizeHint().width()) << "the fee line is not cut";
        // Top to bottom: the conditions, the fee, the reward, then the duration.
        std::vector<QLabel*> order = {page->Control(22084)};
        if (c.secondCondition)
            order.push_back(page->Control(22087));
        order.push_back(fee);
        order.push_back(page->Control(22085));
        if (c.rewardTail)
            order.push_back(page->Control(22088));
        order.push_back(page->Control(22086));
        for (std::size_t i = 0; i + 1 < order.size(); ++i)
            EXPECT_LE(order[i]->geometry().bottom(), order[i + 1]->geometry().top())
                << order[i]->objectName().toStdString() << " runs into " << order[i + 1]->objectName().toStdString();
        EXPECT_GE(order.front()->geometry().top(), 80) << "the lines stay in the page's upper part";
        EXPECT_LT(order.back()->geometry().bottom(), page->RuleButton()->geometry().top());
        EXPECT_TRUE(page->rect().contains(QRect(fee->pos(), QSize(fee->sizeHint().width(), fee->height()))));
    }
}

// The reward's second line starts where a prize starts: the first line ends after the last whole
// prize that fits its 14 bytes; a first prize longer than that stands alone on the first line; a
// reward of one long prize stays whole on one line.
TEST(ApplyMatchDialog, TheRewardBreaksBetweenPrizes)
{
    struct Case
    {
        const char* reward;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"冠军500豆", "冠军500豆", ""},
        {"冠军500豆 亚军200豆", "冠军500豆", "亚军200豆"},
        {"冠军500豆 亚军200豆 季军100豆", "冠军500豆", "亚军200豆 季军100豆"},
        {"冠军5豆 亚军2豆 季军1豆", "冠军5豆 亚军2豆", "季军1豆"},
        {"冠军500豆，亚军200豆", "冠军500豆", "亚军200豆"},
        {"冠军500豆、亚军200豆", "冠军500豆", "亚军200豆"},
        {"冠军得到一万金豆 亚军200豆", "冠军得到一万金豆", "亚军200豆"},
        {"冠军得到一万金豆和奖杯", "冠军得到一万金豆和奖杯", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.reward);
        const auto [first, second] = CApplyMatchBG::RewardLines(Gbk(c.reward));
        EXPECT_EQ(platform::GbkToUtf8(first).value_or("?"), c.first);
        EXPECT_EQ(platform::GbkToUtf8(second).value_or("?"), c.second);
    }
    // On the page: the head and the first prizes on the first line, the rest on the second.
    CApplyMatch dialog;
    dialog.resize(1016, 507);
    dialog.Render(SignUpPanel());
    CApplyMatchBG* page = dialog.InfoPage();
    EXPECT_EQ(page->Control(22085)->text(), QStringLiteral("奖励内容：冠军500豆"));
    EXPECT_EQ(page->Control(22088)->text(), QStringLiteral("亚军200豆 季军100豆"));
}

// The three counters and their captions stand on one line, at every room size.
TEST(ApplyMatchDialog, TheCountersLineUp)
{
    for (const QSize size : {QSize(1016, 507), QSize(1200, 760), QSize(700, 507)})
    {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        CApplyMatch dialog;
        dialog.resize(size);
        dialog.Render(SignUpPanel());
        dialog.Layout(size.width(), size.height());
        CApplyMatchBG* page = dialog.InfoPage();
        for (int i = 1; i < 3; ++i)
        {
            EXPECT_EQ(page->Control(22080 + i)->geometry().top(), page->Control(22080)->geometry().top()) << i;
            EXPECT_EQ(page->Control(CApplyMatchBG::kCounterCaption + i)->geometry().top(),
                      page->Control(CApplyMatchBG::kCounterCaption)->geometry().top())
                << i;
        }
    }
}

// The two tab bars: the left tab bar's tips flag and layout, and the tab bar's tabs, paging and
// close message.
#include "panels/corrasel/Corrasel.h"
#include "panels/sidrelle/Sidrelle.h"
#include "platform/qt/SkinKit.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "testkit/FakeLobby.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <filesystem>
#include <memory>

namespace
{

// ---- Sidrelle

class LeftTabs : public ::testing::Test
{
protected:
    // Drives two tab bars through their public calls and through simulated mouse clicks, then
    // checks geometry, visibility, button state and the config file. The left bar's fixture points
    // a fake lobby at a temporary folder, so a test writes lobbyconfig.xml before Make builds the
    // bar that reads it. The other fixture gives its bar a recording sink and pages that note the
    // close messages they receive. Visibility is asked relative to the parent widget, because some
    // tests never show that widget. Posted events need a Flush before their effect can be checked.
    void SetUp() override
    {
        lobby.localPath = data.Path();
        parent.resize(300, 600);
    }
    // A bar over the current lobbyconfig.xml, with `tabs` tabs.
    std::shared_ptr<sidrelle::CSidrelleCtrl> Make(int tabs = 2, int width = 294)
    {
        auto* raw = new CRefImpl<sidrelle::CSidrelleCtrl>();
        raw->AddRef();
        // The deleter calls Release instead of delete, so the bar ends through its own reference
        // count.
        std::shared_ptr<sidrelle::CSidrelleCtrl> bar(raw, [](sidrelle::CSidrelleCtrl* p) { p->Release(); });
        // A local record is enough, since SetSink copies its two pointers.
        tagSinkHost host{nullptr, &lobby};
        EXPECT_TRUE(bar->SetSink(&host));
        bar->Create(0, 2, 141, width, 440, 77, &parent);
        for (int i = 0; i < tabs; ++i)
        {
            auto* page = new QLabel(QStringLiteral("page %1").arg(i));
            pages.push_back(page);
            EXPECT_TRUE(bar->AddTab(page, i == 0 ? "Games" : "Web & more", 0, 0));
        }
        return bar;
    }
    testkit::FakeLobby lobby;
    testkit::TempFolder data{"sidrelle"};
    QWidget parent;
    void TearDown() override
    {
        // The bar made in the test body is gone by now and has detached its pages, so they have no
        // parent left to delete them.
        for (const QPointer<QLabel>& page : pages)
            delete page.data(); // the bar leaves its pages to their owner
    }
    // An entry turns null when its page is deleted elsewhere, so TearDown cannot delete a page
    // twice.
    std::vector<QPointer<QLabel>> pages;
};

TEST_F(LeftTabs, TipsFlagFromLobbyConfig)
{
    struct Case
    {
        const char* file; // null: no file
        bool flag;
    };
    const Case cases[] = {
        {nullptr, true},
        {"<LobbyConfig><LobbyTips value=\"0\"/></LobbyConfig>", false},
        {"<LobbyConfig><LobbyTips value=\"2\"/></LobbyConfig>", true},
        {"<LobbyConfig><LobbyTips value=\"\"/></LobbyConfig>", true},
        {"<LobbyConfig><Other/></LobbyConfig>", true},
        {"<LobbyConfig><LobbyTips", true}, // unreadable: the flag stays
    };
    for (const Case& c : cases)
    {
        std::error_code ec;
        // Each case starts without the previous case's file. The error_code overload keeps a
        // missing file from throwing.
        std::filesystem::remove(data / "lobbyconfig.xml", ec);
        if (c.file)
        {
            ASSERT_TRUE(data.Write("lobbyconfig.xml", c.file));
        }
        // No tabs are needed, because Create alone reads the flag.
        EXPECT_EQ(Make(0)->TipsFlag(), c.flag) << (c.file ? c.file : "(none)");
    }
}

TEST_F(LeftTabs, SecondTabClearsTheTipsOnceAndWritesThemBack)
{
    ASSERT_TRUE(data.Write("lobbyconfig.xml", "<LobbyConfig>\n  <LobbyTips value=\"1\"/>\n  <Keep a=\"b\"/>\n</LobbyConfig>\n"));
    auto bar = Make();
    EXPECT_TRUE(platform::SkinKit::IsDrawItemVisible(bar->Button(1), sidrelle::kMarkerItem));
    bar->BlinkTick();
    // The first tick shows the marker and the second hides it, so the click below comes while the
    // marker is off but the flag is still set.
    bar->BlinkTick();
    QTest::mouseClick(bar->Button(1), Qt::LeftButton);
    EXPECT_FALSE(bar->TipsFlag());
    EXPECT_TRUE(pages[1]->isVisibleTo(&parent));
    EXPECT_FALSE(pages[0]->isVisibleTo(&parent));
    EXPECT_FALSE(platform::SkinKit::IsDrawItemVisible(bar->Button(1), sidrelle::kMarkerItem));
    const std::string written = data.Read("lobbyconfig.xml");
    // The text stops before the end of the tag, so the check does not depend on how the printer
    // closes the element.
    EXPECT_NE(written.find("<LobbyTips value=\"0\""), std::string::npos) << written;
    // The unrelated element has to survive the rewrite.
    EXPECT_NE(written.find("<Keep a=\"b\""), std::string::npos);
    bar->BlinkTick(); // no longer blinks
    EXPECT_FALSE(platform::SkinKit::IsDrawItemVisible(bar->Button(1), sidrelle::kMarkerItem));
    // The next start has no marker.
    EXPECT_FALSE(Make(0)->TipsFlag());
    bar->SelectTab(0);
    EXPECT_TRUE(pages[0]->isVisibleTo(&parent));
    bar->SelectTab(7); // outside: nothing
    EXPECT_TRUE(pages[0]->isVisibleTo(&parent));
}

TEST_F(LeftTabs, MissingConfigIsNeverCreated)
{
    auto bar = Make();
    // The flag starts at its default of true here, so this click does reach WriteTips, which finds
    // no file to load.
    QTest::mouseClick(bar->Button(1), Qt::LeftButton);
    EXPECT_FALSE(bar->TipsFlag());
    EXPECT_FALSE(std::filesystem::exists(data / "lobbyconfig.xml"));
}

TEST_F(LeftTabs, LayoutAndTheTenTabLimit)
{
    auto bar = Make(10, 294);
    // Two 145-pixel buttons fill the row at x 2 and 147; the rest lie beyond it.
    EXPECT_EQ(bar->Button(0)->geometry(), QRect(2, 0, 145, 30));
    EXPECT_EQ(bar->Button(1)->geometry(), QRect(147, 0, 145, 30));
    EXPECT_EQ(bar->Button(2)->x(), 292);
    // The page takes the full width and what is left under the buttons: 440 - 30 = 410.
    EXPECT_EQ(pages[0]->geometry(), QRect(0, 30, 294, 410));
    auto* extra = new QLabel("extra");
    // AddTab refuses before it reparents the page, so the label still belongs to the test and is
    // deleted below.
    EXPECT_FALSE(bar->AddTab(extra, "Eleventh", 0, 0));
    EXPECT_FALSE(bar->AddTab(nullptr, "None", 0, 0));
    delete extra;
    parent.show();
    bar->SelectTab(0);
    platform::qttest::SaveScreenshot(parent, "panels", "left-tabs");
}

// ---- Corrasel

// A page that counts the close messages it gets.
class Page final : public QLabel
{
public:
    using QLabel::QLabel;
    std::vector<int> closes;

protected:
    bool event(QEvent* e) override
    {
        // The type is compared first because the static_cast holds only for this event class.
        if (e->type() == CTabCloseEvent::Type())
        {
            closes.push_back(static_cast<CTabCloseEvent*>(e)->TabId());
            // Marks the message as handled, so QLabel does not see it.
            return true;
        }
        return QLabel::event(e);
    }
};

class RecordingTabSink final : public ICorraselSink
{
public:
    void OnTabClicked(int tabId) override { clicks.push_back(tabId); }
    std::vector<int> clicks;
};

class TabBar : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parent.resize(400, 300);
        bar->Create(0, 0, 0, 400, 40, 5, &parent);
        const int layout[7] = {2, 80, 30, 0, 40, 400, 300};
        EXPECT_TRUE(bar->SetLayout(layout, &sink));
    }
    void TearDown() override
    {
        // The bar is released while parent, a fixture member, still exists.
        ReleaseCorraselCtrl(bar);
        // Releasing null has to be accepted as well.
        ReleaseCorraselCtrl(nullptr);
    }
    Page* NewPage(const QString& text)
    {
        // The parent owns the page, so a page that never gets a tab is still freed.
        auto* page = new Page(text, &parent);
        return page;
    }
    // Each test gets a new fixture and so a new bar, which is why the expected ids start again at
    // 10000.
    corrasel::CCorraselCtrl* bar = static_cast<corrasel::CCorraselCtrl*>(CreateCorraselCtrl());
    RecordingTabSink sink;
    QWidget parent;
};

TEST_F(TabBar, TabsShowTheirPagesAndIdsAreNeverReused)
{
    // Holds for a bar without tabs too.
    EXPECT_TRUE(bar->IsFirstTabLatest());
    Page* a = NewPage("a");
    Page* b = NewPage("b");
    Page* c = NewPage("c");
    EXPECT_EQ(bar->AddTab(a, "A & B", nullptr, true), 10000);
    EXPECT_EQ(bar->AddTab(b, "B", "Tab_Button", false), 10001);
    // The repeated page gets its old id back, uses up no new one and does not become current: the
    // page shown stays b.
    EXPECT_EQ(bar->AddTab(a, "again", nullptr, true), 10000); // one tab per page
    EXPECT_EQ(bar->CurrentPage(), b);
    EXPECT_FALSE(bar->IsFirstTabLatest());
    EXPECT_EQ(bar->TabButton(a)->text(), QStringLiteral("A && B"));
    // The second tab starts one tab width along, at 80.
    EXPECT_EQ(bar->TabButton(b)->geometry(), QRect(80, 0, 80, 30));
    // The page begins at y 40, which leaves 300 - 40 = 260 for its height.
    EXPECT_EQ(a->geometry(), QRect(0, 40, 400, 260));

    QTest::mouseClick(bar->TabButton(a), Qt::LeftButton);
    // The list holds this one click alone, so adding tabs reports nothing to the sink.
    EXPECT_EQ(sink.clicks, std::vector<int>{10000});
    EXPECT_TRUE(bar->IsFirstTabLatest());
    EXPECT_TRUE(a->isVisibleTo(&parent));
    EXPECT_FALSE(b->isVisibleTo(&parent));
    EXPECT_TRUE(bar->TabButton(a)->isChecked());
    EXPECT_FALSE(bar->TabButton(b)->isChecked());

    // Removing the current first tab selects the new first one; the page goes.
    QPointer<Page> gone = a;
    EXPECT_TRUE(bar->RemoveTab(a));
    EXPECT_FALSE(bar->RemoveTab(a));
    platform::qttest::Flush();
    // Deferred deletes wait for an event loop that the test does not run, so they are delivered by
    // hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(bar->CurrentPage(), b);
    EXPECT_TRUE(bar->TabButton(b)->isChecked());
    // Ids go on from the last one given out, although only b is left in the bar.
    EXPECT_EQ(bar->AddTab(c, "C", nullptr, true), 10002);
    // A page that was never added cannot be selected.
    EXPECT_FALSE(bar->SelectTab(NewPage("no tab")));
    EXPECT_TRUE(bar->SelectTab(b));
    EXPECT_TRUE(b->isVisibleTo(&parent));
    EXPECT_FALSE(c->isVisibleTo(&parent));
}

TEST_F(TabBar, ZeroTabSizeBecomesFiftyAndRemovedTabsKeepTheirIds)
{
    // A tab width of 0 and a height of -3 are both replaced, which gives the 50 by 50 button
    // checked below.
    const int layout[7] = {2, 0, -3, 0, 40, 400, 300};
    bar->SetLayout(layout, &sink);
    Page* first = NewPage("first");
    Page* second = NewPage("second");
    bar->AddTab(first, "1", nullptr, false);
    bar->RemoveTab(first);
    bar->AddTab(second, "2", nullptr, false);
    Page* third = NewPage("third");
    // The removed tab used 10000 and the second 10001, so the third gets 10002.
    EXPECT_EQ(bar->AddTab(third, "3", nullptr, false), 10002);
    EXPECT_EQ(bar->TabButton(second)->size(), QSize(50, 50));
    // Each button carries its own id: a click reaches the sink and shows its page.
    QTest::mouseClick(bar->TabButton(second), Qt::LeftButton);
    EXPECT_EQ(sink.clicks.back(), 10001);
    EXPECT_TRUE(second->isVisibleTo(&parent));
    EXPECT_FALSE(third->isVisibleTo(&parent));
    EXPECT_FALSE(bar->IsFirstTabLatest());
}

TEST_F(TabBar, PagingMovesTheStripByOnePage)
{
    std::vector<Page*> pages;
    for (int i = 0; i < 7; ++i)
    {
        pages.push_back(NewPage(QString::number(i)));
        bar->AddTab(pages.back(), QString::number(i).toLatin1().constData(), nullptr, i % 2 == 0);
    }
    bar->SetPageButtons(true, nullptr, nullptr, nullptr, nullptr);
    bar->Move(0, 0, 400, 40); // same size: no resize, page size stays 100
    EXPECT_EQ(bar->PageSize(), 100);
    bar->OnSize(400, 40);
    // (400 - 2*20 - 4) / 80 = 4 tabs fit.
    EXPECT_EQ(bar->PageSize(), 4);
    EXPECT_TRUE(bar->PageButton(true)->isVisibleTo(&parent));
    // That is (376, 18): the 20-pixel button keeps 4 pixels from the right edge and 2 from the
    // bottom.
    EXPECT_EQ(bar->PageButton(true)->pos(), QPoint(400 - 4 - 20, 40 - 2 - 20));
    // Collects the indexes of the pages whose tab buttons are visible, in the order the tabs were
    // added.
    auto shown = [&] {
        std::vector<int> ids;
        for (std::size_t i = 0; i < pages.size(); ++i)
            if (bar->TabButton(pages[i])->isVisibleTo(&parent))
                ids.push_back(static_cast<int>(i));
        return ids;
    };
    EXPECT_EQ(shown(), (std::vector<int>{0, 1, 2, 3}));
    QTest::mouseClick(bar->PageButton(true), Qt::LeftButton);
    // Seven tabs at four to a page leave three on the second.
    EXPECT_EQ(shown(), (std::vector<int>{4, 5, 6}));
    // Paging also moves the buttons, so the fifth tab now stands at the left edge.
    EXPECT_EQ(bar->TabButton(pages[4])->x(), 0);
    bar->OnPage(true); // no further page
    EXPECT_EQ(bar->FirstVisible(), 4);
    QTest::mouseClick(bar->PageButton(false), Qt::LeftButton);
    EXPECT_EQ(shown(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(bar->SelectTab(pages[5]));
    // Selecting a hidden tab turns to the page that holds it: index 5 brings up the page starting
    // at 4, not at 5.
    EXPECT_EQ(bar->FirstVisible(), 4);
    parent.show();
    platform::qttest::SaveScreenshot(parent, "panels", "tab-bar");
}

TEST_F(TabBar, CloseButtonPostsTheCloseMessageToItsPage)
{
    Page* a = NewPage("a");
    Page* b = NewPage("b");
    bar->AddTab(a, "A", nullptr, true);
    bar->AddTab(b, "B", nullptr, false);
    parent.show();
    // The close button is a child of the tab button, so it is looked up from there.
    auto* close = bar->TabButton(a)->findChild<QPushButton*>();
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isVisibleTo(&parent));
    EXPECT_EQ(close->geometry(), QRect(80 - 19, 8, 14, 14));
    // This tab has a close button too, but it stays hidden because b was added with false.
    EXPECT_FALSE(bar->TabButton(b)->findChild<QPushButton*>()->isVisibleTo(&parent));
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_TRUE(a->closes.empty()); // posted, not sent
    // Delivers the posted message, so the page has recorded it by the next check.
    platform::qttest::Flush();
    EXPECT_EQ(a->closes, std::vector<int>{10000});
    EXPECT_TRUE(b->closes.empty());
    EXPECT_EQ(bar->CurrentPage(), b); // the bar does not remove the tab itself
    EXPECT_NE(bar->TabButton(a), nullptr);
}

} // namespace

// The skin colour pop-up, the search bar and the tips windows.
#include "lobby/core/LobbyConfig.h"
#include "lobby/views/ChangeSkin.h"
#include "lobby/views/LobbyTips.h"
#include "lobby/views/SearchBar.h"
#include "platform/FileIo.h"
#include "platform/Text.h"
#include "platform/qt/QtText.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "testkit/FakeLobby.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace
{

using lobbyviews::CChangeSkin;
using lobbyviews::CLobbyExitTips;
using lobbyviews::CLobbyTips;
using lobbyviews::CSearchBar;
using lobbyviews::SkinColour;

std::string Gbk(const char* utf8)
{
    return platform::Utf8ToGbk(utf8).value_or("");
}

std::string ReadText(const std::string& path)
{
    std::string text;
    (void)platform::ReadFileCapped(path, text, 1 << 20);
    return text;
}

struct Applied
{
    int hue, saturation, lightness;
    bool operator==(const Applied&) const = default;
};

// --- Skin colour.

struct SkinCase
{
    const char* name;
    const char* config;                                  // lobbyconfig.xml; null: none
    std::function<void(CChangeSkin&)> act;               // what the player does
    SkinColour values;                                   // the dialog's values afterwards
    std::optional<Applied> applied;                      // the last colour applied to the skin
    int sliderLightness;                                 // where the lightness slider stands
    SkinColour stored;                                   // the configuration's values afterwards
};

TEST(ChangeSkin, ValuesAppliedAndStored)
{
    const std::vector<SkinCase> cases = {
        {"a stored hue of 500 starts at 180", R"(<config><skin Hug="500" Saturation="300" Lightness="-7" TextureID="3"/></config>)",
         [](CChangeSkin&) {}, {180, 200, -7, 3}, std::nullopt, -7, {180, 200, -7, 3}},
        {"no file keeps the start values", nullptr, [](CChangeSkin&) {}, {0, 100, 0, 0}, std::nullopt, 0, {0, 100, 0, 0}},
        {"green preset", R"(<config><skin Hug="5" Saturation="90" Lightness="1" TextureID="0"/></config>)",
         [](CChangeSkin& d) { d.PresetButton(1)->click(); }, {-126, 57, 7, 1}, Applied{-126, 57, 7}, 7,
         {-126, 57, 7, 1}},
        {"typed lightness 80 applies, slider stops at 60, nothing stored",
         R"(<config><skin Hug="5" Saturation="90" Lightness="1"/></config>)",
         [](CChangeSkin& d) { d.Edit(CChangeSkin::kLightnessEdit)->setText("80"); }, {5, 90, 80, 0}, Applied{5, 90, 80},
         60, {5, 90, 1, 0}},
        {"typed 9999 is held to the range", R"(<config><skin Hug="5" Saturation="90" Lightness="1"/></config>)",
         [](CChangeSkin& d) {
             d.Edit(CChangeSkin::kLightnessEdit)->setText("9999");
             d.Edit(CChangeSkin::kHueEdit)->setText("-700");
         },
         {-180, 90, 100, 0}, Applied{-180, 90, 100}, 60, {5, 90, 1, 0}},
        {"a slider released stores", nullptr,
         [](CChangeSkin& d) {
             d.Slider(CChangeSkin::kSaturationSlider)->setValue(150);
             d.OnSliderReleased(CChangeSkin::kSaturationSlider);
         },
         {0, 150, 0, 0}, Applied{0, 150, 0}, 0, {0, 150, 0, 0}},
        {"a slider after a typed value stores both", nullptr,
         [](CChangeSkin& d) {
             d.Edit(CChangeSkin::kLightnessEdit)->setText("80");
             d.OnSliderReleased(CChangeSkin::kHueSlider);
         },
         {0, 100, 80, 0}, Applied{0, 100, 80}, 60, {0, 100, 80, 0}},
    };
    for (const SkinCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        testkit::TempFolder folder("skin");
        if (c.config)
        {
            ASSERT_TRUE(platform::WriteFileAtomic(folder / "lobbyconfig.xml", std::string(c.config), 0600));
        }
        std::optional<Applied> applied;
        SkinColour stored{-1, -1, -1, -1};
        QWidget lobby;
        CChangeSkin dialog(
            &lobby, folder.Path(), [&](const SkinColour& v) { stored = v; },
            [&](int h, int s, int l) { applied = Applied{h, s, l}; });
        c.act(dialog);
        EXPECT_EQ(dialog.Values().hue, c.values.hue);
        EXPECT_EQ(dialog.Values().saturation, c.values.saturation);
        EXPECT_EQ(dialog.Values().lightness, c.values.lightness);
        EXPECT_EQ(dialog.Values().texture, c.values.texture);
        EXPECT_EQ(applied, c.applied);
        EXPECT_EQ(dialog.Slider(CChangeSkin::kLightnessSlider)->value(), c.sliderLightness);
        EXPECT_EQ(stored.hue, c.stored.hue);
        EXPECT_EQ(stored.saturation, c.stored.saturation);
        EXPECT_EQ(stored.lightness, c.stored.lightness);
        EXPECT_EQ(stored.texture, c.stored.texture);
    }
}

TEST(ChangeSkin, LosingActivationHidesWithoutRecolouring)
{
    testkit::TempFolder folder("skin-hide");
    QWidget lobby;
    lobby.setGeometry(100, 100, 800, 600);
    lobby.show();
    auto* button = new QPushButton(&lobby);
    button->setGeometry(690, 0, 24, 20);
    int applied = 0;
    CChangeSkin dialog(&lobby, folder.Path(), {}, [&](int, int, int) { ++applied; });
    dialog.ShowBelow(button, lobby.mapToGlobal(QPoint(lobby.width(), 0)).x());
    ASSERT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.geometry().top(), button->mapToGlobal(QPoint(0, button->height())).y());
    EXPECT_EQ(dialog.geometry().right() + 1, lobby.mapToGlobal(QPoint(lobby.width(), 0)).x());
    (void)platform::qttest::SaveScreenshot(dialog, "lobby-e2e", "skin");
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&dialog, &deactivate);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(applied, 0);
}

// --- Search bar.

struct Counts
{
    int total = 0;
    std::optional<int> web = 0;
};

lobbyviews::SearchBarEnv BarEnv(Counts& counts, platform::IClock* clock, ILobby* lobby = nullptr)
{
    lobbyviews::SearchBarEnv env;
    env.lobby = lobby;
    env.total = [&counts] { return counts.total; };
    env.webCount = [&counts] { return counts.web; };
    env.clock = clock;
    env.searchUrl = "https://127.0.0.1:4433/search";
    env.partner = "local";
    return env;
}

QString Shown(const CSearchBar& bar)
{
    return bar.OnlineText()->text();
}

QString TotalText(int n)
{
    return QString::fromUtf8("在线总人数：%1").arg(n);
}

TEST(SearchBar, FirstCountWaitsFifteenSecondsForTheWebGames)
{
    platform::ManualClock clock;
    Counts counts;
    QWidget lobby;
    CSearchBar bar(&lobby, BarEnv(counts, &clock));
    // Nobody counted yet: the strip stays empty and the timer is armed once.
    bar.RefreshOnlineCount();
    EXPECT_TRUE(bar.TimerArmed());
    EXPECT_EQ(Shown(bar), QString());
    // The tree counts 4 while the web games still count none: shown once, then emptied again.
    counts.total = 4;
    bar.RefreshOnlineCount();
    EXPECT_EQ(Shown(bar), TotalText(4));
    bar.RefreshOnlineCount();
    EXPECT_EQ(Shown(bar), QString());
    clock.Advance(std::chrono::milliseconds(14999));
    bar.CheckTimer();
    EXPECT_TRUE(bar.TimerArmed());
    EXPECT_EQ(Shown(bar), QString());
    clock.Advance(std::chrono::milliseconds(1));
    bar.CheckTimer();
    EXPECT_FALSE(bar.TimerArmed());
    EXPECT_EQ(Shown(bar), TotalText(4));
    // After the timer the total stays, and the timer never starts again.
    bar.RefreshOnlineCount();
    EXPECT_EQ(Shown(bar), TotalText(4));
    EXPECT_FALSE(bar.TimerArmed());
}

TEST(SearchBar, ZeroAfterTheTimerAndCountingWebGames)
{
    platform::ManualClock clock;
    {
        Counts counts;
        QWidget lobby;
        CSearchBar bar(&lobby, BarEnv(counts, &clock));
        bar.RefreshOnlineCount();
        clock.Advance(CSearchBar::kFirstCountDelay);
        bar.CheckTimer();
        EXPECT_EQ(Shown(bar), QString()) << "a total of 0 after the timer shows nothing";
    }
    for (const std::optional<int> web : {std::optional<int>(3), std::optional<int>()})
    {
        Counts counts{9, web};
        QWidget lobby;
        CSearchBar bar(&lobby, BarEnv(counts, &clock));
        bar.RefreshOnlineCount();
        EXPECT_FALSE(bar.TimerArmed()) << "web games counting or absent: no timer";
        EXPECT_EQ(Shown(bar), TotalText(9));
    }
}

TEST(SearchBar, DebugLineGoesToTheLog)
{
    testkit::TempFolder folder("search-log");
    Counts counts{12, 2};
    QWidget lobby;
    auto env = BarEnv(counts, nullptr);
    env.debugLog = folder / "log/log";
    CSearchBar bar(&lobby, env);
    bar.RefreshOnlineCount();
    bar.RefreshOnlineCount();
    const std::string log = ReadText(folder / "log/log");
    const std::string line = "\t" + Gbk("在线人数为:") + "12\n";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    EXPECT_NE(log.find(line, log.find(line) + 1), std::string::npos) << "one line per refresh";
    EXPECT_EQ(log[2], '-') << "yy-mm-dd first";
}

TEST(SearchBar, QueryIsFormEncoded)
{
    struct Case
    {
        const char* page;
        std::string text;
        std::string address;
    };
    const std::vector<Case> cases = {
        {"https://h/search", "a&b c", "https://h/search?q=a%26b+c&src=local"},
        {"https://h/search", "x#y?z=1+", "https://h/search?q=x%23y%3Fz%3D1%2B&src=local"},
        {"https://h/search", Gbk("斗地主"), "https://h/search?q=%B6%B7%B5%D8%D6%F7&src=local"},
        {"https://h/search?lang=zh#top", "", "https://h/search?lang=zh&q=&src=local"},
        {"javascript:alert(1)", "a", ""},
        {"", "a", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSearchBar::SearchAddress(c.page, "local", c.text), c.address) << c.page << " " << c.text;

    // The bar: Enter or the button opens the page in the lobby's home tab.
    testkit::FakeLobby fake;
    Counts counts;
    QWidget lobby;
    CSearchBar bar(&lobby, BarEnv(counts, nullptr, &fake));
    bar.Edit()->setText("a&b c");
    bar.SearchButton()->click();
    QTest::keyClick(bar.Edit(), Qt::Key_Return);
    ASSERT_EQ(fake.calls.size(), 2u);
    EXPECT_EQ(fake.calls[0], "openurl -1 https://127.0.0.1:4433/search?q=a%26b+c&src=local");
    EXPECT_EQ(fake.calls[1], fake.calls[0]);
    // A Return held down searches once: the key's repeats are swallowed.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    QCoreApplication::sendEvent(bar.Edit(), &repeat);
    EXPECT_EQ(fake.calls.size(), 2u);
    // The box and its button are made hidden, and only a click gives the box the keys.
    EXPECT_TRUE(bar.Edit()->isHidden());
    EXPECT_TRUE(bar.SearchButton()->isHidden());
    EXPECT_EQ(bar.Edit()->focusPolicy(), Qt::ClickFocus);
    // Escape in the box is swallowed; the hint is never the text.
    QTest::keyClick(bar.Edit(), Qt::Key_Escape);
    EXPECT_EQ(bar.Edit()->text(), QStringLiteral("a&b c"));
    bar.Edit()->clear();
    EXPECT_EQ(bar.Edit()->placeholderText(), QString::fromUtf8("佩莫搜索"));
}

// --- Tips and exit tips.

TEST(LobbyTips, CheckBoxSetsTheFlagAndEscapeCloses)
{
    QWidget lobby;
    lobby.resize(800, 600);
    std::vector<bool> flags;
    CLobbyTips tips(&lobby, [&](bool show) { flags.push_back(show); });
    tips.ShowTips(Gbk("体验多款精彩网页游戏，无需另外注册，登录游戏大厅即可立即畅玩！"), QPoint(267, 137));
    EXPECT_EQ(tips.pos(), QPoint(267, 137));
    EXPECT_TRUE(tips.Text()->text().startsWith(QString::fromUtf8("体验多款")));
    tips.NoMore()->click();
    tips.NoMore()->click();
    EXPECT_EQ(flags, (std::vector<bool>{false, true}));
    QTest::keyClick(&tips, Qt::Key_Return);
    EXPECT_FALSE(tips.isHidden()) << "Enter does nothing";
    QTest::keyClick(&tips, Qt::Key_Escape);
    EXPECT_TRUE(tips.isHidden());
    tips.ShowTips({}, QPoint(10, 10));
    tips.CloseButton()->click();
    EXPECT_TRUE(tips.isHidden());
}

TEST(LobbyExitTips, CancelKeepsMemoryNotFile)
{
    testkit::TempFolder folder("exit-tips");
    lobby::LobbyConfig config;
    config.closePane = 0;
    config.exitTips = true;
    ASSERT_TRUE(lobby::WriteLobbyConfig(config, folder.Path()));
    const std::string before = ReadText(folder / "lobbyconfig.xml");
    const auto save = [&] { (void)lobby::WriteLobbyConfig(config, folder.Path()); };
    QWidget window;
    window.resize(900, 600);
    {
        CLobbyExitTips tips(&window, config, save, true);
        EXPECT_TRUE(tips.MinimiseRadio()->isChecked());
        tips.show();
        (void)platform::qttest::SaveScreenshot(tips, "lobby-e2e", "exittips");
        tips.NoMore()->click();       // ticked: no more tips
        tips.ExitRadio()->click();    // exit instead of the tray
        EXPECT_FALSE(config.exitTips);
        EXPECT_EQ(config.closePane, 1);
        tips.CancelButton()->click();
        EXPECT_EQ(tips.result(), CLobbyExitTips::kCancel);
        EXPECT_FALSE(tips.isVisible());
    }
    EXPECT_FALSE(config.exitTips) << "memory keeps the change";
    EXPECT_EQ(config.closePane, 1);
    EXPECT_EQ(ReadText(folder / "lobbyconfig.xml"), before) << "the file does not";
    {
        // Escape cancels too; the radio starts from the setting in memory.
        CLobbyExitTips tips(&window, config, save, true);
        EXPECT_TRUE(tips.ExitRadio()->isChecked());
        EXPECT_TRUE(tips.NoMore()->isChecked());
        tips.show();
        QTest::keyClick(&tips, Qt::Key_Escape);
        EXPECT_EQ(tips.result(), CLobbyExitTips::kCancel);
        EXPECT_EQ(ReadText(folder / "lobbyconfig.xml"), before);
    }
    {
        CLobbyExitTips tips(&window, config, save, true);
        tips.show();
        tips.ExitButton()->click();
        EXPECT_EQ(tips.result(), CLobbyExitTips::kExit);
    }
    lobby::LobbyConfig back;
    ASSERT_TRUE(lobby::ReadLobbyConfigText(back, ReadText(folder / "lobbyconfig.xml")));
    EXPECT_FALSE(back.exitTips);
    EXPECT_EQ(back.closePane, 1);
}

// Without a notification area the box offers no "最小化到系统托盘": the exit is the one choice,
// chosen whatever was kept, with the controls moved up clear of the buttons. A cancel keeps the
// kept minimise choice; "退出" keeps the exit, so that "不再提醒" never leads to a lobby iconified
// without asking.
TEST(LobbyExitTips, WithoutATrayOnlyTheExitIsOffered)
{
    testkit::TempFolder folder("exit-tips-no-tray");
    lobby::LobbyConfig config;
    config.closePane = 0;
    config.exitTips = true;
    ASSERT_TRUE(lobby::WriteLobbyConfig(config, folder.Path()));
    const std::string before = ReadText(folder / "lobbyconfig.xml");
    const auto save = [&] { (void)lobby::WriteLobbyConfig(config, folder.Path()); };
    QWidget window;
    window.resize(900, 600);
    {
        CLobbyExitTips tips(&window, config, save, false);
        tips.show();
        EXPECT_FALSE(tips.MinimiseRadio()->isVisible());
        EXPECT_TRUE(tips.ExitRadio()->isVisible());
        EXPECT_TRUE(tips.ExitRadio()->isChecked());
        EXPECT_FALSE(tips.MinimiseRadio()->isChecked());
        // Every shown control inside the box and clear of the others.
        std::vector<QWidget*> shown;
        for (QWidget* w : tips.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w->isVisible() && w->objectName().startsWith("exit_"))
                shown.push_back(w);
        ASSERT_EQ(shown.size(), 4u);
        for (QWidget* a : shown)
        {
            EXPECT_TRUE(tips.rect().contains(a->geometry())) << a->objectName().toStdString();
            for (QWidget* b : shown)
                EXPECT_TRUE(a == b || !a->geometry().intersects(b->geometry()))
                    << a->objectName().toStdString() << " over " << b->objectName().toStdString();
        }
        EXPECT_LT(tips.NoMore()->geometry().bottom(), tips.ExitButton()->geometry().top());
        (void)platform::qttest::SaveScreenshot(tips, "lobby-e2e", "exittips-no-tray");
        tips.CancelButton()->click();
        EXPECT_EQ(tips.result(), CLobbyExitTips::kCancel);
    }
    EXPECT_EQ(config.closePane, 0) << "a cancel keeps the choice";
    EXPECT_EQ(ReadText(folder / "lobbyconfig.xml"), before);
    {
        CLobbyExitTips tips(&window, config, save, false);
        tips.show();
        tips.NoMore()->click();
        tips.ExitButton()->click();
        EXPECT_EQ(tips.result(), CLobbyExitTips::kExit);
    }
    lobby::LobbyConfig back;
    ASSERT_TRUE(lobby::ReadLobbyConfigText(back, ReadText(folder / "lobbyconfig.xml")));
    EXPECT_FALSE(back.exitTips);
    EXPECT_EQ(back.closePane, 1) << "the exit answered is kept";
    {
        // With a tray again, the kept choice shows as it is.
        CLobbyExitTips tips(&window, config, save, true);
        EXPECT_TRUE(tips.ExitRadio()->isChecked());
        config.closePane = 0;
        CLobbyExitTips again(&window, config, save, true);
        EXPECT_TRUE(again.MinimiseRadio()->isChecked());
        EXPECT_FALSE(again.MinimiseRadio()->isHidden());
    }
}

// The question that does not wait answers once, after the click that ended it, and goes away;
// a parent gone before the answer hears nothing.
TEST(LobbyExitTips, AskAnswersOnceAfterTheEndAndNeverWithoutItsParent)
{
    lobby::LobbyConfig config;
    config.exitTips = true;
    for (const bool exit : {true, false})
    {
        QWidget window;
        std::vector<int> answers;
        QPointer<CLobbyExitTips> tips = new CLobbyExitTips(&window, config, {}, true);
        tips->Ask([&](int answer) { answers.push_back(answer); });
        ASSERT_TRUE(tips->isVisible());
        EXPECT_TRUE(tips->isModal());
        (exit ? tips->ExitButton() : tips->CancelButton())->click();
        EXPECT_TRUE(answers.empty()) << "answered inside the click";
        EXPECT_TRUE(platform::qttest::SpinUntil([&] { return !answers.empty(); }, std::chrono::seconds(5)));
        platform::qttest::Flush();
        EXPECT_EQ(answers, std::vector<int>{exit ? CLobbyExitTips::kExit : CLobbyExitTips::kCancel});
        // Deleted later (the test runs outside an event loop, where that is done by hand).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(tips.isNull());
    }
    auto window = std::make_unique<QWidget>();
    bool answered = false;
    auto* tips = new CLobbyExitTips(window.get(), config, {}, true);
    tips->Ask([&](int) { answered = true; });
    tips->ExitButton()->click();
    window.reset();
    platform::qttest::Flush();
    EXPECT_FALSE(answered);
}

} // namespace

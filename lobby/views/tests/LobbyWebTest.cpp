// The home tab and the page dialogs with the real engine against the local server's pages:
// links of the private schemes clicked in real pages, the tab's buttons and the dialogs' loads.
#include "lobby/views/GamePagePlace.h"
#include "lobby/views/LinkRules.h"
#include "lobby/views/LobbyViews.h"
#include "lobby/views/PageDialogs.h"
#include "lobby/views/WebViews.h"
#include "lobby/views/tests/TestHost.h"

#include "localserver/lobbypages/LobbyPages.h"
#include "localserver/web/WebServer.h"
#include "outside/sealvorn/Sealvorn.h"
#include "platform/Text.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "testkit/LoopbackHttpServer.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QWebEnginePage>

#include <algorithm>
#include <map>
#include <mutex>
#include <memory>

using platform::qttest::SpinUntil;

namespace lobbyviews::test
{
namespace
{

constexpr std::chrono::seconds kBound(30);

// Waits for the next load of `view` that `act` starts.
bool LoadAndWait(QWebEngineView* view, const std::function<void()>& act)
{
    int loads = 0;
    const auto c = QObject::connect(view, &QWebEngineView::loadFinished, [&](bool) { ++loads; });
    act();
    const bool ok = SpinUntil([&] { return loads > 0; }, kBound);
    QObject::disconnect(c);
    return ok;
}

QVariant RunScript(QWebEngineView* view, const QString& script)
{
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(script,
                                [&](const QVariant& v)
                                {
                                    result = v;
                                    done = true;
                                });
    EXPECT_TRUE(SpinUntil([&] { return done; }, kBound));
    return result;
}

// Clicks an element of the page, then makes two round trips through the page so that the link
// it follows has reached the view.
void Click(QWebEngineView* view, const char* id)
{
    EXPECT_EQ(RunScript(view, QStringLiteral("var e = document.getElementById('%1'); e ? (e.click(), 1) : 0")
                            .arg(QString::fromLatin1(id)))
                  .toInt(),
              1)
        << id;
    RunScript(view, QStringLiteral("1"));
    RunScript(view, QStringLiteral("1"));
}

// Clicks a link of the page that leaves it (no answer of the page is waited for).
void ClickAway(QWebEngineView* view, const char* id)
{
    view->page()->runJavaScript(QStringLiteral("document.getElementById('%1').click()").arg(QString::fromLatin1(id)));
}

// Follows `link` from the page as a script would.
void Follow(QWebEngineView* view, const char* link)
{
    RunScript(view, QStringLiteral("location.href = '%1'; 1").arg(QString::fromUtf8(link)));
    RunScript(view, QStringLiteral("1"));
    RunScript(view, QStringLiteral("1"));
}

// Waits until the view has painted something other than one colour, then writes the picture.
void Screenshot(QWidget& widget, QWebEngineView* view, const char* name)
{
    const auto painted = [&] { return platform::qttest::HoldsMoreThanOneColour(view->grab().toImage()); };
    EXPECT_TRUE(SpinUntil(painted, std::chrono::seconds(10)));
    SpinUntil([] { return false; }, std::chrono::milliseconds(200)); // the page's last frame
    platform::qttest::SaveScreenshot(widget, "lobby-web", name);
}

std::size_t Count(const std::vector<std::string>& calls, const std::string& call)
{
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

// The beans and items behind the shop pages (the server's worker threads call it).
struct Shop
{
    std::mutex lock;
    std::map<std::uint32_t, std::int64_t> beans;
    std::map<std::uint32_t, std::map<int, std::int64_t>> items;
    std::map<std::uint32_t, localserver::PlayerProfile> profiles;

    localserver::PlayerRecords Records()
    {
        localserver::PlayerRecords r;
        r.profile = [this](std::uint32_t id) -> std::optional<localserver::PlayerProfile>
        {
            std::lock_guard hold(lock);
            const auto it = profiles.find(id);
            return it == profiles.end() ? std::nullopt : std::optional(it->second);
        };
        // The account's rule in short: 2 to 31 bytes in code page 936.
        r.rename = [this](std::uint32_t id, const std::string& name, bool boy)
        {
            std::lock_guard hold(lock);
            const auto gbk = platform::Utf8ToGbk(name);
            if (!gbk || gbk->size() < 2 || gbk->size() > 31)
                return localserver::RenameAnswer{false, "昵称须为2到31个字节。"};
            profiles[id] = {name, "", boy};
            return localserver::RenameAnswer{true, ""};
        };
        r.beans = [this](std::uint32_t id)
        {
            std::lock_guard hold(lock);
            return beans.try_emplace(id, 1000).first->second;
        };
        r.buy = [this](std::uint32_t id, int item, std::int64_t price, std::int64_t)
        {
            std::lock_guard hold(lock);
            localserver::PurchaseAnswer a;
            std::int64_t& have = beans.try_emplace(id, 1000).first->second;
            a.result = have >= price ? localserver::PurchaseAnswer::Bought : localserver::PurchaseAnswer::TooFewBeans;
            if (a.result == localserver::PurchaseAnswer::Bought)
            {
                have -= price;
                ++items[id][item];
            }
            a.beans = have;
            return a;
        };
        r.items = [this](std::uint32_t id)
        {
            std::lock_guard hold(lock);
            std::vector<localserver::HeldItem> out;
            for (const auto& [item, count] : items[id])
                out.push_back({item, count, 0});
            return out;
        };
        return r;
    }
};

class LobbyWebTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<testkit::TempFolder>("lobbyweb");
        localserver::WebSettings settings;
        settings.enabled = true;
        settings.pagesFolder = LAND_PAGES_DIR;
        s_server = std::make_unique<localserver::CWebServer>(settings);
        localserver::LobbyPagesSettings pages;
        pages.checkText = "CorvessaLobbyCheck1"; // the lobby's own default, as its cfg has none
        pages.nicknames[10001] = "张三";
        pages.bulletins = {{"欢迎来到本地游戏大厅", "详情", -1}};
        pages.webGames = {{1, "翻牌配对"}};
        s_folderPages = std::make_unique<localserver::CPageFolder>(LAND_PAGES_DIR);
        s_pages = std::make_unique<localserver::CLobbyPages>(*s_folderPages, pages, nullptr, nullptr);
        s_pages->SetPlayerRecords(s_shop.Records());
        ASSERT_TRUE(s_pages->Attach(s_server->Pages()));
        std::string error;
        ASSERT_TRUE(s_server->Start(s_folder->Path(), error)) << error;
        CWebContainer::SetKeyPin(s_server->Identity().pinSha256.c_str());
    }
    static void TearDownTestSuite()
    {
        s_server->Stop();
        s_server.reset();
        s_pages.reset();
    }

    void SetUp() override
    {
        m_host = std::make_unique<TestHost>();
        m_host->backPack = new CBackPack(m_host.get(), m_host->window.get());
        m_host->mailPack = new CMailPack(m_host.get(), m_host->window.get());
        m_host->origin = s_server->Origin();
        const std::string auth = "&userid=10001&code=" + sealvorn::Digest("10001CorvessaLobbyCheck1");
        for (const int id : {21, 7, 11, 56, 49, 58})
            m_host->lobby.urls[id] = Url(id) + auth;
        m_host->lobby.urls[49] = Url(49);
        m_host->lobby.urls[58] = Url(58);
        m_host->lobby.urls[56] = Url(56);
    }
    void TearDown() override
    {
        m_host.reset();
        platform::qttest::Flush();
    }

    static std::string Url(int id, const std::string& origin = {})
    {
        return (origin.empty() ? s_server->Origin() : origin) + "/web?urlid=" + std::to_string(id);
    }

    static std::unique_ptr<testkit::TempFolder> s_folder;
    static std::unique_ptr<localserver::CWebServer> s_server;
    static std::unique_ptr<localserver::CPageFolder> s_folderPages;
    static std::unique_ptr<localserver::CLobbyPages> s_pages;
    static Shop s_shop;
    std::unique_ptr<TestHost> m_host;
};

std::unique_ptr<testkit::TempFolder> LobbyWebTest::s_folder;
std::unique_ptr<localserver::CWebServer> LobbyWebTest::s_server;
std::unique_ptr<localserver::CPageFolder> LobbyWebTest::s_folderPages;
std::unique_ptr<localserver::CLobbyPages> LobbyWebTest::s_pages;
Shop LobbyWebTest::s_shop;

TEST(LinkRulesTest, ValuesSuffixesNamesAndOrigins)
{
    EXPECT_EQ(LinkValue("lobby/?urlid=58&width=300&height=200&", "height="), 200);
    EXPECT_EQ(LinkValue("lobby/?urlid=58&width=300&height=200", "height="), std::nullopt); // last key
    EXPECT_EQ(LinkValue("lobby/?width=&x", "width="), std::nullopt);
    EXPECT_EQ(LinkValue("lobby/?width=3x&x", "width="), std::nullopt);
    EXPECT_EQ(LinkWindowSize("width=20&height=99999&", 1280, 800)->width, 100);
    EXPECT_EQ(LinkWindowSize("width=20&height=99999&", 1280, 800)->height, 800);
    EXPECT_FALSE(LinkWindowSize("width=300&height=300", 1280, 800));

    EXPECT_EQ(BackPackSuffix("lobby/?urlid=49&activation=ok"), "");
    EXPECT_EQ(BackPackSuffix("lobby/?urlid=49&tab=new&activation=ok"), "&tab=new");
    EXPECT_EQ(BackPackSuffix("lobby/?urlid=49x&activation=ok"), "");
    EXPECT_EQ(BackPackSuffix("lobby/?activation=ok&urlid=49&x=1"), "");

    EXPECT_EQ(LinkNickname("urlid=57&szNickname=%E5%BC%A0%E4%B8%89&Gender=male"), platform::Utf8ToGbk("张三"));
    EXPECT_EQ(LinkNickname("szNickname=张三丰"), platform::Utf8ToGbk("张三丰"));
    EXPECT_EQ(LinkNickname("szNickname=%E3%80%80%E5%BC%A0%E4%B8%89%20"), platform::Utf8ToGbk("张三"))
        << "the blanks around a name are not part of it";
    for (const char* bad : {"szNickname=a&", "szNickname=&", "szNickname=ab%0Acd&", "szNickname=%FF%FE&",
                            "szNickname=0123456789012345678901234567890123&", "szNickname=%E3%80%80%E3%80%80&",
                            "szNickname=%20a%E3%80%80&"})
        EXPECT_FALSE(LinkNickname(bad)) << bad;

    EXPECT_TRUE(IsPrivateScheme("WebGame"));
    EXPECT_FALSE(IsPrivateScheme("webgames"));
    EXPECT_TRUE(IsPlatformPage("https://127.0.0.1:4433/web?urlid=21", "https://127.0.0.1:4433"));
    EXPECT_TRUE(IsPlatformPage("https://Example.com/x", "https://example.com:443"));
    for (const char* other : {"https://127.0.0.1:4434/web", "http://127.0.0.1:4433/web", "https://localhost:4433/",
                              "https://127.0.0.1:4433@evil.example/", "", "file:///web"})
        EXPECT_FALSE(IsPlatformPage(other, "https://127.0.0.1:4433")) << other;
}

TEST_F(LobbyWebTest, HomeTabLinksActOnTheLobby)
{
    QWidget tabBar;
    tabBar.resize(900, 640);
    tabBar.show();
    IWebViewManager* manager = CreateWebViewManager(m_host.get());
    EXPECT_EQ(manager->CreateView(0, 5, 30, 220, 80, 4234, nullptr), nullptr);
    IWebViewCtrl* tabCtrl = manager->CreateView(0, 5, 30, 220, 80, 4234, &tabBar);
    ASSERT_NE(tabCtrl, nullptr);
    auto* tab = static_cast<CWebViewCtrl*>(tabCtrl);
    tab->setGeometry(0, 0, 900, 640);
    EXPECT_EQ(tab->View()->geometry(), QRect(2, 23, 894, 615));
    EXPECT_EQ(tab->View()->GetControlId(), 4234u + 1100u);
    EXPECT_TRUE(m_host->Has("left pane shown"));

    const std::string home = m_host->lobby.urls[21];
    ASSERT_TRUE(LoadAndWait(tab->View(), [&] { tabCtrl->Navigate(home.c_str(), 0, nullptr, nullptr, nullptr, 0); }));
    EXPECT_STREQ(tabCtrl->GetCurrentUrl(), home.c_str());
    EXPECT_TRUE(SpinUntil([&] { return !tab->Loading()->isVisible(); }, kBound));
    Screenshot(*tab, tab->View(), "home");

    // The back pack: its plain address, then with the page's suffix; each link toggles it.
    Click(tab->View(), "backpack");
    EXPECT_TRUE(SpinUntil([&] { return m_host->backPack->isVisible(); }, kBound));
    EXPECT_EQ(m_host->backPack->LoadedUrl(), Url(49));
    Click(tab->View(), "backpack-new");
    EXPECT_TRUE(SpinUntil([&] { return !m_host->backPack->isVisible(); }, kBound));
    EXPECT_EQ(m_host->backPack->LoadedUrl(), Url(49) + "&tab=new");

    // The mail window: sized by the link (clamped), closed, toggled each time.
    m_host->mailPack->resize(450, 443);
    Click(tab->View(), "mail");
    EXPECT_TRUE(SpinUntil([&] { return Count(m_host->lobby.calls, "mailbox") == 1; }, kBound));
    EXPECT_EQ(m_host->mailPack->size(), QSize(522, 483));
    ASSERT_NE(m_host->mailPack->View(), nullptr);
    EXPECT_EQ(m_host->mailPack->View()->geometry(), QRect(1, 21, 520, 460)) << "the page does not fill the window";
    m_host->mailPack->show();
    Click(tab->View(), "mail-close");
    EXPECT_TRUE(SpinUntil([&] { return !m_host->mailPack->isVisible(); }, kBound));

    struct LinkCase
    {
        const char* link;
        std::size_t mailToggles; // ToggleMailBox calls after the link
        QSize mailSize;          // the mail window's size after it
    } cases[] = {
        // no "activation=ok": swallowed
        {"webgame://lobby/?urlid=58&width=300&height=200&", 2, QSize(522, 483)},
        // capitals
        {"WEBGAME://lobby/?urlid=58&width=300&height=200&activation=ok", 3, QSize(302, 223)},
        // "height=" last: the size stays
        {"webgame://lobby/?urlid=58&activation=ok&width=400&height=400", 4, QSize(302, 223)},
    };
    for (const LinkCase& c : cases)
    {
        Follow(tab->View(), c.link);
        EXPECT_TRUE(SpinUntil([&] { return Count(m_host->lobby.calls, "mailbox") == c.mailToggles; },
                              std::chrono::seconds(c.mailToggles == 2 ? 1 : 30)))
            << c.link;
        EXPECT_EQ(Count(m_host->lobby.calls, "mailbox"), c.mailToggles) << c.link;
        EXPECT_EQ(m_host->mailPack->size(), c.mailSize) << c.link;
    }

    // The nickname form and the log-in after an activation.
    // The name reaches the panel once the account has stored it; a refused one is told on the page.
    RunScript(tab->View(), QStringLiteral("document.getElementById('nick').value = '李四丰'; 1"));
    Click(tab->View(), "rename");
    EXPECT_TRUE(SpinUntil([&] { return m_host->Has("name " + *platform::Utf8ToGbk("李四丰") + " boy"); }, kBound));
    const auto storedName = []
    {
        std::lock_guard hold(s_shop.lock);
        return s_shop.profiles[10001].nickname;
    };
    EXPECT_EQ(storedName(), "李四丰");
    const auto shown = [&](const char* id)
    { return RunScript(tab->View(), QStringLiteral("document.getElementById('%1') ? 1 : 0").arg(id)).toInt() == 1; };
    EXPECT_TRUE(SpinUntil([&] { return shown("renamed"); }, kBound));
    const std::size_t named = m_host->events.size();
    // A name outside the rule (one byte) is stopped on the page with the rule; nothing is sent.
    RunScript(tab->View(), QStringLiteral("document.getElementById('nick').value = 'x'; 1"));
    Click(tab->View(), "rename");
    EXPECT_TRUE(SpinUntil(
        [&] { return RunScript(tab->View(), QStringLiteral("document.getElementById('nick-length').hidden ? 0 : 1")).toInt() == 1; },
        kBound));
    EXPECT_EQ(m_host->events.size(), named);
    EXPECT_EQ(storedName(), "李四丰");
    // The form shows one outcome: the refusal of the name in the box, not beside it the saved
    // one of the name sent before.
    const auto outcomes = [&]
    {
        return RunScript(tab->View(), QStringLiteral("['renamed', 'rename-refused', 'nick-length'].filter(function (id) {"
                                                     " var e = document.getElementById(id);"
                                                     " return e && e.offsetParent !== null; }).join(' ')"))
            .toString()
            .toStdString();
    };
    EXPECT_EQ(outcomes(), "nick-length");
    // The server's refusal (the page's own check passed by), then a name typed that the page stops.
    ASSERT_TRUE(LoadAndWait(tab->View(), [&] {
        RunScript(tab->View(), QStringLiteral("document.getElementById('nick').value = 'y';"
                                              " document.getElementById('rename-form').submit(); 1"));
    }));
    EXPECT_EQ(outcomes(), "rename-refused");
    RunScript(tab->View(), QStringLiteral("var b = document.getElementById('nick'); b.value = 'yz';"
                                          " b.dispatchEvent(new Event('input')); 1"));
    EXPECT_EQ(outcomes(), "") << "the refusal stayed under a name it is not about";
    RunScript(tab->View(), QStringLiteral("var b = document.getElementById('nick'); b.value = 'z';"
                                          " b.dispatchEvent(new Event('input')); 1"));
    EXPECT_EQ(outcomes(), "nick-length");
    EXPECT_EQ(storedName(), "李四丰");
    {
        std::lock_guard hold(s_shop.lock);
        s_shop.profiles.erase(10001); // the other tests see the configured name
    }
    Click(tab->View(), "relogin");
    EXPECT_TRUE(SpinUntil([&] { return m_host->Has("logon again"); }, kBound));

    // The home button asks the lobby for the home page.
    tab->Button(kHomeButtonId)->click();
    EXPECT_EQ(m_host->lobby.calls.back(), "openurl 21 (null)");

    // The same page from another origin drives nothing.
    const std::size_t before = m_host->events.size();
    const std::string foreign = "https://localhost:" + std::to_string(s_server->GetPort()) +
                                home.substr(s_server->Origin().size());
    ASSERT_TRUE(LoadAndWait(tab->View(), [&] { tabCtrl->Navigate(foreign.c_str(), 0, nullptr, nullptr, nullptr, 0); }));
    Click(tab->View(), "relogin");
    Click(tab->View(), "backpack");
    SpinUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(m_host->events.size(), before);
    EXPECT_FALSE(m_host->backPack->isVisible());

    // Hidden while a room was entered, the lobby's left pane follows the tab.
    m_host->roomFlag = true;
    tab->hide();
    EXPECT_EQ(m_host->events.back(), "left pane hidden");

    tabCtrl->DestroyView();
    EXPECT_EQ(tab->View(), nullptr);
    EXPECT_EQ(tab->Button(kBackButtonId), nullptr);
    tabCtrl->Release();
    manager->Release();
}

// A load that fails (a page the server has not, a server that is not there) stops the loading
// animations as a load that ends well does; the guild button's page loads.
TEST_F(LobbyWebTest, LoadingAnimationsStopWhenALoadFails)
{
    QWidget tabBar;
    tabBar.resize(900, 640);
    tabBar.show();
    IWebViewManager* manager = CreateWebViewManager(m_host.get());
    IWebViewCtrl* tabCtrl = manager->CreateView(0, 0, 0, 900, 640, 4234, &tabBar);
    ASSERT_NE(tabCtrl, nullptr);
    auto* tab = static_cast<CWebViewCtrl*>(tabCtrl);
    CMailPack dialog(m_host.get(), m_host->window.get());
    QLabel dialogLoading(QStringLiteral("载入中"), &dialog);
    dialog.View()->SetLoadingWidget(&dialogLoading);
    dialog.show();

    const std::string auth = "&userid=10001&code=" + sealvorn::Digest("10001CorvessaLobbyCheck1");
    struct Case
    {
        std::string url;
        const char* title; // of the page shown afterwards; null: not checked
    } cases[] = {
        {Url(999), "页面不存在"},
        {"https://127.0.0.1:1/web?urlid=21", nullptr},
        {Url(301) + auth, "公会"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        ASSERT_TRUE(LoadAndWait(tab->View(), [&] { tabCtrl->Navigate(c.url.c_str(), 0, nullptr, nullptr, nullptr, 0); }));
        EXPECT_TRUE(SpinUntil([&] { return !tab->Loading()->isVisible(); }, kBound));
        if (c.title)
        {
            EXPECT_TRUE(SpinUntil([&] { return tab->View()->title() == QString::fromUtf8(c.title); }, kBound))
                << tab->View()->title().toStdString();
        }
        dialogLoading.show();
        ASSERT_TRUE(LoadAndWait(dialog.View(), [&] { dialog.View()->Navigate(c.url.c_str()); }));
        EXPECT_TRUE(SpinUntil([&] { return !dialogLoading.isVisible(); }, kBound));
    }
    Screenshot(*tab, tab->View(), "guild");
    tabCtrl->DestroyView();
    tabCtrl->Release();
    manager->Release();
}

// A page dialog whose page cannot be reached (the platform's server is stopped) shows the error
// page with its reload link instead of a blank window; a server's own error page stays.
TEST_F(LobbyWebTest, APageDialogThatCannotReachItsPageSaysSo)
{
    struct Case
    {
        const char* name;
        std::string url;
        const char* title;
        const char* text; // a text of the page shown
    };
    testkit::LoopbackHttpServer stopped;
    ASSERT_TRUE(stopped.Start());
    stopped.Stop(); // its port refuses now
    const Case cases[] = {
        {"the server is stopped", stopped.Url("/web?urlid=11"), "无法显示此页", "页面暂时打不开"},
        {"the server has no such page", Url(999), "页面不存在", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_host->lobby.urls[11] = c.url;
        CGameShop shop(m_host.get(), m_host->window.get());
        shop.resize(762, 687);
        shop.show();
        EXPECT_TRUE(shop.Open(11));
        EXPECT_TRUE(SpinUntil([&] { return shop.View()->title() == QString::fromUtf8(c.title); }, kBound))
            << shop.View()->title().toStdString();
        if (c.text)
        {
            EXPECT_TRUE(SpinUntil(
                [&] { return RunScript(shop.View(), QStringLiteral("document.body.innerText")).toString().contains(QString::fromUtf8(c.text)); },
                kBound));
            Screenshot(shop, shop.View(), "shop-unreachable");
        }
    }
}

// The props shop and the back pack come without the player's pairs: they know him by the
// cookie of the pages that carry them (the hidden page after the log-in), buy for him and count
// what he bought.
TEST_F(LobbyWebTest, TheShopBuysForThePlayerOfTheLogInPages)
{
    {
        std::lock_guard hold(s_shop.lock);
        s_shop.beans[10001] = 1000;
        s_shop.items.erase(10001);
    }
    CUserInfoWeb* hidden = m_host->mailPack->View();
    ASSERT_TRUE(LoadAndWait(hidden, [&] { hidden->Navigate(m_host->lobby.urls[21].c_str()); }));

    CGameShop shop(m_host.get(), m_host->window.get());
    shop.resize(762, 687);
    shop.show();
    ASSERT_TRUE(LoadAndWait(shop.View(), [&] { EXPECT_TRUE(shop.Open(56)); }));
    EXPECT_EQ(RunScript(shop.View(), QStringLiteral("document.getElementById('beans').textContent")).toString(),
              QStringLiteral("1000"));
    ASSERT_TRUE(LoadAndWait(shop.View(), [&] { ClickAway(shop.View(), "buy8"); }));
    EXPECT_TRUE(SpinUntil(
        [&]
        {
            return RunScript(shop.View(), QStringLiteral("var e = document.getElementById('done'); e ? e.textContent : ''"))
                       .toString()
                       .contains(QStringLiteral("购买成功！不负分(1天)已放入背包。您还有 200 金豆。"));
        },
        kBound));
    Screenshot(shop, shop.View(), "bought");
    {
        std::lock_guard hold(s_shop.lock);
        EXPECT_EQ(s_shop.beans[10001], 200);
        EXPECT_EQ(s_shop.items[10001][8], 1);
    }
    // Loaded again, the result page buys nothing; too dear an item is refused with the reason.
    ASSERT_TRUE(LoadAndWait(shop.View(), [&] { shop.View()->reload(); }));
    ASSERT_TRUE(LoadAndWait(shop.View(), [&] { ClickAway(shop.View(), "buy7"); }));
    EXPECT_TRUE(SpinUntil(
        [&]
        {
            return RunScript(shop.View(), QStringLiteral("var e = document.getElementById('refused'); e ? e.textContent : ''"))
                       .toString()
                       .contains(QStringLiteral("金豆不足"));
        },
        kBound));
    {
        std::lock_guard hold(s_shop.lock);
        EXPECT_EQ(s_shop.beans[10001], 200);
    }

    // The back pack counts it.
    m_host->backPack->show();
    ASSERT_TRUE(LoadAndWait(m_host->backPack->View(), [&] { m_host->backPack->Open(nullptr); }));
    EXPECT_EQ(RunScript(m_host->backPack->View(), QStringLiteral("document.getElementById('item8').textContent"))
                  .toString(),
              QStringLiteral("不负分(1天)一天内输掉的对局不扣积分（金豆照常结算），可累加× 1"));
    Screenshot(*m_host->backPack, m_host->backPack->View(), "backpack");
}

TEST_F(LobbyWebTest, PageDialogsLoadTheirPages)
{
    // The back pack loads once; its link form loads it again (above).
    EXPECT_TRUE(m_host->backPack->Open());
    EXPECT_FALSE(m_host->backPack->Open());
    EXPECT_EQ(Count(m_host->lobby.calls, "geturl 49 0"), 1u);

    // The fast purchase of item 5: URL id 11 with sub id 5, 331 x 278 centred on the lobby.
    CFastPurchase purchase(m_host.get(), m_host->window.get());
    ASSERT_TRUE(LoadAndWait(purchase.View(), [&] { EXPECT_TRUE(purchase.Open(5)); }));
    EXPECT_EQ(Count(m_host->lobby.calls, "geturl 11 5"), 1u);
    EXPECT_EQ(purchase.size(), QSize(331, 278));
    EXPECT_LE((purchase.frameGeometry().center() - m_host->window->frameGeometry().center()).manhattanLength(), 2);
    purchase.show();
    // Its page opens the props shop in the lobby and closes its dialog.
    Click(purchase.View(), "more");
    EXPECT_TRUE(SpinUntil([&] { return Count(m_host->lobby.calls, "gameshop 1") == 1; }, kBound));
    EXPECT_EQ(Count(m_host->lobby.calls, "openurl 56 (null)"), 1u);
    Click(purchase.View(), "close");
    EXPECT_TRUE(SpinUntil([&] { return !purchase.isVisible(); }, kBound));

    // The game shop: 56 is the props page, 11 is not.
    CGameShop shop(m_host.get(), m_host->window.get());
    // Its load ends before the next starts: the end of this one must not pass for the next one's.
    ASSERT_TRUE(LoadAndWait(shop.View(), [&] { EXPECT_TRUE(shop.Open(11)); }));
    EXPECT_FALSE(shop.IsPropsPage());
    shop.resize(762, 687);
    shop.show();
    ASSERT_TRUE(LoadAndWait(shop.View(), [&] { EXPECT_TRUE(shop.Open(56)); }));
    EXPECT_TRUE(shop.IsPropsPage());
    Screenshot(shop, shop.View(), "shop");
    // Its page opens the back pack (shown, or brought to the front).
    Click(shop.View(), "bag");
    EXPECT_TRUE(SpinUntil([&] { return m_host->backPack->isVisible(); }, kBound));
    Click(shop.View(), "games");
    EXPECT_TRUE(SpinUntil([&] { return Count(m_host->lobby.calls, "gameshop 0") == 1; }, kBound));

    // Enter, Escape and F1 leave the dialog open.
    for (const int key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_F1})
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&shop, &press);
        EXPECT_TRUE(shop.isVisible()) << key;
    }

    // The mail box.
    m_host->mailPack->show();
    ASSERT_TRUE(LoadAndWait(m_host->mailPack->View(), [&] { EXPECT_TRUE(m_host->mailPack->Open()); }));
    Screenshot(*m_host->mailPack, m_host->mailPack->View(), "mail");

    // No address for the user centre: the view stays empty.
    m_host->lobby.urls.erase(7);
    CUserCenter center(m_host.get(), m_host->window.get());
    EXPECT_FALSE(center.Open());
    EXPECT_TRUE(center.LoadedUrl().empty());
    EXPECT_TRUE(center.View()->url().isEmpty());
}

// The title strip of a page window: the title `text` stands out from the strip behind it.
void ExpectReadableTitle(QWidget& page, const char* text)
{
    const QImage shot = page.grab().toImage();
    ASSERT_GT(shot.height(), 20);
    const QColor strip = shot.pixelColor(4, 12);
    auto* title = page.findChild<QLabel*>(QStringLiteral("landSkinCaption"));
    ASSERT_NE(title, nullptr) << "no title strip";
    EXPECT_EQ(title->text(), QString::fromUtf8(text));
    const QColor colour = title->palette().color(QPalette::WindowText);
    EXPECT_GT(std::abs(qGray(colour.rgb()) - qGray(strip.rgb())), 100)
        << "title " << colour.name().toStdString() << " on " << strip.name().toStdString();
}

// The window of a page a game asked for: over a game window that leaves no room beside it, it
// keeps off the seats' plays and all below them (his cards, buttons and clock); its title stands
// on the skin's dark strip, so that the pale title can be read.
TEST_F(LobbyWebTest, TheGamePageKeepsOffThePlayersPartAndItsTitleCanBeRead)
{
    CGamePage page(m_host.get(), m_host->window.get());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect game(area.left() + 40, area.top() + 60, area.width() - 80, area.height() - 80);
    page.SetGameFinder([game] { return game; });
    ASSERT_TRUE(LoadAndWait(page.View(), [&] { EXPECT_TRUE(page.Open(m_host->lobby.urls[21])); }));
    ASSERT_TRUE(page.isVisible());
    const int playsTop = game.top() + static_cast<int>(game.height() * kGamePlaysTop);
    const QRect playsAndPlayersPart(game.left(), playsTop, game.width(), game.bottom() - playsTop + 1);
    EXPECT_FALSE(page.frameGeometry().intersects(playsAndPlayersPart))
        << page.frameGeometry().y() << "+" << page.frameGeometry().height() << " over " << playsAndPlayersPart.y();
    EXPECT_GE(page.width(), kGamePageMinWidth);

    ExpectReadableTitle(page, "游戏帮助");
}

// The page a link of the log-in window opens over it (registration, password recovery) wears the
// skin's dark title strip as well.
TEST_F(LobbyWebTest, ThePageOverTheLogInWindowHasAReadableTitle)
{
    QWidget logIn;
    logIn.resize(400, 300);
    logIn.show();
    CLogInPage page(m_host.get(), &logIn);
    ASSERT_TRUE(LoadAndWait(page.View(), [&] { EXPECT_TRUE(page.Open(m_host->lobby.urls[21])); }));
    ASSERT_TRUE(page.isVisible());
    ExpectReadableTitle(page, "科维棋牌大厅");
}

TEST_F(LobbyWebTest, LobbyTogglesThePages)
{
    testkit::FakeLobby& lobby = m_host->lobby;
    LobbyViewsEnv env;
    env.lobby = &lobby;
    env.window = m_host->window.get();
    env.platformOrigin = [] { return s_server->Origin(); };
    CLobbyViews views(env);
    EXPECT_EQ(views.BackPack()->size(), QSize(572, 414));

    // Back pack: shown and loaded; toggled again, hidden; shown again, loaded again (a page kept
    // from before would show items used or a player not yet logged in).
    views.ToggleBackPack();
    EXPECT_TRUE(views.BackPack()->isVisible());
    views.ToggleBackPack();
    EXPECT_FALSE(views.BackPack()->isVisible());
    views.ToggleBackPack();
    EXPECT_EQ(Count(lobby.calls, "geturl 49 0"), 2u);
    // The shop toggled over it: the back pack comes to the front instead of hiding.
    views.ToggleGameShop(true);
    EXPECT_TRUE(views.GameShop()->isVisible());
    EXPECT_TRUE(views.GameShop()->IsPropsPage());
    views.ToggleBackPack();
    EXPECT_TRUE(views.BackPack()->isVisible());
    // The shop with the same kind and not toggled over hides; another kind reloads it.
    views.ToggleGameShop(true);
    EXPECT_TRUE(views.GameShop()->isVisible()); // the back pack was toggled since
    views.ToggleGameShop(true);
    EXPECT_FALSE(views.GameShop()->isVisible());
    views.ToggleGameShop(false);
    EXPECT_TRUE(views.GameShop()->isVisible());
    EXPECT_FALSE(views.GameShop()->IsPropsPage());

    views.ToggleMailBox();
    EXPECT_TRUE(views.MailPack()->isVisible());
    views.ToggleMailBox();
    EXPECT_FALSE(views.MailPack()->isVisible());
    views.ToggleUserCenter();
    EXPECT_TRUE(views.UserCenter()->isVisible());
    views.ShowFastPurchase(5);
    EXPECT_TRUE(views.FastPurchase()->isVisible());
    EXPECT_EQ(Count(lobby.calls, "geturl 11 5"), 1u);
    EXPECT_TRUE(views.AddBulletin("<b><lobby><msg text=\"x\"/></lobby></b>"));
    EXPECT_FALSE(views.AddBulletin(nullptr));

    // The home tab opens only web addresses.
    QWidget tabBar;
    ASSERT_NE(views.CreateHomeTab(&tabBar), nullptr);
    EXPECT_FALSE(views.OpenInHome("file:///etc/passwd"));
    EXPECT_TRUE(views.OpenInHome(lobby.urls[21]));
    EXPECT_STREQ(views.HomeTab()->GetCurrentUrl(), lobby.urls[21].c_str());
}

TEST_F(LobbyWebTest, HiddenPageLoadsThePlayersPageAfterEachLogIn)
{
    testkit::FakeLobby& lobby = m_host->lobby;
    LobbyViewsEnv env;
    env.lobby = &lobby;
    env.window = m_host->window.get();
    CLobbyViews views(env);
    // Nothing before it is made; made once, hidden, in the lobby window.
    views.OnLogon(s_folder->Path());
    EXPECT_EQ(Count(lobby.calls, "geturl 33 0"), 0u);
    QWidget* made = views.CreateHiddenPage();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(views.CreateHiddenPage(), made);
    CLobbyWeb* page = views.HiddenPage();
    EXPECT_EQ(page->GetControlId(), 8888u);
    EXPECT_EQ(page->parentWidget(), m_host->window.get());
    m_host->window->show();
    EXPECT_FALSE(page->isVisible());

    // Without an address the log-in leaves it alone.
    views.OnLogon(s_folder->Path());
    EXPECT_EQ(Count(lobby.calls, "geturl 33 0"), 1u);
    EXPECT_TRUE(page->url().isEmpty());

    // A log-in loads the player's page; it stays hidden, without menu and scroll bars.
    lobby.urls[33] = Url(33) + "&userid=10001&code=" + sealvorn::Digest("10001CorvessaLobbyCheck1");
    page->show();
    views.OnLogon(s_folder->Path());
    EXPECT_FALSE(page->isVisible());
    EXPECT_FALSE(page->IsShowContextMenu());
    EXPECT_FALSE(page->IsAutoScroll());
    const auto text = [page] {
        QString out;
        bool done = false;
        page->page()->toPlainText([&](const QString& t) { out = t, done = true; });
        SpinUntil([&] { return done; }, kBound);
        return out;
    };
    EXPECT_TRUE(SpinUntil([&] { return text().contains(QString::fromUtf8("张三 已进入大厅")); }, kBound));
    EXPECT_EQ(page->url().toString().toStdString(), lobby.urls[33]);
    // The next log-in asks for the address again.
    views.OnLogon(s_folder->Path());
    EXPECT_EQ(Count(lobby.calls, "geturl 33 0"), 3u);
}

} // namespace
} // namespace lobbyviews::test

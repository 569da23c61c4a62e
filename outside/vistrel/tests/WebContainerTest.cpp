// The web container with the real engine offscreen, against the local server's HTTPS side.
#include "outside/vistrel/WebContainer.h"
#include "outside/vistrel/tests/ExternalObject.h"

#include "localserver/web/WebServer.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "testkit/RealProxy.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QVariant>
#include <QWebEnginePage>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using platform::qttest::SpinUntil;

namespace
{

constexpr std::chrono::seconds kBound(30);

// What a lobby page writes: links of both private schemes in both forms, a capitalised scheme,
// a page link, a new window and a call to the external object.
const char* kLinksPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>链接页</title>
<style>body { font-family: "WenQuanYi Zen Hei", sans-serif; background: #fff8e8; } a { display: block; margin: 6px; }</style>
</head><body><h1>大厅网页</h1>
<a id="ours" href="webgame://lobby/?urlid=49&amp;szNickname=%E5%BC%A0%E4%B8%89&amp;activation=ok">背包</a>
<a id="lost" href="webgame://urlid=49&amp;activation=ok">背包（旧写法）</a>
<a id="caps" href="CVGAME://lobby/?activation=ok">重新登录</a>
<a id="next" href="/web?urlid=2">下一页</a>
<a id="blank" href="/web?urlid=2" target="_blank">新窗口</a>
</body></html>)";

const char* kSecondPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>第二页</title></head>
<body><p>第二页</p></body></html>)";

// Records every hook call in order; cancels the private schemes as the lobby's views do.
class RecordingView : public CWebContainer
{
public:
    using CWebContainer::CWebContainer;

    std::vector<std::string> events; // "before <url>", "complete <url>", "error <status>", "window <url>"
    bool cancelErrors = false;       // OnNavigateError sets cancel 1
    bool allowWindows = false;       // OnNewWindow lets the window open here
    QObject* external = nullptr;     // handed out by OnGetExternal

    [[nodiscard]] bool Has(const std::string& prefix) const
    {
        for (const auto& e : events)
            if (e.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

protected:
    void OnBeforeNavigate2(const char* url, DWORD, const char*, const void*, const char*, int* cancel) override
    {
        events.push_back(std::string("before ") + url);
        _tagURLComponent parts;
        std::memset(&parts, 0, sizeof parts);
        if (CrackURL(url, &parts) &&
            (strcasecmp(parts.szScheme, "cvgame") == 0 || strcasecmp(parts.szScheme, "webgame") == 0))
        {
            events.push_back(std::string("link ") + parts.szPath);
            *cancel = 1;
        }
    }
    void OnNavigateComplete2(const char* url) override { events.push_back(std::string("complete ") + url); }
    void OnNavigateError(const char*, const char*, int status, int* cancel) override
    {
        events.push_back("error " + std::to_string(status));
        if (cancelErrors)
            *cancel = 1;
    }
    void OnNewWindow(const char* url, int* cancel) override
    {
        events.push_back(std::string("window ") + url);
        if (allowWindows)
            *cancel = 0;
    }
    QObject* OnGetExternal() override { return external; }
};

class WebContainerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<testkit::TempFolder>("vistrel");
        localserver::WebSettings settings;
        settings.enabled = true;
        settings.pagesFolder = LAND_PAGES_DIR;
        s_server = std::make_unique<localserver::CWebServer>(settings);
        ASSERT_TRUE(s_server->Pages().Register(1,
                                               [](const localserver::WebRequest&)
                                               {
                                                   ++s_requests;
                                                   return localserver::WebResponse::Html(kLinksPage);
                                               }));
        ASSERT_TRUE(s_server->Pages().Register(2,
                                               [](const localserver::WebRequest&)
                                               {
                                                   ++s_requests;
                                                   return localserver::WebResponse::Html(kSecondPage);
                                               }));
        ASSERT_TRUE(s_server->Pages().Register(3,
                                               [](const localserver::WebRequest& r)
                                               {
                                                   const std::string* name = r.Param("name");
                                                   return localserver::WebResponse::Html(
                                                       "<title>" + r.method + " " + (name ? *name : "-") +
                                                       "</title>");
                                               }));
        std::string error;
        ASSERT_TRUE(s_server->Start(s_folder->Path(), error)) << error;
        CWebContainer::SetKeyPin(s_server->Identity().pinSha256.c_str());
    }
    static void TearDownTestSuite()
    {
        s_server.reset();
        s_folder.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_server);
        m_host = std::make_unique<QWidget>();
        m_host->resize(480, 320);
        m_view = static_cast<RecordingView*>(
            CWebContainer::Create(4321, m_host.get(), &CWebContainer::MakeInstance<RecordingView>));
        ASSERT_NE(m_view, nullptr);
        m_view->setGeometry(0, 0, 480, 320);
        m_host->show();
    }
    void TearDown() override
    {
        m_host.reset();
        platform::qttest::Flush();
        CWebContainer::SetKeyPin(s_server->Identity().pinSha256.c_str());
    }

    // Writes the view to test-out/vistrel/<name>.png once the engine has painted something new
    // (the completion hook may come before the first frame of the page).
    void Screenshot(const char* name)
    {
        QImage image;
        const auto painted = [&]
        {
            image = m_view->grab().toImage();
            return image != m_lastShot && platform::qttest::HoldsMoreThanOneColour(image);
        };
        EXPECT_TRUE(SpinUntil(painted, std::chrono::seconds(10)));
        m_lastShot = image;
        platform::qttest::SaveScreenshot(*m_view, "vistrel", name);
    }

    static std::string PageUrl(int urlId)
    {
        return s_server->Origin() + "/web?urlid=" + std::to_string(urlId);
    }

    // Loads a page and waits for its completion hook.
    void Load(int urlId)
    {
        const std::size_t before = m_view->events.size();
        ASSERT_TRUE(m_view->Navigate(PageUrl(urlId).c_str()));
        ASSERT_TRUE(SpinUntil(
            [&]
            {
                for (std::size_t i = before; i < m_view->events.size(); ++i)
                    if (m_view->events[i].rfind("complete", 0) == 0 || m_view->events[i].rfind("error", 0) == 0)
                        return true;
                return false;
            },
            kBound));
        ASSERT_EQ(m_view->events.back(), "complete " + PageUrl(urlId));
    }

    // Runs a script in the page and waits for its result.
    QVariant Run(const QString& script)
    {
        QVariant result;
        bool done = false;
        m_view->page()->runJavaScript(script,
                                      [&](const QVariant& v)
                                      {
                                          result = v;
                                          done = true;
                                      });
        EXPECT_TRUE(SpinUntil([&] { return done; }, kBound));
        return result;
    }

    // Clicks an element of the page, then lets the engine settle on what follows: waits until
    // `until` holds, or, without one, for a round trip through the page.
    void Click(const char* id)
    {
        Run(QStringLiteral("document.getElementById('%1').click(); 1").arg(QString::fromLatin1(id)));
        Run(QStringLiteral("1"));
    }

    static std::unique_ptr<testkit::TempFolder> s_folder;
    static std::unique_ptr<localserver::CWebServer> s_server;
    static std::atomic<int> s_requests;
    std::unique_ptr<QWidget> m_host; // owns the view
    RecordingView* m_view = nullptr; // the container under test
    QImage m_lastShot;               // the picture of the last screenshot
};

std::unique_ptr<testkit::TempFolder> WebContainerTest::s_folder;
std::unique_ptr<localserver::CWebServer> WebContainerTest::s_server;
std::atomic<int> WebContainerTest::s_requests{0};

TEST(WebContainerCrackUrl, SplitsSchemeAndTheTextBehindSlashes)
{
    struct Case
    {
        const char* url;
        int ok;
        const char* scheme;
        const char* rest;
    };
    const std::string tooLong = "webgame://" + std::string(1024, 'a');
    const Case cases[] = {
        {"webgame://lobby/?urlid=49&activation=ok", 1, "webgame", "lobby/?urlid=49&activation=ok"},
        {"CVGAME://lobby/?activation=ok", 1, "CVGAME", "lobby/?activation=ok"},
        {"webgame://urlid=49&activation=ok", 1, "webgame", "urlid=49&activation=ok"},
        {"mailto:someone", 1, "mailto", "someone"},
        {"https://127.0.0.1:8443/web?urlid=2", 1, "https", "127.0.0.1:8443/web?urlid=2"},
        {"no scheme here", 0, "", ""},
        {"://lobby", 0, "", ""},
        {"1abc://x", 0, "", ""},
        {tooLong.c_str(), 0, "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        CWebContainer::_tagURLComponent parts;
        std::memset(&parts, 0, sizeof parts);
        EXPECT_EQ(CWebContainer::CrackURL(c.url, &parts), c.ok);
        if (c.ok)
        {
            EXPECT_STREQ(parts.szScheme, c.scheme);
            EXPECT_STREQ(parts.szPath, c.rest);
        }
    }
    EXPECT_EQ(CWebContainer::CrackURL(nullptr, nullptr), 0);
}

TEST_F(WebContainerTest, WrongPinIsRefusedBeforeTheRequestRightPinLoadsWithHooksInOrder)
{
    // A pin of another key: the engine's certificate question is answered no, the error page
    // shows and the server never sees a request.
    CWebContainer::SetKeyPin(std::string(64, 'a').c_str());
    const int requestsBefore = s_requests;
    ASSERT_TRUE(m_view->Navigate(PageUrl(1).c_str()));
    ASSERT_TRUE(SpinUntil([&] { return m_view->Has("error"); }, kBound));
    EXPECT_EQ(s_requests, requestsBefore);
    EXPECT_FALSE(m_view->Has("complete"));
    EXPECT_EQ(m_view->events.front(), "before " + PageUrl(1));
    ASSERT_TRUE(SpinUntil([&] { return m_view->page()->title() == QStringLiteral("无法显示此页"); }, kBound));

    // The right pin: before, then complete, and the page is the server's.
    CWebContainer::SetKeyPin(s_server->Identity().pinSha256.c_str());
    m_view->events.clear();
    Load(1);
    EXPECT_EQ(m_view->events, (std::vector<std::string>{"before " + PageUrl(1), "complete " + PageUrl(1)}));
    EXPECT_EQ(Run("document.title").toString(), QStringLiteral("链接页"));
    EXPECT_EQ(s_requests, requestsBefore + 1);
    Screenshot("page");

    // An error status reaches the error hook, and the server's own "not found" page stays.
    m_view->events.clear();
    ASSERT_TRUE(m_view->Navigate(PageUrl(77).c_str()));
    ASSERT_TRUE(SpinUntil([&] { return m_view->Has("complete") || m_view->Has("error"); }, kBound));
    EXPECT_EQ(m_view->events.back(), "error 404");
    EXPECT_EQ(Run("document.title").toString(), QStringLiteral("页面不存在"));
    Screenshot("notfound");
    Load(1);

    // A page link goes through the same hooks.
    m_view->events.clear();
    Click("next");
    ASSERT_TRUE(SpinUntil([&] { return m_view->Has("complete"); }, kBound));
    EXPECT_EQ(m_view->events, (std::vector<std::string>{"before " + PageUrl(2), "complete " + PageUrl(2)}));
}

TEST_F(WebContainerTest, PrivateSchemeLinksReachTheHookAndAreCancelled)
{
    Load(1);
    m_view->events.clear();

    // Our form: the whole text is there, the nickname decoded to UTF-8, the page stays.
    Click("ours");
    ASSERT_TRUE(SpinUntil([&] { return m_view->Has("link"); }, kBound));
    EXPECT_EQ(m_view->events.back(), "link lobby/?urlid=49&szNickname=张三&activation=ok");

    // A capitalised scheme is the same scheme.
    m_view->events.clear();
    Click("caps");
    ASSERT_TRUE(SpinUntil([&] { return m_view->Has("link"); }, kBound));
    EXPECT_EQ(m_view->events.back(), "link lobby/?activation=ok");

    // The form whose text the engine loses is cancelled without reaching the hook.
    m_view->events.clear();
    Click("lost");
    Click("next"); // a navigation behind it shows that nothing else happened in between
    ASSERT_TRUE(SpinUntil([&] { return m_view->Has("complete"); }, kBound));
    EXPECT_EQ(m_view->events, (std::vector<std::string>{"before " + PageUrl(2), "complete " + PageUrl(2)}));
}

TEST_F(WebContainerTest, NewWindowsAreRefusedUnlessTheHookTakesThem)
{
    Load(1);
    m_view->events.clear();
    Click("blank");
    ASSERT_TRUE(SpinUntil([&] { return m_view->Has("window"); }, kBound));
    Run("1");
    EXPECT_EQ(m_view->events, (std::vector<std::string>{"window " + PageUrl(2)}));
    EXPECT_EQ(m_view->page()->url().toString().toStdString(), PageUrl(1));

    // A view that takes new windows opens them in itself.
    m_view->allowWindows = true;
    m_view->events.clear();
    Run("window.open('/web?urlid=2'); 1");
    ASSERT_TRUE(SpinUntil([&] { return m_view->Has("complete"); }, kBound));
    EXPECT_EQ(m_view->events.back(), "complete " + PageUrl(2));
}

TEST_F(WebContainerTest, OnlyWebAddressesAreNavigatedAndFailuresShowOurErrorPage)
{
    for (const char* url : {"cvgame://lobby/?activation=ok", "file:///etc/passwd", "javascript:alert(1)", "", "https://"})
        EXPECT_FALSE(m_view->Navigate(url)) << url;
    EXPECT_FALSE(m_view->Navigate(nullptr));
    EXPECT_TRUE(m_view->events.empty());

    // A closed port: the error hook, then our page.
    const std::uint16_t port = testkit::FreeLoopbackPort();
    const std::string closed = "http://127.0.0.1:" + std::to_string(port) + "/";
    ASSERT_TRUE(m_view->Navigate(closed.c_str()));
    ASSERT_TRUE(SpinUntil([&] { return m_view->Has("error"); }, kBound));
    EXPECT_EQ(m_view->events.front(), "before " + closed);
    EXPECT_LT(std::stoi(m_view->events.back().substr(6)), 0);
    ASSERT_TRUE(SpinUntil([&] { return m_view->page()->title() == QStringLiteral("无法显示此页"); }, kBound));
    EXPECT_TRUE(Run("document.body.innerText").toString().contains(QStringLiteral("页面暂时打不开")));
    Screenshot("error");

    // A view that cancels in its error hook keeps the engine's empty page.
    m_view->cancelErrors = true;
    m_view->events.clear();
    Load(2);
    ASSERT_TRUE(m_view->Navigate(closed.c_str()));
    ASSERT_TRUE(SpinUntil([&] { return m_view->Has("error"); }, kBound));
    Run("1");
    EXPECT_NE(m_view->page()->title(), QStringLiteral("无法显示此页"));
}

TEST_F(WebContainerTest, NavigatePostsItsBody)
{
    const std::string url = PageUrl(3);
    const char body[] = "name=%E5%BC%A0";
    ASSERT_TRUE(m_view->Navigate(url.c_str(), 0x04, nullptr, "Content-Type: application/x-www-form-urlencoded\r\n",
                                 body, sizeof body - 1));
    ASSERT_TRUE(SpinUntil([&] { return m_view->Has("complete"); }, kBound));
    EXPECT_EQ(Run("document.title").toString(), QStringLiteral("POST 张"));
}

TEST_F(WebContainerTest, ThePageReachesTheExternalObject)
{
    ExternalObject external;
    m_view->external = &external;
    Load(2);
    ASSERT_TRUE(SpinUntil([&] { return Run("typeof window.external.Say").toString() == "function"; }, kBound));
    Run("window.external.Say('你好'); 1");
    EXPECT_TRUE(SpinUntil([&] { return external.said == QStringLiteral("你好"); }, kBound));
    m_view->external = nullptr;
    m_host.reset(); // the view goes before the object
}

} // namespace

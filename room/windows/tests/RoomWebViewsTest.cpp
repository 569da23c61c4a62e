// The props view in the real web engine, on loopback pages: a submitted trumpet page uses the
// prop with the converted text, a fireworks page with its number; a foreign page's link is
// refused; the dialog keeps one view.
#include "room/windows/RoomWebViewsImpl.h"
#include "room/windows/ApplyMatchWindows.h"

#include "localserver/web/WebPages.h"

#include "platform/Text.h"
#include "platform/qt/SkinKit.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "testkit/LoopbackHttpServer.h"

#include <QLabel>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <memory>

using namespace room;
using platform::qttest::SpinUntil;

namespace
{

constexpr auto kBound = std::chrono::seconds(60); // any one step; generous for a sanitizer build beside other work

// A page of the local server, as its page folder reads it.
std::string Page(const char* name)
{
    std::string page;
    EXPECT_TRUE(localserver::CPageFolder(LAND_ROOM_PAGES_DIR).Read(name, page)) << name;
    return page;
}

struct Used
{
    std::vector<std::string> props;
    std::vector<std::string> boxes;
};

PropPageHooks Hooks(Used& used, const std::string& origin)
{
    PropPageHooks hooks;
    hooks.useProp = [&used](DWORD prop, const std::string& text)
    { used.props.push_back(std::to_string(prop) + ":" + text); };
    hooks.usePropOnUser = [&used](DWORD prop, const std::string& text, DWORD value)
    { used.props.push_back(std::to_string(prop) + ":" + text + ":" + std::to_string(value)); };
    hooks.box = [&used](const std::string&, const std::string& text) { used.boxes.push_back(text); };
    hooks.originUrl = origin;
    return hooks;
}

// Waits until the view's document is the page at `port` titled `title` and has loaded
// completely, asking the document itself. The view's signals are no sure sign on a busy
// machine: a load's loadFinished can come while url() still names the page before it, and a
// page's title shows before its form is there.
bool WaitForDocument(CWebContainer* view, std::uint16_t port, const QString& title)
{
    struct State
    {
        QString answer;
        bool pending = false;
    };
    const auto state = std::make_shared<State>(); // outlives an answer that comes late
    const QString wanted = QStringLiteral("complete|%1|%2").arg(port).arg(title);
    return SpinUntil(
        [&]
        {
            if (!state->pending)
            {
                state->pending = true;
                view->page()->runJavaScript(
                    QStringLiteral("document.readyState + '|' + location.port + '|' + document.title"),
                    [state](const QVariant& value)
                    {
                        state->answer = value.toString();
                        state->pending = false;
                    });
            }
            return state->answer == wanted;
        },
        kBound);
}

// Waits until the page's script `expression` gives `wanted`.
bool WaitForScript(CWebContainer* view, const QString& expression, const QString& wanted)
{
    struct State
    {
        QString answer;
        bool pending = false;
    };
    const auto state = std::make_shared<State>(); // outlives an answer that comes late
    return SpinUntil(
        [&]
        {
            if (!state->pending)
            {
                state->pending = true;
                view->page()->runJavaScript(expression, [state](const QVariant& value)
                                            { state->answer = value.toString(), state->pending = false; });
            }
            return state->answer == wanted;
        },
        kBound);
}

// Fills the page's form and submits it as its button does.
void Submit(CWebContainer* view, const QString& fill)
{
    struct State
    {
        bool done = false;
        QVariant result;
    };
    const auto state = std::make_shared<State>(); // outlives an answer that comes late
    view->page()->runJavaScript(
        QStringLiteral("(function () { ") + fill + QStringLiteral("; document.forms[0].requestSubmit(); return 1; })()"),
        [state](const QVariant& value) { state->result = value, state->done = true; });
    ASSERT_TRUE(SpinUntil([&] { return state->done; }, kBound));
    ASSERT_EQ(state->result.toInt(), 1) << "the page's form was there";
}

} // namespace

TEST(RoomWebViews, PropsPagesUseThePropsOfThePlatformsPagesOnly)
{
    testkit::LoopbackHttpServer platform;
    testkit::LoopbackHttpServer foreign;
    ASSERT_TRUE(platform.Start());
    ASSERT_TRUE(foreign.Start());
    testkit::HttpRoute trumpet;
    trumpet.body = Page("trumpet.html");
    trumpet.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    platform.SetRoute("/web", trumpet);
    testkit::HttpRoute fireworks = trumpet;
    fireworks.body = Page("fireworks.html");
    platform.SetRoute("/fireworks", fireworks);
    foreign.SetRoute("/web", trumpet);

    Used used;
    QWidget parent;
    auto views = CreateRoomWebViews(&parent, Hooks(used, platform.Url("/")));
    views->OpenPage("\xD0\xA1\xC0\xAE\xB0\xC8", platform.Url("/web?urlid=26"), 330, 380);
    auto* dialog = static_cast<CWebDlg*>(views->PageDialog());
    CWebContainer* view = dialog->View();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitForDocument(view, platform.Port(), QStringLiteral("小喇叭")));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("小喇叭"));
    {
        // The skin's title strip fills the band above the page, with no empty band between.
        const auto* title = dialog->findChild<QLabel*>(QStringLiteral("landSkinCaption"));
        ASSERT_NE(title, nullptr) << "no title strip above the page";
        EXPECT_EQ(title->text(), QStringLiteral("小喇叭"));
        EXPECT_EQ(view->y(), platform::SkinKit::ClientRect(dialog).top());
        EXPECT_LE(title->geometry().bottom(), view->y());
    }
    Submit(view, QStringLiteral("document.getElementById('text').value = '大家好[ 3 ]'"));
    ASSERT_TRUE(SpinUntil([&] { return !used.props.empty(); }, kBound));
    EXPECT_EQ(used.props[0], "1:" + platform::Utf8ToGbk("大家好/:3").value());
    // The engine paints after the load completes: wait for a frame with the page on it.
    const auto painted = [&] { return platform::qttest::HoldsMoreThanOneColour(view->grab().toImage()); };
    EXPECT_TRUE(SpinUntil(painted, std::chrono::seconds(10)));
    EXPECT_TRUE(platform::qttest::SaveScreenshot(*dialog, "room", "props_trumpet"));

    // A blank line: the page asks for the words and sends nothing, so no trumpet is used up.
    Submit(view, QStringLiteral("document.getElementById('text').value = ' \\u3000\\n'"));
    EXPECT_TRUE(WaitForScript(view, QStringLiteral("String(document.getElementById('empty').hidden)"),
                              QStringLiteral("false")));
    // It says so in the room's own words for an empty line.
    const QString emptyLine = QStringLiteral("您输入的内容为空，请重新输入！");
    EXPECT_TRUE(WaitForScript(view, QStringLiteral("document.getElementById('empty').textContent"), emptyLine));
    EXPECT_EQ(used.props.size(), 1u);

    // 121 bytes after conversion: the box, nothing used.
    Submit(view, QStringLiteral("document.getElementById('text').removeAttribute('maxlength');"
                                "document.getElementById('text').value = 'x'.repeat(121)"));
    ASSERT_TRUE(SpinUntil([&] { return !used.boxes.empty(); }, kBound));
    EXPECT_EQ(used.props.size(), 1u);

    // The fireworks page, in the same view.
    views->OpenPage("\xD1\xCC\xBB\xA8", platform.Url("/fireworks?urlid=27"), 330, 440);
    EXPECT_EQ(dialog->View(), view) << "the dialog reuses its view";
    ASSERT_TRUE(WaitForDocument(view, platform.Port(), QStringLiteral("烟花")));
    Submit(view, QStringLiteral("document.querySelector('input[value=\"3\"]').checked = true;"
                                "document.getElementById('text').value = 'hello'"));
    ASSERT_TRUE(SpinUntil([&] { return used.props.size() == 2; }, kBound));
    EXPECT_EQ(used.props[1], "4:hello:3");
    // Fireworks without a line are kept too.
    Submit(view, QStringLiteral("document.getElementById('text').value = ''"));
    EXPECT_TRUE(WaitForScript(view, QStringLiteral("String(document.getElementById('empty').hidden)"),
                              QStringLiteral("false")));
    EXPECT_TRUE(WaitForScript(view, QStringLiteral("document.getElementById('empty').textContent"), emptyLine));
    EXPECT_EQ(used.props.size(), 2u);

    // The same page from another origin may not use props.
    // (Its form is filled once the foreign page has loaded, not the platform's page before it.)
    views->OpenPage("x", foreign.Url("/web?urlid=26"), 330, 380);
    ASSERT_TRUE(WaitForDocument(view, foreign.Port(), QStringLiteral("小喇叭")));
    Submit(view, QStringLiteral("document.getElementById('text').value = 'spam'"));
    platform::qttest::SpinUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(used.props.size(), 2u);
    views.reset();
}

// The match rule page gets a web view of its own: an http address loads and shows; anything
// else is refused before it reaches the view.
TEST(RoomWebViews, TheMatchRulePageShowsOnlyWebAddresses)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.Start());
    testkit::HttpRoute rule;
    rule.body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>比赛规则</title></head>"
                "<body style=\"background:#fdf3dc\"><h3>欢乐淘汰赛</h3><p>每桌三人，每轮一局，"
                "积分靠后的一半淘汰，决赛桌排出名次。</p></body></html>";
    rule.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    server.SetRoute("/web", rule);

    QWidget parent;
    parent.resize(800, 600);
    auto views = CreateRoomWebViews(&parent, {});
    CApplyMatchRule page(&parent);
    EXPECT_FALSE(page.HasWebView());
    EXPECT_FALSE(page.ShowRule(server.Url("/web?urlid=41&subid=1"))) << "nothing to show it in yet";
    ASSERT_TRUE(views->AttachRuleView(page));
    ASSERT_TRUE(page.HasWebView());
    auto* view = static_cast<CWebContainer*>(page.WebView());
    EXPECT_TRUE(view->isHidden()) << "hidden until a rule address comes";

    ASSERT_TRUE(page.ShowRule(server.Url("/web?urlid=41&subid=1")));
    ASSERT_TRUE(SpinUntil([&] { return view->page()->title() == QStringLiteral("比赛规则"); }, kBound));
    EXPECT_FALSE(view->isHidden());
    const QUrl shown = view->url();
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "cvgame://x?urlid=26", "ftp://127.0.0.1/"})
    {
        EXPECT_FALSE(page.ShowRule(refused)) << refused;
        EXPECT_EQ(page.Url(), server.Url("/web?urlid=41&subid=1")) << refused;
    }
    platform::qttest::SpinUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(view->url(), shown);

    page.show();
    // The engine paints after the load completes: wait for the page's own background.
    const auto painted = [&]
    {
        const QImage image = view->grab().toImage();
        return image.pixelColor(image.width() - 5, image.height() - 5) == QColor(0xfd, 0xf3, 0xdc);
    };
    EXPECT_TRUE(SpinUntil(painted, std::chrono::seconds(10)));
    EXPECT_TRUE(platform::qttest::SaveScreenshot(page, "match", "rule_page"));
    views.reset();
}

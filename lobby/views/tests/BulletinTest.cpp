// The bulletin queue, the bar on a manual clock, its download from the local server, and the
// offline messages shown in scripted message boxes.
#include "lobby/views/BulletinBar.h"
#include "lobby/views/BulletinQueue.h"
#include "lobby/views/OfflineMessage.h"
#include "lobby/views/tests/TestHost.h"

#include "localserver/lobbypages/LobbyPages.h"
#include "localserver/lobbypages/OfflineMessages.h"
#include "localserver/web/WebServer.h"
#include "outside/alertine/testing/ScriptedAlertine.h"
#include "outside/sealvorn/Sealvorn.h"
#include "platform/Text.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "stores/pranvel/testing/ProxyOnlyHistory.h"
#include "testkit/RealProxy.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <csignal>
#include <fstream>

using platform::qttest::SpinUntil;

namespace lobbyviews::test
{
namespace
{

std::string Gbk(const char* utf8)
{
    return platform::Utf8ToGbk(utf8).value_or("?");
}

std::string Lines(const std::string& tag, const std::string& attrs, int from, int to)
{
    std::string xml = "<b><" + tag + " " + attrs + ">";
    for (int i = from; i <= to; ++i)
        xml += "<msg text=\"line " + std::to_string(i) + "\" urlid=\"" + std::to_string(i) + "\"/>";
    return xml + "</" + tag + "></b>";
}

std::vector<std::string> Drain(CBulletinQueue& queue, int slot, int room)
{
    std::vector<std::string> out;
    BulletinSlot line;
    while (queue.Next(slot, room, line, nullptr))
        out.push_back(line.text);
    return out;
}

TEST(BulletinQueueTest, MergeVersionsRoomsAndTheCap)
{
    CBulletinQueue queue;
    EXPECT_FALSE(queue.Merge("<b><other/></b>", false, 0));
    EXPECT_FALSE(queue.Merge("not xml", false, 0));
    EXPECT_FALSE(queue.Merge("", false, 0));

    // The same version adds to the queued element; another version makes a second one after it.
    ASSERT_TRUE(queue.Merge(Lines("lobby", "ver=\"1\" delay=\"30\"", 1, 2), false, 0));
    ASSERT_TRUE(queue.Merge(Lines("lobby", "ver=\"2\" delay=\"30\"", 5, 5), false, 0));
    ASSERT_TRUE(queue.Merge(Lines("lobby", "ver=\"1\" delay=\"30\"", 3, 3), false, 0));
    // Both kinds in one text: only the first "lobby" element counts.
    ASSERT_TRUE(queue.Merge("<b><room><msg text=\"r\"/></room><lobby ver=\"1\" delay=\"30\"><msg text=\"line 4\"/>"
                            "</lobby><lobby ver=\"1\" delay=\"30\"><msg text=\"never\"/></lobby></b>",
                            false, 0));
    EXPECT_EQ(queue.LineCount(), 5u);
    BulletinSlot line;
    int delay = 0;
    ASSERT_TRUE(queue.Next(0, 0, line, &delay));
    EXPECT_EQ(delay, 30);
    EXPECT_EQ(line.text, "line 1");
    EXPECT_EQ(line.urlId, 1);
    EXPECT_EQ(Drain(queue, 0, 0), (std::vector<std::string>{"line 2", "line 3", "line 4", "line 5"}));
    EXPECT_EQ(queue.LineCount(), 0u);

    // Room lines: another room's element leaves the queue when this room looks.
    ASSERT_TRUE(queue.Merge(Lines("room", "ver=\"1\" roomID=\"7\"", 1, 1), false, 0));
    ASSERT_TRUE(queue.Merge(Lines("room", "ver=\"2\" roomID=\"5\"", 2, 2), false, 0));
    ASSERT_TRUE(queue.Merge(Lines("room", "ver=\"3\"", 3, 3), false, 5)); // no roomID: the bar's room
    EXPECT_EQ(Drain(queue, 1, 5), (std::vector<std::string>{"line 2", "line 3"}));
    EXPECT_EQ(queue.LineCount(), 0u);
    EXPECT_TRUE(Drain(queue, 1, 7).empty());

    // A line without text is skipped, its attributes kept; missing ones stay as they were.
    ASSERT_TRUE(queue.Merge("<b><lobby><msg iconid=\"3\" font=\"1\"/><msg text=\"t\" event=\"0\"/></lobby></b>", false, 0));
    ASSERT_TRUE(queue.Next(0, 0, line, nullptr));
    EXPECT_EQ(line.text, "t");
    EXPECT_EQ(line.iconId, 3);
    EXPECT_EQ(line.fontSize, 9);
    EXPECT_EQ(line.event, 0);
    EXPECT_EQ(line.urlId, 1);

    // The queue keeps the newest 500 lines.
    ASSERT_TRUE(queue.Merge(Lines("lobby", "ver=\"9\"", 1, 600), false, 0));
    EXPECT_EQ(queue.LineCount(), CBulletinQueue::kMaxLines);
    ASSERT_TRUE(queue.Next(0, 0, line, nullptr));
    EXPECT_EQ(line.text, "line 101");

    // Lobby texts are converted from UTF-8; a room's are kept as they come.
    CBulletinQueue texts;
    ASSERT_TRUE(texts.Merge("<b><lobby><msg text=\"欢迎\"/></lobby></b>", true, 0));
    ASSERT_TRUE(texts.Next(0, 0, line, nullptr));
    EXPECT_EQ(line.text, Gbk("欢迎"));
}

class BulletinBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_host.window->show();
        m_bar = std::make_unique<CClientMessageShowDlg>(&m_host, m_host.window.get(), true);
        m_bar->setGeometry(0, 0, 600, 40);
    }

    TestHost m_host;
    std::unique_ptr<CClientMessageShowDlg> m_bar;
};

TEST_F(BulletinBarTest, LinesScrollOneAfterTheOtherOnAManualClock)
{
    ASSERT_TRUE(m_bar->Merge("<b><lobby ver=\"1\" delay=\"25\"><msg font=\"1\" text=\"欢迎来到本地游戏大厅，祝您游戏愉快！\" "
                             "event=\"1\" urlid=\"2\"/><msg font=\"3\" text=\"ab\" event=\"0\"/></lobby></b>"));
    m_bar->Start(0, 0);
    EXPECT_EQ(m_bar->TimerPeriod(CClientMessageShowDlg::kReadyTimer), 1001);
    EXPECT_EQ(m_bar->TimerPeriod(CClientMessageShowDlg::kScrollTimer), 25);
    m_bar->Tick(CClientMessageShowDlg::kReadyTimer);
    EXPECT_EQ(m_host.events, std::vector<std::string>{"bulletin ready"});
    EXPECT_EQ(m_bar->Slot(0).text, Gbk("欢迎来到本地游戏大厅，祝您游戏愉快！"));

    // Font 1 is 9 points, drawn 13 pixels high; the width is the text's own, wider than
    // its characters counted in "a"s.
    EXPECT_EQ(m_bar->SlotFont(0).pixelSize(), 13);
    const QFontMetrics metrics(m_bar->SlotFont(0));
    const QString text = QString::fromUtf8("欢迎来到本地游戏大厅，祝您游戏愉快！");
    EXPECT_EQ(m_bar->TextWidth(), metrics.horizontalAdvance(text));
    EXPECT_GT(m_bar->TextWidth(), text.size() * metrics.horizontalAdvance(QLatin1Char('a')));

    // A picture of the bar over its backdrop, half-way through.
    QWidget frame;
    frame.resize(600, 40);
    frame.setStyleSheet(QStringLiteral("background: #3a2a1a;"));
    CMessageBak backdrop(m_bar.get(), &frame);
    backdrop.setGeometry(0, 0, 600, 40);
    m_bar->setParent(&frame);
    m_bar->setGeometry(0, 0, 600, 40);
    for (int i = 0; i < 200; ++i)
        m_bar->Tick(CClientMessageShowDlg::kScrollTimer);
    EXPECT_EQ(m_bar->X(0), 600 - 400);
    frame.show();
    platform::qttest::SaveScreenshot(frame, "lobby-web", "bulletin");

    // A click on the line opens its page in the home tab.
    m_host.lobby.urls[48] = "https://127.0.0.1:1/web?urlid=48";
    const QPoint inside = m_bar->TextRect().center();
    QMouseEvent press(QEvent::MouseButtonPress, inside, m_bar->mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(m_bar.get(), &press);
    EXPECT_EQ(m_host.lobby.calls.back(), "openurl -1 https://127.0.0.1:1/web?urlid=48&msgid=2");

    // Scrolled out: the next line; a click on it (event 0) does nothing.
    while (m_bar->Slot(0).text != "ab")
        m_bar->Tick(CClientMessageShowDlg::kScrollTimer);
    EXPECT_EQ(m_bar->SlotFont(0).pixelSize(), 19);
    const std::size_t calls = m_host.lobby.calls.size();
    for (int i = 0; i < 5; ++i)
        m_bar->Tick(CClientMessageShowDlg::kScrollTimer);
    const QPoint second = m_bar->TextRect().center();
    QMouseEvent press2(QEvent::MouseButtonPress, second, m_bar->mapToGlobal(second), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
    QCoreApplication::sendEvent(m_bar.get(), &press2);
    EXPECT_EQ(m_host.lobby.calls.size(), calls);

    // Both shown: the element is gone and the lobby hides the bar.
    for (int i = 0; i < 400 && m_host.events.back() != "bulletin done"; ++i)
        m_bar->Tick(CClientMessageShowDlg::kScrollTimer);
    EXPECT_EQ(m_host.events.back(), "bulletin done");
    EXPECT_EQ(m_bar->Queue().LineCount(), 0u);

    // While the lobby window is hidden the line rests at the right edge.
    m_host.window->hide();
    m_bar->Tick(CClientMessageShowDlg::kScrollTimer);
    EXPECT_EQ(m_bar->X(0), 600);
    m_bar->setParent(nullptr);
}

TEST_F(BulletinBarTest, ClicksBesideTheLineGoToTheRoomBelow)
{
    // Two rooms under the bar, the second's tab behind; each has a button under the bar's right half.
    QWidget* window = m_host.window.get();
    int clicks[2] = {0, 0};
    QWidget* rooms[2];
    for (int i = 0; i < 2; ++i)
    {
        rooms[i] = new QWidget(window);
        rooms[i]->setGeometry(0, 0, 600, 300);
        auto* button = new QPushButton(QStringLiteral("seat"), rooms[i]);
        button->setGeometry(400, 5, 100, 30);
        QObject::connect(button, &QPushButton::clicked, [&clicks, i] { ++clicks[i]; });
        m_host.rooms.push_back(rooms[i]);
    }
    rooms[0]->show();
    rooms[1]->hide();
    m_bar->show();
    m_bar->raise();
    ASSERT_TRUE(m_bar->Merge("<b><lobby><msg text=\"ab\" event=\"1\" urlid=\"4\"/></lobby></b>"));
    m_host.lobby.urls[48] = "https://127.0.0.1:1/web?urlid=48";
    m_bar->Start(0, 0);
    for (int i = 0; i < 150; ++i)
        m_bar->Tick(CClientMessageShowDlg::kScrollTimer);
    ASSERT_LT(m_bar->TextRect().right(), 400);

    const auto click = [this](QPoint at) {
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        {
            QMouseEvent event(type, at, m_bar->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(m_bar.get(), &event);
        }
    };
    // Beside the line: the room in sight takes the click, the one behind does not; no page opens.
    const std::size_t calls = m_host.lobby.calls.size();
    click(QPoint(450, 20));
    EXPECT_EQ(clicks[0], 1);
    EXPECT_EQ(clicks[1], 0);
    EXPECT_EQ(m_host.lobby.calls.size(), calls);
    // On the line: its page, nothing for the room.
    click(m_bar->TextRect().center());
    EXPECT_EQ(clicks[0], 1);
    EXPECT_EQ(m_host.lobby.calls.back(), "openurl -1 https://127.0.0.1:1/web?urlid=48&msgid=4");
    // Beside the line where no room lies, or with the room gone: nothing, nothing breaks.
    click(QPoint(580, 20));
    rooms[0]->hide();
    click(QPoint(450, 20));
    delete rooms[0];
    m_host.rooms.erase(m_host.rooms.begin());
    rooms[1]->show();
    click(QPoint(450, 20));
    EXPECT_EQ(clicks[0], 1);
    EXPECT_EQ(clicks[1], 1);
}

// The local server's bulletins and offline messages, fetched over HTTPS.
class BulletinServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server lives in this process; the real one ignores SIGPIPE, so that an answer to a
        // request the lobby ended (a change of user) fails its write instead.
        ::signal(SIGPIPE, SIG_IGN);
        localserver::WebSettings settings;
        settings.enabled = true;
        settings.pagesFolder = LAND_PAGES_DIR;
        m_server = std::make_unique<localserver::CWebServer>(settings);
        std::string error;
        ASSERT_TRUE(m_store.Open(m_temp.Path() + "/server.sqlite", error)) << error;
        localserver::LobbyPagesSettings pages;
        pages.checkText = "CorvessaLobbyCheck1"; // the lobby's own default, as its cfg has none
        pages.bulletins = {{"第一条公告", "", -1}, {"第二条公告", "", 1}};
        m_pages = std::make_unique<localserver::CLobbyPages>(m_folder, pages, &m_store, nullptr);
        ASSERT_TRUE(m_pages->Attach(m_server->Pages()));
        ASSERT_TRUE(m_server->Start(m_temp.Path(), error)) << error;
        const std::string origin = m_server->Origin();
        m_host.lobby.urls[39] = origin + "/web?urlid=39";
        m_host.lobby.urls[47] = origin + "/web?urlid=47";
        m_host.lobby.localPath = m_temp.Path();
        m_host.keyPin = m_server->Identity().pinSha256;
        m_host.playerQuery = "userid=10001&code=" + sealvorn::Digest("10001CorvessaLobbyCheck1");
    }
    void TearDown() override { m_server->Stop(); }

    testkit::TempFolder m_temp{"bulletin"};
    localserver::CPageFolder m_folder{LAND_PAGES_DIR};
    localserver::COfflineMessageStore m_store;
    std::unique_ptr<localserver::CWebServer> m_server;
    std::unique_ptr<localserver::CLobbyPages> m_pages;
    TestHost m_host;
};

TEST_F(BulletinServerTest, TheBarDownloadsItsLinesAndIcons)
{
    {
        std::ofstream(m_temp.Path() + "/cfg") << "[messageIcon]\nconfig=icons.ini\n";
        std::ofstream(m_temp.Path() + "/icons.ini") << "[icon]\ncount=25\n0=a.bmp\n1=../../etc/passwd\n";
    }
    CClientMessageShowDlg bar(&m_host, nullptr, true);
    bar.resize(600, 40);
    bar.Init(m_temp.Path());
    EXPECT_EQ(bar.IconCount(), CClientMessageShowDlg::kMaxIcons);
    ASSERT_TRUE(SpinUntil([&] { return bar.Queue().LineCount() == 2; }, std::chrono::seconds(20)));
    bar.Start(0, 0);
    EXPECT_EQ(bar.Slot(0).text, Gbk("第一条公告"));
    EXPECT_EQ(bar.Slot(0).urlId, 1);
}

// A lobby whose account history names a proxy.
class ProxyLobby : public PageLobby
{
public:
    explicit ProxyLobby(tagProxyRecord proxy) : m_history(proxy) {}
    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        if (void* history = m_history.QueryInterface(iid, version))
            return history;
        return PageLobby::QueryInterface(iid, version);
    }

private:
    testing_pranvel::ProxyOnlyHistory m_history;
};

TEST_F(BulletinServerTest, DownloadsGoThroughTheStoredProxy)
{
    testkit::RealProxy proxy;
    if (!proxy.Start(testkit::RealProxy::Kind::Http))
        GTEST_SKIP() << "tinyproxy is not installed";
    for (const bool working : {true, false})
    {
        tagProxyRecord record{};
        record.mode = 2;
        record.type = 1;
        std::snprintf(record.host, sizeof record.host, "127.0.0.1");
        record.port = working ? proxy.Port() : testkit::FreeLoopbackPort(); // nothing listens there
        ProxyLobby lobby(record);
        lobby.urls = m_host.lobby.urls;
        lobby.localPath = m_temp.Path();
        struct Host : TestHost
        {
            ILobby* proxied = nullptr;
            ILobby* Lobby() override { return proxied; }
        } host;
        host.proxied = &lobby;
        host.keyPin = m_host.keyPin;
        CClientMessageShowDlg bar(&host, nullptr, true);
        bar.Init(m_temp.Path());
        if (working)
            EXPECT_TRUE(SpinUntil([&] { return bar.Queue().LineCount() == 2; }, std::chrono::seconds(20)));
        else
        {
            SpinUntil([] { return false; }, std::chrono::milliseconds(500));
            EXPECT_EQ(bar.Queue().LineCount(), 0u);
        }
    }
}

TEST(OfflineTextsTest, FirstLobbyElementsLinesWithText)
{
    using Message = COfflineMessage::Message;
    EXPECT_EQ(COfflineMessage::Texts("<m><x><msg text=\"no\"/></x><lobby><msg id=\"7\" text=\"一\"/><msg id=\"8\"/>"
                                     "<msg id=\"x9\" text=\"二\"/><msg id=\"-3\" text=\"三\"/></lobby>"
                                     "<lobby><msg text=\"never\"/></lobby></m>"),
              (std::vector<Message>{{7, Gbk("一")}, {0, Gbk("二")}, {0, Gbk("三")}}));
    EXPECT_TRUE(COfflineMessage::Texts("<m><msg text=\"x\"/></m>").empty());
    EXPECT_TRUE(COfflineMessage::Texts("<m").empty());
}

TEST_F(BulletinServerTest, OfflineMessagesShowOneBoxEachAfterEveryLogIn)
{
    for (const char* text : {"第一条留言", "第二条留言", "第三条留言"})
        ASSERT_TRUE(m_store.Add(10001, text));
    alertine::ScriptedAlertine boxes(alertine::kResultOk);
    QWidget bar;
    COfflineMessage offline(&m_host, &bar);
    offline.Fetch();
    EXPECT_EQ(offline.TaskId(), 8889);
    EXPECT_EQ(offline.File(), m_temp.Path() + "/offLineMsg.bak");
    ASSERT_TRUE(SpinUntil([&] { return boxes.Boxes().size() == 3; }, std::chrono::seconds(20)));
    std::vector<std::string> shown;
    for (const auto& box : boxes.Boxes())
    {
        EXPECT_EQ(box.title, "离线信息");
        EXPECT_EQ(box.style, 1);
        EXPECT_EQ(box.owner, m_host.window.get());
        EXPECT_FALSE(box.waits) << "a modal loop inside the download's callback";
        shown.push_back(box.text);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"第一条留言", "第二条留言", "第三条留言"}));

    // The next log-in fetches again: only what was left since.
    ASSERT_TRUE(m_store.Add(10001, "第四条留言"));
    offline.Fetch();
    EXPECT_EQ(offline.TaskId(), 8889);
    ASSERT_TRUE(SpinUntil([&] { return boxes.Boxes().size() == 4; }, std::chrono::seconds(20)));
    EXPECT_EQ(boxes.Boxes().back().text, "第四条留言");
    // Each shown once, and the server heard that all were seen.
    EXPECT_TRUE(SpinUntil([&] { return m_store.Waiting(10001).empty(); }, std::chrono::seconds(20)));
    platform::qttest::Flush();
    EXPECT_EQ(boxes.Boxes().size(), 4u);
}

// The offline messages go with the account: its texts waiting behind an open box, and those of a
// fetch still under way when it leaves, never show for the account logged in next, whose own do;
// and none is lost: what the account did not see shows at its own next log-in.
TEST_F(BulletinServerTest, OfflineMessagesGoWithTheAccount)
{
    for (const char* text : {"第一条留言", "第二条留言", "第三条留言"})
        ASSERT_TRUE(m_store.Add(10001, text));
    ASSERT_TRUE(m_store.Add(10002, "第二个帐号的留言"));
    const auto waiting = [this](std::uint32_t userId)
    {
        std::vector<std::string> texts;
        for (const auto& message : m_store.Waiting(userId))
            texts.push_back(message.text);
        return texts;
    };
    alertine::ScriptedAlertine boxes(alertine::kResultOk);
    boxes.HoldQuestions(true);
    QWidget bar;
    COfflineMessage offline(&m_host, &bar);
    offline.Fetch();
    ASSERT_TRUE(SpinUntil([&] { return boxes.HeldQuestions() == 1; }, std::chrono::seconds(20)));
    // The open box's message leaves the server's store; those waiting behind it stay.
    ASSERT_TRUE(SpinUntil([&] { return waiting(10001).size() == 2; }, std::chrono::seconds(20)));

    // The account leaves with its first box open and two texts waiting; the lobby closes the
    // account's boxes. Its next log-in had fetched again just before.
    ASSERT_TRUE(m_store.Add(10001, "第四条留言"));
    boxes.HoldQuestions(false);
    offline.Fetch();
    offline.AccountLeft();
    (void)alertine::CloseAccountBoxes();
    EXPECT_EQ(boxes.HeldQuestions(), 0u) << "the open box did not go with the account";

    // The next account logs in and fetches its own.
    m_host.playerQuery = "userid=10002&code=" + sealvorn::Digest("10002CorvessaLobbyCheck1");
    offline.Fetch();
    ASSERT_TRUE(SpinUntil([&] { return boxes.Boxes().size() >= 2; }, std::chrono::seconds(20)));
    platform::qttest::Flush();
    std::vector<std::string> shown;
    for (const auto& box : boxes.Boxes())
        shown.push_back(box.text);
    EXPECT_EQ(shown, (std::vector<std::string>{"第一条留言", "第二个帐号的留言"}));
    EXPECT_EQ(waiting(10001), (std::vector<std::string>{"第二条留言", "第三条留言", "第四条留言"}))
        << "the dropped fetch took the first account's messages";
    ASSERT_TRUE(SpinUntil([&] { return waiting(10002).empty(); }, std::chrono::seconds(20)));

    // The first account comes back: what it did not see shows now, once each.
    offline.AccountLeft();
    m_host.playerQuery = "userid=10001&code=" + sealvorn::Digest("10001CorvessaLobbyCheck1");
    offline.Fetch();
    ASSERT_TRUE(SpinUntil([&] { return boxes.Boxes().size() >= 5; }, std::chrono::seconds(20)));
    ASSERT_TRUE(SpinUntil([&] { return waiting(10001).empty(); }, std::chrono::seconds(20)));
    platform::qttest::Flush();
    shown.clear();
    for (const auto& box : boxes.Boxes())
        shown.push_back(box.text);
    EXPECT_EQ(shown, (std::vector<std::string>{"第一条留言", "第二个帐号的留言", "第二条留言", "第三条留言", "第四条留言"}));
}

} // namespace
} // namespace lobbyviews::test

// The chat history view and the chat box behind its exports: 150-block history, clearing,
// saving, links, and a screenshot of a chat history.
#include "panels/murmelo/HtmlChatCtrl.h"
#include "panels/murmelo/IMurmelo.h"

#include "platform/Paths.h"
#include "platform/qt/QtText.h"
#include "platform/qt/testing/QtTestSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace murmelo
{
namespace
{

std::string Block(int n)
{
    return "<dl><dt>" + std::to_string(n) + "</dt></dl>";
}

std::string Blocks(int first, int last)
{
    std::string s;
    for (int n = first; n <= last; ++n)
        s += Block(n);
    return s;
}

TEST(HtmlChatCtrl, HistoryKeepsTheLast150Blocks)
{
    CHtmlChatCtrl view;
    for (int n = 1; n <= 150; ++n)
        view.AppendBlock(Block(n));
    EXPECT_EQ(view.Messages(), Blocks(1, 150));
    view.AppendBlock(Block(151));
    EXPECT_EQ(view.Messages(), Blocks(2, 151));
    for (int n = 152; n <= 300; ++n)
        view.AppendBlock(Block(n));
    EXPECT_EQ(view.Messages(), Blocks(151, 300));

    // Clearing resets the count: the next 150 blocks remove nothing.
    view.Clear();
    EXPECT_EQ(view.MessageCount(), 0);
    for (int n = 1; n <= 150; ++n)
        view.AppendBlock(Block(n));
    EXPECT_EQ(view.Messages(), Blocks(1, 150));
}

// The page is kept in place: after blocks have pushed the oldest out, and a raw line went with
// its block, it shows what laying the whole history out again shows.
TEST(HtmlChatCtrl, ThePageShowsTheHistoryAfterBlocksArePushedOut)
{
    CHtmlChatCtrl view;
    view.AppendBlock("raw text");
    for (int n = 1; n <= 160; ++n)
        view.AppendBlock("<dl><dt>" + std::to_string(n) + ":</dt><dd>line " + std::to_string(n) + "</dd></dl>");
    const QString shown = view.toPlainText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("12:"))) << shown.left(40).toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("line 160"))) << shown.right(40).toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("raw text")));
    view.Render();
    EXPECT_EQ(view.toPlainText(), shown);
}

TEST(HtmlChatCtrl, RawLineGoesWithTheFirstBlockAfterIt)
{
    CHtmlChatCtrl view;
    view.AppendBlock("raw<br>");
    for (int n = 1; n <= 150; ++n)
        view.AppendBlock(Block(n));
    EXPECT_EQ(view.Messages(), Blocks(2, 150)) << "the raw line and block 1 went together";
}

TEST(HtmlChatCtrl, SaveWritesOnlyTheMessagesAndMenuTogglesTheMark)
{
    QTemporaryDir dir;
    std::ofstream(dir.path().toStdString() + "/t.htm") << "<html><body><p>FRAME</p></body></html>";
    CHtmlChatCtrl view;
    view.SetBasePath(dir.path().toStdString() + "/");
    ASSERT_TRUE(view.LoadTemplate("t.htm"));
    EXPECT_FALSE(view.LoadTemplate(nullptr));
    view.AppendBlock(Block(1));
    EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("FRAME")));
    const std::string file = dir.path().toStdString() + "/saved.htm";
    ASSERT_TRUE(view.SaveTo(file));
    std::stringstream saved;
    saved << std::ifstream(file).rdbuf();
    EXPECT_EQ(saved.str(), Block(1));
    EXPECT_FALSE(view.SaveTo(dir.path().toStdString() + "/missing/saved.htm"));

    std::unique_ptr<QMenu> menu(view.BuildMenu());
    ASSERT_EQ(menu->actions().size(), 6);
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    view.RunCommand(1044);
    EXPECT_EQ(view.GetAutoScroll(), 0);
    view.RunCommand(1047);
    EXPECT_TRUE(view.Messages().empty());
    EXPECT_FALSE(view.acceptDrops());
}

// The context menu pops up without a loop of its own: the event returns with the menu open, the
// chosen item runs as a command, and the box going meanwhile takes the menu with it.
TEST(HtmlChatCtrl, ContextMenuDoesNotWait)
{
    auto* view = new CHtmlChatCtrl;
    view->resize(200, 100);
    view->show();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), view->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view, &event);
    QPointer<QMenu> menu = view->findChild<QMenu*>();
    ASSERT_FALSE(menu.isNull()) << "the menu ran its own loop and is gone";
    EXPECT_TRUE(menu->isVisible());
    const int before = view->GetAutoScroll();
    menu->actions()[0]->trigger();
    EXPECT_NE(view->GetAutoScroll(), before);
    delete view;
    EXPECT_TRUE(menu.isNull());
}

TEST(HtmlChatCtrl, OnlyWebLinksAreOpened)
{
    CHtmlChatCtrl view;
    std::vector<std::string> opened;
    view.SetLinkOpener(
        [&](const std::string& url)
        {
            opened.push_back(url);
            return true;
        });
    for (const char* link :
         {"https://example.com/a", "file:///etc/passwd", "javascript:alert(1)", "http://x.test/"})
        emit view.anchorClicked(QUrl(QString::fromLatin1(link)));
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/a", "http://x.test/"}));
}

// Messages wrapped over several lines, the view kept at the newest: whatever the view's height,
// nothing is drawn above the first message that starts in view. A message cut by the top edge
// (the lower part of a line, or the lines of a wrapped message below its first) shows not at all.
TEST(HtmlChatCtrl, AMessageCutByTheTopEdgeShowsNotAtAll)
{
    QWidget host;
    host.resize(240, 400);
    CHtmlChatCtrl view(&host);
    view.SetBasePath(platform::ProgramFolder() + "/chat/");
    ASSERT_TRUE(view.LoadTemplate("chat.htm"));
    host.show();
    const QColor paper(0xff, 0xfa, 0xf0); // the template's background
    int cuts = 0;
    for (const int height : {61, 77, 90, 103, 118, 131, 146})
    {
        SCOPED_TRACE(height);
        view.Clear();
        view.setGeometry(0, 0, 220, height);
        for (int n = 1; n <= 6; ++n)
            view.AppendBlock("<dl><dd>" + std::to_string(n) + " the quick brown fox jumps over the lazy dog again</dd></dl>");
        platform::qttest::Flush();
        // Where the messages and their lines lie in the view.
        const int top = view.verticalScrollBar()->value();
        QAbstractTextDocumentLayout* layout = view.document()->documentLayout();
        int firstWhole = view.viewport()->height(); // the top of the first message starting in view
        for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next())
        {
            if (b.text().isEmpty())
                continue;
            const QRectF box = layout->blockBoundingRect(b);
            ASSERT_GT(b.layout()->lineCount(), 1) << "each message wraps";
            if (box.top() < top && box.bottom() > top)
                ++cuts;
            if (box.top() >= top)
                firstWhole = std::min(firstWhole, static_cast<int>(box.top()) - top);
        }
        const QImage picture = view.viewport()->grab().toImage();
        int inkAbove = -1;
        for (int y = 0; y < std::min(firstWhole, picture.height()) && inkAbove < 0; ++y)
            for (int x = 0; x < picture.width(); ++x)
            {
                const QColor c = picture.pixelColor(x, y);
                if (std::abs(c.red() - paper.red()) + std::abs(c.green() - paper.green()) + std::abs(c.blue() - paper.blue()) > 60)
                {
                    inkAbove = y;
                    break;
                }
            }
        EXPECT_EQ(inkAbove, -1) << "text drawn at row " << inkAbove << " above the first whole message at " << firstWhole;
        bool inkBelow = false;
        for (int y = std::max(0, firstWhole); y < picture.height() && !inkBelow; ++y)
            for (int x = 0; x < picture.width() && !inkBelow; ++x)
                inkBelow = picture.pixelColor(x, y) != paper;
        EXPECT_TRUE(inkBelow) << "the messages in view are drawn";
    }
    EXPECT_GT(cuts, 0) << "no height put the top edge inside a message";
}

TEST(Murmelo, ChatHistoryThroughTheExports)
{
    IMurmelo* box = CreateMurmelo();
    ASSERT_NE(box, nullptr);
    QWidget host;
    host.resize(420, 300);
    ASSERT_TRUE(box->Create(&host, QRect(0, 0, 420, 300)));
    box->SetBasePath((platform::ProgramFolder() + "/chat").c_str());
    EXPECT_TRUE(box->LoadTemplate("chat.htm"));
    box->SetEmotionPath((platform::ProgramFolder() + "/chat").c_str());
    const auto gbk = [](const char* utf8) { return platform::QStringToGbk(QString::fromUtf8(utf8)); };
    box->AddMessage(MURMELO_SYSTEM, "", "", gbk("欢迎来到<b>斗地主</b>房间！").c_str(), 0x0054FF);
    box->AddMessage(MURMELO_USER, gbk("张三").c_str(), "", gbk("大家好 <script>x</script>").c_str(),
                    0x924C2F);
    box->AddMessage(MURMELO_USER, gbk("李四").c_str(), gbk("张三").c_str(), gbk("快点出牌吧").c_str(),
                    0x924C2F);
    box->AddMessage(MURMELO_GM, gbk("管理员").c_str(), "", gbk("请文明游戏").c_str(), 0x0000D4);
    box->AddMessage(MURMELO_BROADCAST, gbk("王小二").c_str(), "", gbk("今晚八点比赛，不见不散").c_str(),
                    0x008000);
    box->AddMessage(MURMELO_USER, "", "", "dropped", 0);
    auto* view = static_cast<CHtmlChatCtrl*>(box->GetHwnd());
    EXPECT_EQ(view->MessageCount(), 5);
    EXPECT_TRUE(view->toPlainText().contains(QStringLiteral("<script>x</script>"))) << "shown as text";
    host.show();
    EXPECT_TRUE(platform::qttest::SaveScreenshot(host, "room", "chat_history"));
    ReleaseMurmelo(box);
    ReleaseMurmelo(nullptr);
}

} // namespace
} // namespace murmelo

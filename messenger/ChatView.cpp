/*
 * Shows the chat history by laying GBK HTML blocks over a page template. LoadTemplate splits the
 * template into style sheet and body; Render starts the page from that body and replays the stored
 * messages. AppendBlock stores a block and lays out just that one through InsertBlock, which
 * Render uses too. Full renders read m_messages, so the page and that string must change together.
 */
#include "messenger/ChatView.h"

#include "platform/FileIo.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/qt/QtText.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>

namespace messenger
{
namespace
{

constexpr const char* kLog = "messenger";
constexpr std::size_t kMaxTemplate = 1 << 20;

} // namespace

CHtmlChatCtrl::CHtmlChatCtrl(QWidget* parent) : QTextBrowser(parent)
{
    setObjectName("IM_Chat_View");
    setFrameShape(QFrame::NoFrame);
    setAcceptDrops(false); // nothing can be dropped into the history
    // With this on, a click would make the browser navigate and replace the history; off, it still
    // emits anchorClicked.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    connect(this, &QTextBrowser::anchorClicked, this,
            [](const QUrl& url)
            {
                // System lines keep their markup: only web links are passed on.
                if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
                    (void)platform::OpenLink(url.toString().toStdString());
            });
}

bool CHtmlChatCtrl::LoadTemplate(const char* name)
{
    if (!name)
        return false;
    std::string bytes;
    const std::string path = m_basePath + name;
    if (!platform::ReadFileCapped(path, bytes, kMaxTemplate))
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "template %s does not read", path.c_str());
        return false;
    }
    const QString page = QString::fromUtf8(bytes);
    // Tag case is ignored and the dot also matches line breaks, so a body over several lines is
    // captured whole, up to the last closing tag.
    const auto options = QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption;
    const auto style = QRegularExpression(QStringLiteral("<style[^>]*>(.*)</style>"), options).match(page);
    const auto body = QRegularExpression(QStringLiteral("<body[^>]*>(.*)</body>"), options).match(page);
    // Must precede Render: Qt applies a default style sheet only to HTML inserted afterwards. A
    // page without a style element clears the old sheet.
    document()->setDefaultStyleSheet(style.hasMatch() ? style.captured(1) : QString());
    m_templateBody = body.hasMatch() ? body.captured(1) : QString();
    setSearchPaths({QDir(QString::fromStdString(m_basePath)).absolutePath()});
    // The mark is read at load time; toggling command 1044 later leaves this policy as it is until
    // the next load.
    setVerticalScrollBarPolicy(m_autoScroll == 0 ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    Render();
    return true;
}

void CHtmlChatCtrl::AppendBlock(const std::string& block)
{
    m_messages += block;
    // Only the new block is laid out; the history above it stays as it is.
    InsertBlock(block);
    ScrollToEnd();
}

void CHtmlChatCtrl::InsertBlock(const std::string& block)
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    const QTextDocumentFragment fragment =
        QTextDocumentFragment::fromHtml(platform::QStringFromGbk(std::string_view(block)), document());
    // The block starts a paragraph of its own with its first paragraph's look: inserted HTML
    // would continue the last line.
    QTextDocument first;
    // A fragment does not expose its block format, so a scratch document is used to read the first
    // paragraph's.
    QTextCursor(&first).insertFragment(fragment);
    const QTextBlockFormat look = first.begin().blockFormat();
    // length() counts the paragraph separator: an empty last paragraph has length 1 and is reused,
    // while "abc" has 4 and gets a new paragraph after it.
    if (cursor.block().length() > 1)
        cursor.insertBlock(look, QTextCharFormat());
    else
        cursor.setBlockFormat(look);
    cursor.insertFragment(fragment);
}

void CHtmlChatCtrl::Clear()
{
    m_messages.clear();
    Render();
}

void CHtmlChatCtrl::Render()
{
    setHtml(m_templateBody);
    for (std::size_t at = 0; at < m_messages.size();)
    {
        static constexpr std::string_view kBlockEnd = "</dl>";
        // With two blocks of 10 bytes, the first marker is found at 5, next becomes 5 + 5 = 10,
        // and the second block ends the loop at 20. A rest without the marker goes in as one
        // piece. A block must hold the marker only at its end to be split here as it was appended.
        const auto close = m_messages.find(kBlockEnd, at);
        const std::size_t next = close == std::string::npos ? m_messages.size() : close + kBlockEnd.size();
        InsertBlock(m_messages.substr(at, next - at));
        at = next;
    }
    ScrollToEnd();
}

void CHtmlChatCtrl::ScrollToEnd()
{
    // The page's "keep at the bottom"; the mark only changes the menu's check.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QVariant CHtmlChatCtrl::loadResource(int type, const QUrl& name)
{
    // Pictures come from local files only; nothing is fetched from the network.
    if (!name.scheme().isEmpty() && name.scheme() != QLatin1String("file"))
        return {};
    return QTextBrowser::loadResource(type, name);
}

QMenu* CHtmlChatCtrl::BuildMenu()
{
    auto* menu = new QMenu(this);
    const auto add = [menu](const char* text, int id)
    {
        QAction* action = menu->addAction(QString::fromUtf8(text));
        action->setData(id);
        return action;
    };
    QAction* scroll = add("自动滚屏", 1044);
    scroll->setCheckable(true);
    scroll->setChecked(m_autoScroll == 1);
    menu->addSeparator();
    add("复制", 1045);
    add("全选", 1046);
    add("清除屏幕", 1047);
    return menu;
}

void CHtmlChatCtrl::RunCommand(int id)
{
    switch (id)
    {
    case 1044:
        m_autoScroll = m_autoScroll == 1 ? 0 : 1;
        break;
    case 1045:
        copy();
        break;
    case 1046:
        selectAll();
        break;
    case 1047:
        Clear();
        break;
    default:
        break;
    }
}

void CHtmlChatCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = BuildMenu();
    // exec returns null when the menu closes without a choice. The id is read before the delete
    // because the menu owns its actions.
    if (QAction* chosen = menu->exec(event->globalPos()))
        RunCommand(chosen->data().toInt());
    delete menu;
    event->accept();
}

} // namespace messenger

// The chat history view.
#include "panels/murmelo/HtmlChatCtrl.h"

#include "platform/FileIo.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/qt/QtText.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextCursor>
#include <QTextDocumentFragment>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace murmelo
{
namespace
{

constexpr const char* kLog = "HtmlChat";
constexpr std::size_t kMaxTemplate = 1 << 20;
constexpr std::string_view kBlockEnd = "</dl>";

} // namespace

CHtmlChatCtrl::CHtmlChatCtrl(QWidget* parent) : QTextBrowser(parent)
{
    setFrameShape(QFrame::NoFrame);
    setAcceptDrops(false); // nothing can be dropped into the history
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    m_openLink = [](const std::string& url) { return platform::OpenLink(url); };
    // The cover at the top edge depends on the scroll place: a scroll repaints the whole view
    // instead of moving the pixels drawn for the last place.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), [this] { viewport()->update(); });
    connect(this, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url)
            {
                const std::string link = url.toString().toStdString();
                if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
                {
                    if (m_openLink)
                        (void)m_openLink(link);
                }
                else
                {
                    LAND_LOG(platform::LogLevel::Info, kLog, "link refused: %s", link.c_str());
                }
            });
}

bool CHtmlChatCtrl::LoadTemplate(const char* name)
{
    if (!name)
        return false;
    m_templateName = name;
    std::string bytes;
    const std::string path = m_basePath + name;
    if (!platform::ReadFileCapped(path, bytes, kMaxTemplate))
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "template %s does not read", path.c_str());
        return false;
    }
    const QString page = QString::fromUtf8(bytes);
    const QRegularExpression style(QStringLiteral("<style[^>]*>(.*)</style>"),
                                   QRegularExpression::DotMatchesEverythingOption |
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression body(QStringLiteral("<body[^>]*>(.*)</body>"),
                                  QRegularExpression::DotMatchesEverythingOption |
                                      QRegularExpression::CaseInsensitiveOption);
    const auto styleMatch = style.match(page);
    document()->setDefaultStyleSheet(styleMatch.hasMatch() ? styleMatch.captured(1) : QString());
    const auto bodyMatch = body.match(page);
    m_templateBody = bodyMatch.hasMatch() ? bodyMatch.captured(1) : QString();
    setSearchPaths({QDir(QString::fromStdString(m_basePath)).absolutePath()});
    // A page loaded while the auto-scroll mark is off gets no scroll bars.
    setVerticalScrollBarPolicy(m_autoScroll == 0 ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    Render();
    return true;
}

void CHtmlChatCtrl::AppendBlock(const std::string& block)
{
    m_messages += block;
    ++m_count;
    bool dropOldest = false;
    if (m_maxBlocks > 0 && m_count > m_maxBlocks)
    {
        // The count stays above the limit: from now on every block pushes the oldest one out.
        const auto end = m_messages.find(kBlockEnd);
        if (end != std::string::npos)
        {
            m_messages.erase(0, end + kBlockEnd.size());
            dropOldest = true;
        }
    }
    // Only the new block is laid out, and the oldest one taken away, through a text cursor: the
    // rest of the history stays as it is.
    InsertBlock(block);
    if (dropOldest)
    {
        // The page loses what the history lost: the pieces up to the first whole block.
        int length = 0;
        const bool firstOwnsLine = !m_shown.empty() && !m_shown.front().separated;
        while (!m_shown.empty())
        {
            const ShownPiece piece = m_shown.front();
            m_shown.pop_front();
            length += piece.length;
            if (piece.endsBlock)
                break;
        }
        // The removed piece began the page's first line: the next one's line break goes too,
        // and its first line keeps its own look.
        const bool takeBreak = firstOwnsLine && !m_shown.empty() && m_shown.front().separated;
        QTextCursor oldest(document());
        oldest.setPosition(m_messagesStart);
        oldest.setPosition(m_messagesStart + length + (takeBreak ? 1 : 0), QTextCursor::KeepAnchor);
        oldest.removeSelectedText();
        if (takeBreak)
        {
            ShownPiece& next = m_shown.front();
            next.separated = false;
            next.length -= 1;
            oldest.setBlockFormat(next.look);
        }
    }
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void CHtmlChatCtrl::InsertBlock(const std::string& block)
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    const int before = cursor.position();
    const QTextDocumentFragment fragment =
        QTextDocumentFragment::fromHtml(platform::QStringFromGbk(std::string_view(block)), document());
    // The block starts a paragraph of its own with its first paragraph's look: inserted HTML
    // would continue the last line.
    QTextDocument first;
    QTextCursor(&first).insertFragment(fragment);
    const QTextBlockFormat look = first.begin().blockFormat();
    const bool separated = cursor.block().length() > 1;
    if (separated)
        cursor.insertBlock(look, QTextCharFormat());
    else
        cursor.setBlockFormat(look);
    cursor.insertFragment(fragment);
    m_shown.push_back({cursor.position() - before, block.find(kBlockEnd) != std::string::npos, separated, look});
}

void CHtmlChatCtrl::Clear()
{
    m_messages.clear();
    m_count = 0;
    Render();
}

bool CHtmlChatCtrl::Render()
{
    setHtml(m_templateBody);
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    m_messagesStart = end.position();
    m_shown.clear();
    // Block by block, so that each one's place is known when it is pushed out later.
    for (std::size_t at = 0; at < m_messages.size();)
    {
        const auto close = m_messages.find(kBlockEnd, at);
        const std::size_t next = close == std::string::npos ? m_messages.size() : close + kBlockEnd.size();
        InsertBlock(m_messages.substr(at, next - at));
        at = next;
    }
    // The page's "keep at the bottom".
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    return true;
}

int CHtmlChatCtrl::CoveredTop() const
{
    const int top = verticalScrollBar()->value();
    const int height = viewport()->height();
    if (top <= 0 || height <= 0 || m_shown.empty())
        return 0;
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const auto blockTop = [&](int position) { return layout->blockBoundingRect(document()->findBlock(position)).top(); };
    // Where each message starts on the page, in order; the first one at or below the top edge.
    int position = m_messagesStart;
    qreal cutStart = -1;
    for (const ShownPiece& piece : m_shown)
    {
        const qreal y = blockTop(position + (piece.separated ? 1 : 0));
        position += piece.length;
        if (y < top)
        {
            cutStart = y;
            continue;
        }
        // The message above it is cut by the top edge when it started above the edge.
        if (cutStart < 0 || y - top >= height)
            break;
        return static_cast<int>(std::ceil(y)) - top;
    }
    if (cutStart < 0)
        return 0;
    // The message at the top edge reaches to the bottom of the view (or is the last one): its
    // lines that start in view show, the one cut by the edge does not.
    for (QTextBlock block = document()->findBlock(position > 0 ? position - 1 : 0); block.isValid(); block = block.previous())
    {
        const QRectF box = layout->blockBoundingRect(block);
        if (box.bottom() <= top)
            break;
        if (box.top() >= top)
            continue;
        const QTextLayout* lines = block.layout();
        for (int i = 0; lines && i < lines->lineCount(); ++i)
        {
            const qreal lineTop = box.top() + lines->lineAt(i).y();
            if (lineTop >= top)
                return std::min(height, static_cast<int>(std::ceil(lineTop)) - top);
        }
        return std::min(height, static_cast<int>(std::ceil(box.bottom())) - top);
    }
    return 0;
}

void CHtmlChatCtrl::paintEvent(QPaintEvent* event)
{
    QTextBrowser::paintEvent(event);
    const int covered = CoveredTop();
    if (covered <= 0)
        return;
    // The page's own background (the template's body colour), else the view's.
    QBrush background = document()->rootFrame()->frameFormat().background();
    if (background.style() == Qt::NoBrush)
        background = viewport()->palette().brush(viewport()->backgroundRole());
    QPainter painter(viewport());
    painter.fillRect(QRect(0, 0, viewport()->width(), covered), background);
}

QVariant CHtmlChatCtrl::loadResource(int type, const QUrl& name)
{
    // Pictures come from local files only; nothing is fetched from the network.
    if (!name.scheme().isEmpty() && name.scheme() != QLatin1String("file"))
        return {};
    return QTextBrowser::loadResource(type, name);
}

bool CHtmlChatCtrl::SaveTo(const std::string& path) const
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(m_messages.data(), static_cast<std::streamsize>(m_messages.size()));
    return static_cast<bool>(out);
}

QMenu* CHtmlChatCtrl::BuildMenu()
{
    auto* menu = new QMenu(this);
    const auto add = [&](const char* text, int id)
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
    if (m_saveItem)
        add("保存信息", 1048);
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
    case 1048:
    {
        if (!m_saveItem)
            break;
        // The file is asked for without a loop of its own: the room holding this box may close
        // (its link lost) while the dialog is open, and the dialog goes with it.
        auto* dialog = new QFileDialog(this, QString(), QString(), QStringLiteral("文本文件(*.htm) (*.htm)"));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QFileDialog::fileSelected, this,
                [this](const QString& file)
                {
                    if (file.isEmpty())
                        return;
                    QString path = file;
                    if (!path.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive) && !path.contains(QLatin1Char('.')))
                        path += QStringLiteral(".htm");
                    if (!SaveTo(path.toStdString()))
                        LAND_LOG(platform::LogLevel::Warning, kLog, "history not saved to %s",
                                 path.toStdString().c_str());
                });
        dialog->open();
        break;
    }
    default:
        break;
    }
}

void CHtmlChatCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu pops up without a loop of its own (the box may go while it is open, and the menu,
    // its child, with it); the chosen item comes back as a command.
    QMenu* menu = BuildMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu, &QMenu::triggered, this, [this](QAction* chosen) { RunCommand(chosen->data().toInt()); });
    menu->popup(event->globalPos());
    event->accept();
}

} // namespace murmelo

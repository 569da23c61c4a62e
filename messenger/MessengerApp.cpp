/*
 * Draws the friend list, the chat windows and the friend window, and runs the messenger around
 * them. CIMTreeList paints snapshots of the list model and turns mouse events into hits, which
 * CUserListDlg answers with menus, chat windows and calls to the INuvoletLogic. RunMessenger
 * builds the logic, windows, manager and monitor in that order, connects, and stays in Qt's event
 * loop until a quit is posted. Text from the logic is GBK and is converted on its way to the
 * widgets. List changes may come from other threads, so their repaint is queued to the UI thread.
 */
#include "messenger/MessengerApp.h"

#include "messenger/LoginDlg.h"
#include "messenger/ProxyMonitor.h"
#include "outside/alertine/Alertine.h"
#include "panels/murmelo/HtmlChatCtrl.h"
#include "platform/CommandLineParser.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"
#include "stores/pranvel/HistoryKey.h"

#include <QApplication>
#include <QColorDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>

#include <cstring>
#include <random>
#include <unistd.h>

namespace messenger
{
namespace
{

constexpr const char* kModule = "messenger";

QString Q(const std::string& gbk)
{
    return platform::QStringFromGbk(gbk);
}

// Literals here are UTF-8, while message boxes and chat lines take GBK. A conversion without a
// result gives an empty string.
std::string Gbk(const char* utf8)
{
    return platform::Utf8ToGbk(utf8, platform::Conversion::Lossy).value_or(std::string());
}

// Stops at the first zero byte or at the field's size, so a field filled to its last byte without
// a terminator is still read within its bounds.
std::string Field(const char* text, std::size_t size)
{
    return std::string(text, strnlen(text, size));
}

// Red sits in the lowest byte: 0x954B30 gives red 0x30, green 0x4B and blue 0x95.
QColor FromColorRef(DWORD c)
{
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

} // namespace

// ---- the friend list --------------------------------------------------------------------------

CIMTreeList::CIMTreeList(CIMTreeListModel& model, Service service, QWidget* parent)
    : QWidget(parent), m_model(model), m_service(std::move(service))
{
    setObjectName("IMTreeList");
    // Without tracking, Qt sends move events only while a button is held, and hovering would never
    // show.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    m_bar = new QScrollBar(Qt::Vertical, this);
    m_bar->setSingleStep(1);
    // Serves movements of the bar by the user. Refresh blocks the bar's signals while it copies
    // the model's position into it, so the two do not drive each other.
    connect(m_bar, &QScrollBar::valueChanged, this,
            [this](int v)
            {
                m_model.ScrollTo(v);
                update();
            });
}

// The chain stops at the first picture that fails to load. The friend window then drops the whole
// widget, so painting can count on all five.
bool CIMTreeList::LoadImages(const std::string& folder)
{
    const QString base = QString::fromStdString(folder);
    return m_entryBack.load(base + "/FriendBackground.png") && m_headerBack.load(base + "/SubGroupBackground.png") &&
           m_arrow.load(base + "/Arrow.png") && m_boy.load(base + "/boy.png") && m_girl.load(base + "/girl.png");
}

// The page height goes in first because it may pull the scroll position back; only then are range
// and value read. With a total of 1000 and a height of 352 the bar runs from 0 to 648. Signals
// stay blocked because setRange can cut the bar's old value and would send that to the model.
void CIMTreeList::Refresh()
{
    const int page = height();
    m_model.SetPageHeight(page);
    const int total = m_model.TotalHeight();
    m_bar->blockSignals(true);
    m_bar->setRange(0, std::max(0, total - page));
    m_bar->setPageStep(std::max(1, page));
    m_bar->setValue(m_model.ScrollPosition());
    m_bar->blockSignals(false);
    update();
}

void CIMTreeList::resizeEvent(QResizeEvent*)
{
    // The bar covers the right edge of the widget, so the painting code takes its width off the
    // usable width.
    const int w = m_bar->sizeHint().width();
    m_bar->setGeometry(width() - w, 0, w, height());
    Refresh();
}

// The picture holds one strip per state, stacked downwards: row 2 of 44-pixel strips starts at 88.
// The middle is tiled with 40-pixel pieces across the full width, overrunning the right end, so
// the two 10-pixel end pieces must be drawn afterwards.
void CIMTreeList::DrawBand(QPainter& p, const QPixmap& picture, int row, int rowHeight, int y)
{
    const int width = this->width() - m_bar->width();
    const int srcY = row * rowHeight;
    for (int x = 0; x < width; x += 40)
        p.drawPixmap(x, y, picture, 10, srcY, 40, rowHeight);
    p.drawPixmap(0, y, picture, 0, srcY, 10, rowHeight);
    p.drawPixmap(width - 10, y, picture, picture.width() - 10, srcY, 10, rowHeight);
}

void CIMTreeList::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(QFont("WenQuanYi Zen Hei", 9));
    const int scroll = m_model.ScrollPosition();
    const int width = this->width() - m_bar->width();
    int bottom = 0;
    // The snapshot is a copy, so other threads may change the list during the painting.
    for (const ListGroup& g : m_model.Snapshot())
    {
        const int y = g.y - scroll;
        // Only the header's drawing is skipped when it is out of view. Its entries are still gone
        // through, as they can be visible below a header that has scrolled off.
        if (y + kHeaderHeight > 0 && y < height())
        {
            // Hover wins over pressed, and pressed over the plain strip; entries choose the same
            // way with selected in place of pressed.
            DrawBand(p, m_headerBack, g.hovered ? 2 : g.pressed ? 3 : 0, kHeaderHeight, y);
            // The arrow picture has four 14-pixel cells: unfolded, folded, then the same two
            // hovered. A folded, hovered group takes cell 3, at x = 42.
            const int cell = (g.expanded ? 0 : 1) + (g.hovered ? 2 : 0);
            p.drawPixmap(3, y + 3, m_arrow, cell * 14, 0, 14, 14);
            const int online = static_cast<int>(
                std::count_if(g.entries.begin(), g.entries.end(), [](const ListEntry& e) { return e.online; }));
            p.setPen(Qt::black);
            p.drawText(20, y + 15,
                       Q(g.name) + QString(" [%1/%2]").arg(online).arg(static_cast<int>(g.entries.size())));
        }
        bottom = std::max(bottom, y + kHeaderHeight);
        if (!g.expanded)
            continue;
        for (const ListEntry& e : g.entries)
        {
            // The lower edge is noted before the visibility check, so that the filler below the
            // list starts after the last entry even when that one is out of view.
            const int ey = e.y - scroll;
            bottom = std::max(bottom, ey + kEntryHeight);
            if (ey + kEntryHeight <= 0 || ey >= height())
                continue;
            DrawBand(p, m_entryBack, e.hovered ? 2 : e.selected ? 3 : 0, kEntryHeight, ey);
            const QPixmap& icon = e.male ? m_boy : m_girl;
            // The icon picture has two halves: the left one for online, the right one for offline.
            const int w = icon.width() / 2;
            p.drawPixmap(10, ey + 2, icon, e.online ? 0 : w, 0, w, icon.height());
            QColor name(0x96, 0x96, 0x96), second(0x96, 0x96, 0x96);
            if (e.online)
            {
                // These are in the byte order FromColorRef expects, with blue in the highest byte.
                // Offline entries stay grey whatever their hover or selection.
                const DWORD n = e.hovered ? 0x076AE5 : e.selected ? 0x018142 : 0x954B30;
                const DWORD s = e.hovered ? 0x0099F1 : e.selected ? 0x00B971 : 0xF2A449;
                name = FromColorRef(n);
                second = FromColorRef(s);
            }
            const QString title = e.remark.empty() ? Q(e.nickname) : Q(e.remark) + " [" + Q(e.nickname) + "]";
            const QFontMetrics metrics(p.font());
            // The text starts 20 pixels past the icon's width and ends 5 pixels short of the bar;
            // longer text is cut with dots.
            const int textWidth = width - 5 - (w + 20);
            p.setPen(name);
            p.drawText(QRect(w + 20, ey + 7, textWidth, 20), Qt::AlignLeft | Qt::AlignTop,
                       metrics.elidedText(title, Qt::ElideRight, textWidth));
            p.setPen(second);
            p.drawText(QRect(w + 20, ey + 25, textWidth, 20), Qt::AlignLeft | Qt::AlignTop,
                       metrics.elidedText(Q(e.secondLine), Qt::ElideRight, textWidth));
        }
    }
    // Fills the rest of the widget with plain header strips. With the last item ending at 108 and
    // a height of 352, they start at 108, 128 and so on up to 348.
    for (int y = std::max(0, bottom); y < height(); y += kHeaderHeight)
        DrawBand(p, m_headerBack, 0, kHeaderHeight, y);
}

void CIMTreeList::mousePressEvent(QMouseEvent* event)
{
    setFocus();
    // Right clicks are reported on the press, with the screen position a menu needs. Left clicks
    // wait for the release.
    const auto hit = m_model.HitTest(static_cast<int>(event->position().y()));
    if (hit && event->button() == Qt::RightButton && m_service.onRightDown)
        m_service.onRightDown(*hit, event->globalPosition().toPoint());
}

void CIMTreeList::mouseReleaseEvent(QMouseEvent* event)
{
    setFocus();
    if (event->button() != Qt::LeftButton)
        return;
    const int y = static_cast<int>(event->position().y());
    // The hit is taken before Release, because folding a group can move the list, and the same y
    // might then name another item.
    const auto hit = m_model.HitTest(y);
    m_model.Release(y);
    if (hit && m_service.onClick)
        m_service.onClick(*hit);
    Refresh();
}

// Qt sends this in place of the second press, and a second release still follows. A double click
// on a header therefore flips it twice and leaves it as it was.
void CIMTreeList::mouseDoubleClickEvent(QMouseEvent* event)
{
    setFocus();
    const auto hit = m_model.HitTest(static_cast<int>(event->position().y()));
    if (hit && event->button() == Qt::LeftButton && m_service.onDoubleClick)
        m_service.onDoubleClick(*hit);
}

void CIMTreeList::mouseMoveEvent(QMouseEvent* event)
{
    if (m_model.Hover(static_cast<int>(event->position().y())))
        update();
}

void CIMTreeList::leaveEvent(QEvent*)
{
    // A y far above the list hits nothing, which makes Hover clear whatever was marked.
    if (m_model.Hover(-100000))
        update();
}

void CIMTreeList::wheelEvent(QWheelEvent* event)
{
    setFocus();
    // Turning the wheel up gives a positive angle, hence the minus. A usual notch of 120 units
    // moves the list by 120 pixels.
    m_model.ScrollBy(-event->angleDelta().y());
    Refresh();
}

// ---- a chat window ----------------------------------------------------------------------------

CChatWndDlg::CChatWndDlg(DWORD peer, INuvoletLogic& logic, const MessengerPaths& paths)
    : QDialog(nullptr), m_peer(peer), m_logic(logic), m_paths(paths)
{
    // Stays as the title only when the logic has no friend record for the peer; otherwise it is
    // replaced below.
    setWindowTitle(QStringLiteral("Dialog"));
    resize(335, 322);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
    {
        const QRect work = screen->availableGeometry();
        setMaximumSize(work.width() + 5, work.height() + 5);
        move(work.center() - rect().center());
    }
    setMinimumSize(335, 322);
    platform::SkinKit& skin = platform::SkinKit::Instance();
    (void)skin.SkinWindow(this, platform::SkinKind::DialogBackground, QStringLiteral("IM_Chat_Dialog"));
    // The room's chat view, keeping every block until the window clears it, without a save item.
    m_view = new murmelo::CHtmlChatCtrl(this);
    m_view->SetBlockLimit(0);
    m_view->SetSaveItem(false);
    m_input = new QTextEdit(this);
    m_input->setObjectName("c1003");
    m_input->setAcceptRichText(false);
    // The filter sees key presses before the input box does, which lets Ctrl+Enter send instead of
    // being taken as text.
    m_input->installEventFilter(this);
    m_send = new QPushButton(QString::fromUtf8("发送(&S)"), this);
    m_close = new QPushButton(QString::fromUtf8("关闭(&C)"), this);
    m_history = new QPushButton(QString::fromUtf8("消息记录"), this);
    m_colour = new QPushButton(this);
    m_send->setObjectName("c1");
    m_close->setObjectName("c2");
    m_history->setObjectName("c1007");
    m_colour->setObjectName("c1008");
    m_send->setDefault(true);
    // Buttons in a QDialog are auto-default unless told otherwise, and one with the focus would
    // take Enter away from the send button.
    for (QPushButton* b : {m_close, m_history, m_colour})
        b->setAutoDefault(false);
    // Buttons 1, 2 and 1007 take the plain button look, 1008 its own; the input box the edit look.
    for (QPushButton* b : {m_send, m_close, m_history})
    {
        (void)skin.SkinWindow(b, platform::SkinKind::Button, QString());
        b->resize(64, 24);
    }
    (void)skin.SkinWindow(m_colour, platform::SkinKind::Button, QStringLiteral("chat_btn_color"));
    m_colour->setToolTip(QString::fromUtf8("字体颜色"));
    (void)skin.SkinWindow(m_input, platform::SkinKind::Edit, QString());
    if (const tagNuvoletFriend* f = logic.GetData()->Friend(peer))
    {
        const std::string remark = Field(f->remark, sizeof f->remark);
        const std::string name = remark.empty() ? Field(f->nickname, sizeof f->nickname) : remark;
        setWindowTitle(QString::fromUtf8("与 [") + Q(name) + QString::fromUtf8("] 聊天中.... "));
    }
    m_view->SetBasePath(m_paths.FrameFolder());
    (void)m_view->LoadTemplate("room_win.html");
    connect(m_send, &QPushButton::clicked, this, [this] { SendInput(); });
    connect(m_close, &QPushButton::clicked, this, [this] { CloseChat(); });
    connect(m_colour, &QPushButton::clicked, this,
            [this]
            {
                const QColor c = QColorDialog::getColor(FromColorRef(m_textColour), this);
                // A cancelled colour dialog returns an invalid colour; the old one then stays.
                if (!c.isValid())
                    return;
                // The reverse of FromColorRef: red 0x30, green 0x4B and blue 0x95 are packed to
                // 0x954B30.
                m_textColour = static_cast<DWORD>(c.red()) | (static_cast<DWORD>(c.green()) << 8) |
                               (static_cast<DWORD>(c.blue()) << 16);
                ApplyFormat();
                if (const char* folder = m_logic.GetData()->UserFolder())
                    (void)WriteColourFile(folder, m_textColour);
            });
    connect(m_history, &QPushButton::clicked, this,
            [this]
            {
                const char* path = m_logic.GetData()->HistoryFile(m_peer);
                const char* folder = m_logic.GetData()->UserFolder();
                if (!path || !folder)
                    return;
                // Only a file inside the user's messenger folder, as one argument.
                const std::string file = path, base = std::string(folder) + "/";
                // The slash at the end of base matters: for the folder /a/u1 it turns away
                // /a/u12/x, which a bare prefix would let through. The second test refuses paths
                // that step upwards after the matching prefix.
                if (file.rfind(base, 0) != 0 || file.find("/..") != std::string::npos)
                    return;
                QProcess::startDetached("xdg-open", {QString::fromStdString(file)});
            });
    ApplyFormat();
}

// The controls below the view hang from the bottom edge, while the view takes about half the
// height. At 335 by 322 the view covers 24 to 181, the colour button starts at 187, the input box
// covers 212 to 287 and the buttons start at 295.
void CChatWndDlg::resizeEvent(QResizeEvent*)
{
    const int w = width(), h = height();
    m_send->move(w - 70, h - 27);
    m_close->move(w - 140, h - 27);
    m_history->move(10, h - 27);
    m_view->setGeometry(2, 24, w - 4, h / 2 - 4);
    m_input->setGeometry(2, h - 110, w - 4, 75);
    m_colour->move(4, h - 135);
}

void CChatWndDlg::ShowColour()
{
    // The colour button shows the text colour as a small swatch.
    QPixmap swatch(12, 12);
    swatch.fill(FromColorRef(m_textColour));
    m_colour->setIcon(QIcon(swatch));
}

void CChatWndDlg::showEvent(QShowEvent* event)
{
    // The colour is read again at each show, so one picked in another chat window is taken over
    // the next time this one opens. Without a user folder it falls back to 0, black.
    m_textColour = 0;
    if (const char* folder = m_logic.GetData()->UserFolder())
        m_textColour = ReadColourFile(folder);
    ApplyFormat();
    QDialog::showEvent(event);
}

// Formats both the text already typed and the text to come. The cursor is a copy, so selecting the
// whole document through it leaves the user's caret and selection alone; the merge on the input
// box itself sets the format for the next characters.
void CChatWndDlg::ApplyFormat()
{
    QTextCharFormat format;
    format.setFontFamilies({QString::fromUtf8("宋体"), "WenQuanYi Zen Hei"});
    format.setFontPointSize(9.6);
    format.setForeground(FromColorRef(m_textColour));
    format.setFontWeight(QFont::Normal);
    format.setFontItalic(false);
    format.setFontUnderline(false);
    QTextCursor cursor = m_input->textCursor();
    cursor.select(QTextCursor::Document);
    cursor.mergeCharFormat(format);
    m_input->mergeCurrentCharFormat(format);
    ShowColour();
}

bool CChatWndDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress)
    {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier))
        {
            SendInput();
            // Returning true ends the event here, so the input box adds no line break. Enter
            // without Ctrl goes on to the box and starts a new line.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CChatWndDlg::keyPressEvent(QKeyEvent* event)
{
    // QDialog would hide the window on Escape without the clearing that CloseChat does.
    if (event->key() == Qt::Key_Escape)
        return; // swallowed
    QDialog::keyPressEvent(event);
}

void CChatWndDlg::SetInputText(const QString& text)
{
    m_input->setPlainText(text);
}

// The callers here use style 0 for system messages, 1 for the friend's lines and 2 for the user's
// own. An empty block is not appended.
void CChatWndDlg::AddChatLine(DWORD colour, const std::string& name, int style, const std::string& htmlText)
{
    const std::string block = FormatChatLine(colour, name, style, htmlText, Gbk(m_paths.EmotionFolder().c_str()));
    if (!block.empty())
        m_view->AppendBlock(block);
}

void CChatWndDlg::SendInput()
{
    const tagNuvoletSelf* self = m_logic.GetData()->Self();
    // Self may be missing; the line then carries no name, and the record below goes out with
    // sender 0.
    const std::string own = self ? Field(self->nickname, sizeof self->nickname) : std::string();
    // Converted and escaped before it is measured, so the limit applies to the GBK bytes of the
    // escaped text and not to the characters typed.
    const std::string text = EscapeAngles(platform::QStringToGbk(m_input->toPlainText()));
    if (text.size() > kNuvoletChatTextMax)
    {
        // The input is left in place, so the user can shorten it and send again.
        AddChatLine(0x808080, Gbk("系统消息"), 0, Gbk("消息内容过长"));
        return;
    }
    if (text.empty())
        return;
    // The line is shown at once, without waiting for an answer from the logic, and with the same
    // text that goes into the record.
    AddChatLine(m_textColour, own + TimeStamp(), 2, text);
    m_input->clear();
    const auto record = MakeChatRecord(self ? self->userId : 0, m_peer, m_textColour, text);
    m_logic.Send(record.data(), static_cast<int>(record.size()));
}

void CChatWndDlg::ShowChatRecord(const ChatView& record)
{
    const tagNuvoletFriend* f = m_logic.GetData()->Friend(record.sender);
    if (!f)
        return;
    std::string name, text;
    int style = 1;
    // Every kind but 0 is a friend's message, shown under the remark or, without one, the
    // nickname. Kind 0 appears under the system name instead.
    if (record.kind != 0)
    {
        text = EscapeAngles(record.text);
        const std::string remark = Field(f->remark, sizeof f->remark);
        name = remark.empty() ? Field(f->nickname, sizeof f->nickname) : remark;
    }
    else
    {
        name = Gbk("系统消息");
        style = 0;
        text = record.text;
    }
    AddChatLine(record.colour, name + TimeStamp(), style, text);
    show();
    raise();
    activateWindow();
}

// Only empties and hides the window. The object stays in the friend window's m_chats, so the next
// message or double click reuses it with a blank view.
void CChatWndDlg::CloseChat()
{
    m_input->clear();
    m_view->Clear();
    m_view->Render();
    hide();
}

// ---- the friend window ------------------------------------------------------------------------

CUserListDlg::CUserListDlg(INuvoletLogic& logic, const MessengerPaths& paths, std::function<void(int)> quit)
    : QDialog(nullptr), m_logic(logic), m_paths(paths), m_quit(std::move(quit))
{
    setWindowTitle(QString::fromUtf8("游戏好友"));
    setMinimumSize(180, 405);
    setMaximumSize(300, 800);
    resize(180, 405);
    platform::SkinKit& skin = platform::SkinKit::Instance();
    (void)skin.SkinWindow(this, platform::SkinKind::DialogBackground, QStringLiteral("dialog_nonmax"));
    m_friends = new QPushButton(QString::fromUtf8("好友"), this);
    m_family = new QPushButton(QString::fromUtf8("家族"), this);
    m_friends->setObjectName("c1000");
    m_family->setObjectName("c1001");
    for (QPushButton* b : {m_friends, m_family})
    {
        b->setCheckable(true);
        b->setAutoDefault(false);
        (void)skin.SkinWindow(b, platform::SkinKind::TabButton, QStringLiteral("Tab_Button"));
    }
    m_friends->setChecked(true);
    // "好友" is the only page: a click leaves it ticked.
    connect(m_friends, &QPushButton::clicked, this, [this] { m_friends->setChecked(true); });
    connect(m_family, &QPushButton::clicked, this,
            [this]
            {
                (void)Box(kCaptionTip, "家族系统期待中。。。。", 1);
                // The click has ticked this button, as it is checkable. Once the box is answered
                // the tick goes back to the friends tab.
                m_family->setChecked(false);
                m_friends->setChecked(true);
                m_friends->setFocus();
            });
    CIMTreeList::Service service;
    service.onRightDown = [this](const ListHit& hit, QPoint at) { OnFriendMenu(hit, at); };
    service.onDoubleClick = [this](const ListHit& hit) { OnDoubleClick(hit); };
    m_tree = new CIMTreeList(m_model, std::move(service), this);
    // A failed load leaves m_tree null for the rest of the run, which is why the other methods
    // test it. No change callback is set then either, so the model still takes changes but nothing
    // is repainted.
    if (!m_tree->LoadImages(m_paths.SkinFolder()))
    {
        (void)Box(kCaptionTip, "IM资源文件加载失败！", 1);
        delete m_tree;
        m_tree = nullptr;
    }
    m_treeCreated = m_tree != nullptr;
    if (m_tree)
    {
        // Every change of the list lays it out and repaints it once on the UI thread, whichever
        // thread made it; a burst of changes (a long friend list) is one repaint.
        m_model.SetOnChange(
            [this, tree = m_tree]
            {
                // The first change sets the flag and queues a refresh; later ones find it set and
                // leave, relying on the refresh that is still to come.
                if (m_refreshQueued.exchange(true))
                    return;
                QMetaObject::invokeMethod(
                    tree,
                    [this, tree]
                    {
                        // Cleared before the refresh: a change that arrives while it runs queues
                        // another one. Cleared afterwards, that change could go unpainted.
                        m_refreshQueued = false;
                        tree->Refresh();
                    },
                    Qt::QueuedConnection);
            });
    }
}

void CUserListDlg::resizeEvent(QResizeEvent*)
{
    m_friends->setGeometry(0, 21, 80, 30);
    m_family->setGeometry(81, 21, 79, 30);
    // The list starts right under the tabs, at 21 + 30 = 51, and leaves 2 pixels free at the left,
    // right and bottom.
    if (m_tree)
        m_tree->setGeometry(2, 51, width() - 4, height() - 53);
}

void CUserListDlg::keyPressEvent(QKeyEvent* event)
{
    // Neither Enter nor Escape closes the friend window.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

void CUserListDlg::ShowFriendWindow(bool show)
{
    if (!show)
    {
        hide();
        return;
    }
    // Each showing returns to the starting size, whatever the user had dragged it to.
    resize(180, 405);
    showNormal();
    raise();
    activateWindow();
    if (m_tree)
        m_tree->Refresh();
}

// Takes UTF-8 and hands GBK on. The window is passed as the parent only while it is visible. Style
// 1 is used here for plain notices and 0 for a question whose result the caller checks.
int CUserListDlg::Box(const std::string& caption, const std::string& text, int style)
{
    const std::string c = Gbk(caption.c_str()), t = Gbk(text.c_str());
    return Alertine(c.c_str(), t.c_str(), nullptr, nullptr, 0, 0, style == 1 ? 1 : 0, isVisible() ? this : nullptr,
                    nullptr);
}

void CUserListDlg::BoxLater(const std::string& caption, const std::string& text, int style,
                            std::function<void(int result)> answer)
{
    const std::string c = Gbk(caption.c_str()), t = Gbk(text.c_str());
    // The answer can arrive after the window has been destroyed. The QPointer is null by then, so
    // the answer, which may refer to the window, is not called.
    QPointer<CUserListDlg> alive(this);
    AlertineAsync(c.c_str(), t.c_str(), 0, style == 1 ? 1 : 0, isVisible() ? this : nullptr,
                  [alive, answer = std::move(answer)](int result)
                  {
                      if (alive && answer)
                          answer(result);
                  });
}

CChatWndDlg* CUserListDlg::FindChatWindow(DWORD userId) const
{
    const auto it = m_chats.find(userId);
    return it == m_chats.end() ? nullptr : it->second.get();
}

CChatWndDlg* CUserListDlg::OpenChatWindow(DWORD userId)
{
    // The index operator makes an empty slot on first use, and it is filled at once below. Each
    // user thus has one window, kept for reuse.
    auto& window = m_chats[userId];
    if (!window)
        window = std::make_unique<CChatWndDlg>(userId, m_logic, m_paths);
    return window.get();
}

void CUserListDlg::ShowChatRecord(const std::vector<std::uint8_t>& record)
{
    const auto view = ReadChatRecord(record);
    // Tested before a window is opened, so a record from somebody who is not a friend leaves no
    // empty chat window behind.
    if (!view || !m_logic.GetData()->Friend(view->sender))
        return;
    OpenChatWindow(view->sender)->ShowChatRecord(*view);
    if (m_tree)
        m_tree->Refresh();
}

void CUserListDlg::CloseChat(DWORD userId)
{
    // Deferred until control is back in the event loop. The window is also the timer's context
    // object, so Qt drops the call if it is destroyed first.
    if (CChatWndDlg* window = FindChatWindow(userId))
        QTimer::singleShot(0, window, [window] { window->CloseChat(); });
    if (m_tree)
        QTimer::singleShot(0, m_tree, [tree = m_tree] { tree->Refresh(); });
}

void CUserListDlg::OnDoubleClick(const ListHit& hit)
{
    if (hit.header)
        return;
    // Entries in this group are not friends yet, so they get a notice in place of a chat window.
    if (hit.group == kGameMateGroup)
    {
        (void)Box(kCaptionTip, "只能给好友发消息。请先添加为好友。", 1);
        return;
    }
    // The list can change between the hit and this call, above all while a menu was open, so the
    // entry is looked up again.
    if (m_model.FindEntry(hit.userId))
        OpenChatWindow(hit.userId)->show();
}

CTextExitDlg::CTextExitDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8("修改好友备注名称"));
    setFixedSize(260, 110);
    platform::SkinKit& skin = platform::SkinKit::Instance();
    (void)skin.SkinWindow(this, platform::SkinKind::DialogBackground, QString());
    auto* label = new QLabel(QString::fromUtf8("新备注名称"), this);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName("c1010");
    // This limit counts characters, while ApplyRemark compares GBK bytes with the same number.
    // Chinese text that fits here can therefore still be refused there.
    m_edit->setMaxLength(static_cast<int>(kRemarkMax));
    auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
    auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
    ok->setDefault(true);
    cancel->setAutoDefault(false);
    (void)skin.SkinWindow(label, platform::SkinKind::Static, QString());
    (void)skin.SkinWindow(m_edit, platform::SkinKind::Edit, QString());
    for (QPushButton* b : {ok, cancel})
        (void)skin.SkinWindow(b, platform::SkinKind::Button, QString());
    label->setGeometry(14, 16, 80, 24);
    m_edit->setGeometry(94, 16, 150, 24);
    ok->setGeometry(94, 64, 70, 26);
    cancel->setGeometry(174, 64, 70, 26);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CUserListDlg::EditRemark(DWORD userId)
{
    CTextExitDlg dialog(this);
    // The dialog lives on the stack, so its text has to be read before this method returns.
    // Cancelling changes nothing.
    if (dialog.exec() == QDialog::Accepted)
        (void)ApplyRemark(userId, dialog.Edit()->text());
}

bool CUserListDlg::ApplyRemark(DWORD userId, const QString& text)
{
    const std::string remark = platform::QStringToGbk(text);
    if (remark.size() > kRemarkMax)
    {
        (void)Box(kCaptionTip, "好友备注超出长度，请重新输入", 1);
        return false;
    }
    // The logic and the list model each get the remark: chat titles read it from the logic's
    // friend record, the painted list from the model.
    m_logic.SetRemark(userId, remark.c_str());
    m_model.SetRemark(userId, remark);
    if (m_tree)
        m_tree->Refresh();
    return true;
}

void CUserListDlg::DeleteFriend(DWORD userId)
{
    if (userId == 0)
    {
        (void)Box(kCaptionTip, "用户ID错误。", 1);
        return;
    }
    const tagNuvoletFriend* f = m_logic.GetData()->Friend(userId);
    if (!f)
        return;
    // Box converts from UTF-8 itself, so the GBK nickname is turned into UTF-8 to join the
    // literals around it. It is copied out before the box opens, and the friend record is not
    // touched after that.
    const std::string nickname =
        platform::GbkToUtf8(Field(f->nickname, sizeof f->nickname), platform::Conversion::Lossy).value_or(std::string());
    // Only the result 6 carries on; any other answer, such as closing the box, leaves the friend
    // alone.
    if (Box("删除好友", "您确认要删除好友 " + nickname + " 吗?", 0) != 6)
        return;
    // The entry goes when the logic reports the deletion.
    if (CChatWndDlg* window = FindChatWindow(userId))
        window->CloseChat();
    m_logic.DeleteFriend(userId);
}

void CUserListDlg::OnFriendMenu(const ListHit& hit, QPoint at)
{
    QMenu menu(this);
    if (hit.header)
    {
        for (const char* item : {"添加好友分组", "删除好友分组", "重命名"})
            menu.addAction(QString::fromUtf8(item));
        (void)menu.exec(at);
        return;
    }
    const DWORD user = hit.userId;
    if (hit.group == kGameMateGroup)
    {
        QAction* add = menu.addAction(QString::fromUtf8("添加为好友"));
        menu.addAction(QString::fromUtf8("查看空间"));
        QAction* remove = menu.addAction(QString::fromUtf8("删除"));
        QAction* chosen = menu.exec(at);
        // A dismissed menu returns null, which matches none of the actions here. User id 0 is
        // refused before it can reach the logic.
        if (chosen && (chosen == add || chosen == remove) && user == 0)
            (void)Box(kCaptionTip, "用户ID错误。", 1);
        else if (chosen == add)
            m_logic.AddFriend(user);
        else if (chosen == remove)
        {
            m_logic.RemoveGameMate(user);
            m_logic.DeleteFriend(user);
            // Here the entry is taken out of the model directly, unlike in DeleteFriend, where it
            // stays until the logic reports the deletion.
            m_model.RemoveFriend(user);
            if (m_tree)
                m_tree->Refresh();
        }
        return;
    }
    QAction* chat = menu.addAction(QString::fromUtf8("发起聊天"));
    menu.addAction(QString::fromUtf8("查看空间"));
    QAction* remark = menu.addAction(QString::fromUtf8("修改备注"));
    QAction* remove = menu.addAction(QString::fromUtf8("删除"));
    // Null when the menu is dismissed, and then no branch below applies.
    QAction* chosen = menu.exec(at);
    if (chosen == chat)
        OnDoubleClick(hit);
    else if (chosen == remark)
        EditRemark(user);
    else if (chosen == remove)
        DeleteFriend(user);
}

// ---- the program ------------------------------------------------------------------------------

int RunMessenger(int argc, char** argv, const MessengerHooks* hooks)
{
    // An application object is made only when the process has none yet. QApplication keeps
    // references to its argument count and array, so those are static. As the first local, ownApp
    // is destroyed last, after every window.
    std::unique_ptr<QApplication> ownApp;
    static int qtArgc = 1;
    static char name[] = "NuvoletClient";
    static char* qtArgv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        ownApp = std::make_unique<QApplication>(qtArgc, qtArgv);
    // Closing a window only hides it: the program ends when its starter ends or the log-on
    // fails, never because no window is showing.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    NuvoletStartInfo start;
    const CCommandLineParser commandLine(argc, argv);
    // A refusal is only noted here. It is acted on after the logic has been initialised, when the
    // message box can be shown.
    const bool accepted = ParseStartArguments(commandLine.GetTokens(), start);
    // The token leaves the argument memory (and so the process list) once read.
    if (argc > 2 && argv[2])
        std::memset(argv[2], 'x', std::strlen(argv[2]));

    const MessengerPaths paths{platform::ProgramFolder()};
    (void)platform::SkinKit::Instance().Load(QString::fromStdString(platform::JoinPath(paths.programFolder, "skin")));

    // Declared ahead of the window and the manager, so it outlives both, as the callbacks below
    // hold it by reference.
    platform::QtDispatcher dispatcher;
    INuvoletLogic* logic = CreateNuvoletLogic();
    if (!logic)
        return 0;
    int exitCode = 0;
    // RunMessenger returns exitCode and not the result of exec(), so the value is 0 unless this
    // has run.
    auto quit = [&exitCode](int code)
    {
        exitCode = code;
        QCoreApplication::exit(code);
    };
    int result = 0;
    {
        // The block ends the lives of monitor, manager, log-in window and friend window, in that
        // order, while the dispatcher and the application still exist.
        CUserListDlg window(*logic, paths, quit);
        // The saved log-in window: made hidden, nothing here shows it.
        CLoginDlg login(
            CLoginDlg::DefaultPath(),
            [] { return pranvel::ResolveHistoryKey(pranvel::HistoryKeySourcesOfUser()); },
            [&window] { window.showNormal(); });
        CNuvoletClientManager manager(window, dispatcher, std::random_device{}());
        manager.SetLogic(logic);
        CProxyMonitor monitor;
        // Without its pictures the friend window runs without its list (it said so once).
        if (!logic->Init(&manager))
        {
            // Each way out of this block destroys the logic exactly once, while the manager given
            // to it is still alive.
            DestroyNuvoletLogic(logic);
            return 0;
        }
        std::string address;
        WORD port = 0;
        ReadServerSetting({platform::JoinPath(platform::ProgramFolder(), "im.ini"),
                           platform::JoinPath(platform::FoldersOf(platform::Edition::Corvessa).config, "im.ini")},
                          address, port);
        if (!accepted)
        {
            (void)window.Box(kCaptionTip, kTextOnlyInGame, 1);
            DestroyNuvoletLogic(logic);
            return 0;
        }
        manager.SetStart(start, address, port);
        // The manager has been given the token by now, so this copy is no longer needed; wiping it
        // any earlier would hand over zeros.
        std::memset(start.token, 0, sizeof start.token);
        (void)monitor.Start(
            start.userId, start.parentPid,
            [&dispatcher, &manager](const IMCommand& command)
            { dispatcher.Post([&manager, command] { manager.HandleCommand(command); }); },
            [&dispatcher, quit]
            {
                // Both monitor callbacks only post to the dispatcher and touch neither the manager
                // nor the event loop themselves. When the starter ends, the messenger leaves with
                // exit code 1.
                LAND_LOG(platform::LogLevel::Info, kModule, "the starter ended");
                dispatcher.Post([quit] { quit(1); });
            });
        manager.Connect();
        // Called after Connect but before the event loop starts, so work queued so far has not
        // necessarily run yet.
        if (hooks && hooks->onStarted)
            hooks->onStarted(window, *logic);
        result = QApplication::exec();
        // The monitor stops first so that it posts no more commands, then the logic goes, and the
        // dispatcher closes last. The window and the manager still exist throughout.
        monitor.Stop();
        DestroyNuvoletLogic(logic);
        dispatcher.Close();
    }
    (void)result;
    return exitCode;
}

} // namespace messenger

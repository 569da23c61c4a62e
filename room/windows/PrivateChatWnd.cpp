// The room's private chat windows.
#include "room/windows/PrivateChatWnd.h"

#include "room/windows/RoomScrollBars.h"

#include "panels/murmelo/IMurmelo.h"
#include "platform/Paths.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"

#include <QAbstractScrollArea>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextEdit>

namespace room
{

namespace
{

// Runs the room's private conversations, one window per peer. CPrivateChatTable makes a window on
// first use and finds it again by peer id. A window passes its input through PrivateChatRules to
// the send hook, and ShowMessage brings in the lines of the conversation. Shown lines end in
// AddLine, which writes to the library's chat box or, without one, to a text browser; once
// constructed, a window has exactly one of m_box and m_lines. The windows refer to the table's
// hooks instead of copying them, so the hooks must outlive them.
const platform::SteadyClock& RealClock()
{
    // Static, so the reference given to a window's rules stays valid however long the window
    // lives.
    static const platform::SteadyClock clock;
    return clock;
}

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The lowest byte is red, then green, then blue: 0x924C2F gives red 47, green 76, blue 146.
QColor FromColourRef(DWORD c)
{
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

} // namespace

// `hooks` is kept by reference and used again in the destructor, so a temporary must not be
// passed.
CChatWndDlg::CChatWndDlg(DWORD peer, const PrivateChatHooks& hooks, QWidget* parent)
    : QDialog(parent), m_peer(peer), m_hooks(hooks), m_rules(hooks.clock ? *hooks.clock : RealClock())
{
    setWindowTitle(QStringLiteral("Dialog"));
    // The window is still hidden, so Qt holds the resize event back until it is shown; by then the
    // children that resizeEvent places exist.
    resize(420, 400);
    platform::SkinKit& skin = platform::SkinKit::Instance();
    (void)skin.SkinWindow(this, platform::SkinKind::DialogBackground, QStringLiteral("private_chat_dlg"));
    m_send = new QPushButton(U("发送(&S)"), this);
    m_send->setObjectName(QStringLiteral("c1"));
    // A dialog clicks its default or auto-default button on Enter. Both are off, so a plain Enter
    // sends nothing.
    m_send->setDefault(false);
    m_send->setAutoDefault(false);
    m_close = new QPushButton(U("关闭(&C)"), this);
    m_close->setObjectName(QStringLiteral("c2"));
    m_close->setAutoDefault(false);
    m_colourButton = new QPushButton(U("颜色"), this);
    m_colourButton->setAutoDefault(false);
    (void)skin.SkinWindow(m_colourButton, platform::SkinKind::Button, QStringLiteral("chat_btn_color"));
    m_faceButton = new QPushButton(U("表情"), this);
    m_faceButton->setAutoDefault(false);
    (void)skin.SkinWindow(m_faceButton, platform::SkinKind::Button, QStringLiteral("chat_btn_face"));
    m_tip = new QLabel(U("温馨提示:游戏大厅不会在这里发送任何获奖消息"), this);
    (void)skin.SkinWindow(m_tip, platform::SkinKind::Static, QStringLiteral("WarmTips"));
    // Replaces the text the label was made with; this is the one the user sees.
    m_tip->setText(U("交谈中请勿轻信汇款、中奖信息，勿轻易拨打陌生电话"));
    m_input = new QTextEdit(this);
    m_input->setObjectName(QStringLiteral("c1003"));
    m_input->setAcceptRichText(false);
    m_input->installEventFilter(this);
    SkinRoomScrollBars(m_input);
    for (QPushButton* b : {m_send, m_close, m_colourButton, m_faceButton})
        b->resize(64, 24);

    if (m_hooks.createChatBox)
        m_box = m_hooks.createChatBox();
    // The empty size is provisional: resizeEvent gives the view its real place. A box that fails
    // here, or has no window, is handed back below and the text browser takes over.
    if (m_box && m_box->Create(this, QRect(2, 2, 0, 0)) && m_box->GetHwnd())
    {
        m_box->SetBasePath(platform::JoinPath(m_hooks.libraryFolder, "Frame").c_str());
        m_box->SetEmotionPath(platform::JoinPath(m_hooks.libraryFolder, "Frame/Emotion/face/Face").c_str());
        (void)m_box->LoadTemplate("room_win.html");
        SkinRoomScrollBars(qobject_cast<QAbstractScrollArea*>(m_box->GetHwnd()));
    }
    else
    {
        if (m_box && m_hooks.releaseChatBox)
            m_hooks.releaseChatBox(m_box);
        // Cleared after the release, so the destructor does not release the box twice and the
        // other methods choose m_lines.
        m_box = nullptr;
        m_lines = new QTextBrowser(this);
        m_lines->setObjectName(QStringLiteral("private_chat_lines"));
        // A clicked link must not make the browser load another page over the conversation.
        m_lines->setOpenLinks(false);
        SkinRoomScrollBars(m_lines);
    }
    m_emotions = std::make_unique<CEmotionSelectWnd>();
    (void)m_emotions->Init(platform::JoinPath(m_hooks.libraryFolder, "Frame/Emotion/Skin").c_str(),
                           platform::JoinPath(m_hooks.libraryFolder, "Frame/Emotion/face").c_str(), this);

    connect(m_send, &QPushButton::clicked, this, &CChatWndDlg::Send);
    connect(m_close, &QPushButton::clicked, this, &CChatWndDlg::CloseChat);
    connect(m_colourButton, &QPushButton::clicked, this,
            [this]
            {
                // The hook works on a copy, so a cancelled dialog leaves m_colour as it was.
                DWORD colour = m_colour;
                if (m_hooks.chooseColour && m_hooks.chooseColour(colour))
                {
                    m_colour = colour;
                    ApplyFormat();
                    update();
                }
            });
    connect(m_faceButton, &QPushButton::clicked, this,
            [this]
            {
                const QPoint at = QCursor::pos();
                m_emotions->ShowAt(at.x(), at.y(), true);
            });
    ApplyFormat();
}

CChatWndDlg::~CChatWndDlg()
{
    // The picker holds this window as its callback, so it goes first, while the window is still
    // whole.
    m_emotions.reset();
    if (m_box && m_hooks.releaseChatBox)
        m_hooks.releaseChatBox(m_box);
}

// Sets the input's font and colour. Setting a colour affects only text inserted later, so the text
// already typed is put in again to take it; the cursor then moves to the end, as the new text
// leaves it at the start.
void CChatWndDlg::ApplyFormat()
{
    QFont font(U("宋体"));
    font.setPixelSize(13);
    m_input->setFont(font);
    const QString text = m_input->toPlainText();
    m_input->setTextColor(FromColourRef(m_colour));
    m_input->setPlainText(text);
    m_input->moveCursor(QTextCursor::End);
}

// Splits the window around half its height. At 420 x 400 the lines run from y 51 to 230, the
// colour and face buttons stand at 235, the input runs from 260 to 365, and the send and close
// buttons stand at 372.
void CChatWndDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const int w = width();
    const int h = height();
    m_send->move(w - 70, h - 28);
    m_close->move(w - 140, h - 28);
    // The skin draws the caption inside the window: the tip and the lines start below it.
    m_tip->setGeometry(10, 33, w - 20, 16);
    QWidget* view = m_box ? m_box->GetHwnd() : m_lines;
    if (view)
        view->setGeometry(2, 51, w - 4, h / 2 - 21);
    m_input->setGeometry(2, h / 2 + 60, w - 4, h - 35 - (h / 2 + 60));
    m_colourButton->move(2, h / 2 + 35);
    m_faceButton->move(57, h / 2 + 35);
}

// `from` and `text` are code page 936 bytes. Callers pass kind 3 for conversation lines and 1 for
// notices; only the chat box uses it.
void CChatWndDlg::AddLine(int kind, const std::string& from, const std::string& text, DWORD colour)
{
    if (m_box)
    {
        m_box->AddMessage(kind, from.c_str(), "", text.c_str(), colour);
        return;
    }
    // Our own view: plain text, never markup.
    QTextCursor cursor(m_lines->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(FromColourRef(colour));
    // A block is added only between lines, so the first line has no blank one above it.
    if (!m_lines->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(platform::QStringFromGbk(from) + U("： ") + platform::QStringFromGbk(text), format);
}

// Reads whichever view is in use; a chat box view that is not a text browser gives an empty
// string.
QString CChatWndDlg::ShownText() const
{
    if (m_lines)
        return m_lines->toPlainText();
    // The chat box library's view is a text browser as well.
    const auto* view = m_box ? qobject_cast<const QTextBrowser*>(m_box->GetHwnd()) : nullptr;
    return view ? view->toPlainText() : QString();
}

void CChatWndDlg::ShowMessage(const tagPrivateChat& chat)
{
    // The fields are fixed arrays that may be filled to the last byte without a terminating zero,
    // so the length is bounded by the array size.
    const std::string from(chat.senderName, strnlen(chat.senderName, sizeof chat.senderName));
    const std::string text(chat.text, strnlen(chat.text, sizeof chat.text));
    // The wire carries "<" and ">" as entities; the chat box escapes player text itself.
    AddLine(3, from, PrivateChatRules::Unescape(text), chat.colour);
    // Brings back a window that was hidden by CloseChat or minimised.
    showNormal();
}

void CChatWndDlg::Send()
{
    // Without the hook the level counts as 0.
    const BYTE level = m_hooks.ownMemberLevel ? m_hooks.ownMemberLevel() : 0;
    // The rules work on code page 936 bytes, the form the request carries, not on the Unicode
    // text.
    const auto result = m_rules.Check(platform::QStringToGbk(m_input->toPlainText()), level);
    using V = PrivateChatRules::Verdict;
    const char* notice = nullptr;
    switch (result.verdict)
    {
    case V::Guest: notice = PrivateChatRules::GuestText; break;
    case V::TooFast: notice = PrivateChatRules::TooFastText; break;
    case V::TooLong: notice = PrivateChatRules::TooLongText; break;
    // These two are refused without a notice. As with the other refusals, the input stays, so the
    // user can change it.
    case V::Blocked:
    case V::Empty: break;
    case V::Send:
        if (m_hooks.send)
            (void)m_hooks.send(m_peer, result.text, m_colour);
        m_input->clear();
        break;
    }
    if (result.verdict != V::Guest)
        m_input->setFocus();
    // The notice goes into this window's own view only; nothing is sent to the peer.
    if (notice)
        AddLine(1, PrivateChatRules::SystemSender, notice, PrivateChatRules::kNoticeColour);
}

// Hides the window without deleting it: the table still finds it, and the next ShowMessage reopens
// it with just the new line. The chosen colour is kept.
void CChatWndDlg::CloseChat()
{
    m_input->clear();
    if (m_box)
        m_box->Clear();
    else
        m_lines->clear();
    hide();
}

void CChatWndDlg::reject()
{
    // Escape never closes the window; the window's own close box hides it.
    if (!isVisible())
        return;
}

// Stops Escape before QDialog turns it into reject(); other keys keep the dialog's handling.
void CChatWndDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
    {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Sees the input's keys before the text edit does. Returning true consumes the key, so
// Control+Enter sends without also adding a line break; a plain Enter passes through and breaks
// the line.
bool CChatWndDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress)
    {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & Qt::ControlModifier))
        {
            Send();
            return true;
        }
        if (key->key() == Qt::Key_Escape)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CChatWndDlg::OnEmotionSelect(const char* code)
{
    if (!code)
        return;
    // The code goes to the end of the text, wherever the cursor stood.
    m_input->moveCursor(QTextCursor::End);
    m_input->insertPlainText(QStringLiteral("/:") + QString::fromLatin1(code));
}

// ---- the table ----------------------------------------------------------------------------------

CChatWndDlg* CPrivateChatTable::OpenChat(DWORD peer, QWidget* parent, const std::string& title)
{
    // An existing window is returned as it is; `parent` and `title` count only when one is made.
    if (CChatWndDlg* window = Find(peer))
        return window;
    auto* window = new CChatWndDlg(peer, m_hooks, parent);
    window->setWindowFlag(Qt::Window, true);
    if (!title.empty())
        window->setWindowTitle(platform::QStringFromGbk(title));
    // Also replaces an entry whose window Qt has already deleted.
    m_windows[peer] = window;
    return window;
}

CChatWndDlg* CPrivateChatTable::Find(DWORD peer) const
{
    const auto it = m_windows.find(peer);
    // The QPointer turns null when the window's parent deletes it, so a dead entry reads as no
    // window.
    return it == m_windows.end() ? nullptr : it->second.data();
}

void CPrivateChatTable::CloseAll()
{
    // Deleting a null QPointer's target does nothing, so windows already gone with their parent
    // are passed over. The hooks must still exist here, as each window's destructor may call
    // releaseChatBox; the table's destructor body runs before its members go.
    for (auto& [peer, window] : m_windows)
        delete window.data();
    m_windows.clear();
}

} // namespace room

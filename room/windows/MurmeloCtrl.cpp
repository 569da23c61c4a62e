// The room chat bar.
#include "room/windows/MurmeloCtrl.h"

#include "room/windows/MemDC.h"
#include "room/windows/RoomScrollBars.h"

#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>

namespace room
{
namespace
{

struct ButtonInfo
{
    int id;
    const char* caption;
    const char* skin;
    QPoint position; // first row: x; y is filled in by the layout
};

// The target list's width in the bar's template; the least it gets.
constexpr int kTargetWidth = 68;

// The width at which a combo box shows its longest item whole, measured as the box's own size
// hint measures it.
int NamesWidth(const QComboBox& box)
{
    const QFontMetrics metrics = box.fontMetrics();
    int text = 0;
    for (int i = 0; i < box.count(); ++i)
        text = std::max(text, metrics.horizontalAdvance(box.itemText(i)));
    QStyleOptionComboBox option;
    option.initFrom(&box);
    option.editable = box.isEditable();
    return box.style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(text, metrics.height()), &box).width();
}

constexpr ButtonInfo kButtons[6] = {
    {kChatColourButton, "颜色", "chat_btn_color", {0, 0}},
    {kChatFaceButton, "表情", "chat_btn_face", {57, 0}},
    {kChatTrumpetButton, "喇叭", "chat_btn_trumpet", {114, 0}},
    {kChatFireworksButton, "烟花", "chat_btn_fireworks", {171, 0}},
    {kChatScreenButton, "屏蔽", "chat_btn_screen", {228, 0}},
    {kChatSendButton, "发送", "chat_btn_send", {0, 0}},
};

constexpr const char* kPhrases[] = {
    "初来乍到，请多关照。",
    "我来了，想我的鼓掌，爱我的尖叫。    \\(^o^)/",
    "快点吧，等得我都睡着了。            (～﹃～)~zZ ",
    "不好意思，刚从火星回来。",
    "要不是卜仑多非要请我吃饭，我早就来了",
    "今日大战三百回合，不分胜负不罢休。       ~\\(≧▽≦)/~ ",
    "都不要跑，吃完饭再继续。           咕 ~~(╯﹏╰)b",
    "今天天气不错啊，就是台风稍微有点大。",
    "今天游戏很愉快，加个好友以后常联系啊。。。 ( ^_^ )/~~拜拜",
    "我要去维护世界和平了，你们慢慢玩。",
};

} // namespace

CMurmeloCtrl::CMurmeloCtrl(QWidget* parent) : QWidget(parent), m_libraryFolder(platform::ProgramFolder())
{
    for (int i = 0; i < 6; ++i)
    {
        m_buttons[i] = new QPushButton(QString::fromUtf8(kButtons[i].caption), this);
        m_buttons[i]->setObjectName(QString::fromLatin1(kButtons[i].skin));
        m_buttons[i]->setFocusPolicy(Qt::NoFocus);
        m_buttons[i]->resize(i == 5 ? QSize(30, 20) : QSize(55, 24));
        m_buttons[i]->installEventFilter(this);
    }
    m_targets = new QComboBox(this);
    m_targets->setObjectName(QStringLiteral("type_combobox"));
    m_targets->addItem(QStringLiteral("所有人"), QVariant::fromValue<uint>(0));
    // Its width follows the longest name (see Layout). Not by the box's own AdjustToContents,
    // which resizes the box itself a moment after each new name, over the layout.
    m_targets->resize(kTargetWidth, 22);
    m_targets->installEventFilter(this);
    SkinRoomScrollBars(m_targets->view());
    m_message = new CMyComboBox(this);
    m_message->setObjectName(QStringLiteral("message_combobox"));
    m_message->resize(200, 24);
    m_message->installEventFilter(this);
    m_message->Edit()->installEventFilter(this);
    SkinRoomScrollBars(m_message->view());
    m_message->Edit()->SetSendHandler([this] { Send(); });

    connect(m_buttons[0], &QPushButton::clicked, this,
            [this]
            {
                if (m_sink)
                    m_sink->ChooseTextColour();
            });
    connect(m_buttons[1], &QPushButton::clicked, this,
            [this]
            {
                const QPoint at = QCursor::pos();
                m_picker.ShowAt(at.x(), at.y(), true);
            });
    connect(m_buttons[2], &QPushButton::clicked, this,
            [this]
            {
                if (m_sink)
                    m_sink->UseTrumpet();
            });
    connect(m_buttons[3], &QPushButton::clicked, this,
            [this]
            {
                if (m_sink)
                    m_sink->UseFireworks();
            });
    connect(m_buttons[4], &QPushButton::clicked, this,
            [this]
            {
                if (!m_sink)
                    return;
                const bool shown = m_sink->ToggleChatScreen();
                platform::SkinKit& skin = platform::SkinKit::Instance();
                (void)skin.SetDrawItemVisible(m_buttons[4], 100, shown);
                (void)skin.SetDrawItemVisible(m_buttons[4], 101, !shown);
                m_buttons[4]->setText(QString::fromUtf8(shown ? "屏蔽" : "显示"));
            });
    connect(m_buttons[5], &QPushButton::clicked, this, [this] { Send(); });
    connect(m_message, &QComboBox::activated, this, [this](int index) { SendPhrase(index); });
    connect(m_message->Edit(), &QLineEdit::textEdited, this, [this] { LimitText(); });
}

CMurmeloCtrl::~CMurmeloCtrl() = default;

QWidget* CMurmeloCtrl::Create(DWORD, int x, int y, int cx, int cy, UINT, QWidget* parent)
{
    setParent(parent);
    setGeometry(x, y, cx, cy);
    platform::SkinKit& skin = platform::SkinKit::Instance();
    (void)skin.SkinWindow(this, platform::SkinKind::Dialog, QStringLiteral("Chat_Box_dlg"));
    for (int i = 0; i < 6; ++i)
        (void)skin.SkinWindow(m_buttons[i], platform::SkinKind::Button,
                              QString::fromLatin1(kButtons[i].skin));
    m_targets->setCurrentIndex(0);
    m_message->setToolTip(QStringLiteral("输入聊天内容，回车发送"));
    m_message->clear();
    for (const char* phrase : kPhrases)
        m_message->addItem(QString::fromUtf8(phrase));
    m_message->setCurrentIndex(-1);
    m_message->setEditText(QString());
    const std::string emotion = platform::JoinPath(m_libraryFolder, "Frame/Emotion");
    (void)m_picker.Init((emotion + "/Skin").c_str(), (emotion + "/face").c_str(), this);
    Layout();
    show();
    return this;
}

bool CMurmeloCtrl::SetSink(const tagMurmeloSinkInfo* info)
{
    if (!info)
        return false;
    m_sink = info->sink;
    m_chatBox = info->chatBox;
    Layout();
    return true;
}

void CMurmeloCtrl::MoveWindow(int x, int y, int cx, int cy)
{
    setGeometry(x, y, cx, cy);
    // A hidden bar gets its resize event only when it is shown; its rows and the chat box are
    // placed now all the same.
    Layout();
}

QPushButton* CMurmeloCtrl::Button(int id) const
{
    for (int i = 0; i < 6; ++i)
        if (kButtons[i].id == id)
            return m_buttons[i];
    return nullptr;
}

int CMurmeloCtrl::AddTarget(DWORD userId, const char* name)
{
    const QString text = platform::QStringFromGbk(name);
    const int count = m_targets->count();
    // Prefix search from the item after the first, wrapping round to the first.
    for (int k = 1; k <= count; ++k)
    {
        const int i = k % count;
        if (m_targets->itemText(i).startsWith(text, Qt::CaseInsensitive))
        {
            m_targets->setCurrentIndex(i);
            return i;
        }
    }
    m_targets->addItem(text, QVariant::fromValue<uint>(userId));
    m_targets->setCurrentIndex(m_targets->count() - 1);
    Layout(); // a longer name widens the list
    return m_targets->currentIndex();
}

void CMurmeloCtrl::OnEmotionSelect(const char* code)
{
    m_message->setEditText(m_message->currentText() + QStringLiteral("/:") + QString::fromLatin1(code));
    LimitText();
    m_message->Edit()->setFocus();
}

void CMurmeloCtrl::LimitText()
{
    const QString text = m_message->Edit()->text();
    const std::string gbk = platform::QStringToGbk(text);
    if (gbk.size() <= kMaxTextBytes)
        return;
    m_message->Edit()->setText(platform::QStringFromGbk(platform::GbkCut(gbk, kMaxTextBytes)));
}

void CMurmeloCtrl::Send()
{
    if (!m_sink)
        return;
    const QString typed = m_message->currentText();
    const std::string text = platform::QStringToGbk(typed);
    m_message->Edit()->setFocus();
    // Only blanks (spaces, tabs, full-width spaces) would go out as an empty line: refused as
    // an empty text is.
    if (typed.trimmed().isEmpty() || text.empty())
        return;
    if (!m_sink->CheckChatText(text.c_str()))
        return;
    const DWORD target = m_targets->currentData().toUInt();
    m_sink->SendChat(target, text.c_str(), kChatColour);
    m_message->setEditText(QString());
}

void CMurmeloCtrl::SendPhrase(int index)
{
    if (!m_sink || index < 0 || index >= m_message->count())
        return;
    const std::string phrase = platform::QStringToGbk(m_message->itemText(index));
    m_message->setCurrentIndex(-1);
    if (phrase.empty() || !m_sink->CheckChatText(phrase.c_str()))
        return;
    m_sink->SendChat(m_targets->currentData().toUInt(), phrase.c_str(), kChatColour);
}

void CMurmeloCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Layout();
}

void CMurmeloCtrl::Layout()
{
    const int cx = width();
    const int cy = height();
    if (m_chatBox && m_chatBox->parentWidget())
    {
        // The chat box keeps its left and top edge and ends 3 pixels inside the bar's right edge
        // and 58 above its bottom.
        // A bar too small for that (before its first size) leaves the box empty at its corner.
        QWidget* host = m_chatBox->parentWidget();
        const QPoint corner = host->mapFromGlobal(mapToGlobal(QPoint(cx - 3, cy - 58)));
        const QRect r = m_chatBox->geometry();
        m_chatBox->setGeometry(r.left(), r.top(), std::max(corner.x() - r.left(), 0), std::max(corner.y() - r.top(), 0));
    }
    const int row1 = cy - 51;
    for (int i = 0; i < 5; ++i)
        m_buttons[i]->move(kButtons[i].position.x(), row1);
    const int row2 = cy - 25;
    // The target list is as wide as its longest name needs (at least its first 68 pixels), so a
    // name such as "电脑玩家2" shows whole, up to half the row; the message box follows it. The
    // open list is always wide enough for every name.
    const int wanted = std::max(kTargetWidth, NamesWidth(*m_targets));
    const int targetWidth = std::min(wanted, std::max(kTargetWidth, (cx - 4 - 36) / 2));
    m_targets->setGeometry(4, row2 + 2, targetWidth, m_targets->height());
    m_targets->view()->setMinimumWidth(wanted);
    // "发送" stands 3 pixels inside the bar's right edge, as the chat box does, clear of the
    // frame the room draws there, and is as wide as its caption needs (at least its 30 pixels).
    QPushButton* send = m_buttons[5];
    send->ensurePolished(); // the skin's font
    const int sendWidth = std::max(30, send->fontMetrics().horizontalAdvance(send->text()) + 8);
    if (send->width() != sendWidth)
        send->setFixedWidth(sendWidth); // the skin fixes its size
    const int sendLeft = cx - 3 - sendWidth;
    const int messageLeft = 4 + targetWidth + 3;
    m_message->setGeometry(messageLeft, row2, std::max(sendLeft - 5 - messageLeft, 60), m_message->height());
    send->move(sendLeft, row2 + 3);
    update();
}

bool CMurmeloCtrl::IsFocusInMessageBox() const
{
    return m_message->IsEditWindow(QApplication::focusWidget());
}

bool CMurmeloCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress)
    {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keys typed into the message box reach the box first (it holds the focus for its
        // edit field) and its edit field after it.
        const bool inEdit = watched == m_message->Edit() || IsFocusInMessageBox();
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape)
        {
            if (inEdit)
                Send();
            return true;
        }
        if (key->key() == Qt::Key_Space && !inEdit)
            return true;
    }
    else if (event->type() == QEvent::Wheel && (watched == m_message || watched == m_message->Edit()))
    {
        return true; // the wheel never changes the message box's selection
    }
    return QWidget::eventFilter(watched, event);
}

void CMurmeloCtrl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape ||
        event->key() == Qt::Key_Space)
    {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace room

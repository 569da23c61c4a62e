// The settings dialog and its system page.
#include "lobby/views/UserInfoDlg.h"

#include "lobby/api/ILobby.h"
#include "lobby/views/BossKey.h"
#include "lobby/views/ViewsHost.h"
#include "lobby/views/WebViews.h"
#include "outside/alertine/Alertine.h"
#include "outside/ledgra/ILedgra.h"
#include "platform/Text.h"
#include "platform/qt/SkinKit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace lobbyviews
{

namespace
{

std::string Gbk(const char* utf8)
{
    return platform::Utf8ToGbk(utf8).value_or("");
}

// The keys the system page keeps from travelling up to the dialog around it.
bool IsSwallowedKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_F1;
}

} // namespace

// --- The hot-key control.

CHotKeyEdit::CHotKeyEdit(QWidget* parent) : QLineEdit(parent)
{
    // Read-only keeps typed characters out of the box: its text is written by ShowWord, or by
    // keyPressEvent while modifiers are held.
    setReadOnly(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    setProperty("controlId", 2113);
    ShowWord();
}

// m_word is the value and the text is only derived from it; 0 is what clearing the hot key stores.
void CHotKeyEdit::SetHotKey(std::uint16_t word)
{
    m_word = word;
    ShowWord();
}

void CHotKeyEdit::ShowWord()
{
    setText(QString::fromStdString(BossKeyText(m_word)));
}

bool CHotKeyEdit::event(QEvent* event)
{
    // Every key (Tab and the application's shortcuts included) is the control's while it has
    // the focus, as a hot-key control takes it.
    if (event->type() == QEvent::ShortcutOverride)
    {
        // Accepting the override makes Qt deliver the key as an ordinary key press instead of
        // firing a shortcut bound to it.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress)
    {
        // Tab alone still moves the focus on.
        auto* key = static_cast<QKeyEvent*>(event);
        // Shift+Tab arrives as Backtab and moves the focus back. With Ctrl or Alt held, Tab is
        // handled as a hot-key candidate like other keys.
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return QLineEdit::event(event);
        // Called directly so that the base class's own Tab handling does not take the key first;
        // returning true keeps it from going on to the parent.
        keyPressEvent(key);
        return true;
    }
    return QLineEdit::event(event);
}

// Sorts a press into three cases: a bare Backspace or Delete clears the hot key, a modifier alone
// is only displayed, and another key is turned into a hot-key word and tested. m_word changes in
// the first case and when the test passes.
void CHotKeyEdit::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    const int key = event->key();
    // Keys of the numeric pad carry KeypadModifier. Left in, it would make the pad's Delete fail
    // the comparison with NoModifier below, and the hot key would not be cleared.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && modifiers == Qt::NoModifier)
    {
        SetHotKey(0);
        return;
    }
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta)
    {
        // The modifiers held so far, until a key completes them.
        std::string held;
        if (modifiers & Qt::ControlModifier)
            held += "Ctrl + ";
        if (modifiers & Qt::ShiftModifier)
            held += "Shift + ";
        if (modifiers & Qt::AltModifier)
            held += "Alt + ";
        // Display only, m_word keeps the old hot key. With Ctrl and Shift held the box reads "Ctrl
        // + Shift + "; the Meta key alone adds no text.
        setText(QString::fromStdString(held));
        return;
    }
    // A key the table lacks (a shifted symbol, a media key) or one that cannot serve (a plain
    // letter) leaves the hot key as it was.
    const auto word = BossKeyWord(key, modifiers);
    // The else branch matters after a modifier was shown: it replaces a leftover "Ctrl + " with
    // the hot key still in force.
    if (word && IsUsableBossKey(*word))
        SetHotKey(*word);
    else
        ShowWord();
}

// While one of several modifiers is still down the text stays as it is; it is restored once the
// last is released.
void CHotKeyEdit::keyReleaseEvent(QKeyEvent* event)
{
    event->accept();
    // Modifiers let go without a key: the control shows the hot key it holds.
    if (event->modifiers() == Qt::NoModifier)
        ShowWord();
}

// --- The system page.

CSystemInfoDlg::CSystemInfoDlg(const SystemSettings& settings, int platId, QWidget* parent, bool trayAvailable)
    : QWidget(parent), m_copy(settings)
{
    // Without a notification area a lobby sent there could not come back: the close box exits.
    if (!trayAvailable)
        m_copy.closePane = 1;
    setObjectName("CSystemInfoDlg");
    auto& kit = platform::SkinKit::Instance();
    kit.SkinWindow(this, platform::SkinKind::DialogBackground, QStringLiteral("childdialog"));

    // Alignment and size are set again after SkinWindow so that the values given here hold
    // whatever the skin applied.
    const auto label = [&](int id, const char* text, QRect where) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setProperty("controlId", id);
        l->setGeometry(where);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        kit.SkinWindow(l, platform::SkinKind::Static, QStringLiteral("static_black"));
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        l->setFixedSize(where.size());
        return l;
    };
    // Options keep the style's own indicators, in the skin's text colour.
    const QString optionStyle = QStringLiteral("%1 { color: ") + kit.Color(QStringLiteral("text")).name() +
                                QStringLiteral("; }");
    const auto radio = [&](int id, const char* text, QRect where) {
        auto* r = new QRadioButton(QString::fromUtf8(text), this);
        r->setProperty("controlId", id);
        r->setGeometry(where);
        r->setStyleSheet(optionStyle.arg(QStringLiteral("QRadioButton")));
        return r;
    };

    label(2109, "老 板 键：", QRect(20, 20, 90, 24));
    m_hotKey = new CHotKeyEdit(this);
    m_hotKey->setGeometry(112, 20, 160, 24);
    kit.SkinWindow(m_hotKey, platform::SkinKind::Edit, QStringLiteral("hotkey_edit"));
    m_hotKey->SetHotKey(m_copy.bossKey);
    auto* keyTip = new QLabel(QString::fromUtf8("按下新的组合键即可更换"), this);
    keyTip->setGeometry(280, 20, 150, 24);
    kit.SkinWindow(keyTip, platform::SkinKind::Static, QStringLiteral("set_tip"));

    label(0, "网络选择：", QRect(20, 60, 90, 24));
    // All the radio buttons share this page as parent, and Qt makes sibling radio buttons
    // exclusive by default. The two groups keep the choice of line apart from the choice of what
    // closing does.
    auto* lines = new QButtonGroup(this);
    m_lineAuto = radio(3010, "自动", QRect(112, 63, 70, 20));
    m_lineTelecom = radio(3011, "电信", QRect(112, 89, 70, 20));
    m_lineOwn = radio(3012, "科维", QRect(190, 89, 70, 20));
    if (platId == 3)
    {
        // The telecom edition puts the two lines beside "自动".
        m_lineTelecom->move(195, 63);
        m_lineOwn->move(257, 63);
    }
    // The group ids are the stored netLine values: 0 telecom, 1 own line, 2 automatic. A stored
    // value other than 0 or 1 checks the automatic button.
    lines->addButton(m_lineAuto, 2);
    lines->addButton(m_lineTelecom, 0);
    lines->addButton(m_lineOwn, 1);
    (m_copy.netLine == 0 ? m_lineTelecom : m_copy.netLine == 1 ? m_lineOwn : m_lineAuto)->setChecked(true);
    // idClicked comes from clicks and not from setChecked, so checking the initial button does not
    // write to m_copy.
    connect(lines, &QButtonGroup::idClicked, this, [this](int id) { m_copy.netLine = id; });

    label(1014, "关闭主面板时：", QRect(20, 112, 120, 24));
    auto* close = new QButtonGroup(this);
    m_minimise = radio(2111, "最小化到系统托盘，不退出科维棋牌", QRect(40, 140, 330, 22));
    m_exit = radio(2112, "退出科维棋牌", QRect(40, 166, 330, 22));
    // Here too the ids are the stored values: closePane 0 minimises and 1 exits. When read, a
    // value other than 0 counts as exit.
    close->addButton(m_minimise, 0);
    close->addButton(m_exit, 1);
    (m_copy.closePane != 0 ? m_exit : m_minimise)->setChecked(true);
    connect(close, &QButtonGroup::idClicked, this, [this](int id) { m_copy.closePane = id; });

    m_noTips = new QCheckBox(QString::fromUtf8("每次关闭时不再提醒我"), this);
    m_noTips->setProperty("controlId", 1021);
    m_noTips->setGeometry(40, 198, 330, 22);
    m_noTips->setStyleSheet(optionStyle.arg(QStringLiteral("QCheckBox")));
    // The box asks the opposite of what is stored: checked means exitTips is false. The connection
    // below inverts it again on the way back.
    m_noTips->setChecked(!m_copy.exitTips);
    connect(m_noTips, &QCheckBox::toggled, this, [this](bool on) { m_copy.exitTips = !on; });
    if (!trayAvailable)
    {
        // The exit is the only choice, in the first row, as the exit box shows it.
        m_minimise->hide();
        // The exit button is already checked, since closePane was forced to 1 above. It moves up
        // from y 166 to 140, and the check box follows from 198 to 172, keeping the 32 between
        // them.
        m_exit->setGeometry(m_minimise->geometry());
        m_noTips->move(40, 172);
    }
}

// The hot-key control keeps its own word and does not report changes, so bossKey is read from it
// here; the other choices are already in m_copy. Without a notification area the result carries
// closePane 1 even if the user touched nothing.
SystemSettings CSystemInfoDlg::Settings() const
{
    SystemSettings s = m_copy;
    s.bossKey = m_hotKey->HotKey();
    return s;
}

QAbstractButton* CSystemInfoDlg::Control(int id) const
{
    switch (id)
    {
    case 3010: return m_lineAuto;
    case 3011: return m_lineTelecom;
    case 3012: return m_lineOwn;
    case 2111: return m_minimise;
    case 2112: return m_exit;
    case 1021: return m_noTips;
    default: return nullptr;
    }
}

// Keys the page's controls leave unhandled arrive here. Passed on, Escape would reach the dialog
// and close it.
void CSystemInfoDlg::keyPressEvent(QKeyEvent* event)
{
    if (IsSwallowedKey(event->key()))
    {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- The settings dialog.

CUserInfoDlg::CUserInfoDlg(UserInfoEnv env, int startPage, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_env(std::move(env))
{
    setObjectName("CUserInfoDlg");
    setWindowTitle(QString::fromUtf8("设置"));
    resize(580, 420);
    auto& kit = platform::SkinKit::Instance();
    kit.SkinWindow(this, platform::SkinKind::DialogBackground, QStringLiteral("userinfo_dialog"));
    const QRect client = platform::SkinKit::ClientRect(this);
    // QRect::right() and bottom() name the last pixel inside, so 1 is added to get the edge: a
    // client area 580 wide from 0 has right() 579 and gives right 580.
    const int left = client.left(), top = client.top(), right = client.right() + 1, bottom = client.bottom() + 1;

    m_frame = new QFrame(this);
    m_frame->setProperty("controlId", 2103);
    m_frame->setGeometry(QRect(QPoint(left + 125, top + 10), QPoint(right - 1, bottom - 35)));
    kit.SkinWindow(m_frame, platform::SkinKind::Frame, QStringLiteral("set_frame"));

    m_tabs = new QButtonGroup(this);
    m_tabs->setExclusive(true);
    const struct
    {
        int id;
        const char* text;
        int y;
    } tabs[] = {{kPersonalTab, "个人资料", top + 10}, {kSystemTab, "系统设置", top + 51}, {kFurtherTab, "其他资料", top + 92}};
    for (const auto& t : tabs)
    {
        auto* button = new QPushButton(QString::fromUtf8(t.text), this);
        button->setProperty("controlId", t.id);
        button->setCheckable(true);
        // Push buttons in a QDialog are auto-default, which would let Return press one of them.
        button->setAutoDefault(false);
        button->setGeometry(10, t.y, 110, 40);
        kit.SkinWindow(button, platform::SkinKind::TabButton, QStringLiteral("Set_Tab_Button"));
        m_tabs->addButton(button, t.id);
    }
    // Button finds tabs through m_tabs, so this has to follow the loop that fills the group.
    Button(kFurtherTab)->hide();
    // Only clicks come through here. ShowPage checks tabs by code, which does not emit idClicked,
    // so it cannot call OnTab again.
    connect(m_tabs, &QButtonGroup::idClicked, this, [this](int id) { OnTab(id); });

    const struct
    {
        int id;
        const char* text;
        int x;
    } buttons[] = {{kOk, "确定", right - 246}, {kCancel, "取消", right - 166}, {kApply, "应用", right - 86}};
    // The order OK, Cancel, Apply is fixed: the connections below and Button use the indices 0, 1
    // and 2. The buttons are 76 wide at steps of 80, leaving gaps of 4.
    for (int i = 0; i < 3; ++i)
    {
        auto* button = new QPushButton(QString::fromUtf8(buttons[i].text), this);
        button->setProperty("controlId", buttons[i].id);
        button->setAutoDefault(false);
        button->setGeometry(buttons[i].x, bottom - 29, 76, 26);
        kit.SkinWindow(button, platform::SkinKind::Button, QStringLiteral("set_button"));
        m_buttons[i] = button;
    }
    // Edits live in the system page's copy until Apply hands them over, so Cancel just closes the
    // dialog; what an earlier Apply handed over stays.
    connect(m_buttons[0], &QPushButton::clicked, this, [this] {
        Apply();
        accept();
    });
    connect(m_buttons[1], &QPushButton::clicked, this, &QDialog::reject);
    connect(m_buttons[2], &QPushButton::clicked, this, [this] { Apply(); });

    // Both corners are inclusive. The page lies inside the frame, 2 pixels in at the sides and 3
    // at top and bottom.
    const QRect page(QPoint(left + 127, top + 13), QPoint(right - 3, bottom - 38));
    // Creates a view and starts loading its page at once, before it is shown. The result can be
    // null, so later uses of m_personal and m_further test for it.
    const auto makeView = [&](int id, int urlid) {
        auto* view =
            static_cast<CUserInfoWeb*>(CWebContainer::Create(id, this, CWebContainer::MakeInstance<CUserInfoWeb>));
        if (!view)
            return view;
        view->SetHost(m_env.views);
        view->setGeometry(page);
        LoadView(view, urlid);
        return view;
    };
    m_personal = makeView(100, 4);
    m_further = makeView(101, 35);
    if (m_personal)
    {
        // A child of the view, so it is hidden and shown with it, and its position counts from the
        // view's corner rather than the dialog's.
        m_loading = new QLabel(QString::fromUtf8("载入中"), m_personal);
        m_loading->setProperty("controlId", 2133);
        kit.SkinWindow(m_loading, platform::SkinKind::Static, QStringLiteral("Loading_ani_small"));
        m_loading->move((page.width() - m_loading->width()) / 2, (page.height() - m_loading->height()) / 2);
        m_loading->show();
        m_personal->SetLoadingWidget(m_loading);
    }

    ILobby* lobby = Lobby();
    // Without a lobby the platform id falls back to 3, which selects the layout with all three
    // lines in one row.
    m_system = new CSystemInfoDlg(m_env.settings ? m_env.settings() : SystemSettings{}, lobby ? lobby->GetPlatId() : 3,
                                  this, m_env.trayAvailable);
    m_system->setGeometry(page);
    m_system->hide();
    if (m_personal)
        m_personal->hide();
    if (m_further)
        m_further->hide();

    // A start page other than 1 asks for the personal tab. ShowPage(kSystemTab) runs first in that
    // case because it sets m_current, the page OnTab returns to when it refuses a guest.
    if (startPage == 1)
    {
        ShowPage(kSystemTab);
    }
    else
    {
        // A guest cannot see the personal page: the system page comes up instead.
        ShowPage(kSystemTab);
        OnTab(kPersonalTab);
    }
}

CUserInfoDlg::~CUserInfoDlg() = default;

// Ids other than the three bottom buttons are looked up among the tabs; an unknown id gives null.
QPushButton* CUserInfoDlg::Button(int id) const
{
    switch (id)
    {
    case kOk: return m_buttons[0];
    case kCancel: return m_buttons[1];
    case kApply: return m_buttons[2];
    default: return static_cast<QPushButton*>(m_tabs->button(id));
    }
}

ILobby* CUserInfoDlg::Lobby() const
{
    return m_env.views ? m_env.views->Lobby() : nullptr;
}

// Without a lobby or an address the view is left as created, with nothing loaded.
void CUserInfoDlg::LoadView(CUserInfoWeb* view, int urlid)
{
    ILobby* lobby = Lobby();
    if (!lobby)
        return;
    tagUrlRequest request;
    request.urlid = urlid;
    std::string url;
    lobby->GetUrl(&request, &url);
    if (!url.empty())
        (void)view->Navigate(url.c_str(), 0, nullptr, nullptr, nullptr, 0);
}

// The tests run in order: GetUserInfo has to succeed before memberOrder is read, and a memberOrder
// of 0 marks a guest.
bool CUserInfoDlg::IsGuest() const
{
    ILobby* lobby = Lobby();
    auto* account = lobby ? static_cast<ILedgraObj*>(lobby->QueryInterface(&IID_ILedgraObj, VER_ILedgraObj)) : nullptr;
    tagAccountUserInfo info{};
    info.size = sizeof info;
    // Without the account service or its record nobody is logged in: treated as a guest.
    return !account || !account->GetUserInfo(&info) || info.memberOrder == 0;
}

// By the time this runs the exclusive group has already checked the clicked tab. For a guest,
// ShowPage(m_current) therefore also moves the check mark back, for instance from the personal tab
// to the system tab.
void CUserInfoDlg::OnTab(int id)
{
    if ((id == kPersonalTab || id == kFurtherTab) && IsGuest())
    {
        (void)ShowMessage(Gbk("游戏大厅").c_str(), Gbk("游客不能编辑个人资料，请使用帐号登录。").c_str(), nullptr,
                          nullptr, 0, 0);
        ShowPage(m_current); // stays where it was
        return;
    }
    ShowPage(id);
}

// Sets m_current, the checked tab and the visible page together, so the three agree. m_system is
// used without a test, so the constructor may call this only once that page exists.
void CUserInfoDlg::ShowPage(int id)
{
    m_current = id;
    if (QAbstractButton* tab = m_tabs->button(id))
        tab->setChecked(true);
    if (m_personal)
        m_personal->setVisible(id == kPersonalTab);
    if (m_further)
        m_further->setVisible(id == kFurtherTab);
    m_system->setVisible(id == kSystemTab);
}

// Hands over the complete settings, not just what changed; without an apply callback nothing
// happens.
void CUserInfoDlg::Apply()
{
    if (m_env.apply)
        m_env.apply(m_system->Settings());
}

// QDialog would answer Return by pressing a default button. Other keys go on to it, so Escape
// still rejects the dialog unless a child, such as the system page, takes it first.
void CUserInfoDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
    {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace lobbyviews

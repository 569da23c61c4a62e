// The log-in window.
#include "panels/tessaly/TessalyWindow.h"

#include "lobby/api/ILobby.h"
#include "lobby/core/LobbyPaths.h"
#include "outside/alertine/Alertine.h"
#include "outside/ledgra/ILedgra.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SkinKit.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tessaly
{
namespace
{

// The window keeps one width and has two heights. The proxy panel starts at y 253 and the clear
// button at y 352, so at the folded height of 247 they lie below the window's edge and need no
// hiding; SetFolded just changes the height.
constexpr int kWidth = 311;
constexpr int kFoldedHeight = 247;
constexpr int kUnfoldedHeight = 384;
// Stands in the password box for a remembered password, whose real bytes stay in m_storedPassword.
// ClickLogon compares the box with this text to decide which of the two to send.
constexpr const char* kStars = "**********";
// Bounds on a downloaded advert, checked by OnDownload before the file may replace the picture on
// show.
constexpr qint64 kMaxLogoBytes = 2 * 1024 * 1024;
constexpr int kMaxLogoSide = 1024;

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

void SkinAs(QWidget* widget, platform::SkinKind kind, const char* name)
{
    platform::SkinKit::Instance().SkinWindow(widget, kind, QString::fromLatin1(name));
}

// The reasons page: its page's size, and the margins of the page windows' skin around it.
constexpr QSize kReasonsView(460, 320);
// Left, top, right, bottom. With the page's 460 x 320 this makes the reasons window 460 + 6 + 6 =
// 472 wide and 320 + 30 + 6 = 356 high.
constexpr QMargins kReasonsClient(6, 30, 6, 6);

} // namespace

// ---- small widgets -----------------------------------------------------------------------------

CPwdEidt::CPwdEidt(QWidget* parent) : QLineEdit(parent)
{
    setEchoMode(QLineEdit::Password);
    setContextMenuPolicy(Qt::NoContextMenu);
}

void CPwdEidt::keyPressEvent(QKeyEvent* event)
{
    // The clipboard keys end here instead of going to QLineEdit, so a password can be neither
    // copied out nor pasted in by keyboard. Other keys, Enter among them, take the normal way.
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Paste) ||
        event->matches(QKeySequence::Cut))
        return;
    QLineEdit::keyPressEvent(event);
}

void CPwdEidt::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        return;
    QLineEdit::mousePressEvent(event);
}

CLinkStatic::CLinkStatic(const QString& text, QWidget* parent, std::function<void()> onClick)
    : QLabel(text, parent), m_onClick(std::move(onClick))
{
    setCursor(Qt::PointingHandCursor);
}

void CLinkStatic::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // A click counts on release, and only while the pointer is still over the label: pressing and
    // then dragging off cancels it. A disabled link does nothing.
    if (m_onClick && isEnabled() && rect().contains(event->position().toPoint()))
        m_onClick();
}

CADWebWnd::CADWebWnd(QWidget* parent) : QWidget(parent), m_label(new QLabel(this))
{
    m_label->setScaledContents(true);
    hide();
}

bool CADWebWnd::Navigate(const QString& path)
{
    // The new movie is opened and checked before the old one is touched, so a missing or damaged
    // file returns false and leaves the current picture running. The old movie goes through
    // deleteLater because the label still refers to it until setMovie below.
    auto* movie = new QMovie(path, QByteArray("gif"), this);
    if (!movie->isValid())
    {
        delete movie;
        return false;
    }
    if (m_movie)
    {
        m_movie->stop();
        m_movie->deleteLater();
    }
    m_movie = movie;
    // The label takes the strip's size at this moment, so the strip must have its geometry before
    // the first Navigate.
    m_label->setGeometry(0, 0, width(), height());
    m_label->setMovie(m_movie);
    m_movie->start();
    return true;
}

CLoginPage::CLoginPage(QWidget* parent, const QString& caption) : QWidget(parent)
{
    // The caption serves as the object name; no title is drawn from it.
    setObjectName(caption);
    setAutoFillBackground(true);
    // Below the window's title bar, which stays in view with its close button.
    const int top = std::clamp(parent ? platform::SkinKit::ClientRect(parent).top() : 0, 0, kFoldedHeight / 4);
    // The page covers the folded window from below the title bar to its bottom: a client top of 30
    // gives a page 217 high at y 30. The clamp keeps the top between 0 and 61, so at least 186
    // rows remain whatever the skin reports.
    setGeometry(0, top, kWidth, kFoldedHeight - top);
    SkinAs(this, platform::SkinKind::DialogBackground, "pAccount_dialog");
    strip = new CADWebWnd(this);
    // The y is relative to the page: on a page at y 30 the strip lands at 21, exactly over the
    // window's own strip, and the advert does not jump when a page opens.
    strip->setGeometry(1, -9, 309, 80);
    hide();
}

void CRegistWeb::OnNavigateComplete2(const char* url)
{
    const QUrl address(QString::fromUtf8(url));
    // The origin (scheme, host and port) is fixed by the first https page that finishes loading
    // and is not changed afterwards. OnBeforeNavigate2 accepts registration reports from that
    // origin alone, so a later page elsewhere cannot take its place.
    if (m_origin.isEmpty() && address.scheme() == QLatin1String("https"))
        m_origin = address.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    CWebContainer::OnNavigateComplete2(url);
}

void CRegistWeb::OnBeforeNavigate2(const char* url, DWORD flags, const char* targetFrame, const void* postData,
                                   const char* headers, int* cancel)
{
    // An address in the "webgame" scheme is a message to the window, not a page. It is cancelled
    // and read here; a null address, one that does not parse or one of another scheme goes on to
    // the base class.
    _tagURLComponent parts{};
    if (!url || !CrackURL(url, &parts) || strcasecmp(parts.szScheme, "webgame") != 0)
    {
        CWebContainer::OnBeforeNavigate2(url, flags, targetFrame, postData, headers, cancel);
        return;
    }
    *cancel = 1;
    // Only the registration page itself may report: a page of another origin is ignored.
    const QString current =
        this->url().adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    // An empty origin means that no https page has loaded yet, and then a report is refused as
    // well.
    if (m_origin.isEmpty() || current != m_origin)
    {
        LAND_LOG(platform::LogLevel::Warning, "tessaly", "a registration report from another page was ignored");
        return;
    }
    // The name comes back already checked and in code page 936, the form AddAccount expects. A
    // report that does not read is dropped without a word.
    if (const auto name = RegistrationReportName(parts.szPath); name && onAccount)
        onAccount(*name);
}

// ---- the window --------------------------------------------------------------------------------

CTessalyObj::CTessalyObj()
{
    setWindowTitle(U("游戏大厅"));
    setObjectName(QStringLiteral("Tessaly"));
}

CTessalyObj::~CTessalyObj()
{
    // The download client was created with this object as its receiver, so it is let go first,
    // while the members its callbacks use still exist.
    if (m_sarvik)
        ReleaseSarvik(m_sarvik);
    m_sarvik = nullptr;
    // Both windows are children of this one and would otherwise be deleted by the QWidget base,
    // after this class's own members are gone, although the registration view's callback captures
    // `this`. Deleting null does nothing when they were never made.
    delete m_largeForm.data();
    delete m_reasonsPage.data();
}

void* CTessalyObj::QueryInterface(const GUID* iid, DWORD version)
{
    // Both interface ids get the ITessalyCtrl pointer. The cast is needed because the result is a
    // void pointer: callers cast it straight back, and the address of the QDialog part need not be
    // the same.
    if (IsInterfaceMatch(iid, version, IID_ITessalyCtrl, VER_ITessalyCtrl) ||
        IsInterfaceMatch(iid, version, IID_IUnknownEx, VER_IUnknownEx))
        return static_cast<ITessalyCtrl*>(this);
    return nullptr;
}

bool CTessalyObj::Init(const tagTessalyInit* init)
{
    // A null `init` keeps the earlier pointers. None of them is owned: they are not deleted here
    // and must outlive their use.
    if (init)
    {
        m_lobbyWindow = init->lobbyWindow;
        m_sink = init->sink;
        m_host = init->host;
    }
    return true;
}

ILobby* CTessalyObj::Lobby() const
{
    // Asked of the host at each call rather than kept. Null before Init has supplied a host, so
    // callers test the result; the same holds for Store and Account.
    return m_host ? static_cast<ILobby*>(m_host->QueryInterface(&IID_ILobby, VER_ILobby)) : nullptr;
}

IPranvel* CTessalyObj::Store() const
{
    return m_host ? static_cast<IPranvel*>(m_host->QueryInterface(&IID_IPranvel, VER_IPranvel)) : nullptr;
}

ILedgraObj* CTessalyObj::Account() const
{
    return m_host ? static_cast<ILedgraObj*>(m_host->QueryInterface(&IID_ILedgraObj, VER_ILedgraObj)) : nullptr;
}

QWidget* CTessalyObj::Control(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

QWidget* CTessalyObj::GetHwnd()
{
    // Reads as (m_initialised || m_account) ? this : nullptr. The controls outlive a successful
    // Close, so the window is still returned after it.
    return m_initialised || m_account ? this : nullptr;
}

int CTessalyObj::DoModal(bool place)
{
    // Must be set before Initialise, which reads it to choose between the centred and the fixed
    // position.
    m_place = place;
    // Each run starts afresh, as a newly made window would: the history is read again and the
    // state shown, so that a run after a successful one ends on success too.
    Initialise();
    setWindowModality(Qt::ApplicationModal);
    // Returns 1 when Close(true) ends the run through done(1), and 0 when the player closes the
    // window through reject.
    return exec();
}

void CTessalyObj::Open(bool place)
{
    // A window already on the screen is only brought forward. Running Initialise here would wipe
    // what the player is typing.
    if (isVisible())
    {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        raise();
        activateWindow();
        return;
    }
    m_place = place;
    Initialise();
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
}

QWidget* CTessalyObj::Create(DWORD, int x, int y, int cx, int cy, int, QWidget* parent)
{
    // m_account is set by Build, so this tells whether the window was ever built; a second call
    // only moves and shows it.
    if (!m_account)
    {
        if (parent)
            m_lobbyWindow = parent;
        Initialise();
    }
    // SetFolded, run by Initialise, has fixed the window's size, so Qt bounds cx and cy to that
    // size and in effect only x and y count.
    setGeometry(x, y, cx, cy);
    show();
    return this;
}

void CTessalyObj::Box(const char* caption, const char* text)
{
    // Every box of the window is a notice (style 1).
    (void)Alertine(caption ? platform::QStringToGbk(U(caption)).c_str() : nullptr,
                   platform::QStringToGbk(U(text)).c_str(), nullptr, nullptr, 0, 0, 1, this, nullptr);
}

void CTessalyObj::CentreOnLobby(QWidget* window, int width, int height)
{
    // Over the lobby's window while it is on the screen; otherwise (the first start, before the
    // lobby shows, or a lobby sent away) in the middle of the screen the lobby is on: a hidden
    // window's rectangle is no place on the screen.
    QRect area;
    if (m_lobbyWindow && m_lobbyWindow->isVisible() && !m_lobbyWindow->isMinimized())
        area = m_lobbyWindow->frameGeometry();
    else if (const QScreen* screen = m_lobbyWindow && m_lobbyWindow->screen() ? m_lobbyWindow->screen()
                                                                               : QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // The size is set first, then the place is worked out from it. On an area of 1000 x 800 at the
    // origin, QRect's centre is (499, 399), so the folded window of 311 x 247 goes to (344, 276).
    // With no lobby window and no screen the area is invalid and the position is left alone.
    window->resize(width, height);
    if (area.isValid())
        window->move(area.center() - QPoint(width / 2, height / 2));
}

// Runs once, from the first Initialise, and makes every control and page; later runs only refill
// them. m_account doubles as the mark that it has run, so it must not be set anywhere else. The
// click handlers capture `this` and read the members when clicked, which lets the links near the
// top name pages made further down.
void CTessalyObj::Build()
{
    SkinAs(this, platform::SkinKind::DialogBackground, "Login_dialog");
    // Places a control and files it under its id for Control(). A width of 0 means move only,
    // leaving the widget its own size, as the hidden labels below do.
    const auto add = [this](int id, QWidget* widget, int x, int y, int w, int h)
    {
        widget->setObjectName(QStringLiteral("c%1").arg(id));
        if (w > 0)
            widget->setGeometry(x, y, w, h);
        else
            widget->move(x, y);
        m_controls[id] = widget;
        return widget;
    };
    m_strip = new CADWebWnd(this);
    m_strip->setGeometry(1, 21, 309, 80);
    m_scannerBar = new QLabel(this);
    add(25038, m_scannerBar, 0, 101, 78, 2);
    SkinAs(m_scannerBar, platform::SkinKind::Button, "UpdateFlash");
    m_scannerBar->resize(78, 2);
    m_status = new QLabel(this);
    add(25023, m_status, 20, 105, 300, 18);
    auto* accountLabel = new QLabel(U("帐号："), this);
    add(25032, accountLabel, 26, 126, 40, 18);
    auto* passwordLabel = new QLabel(U("密码："), this);
    add(25033, passwordLabel, 26, 160, 40, 18);

    m_account = new QComboBox(this);
    m_account->setEditable(true);
    m_account->setInsertPolicy(QComboBox::NoInsert);
    // No completion into the box: a typed name that begins a remembered one ("player" of
    // "player2") would become the other name, and the password typed for it go there.
    m_account->setCompleter(nullptr);
    // Counts characters, not bytes: a Chinese character takes two bytes once converted to GBK.
    m_account->lineEdit()->setMaxLength(23);
    add(25014, m_account, 63, 126, 170, 20);
    SkinAs(m_account, platform::SkinKind::Edit, "name_combobox");
    // This second placement, after the skin, is the one that holds: the box ends at y 124 and 22
    // high, not at the 126 and 20 given to `add`. The password box and some buttons are placed
    // twice in the same way.
    m_account->setGeometry(63, 124, 170, 22);
    add(25012, new CLinkStatic(U("申请帐号"), this, [this] { ShowPage(m_accountPanel, m_recoveryPage); }),
        243, 126, 60, 18);
    SkinAs(Control(25012), platform::SkinKind::Static, "linkstatic");

    m_password = new CPwdEidt(this);
    m_password->setMaxLength(30);
    add(25011, m_password, 61, 155, 164, 20);
    SkinAs(m_password, platform::SkinKind::Edit, "password_edit");
    m_password->setGeometry(63, 155, 170, 22);
    add(25013, new CLinkStatic(U("忘记密码？"), this, [this] { ShowPage(m_recoveryPage, m_accountPanel); }),
        243, 159, 64, 18);
    SkinAs(Control(25013), platform::SkinKind::Static, "linkstatic");

    m_remember = new QCheckBox(U("记住密码"), this);
    add(25006, m_remember, 37, 185, 80, 20);
    m_auto = new QCheckBox(U("自动登录"), this);
    add(25007, m_auto, 125, 185, 80, 20);
    m_agree = new QCheckBox(this);
    add(25008, m_agree, 212, 185, 20, 20);
    // Ticked once, when the window is built. Initialise does not touch it, so a box the player
    // cleared stays cleared in later runs.
    m_agree->setChecked(true);
    add(25009, new CLinkStatic(U("同意协议"), this, [this] {
            if (ILobby* lobby = Lobby())
            {
                tagUrlRequest request;
                request.urlid = 20;
                lobby->OpenUrl(&request, nullptr, true);
            }
        }),
        232, 187, 60, 18);
    SkinAs(Control(25009), platform::SkinKind::Static, "linkstatic");

    m_fold = new QPushButton(U("设置↓"), this);
    add(25002, m_fold, 13, 214, 70, 24);
    // With auto-default off, Enter on a focused button is not taken as a click but goes on to
    // keyPressEvent, which starts the log-in. The same is done for the other buttons of the window
    // itself.
    m_fold->setAutoDefault(false);
    m_logon = new QPushButton(U("登 录"), this);
    add(25001, m_logon, 225, 215, 74, 26);
    SkinAs(m_logon, platform::SkinKind::Button, "logon_button");
    m_logon->setGeometry(225, 213, 74, 28);
    m_logon->setAutoDefault(false);
    m_clear = new QPushButton(U("清除帐号登录记录"), this);
    add(25000, m_clear, 11, 354, 130, 24);
    SkinAs(m_clear, platform::SkinKind::Button, "buttonex");
    m_clear->setGeometry(11, 352, 130, 26);
    m_clear->setAutoDefault(false);
    m_guest = new QPushButton(U("游客进入"), this);
    add(25015, m_guest, 120, 214, 70, 24);
    m_guest->setAutoDefault(false);
    m_guest->hide();
    m_animation = new QLabel(this);
    add(25003, m_animation, 1, 209, 32, 32);
    SkinAs(m_animation, platform::SkinKind::Static, "Login_ani");
    m_animation->hide();
    for (const auto& [id, text] : {std::pair{1014, "代理网络选择："}, std::pair{1012, "电信"}, std::pair{1013, "网通"},
                                   std::pair{25010, "自适应IE代理"}})
    {
        auto* hidden = new QLabel(U(text), this);
        add(id, hidden, 0, 0, 0, 0);
        hidden->hide();
    }

    // The proxy panel.
    m_useProxy = new QCheckBox(U("使用代理"), this);
    add(25024, m_useProxy, 18, 253, 90, 20);
    m_socks = new QRadioButton(U("SOCKS5代理"), this);
    add(25025, m_socks, 111, 253, 100, 20);
    m_http = new QRadioButton(U("HTTP代理"), this);
    add(25026, m_http, 215, 254, 90, 20);
    // Qt's own grouping is switched off because the two click handlers below do the excluding.
    // ShowProxy can then leave both unticked for a record whose type is neither 1 nor 2, which a
    // group would not allow.
    m_socks->setAutoExclusive(false);
    m_http->setAutoExclusive(false);
    add(25034, new QLabel(U("地址："), this), 22, 280, 36, 18);
    m_proxyHost = new QLineEdit(this);
    m_proxyHost->setMaxLength(20);
    add(25018, m_proxyHost, 55, 278, 100, 22);
    add(25035, new QLabel(U("用户："), this), 162, 280, 36, 18);
    m_proxyUser = new QLineEdit(this);
    m_proxyUser->setMaxLength(16);
    add(25016, m_proxyUser, 197, 278, 100, 22);
    add(25036, new QLabel(U("端口："), this), 22, 314, 36, 18);
    m_proxyPort = new QLineEdit(this);
    m_proxyPort->setMaxLength(10);
    add(25020, m_proxyPort, 55, 308, 100, 22);
    add(25037, new QLabel(U("密码："), this), 162, 314, 36, 18);
    m_proxyPassword = new QLineEdit(this);
    m_proxyPassword->setEchoMode(QLineEdit::Password);
    m_proxyPassword->setMaxLength(14);
    add(25019, m_proxyPassword, 198, 308, 100, 22);
    for (int id : {25018, 25016, 25020, 25019})
        SkinAs(Control(id), platform::SkinKind::Edit, "password_edit");
    for (int id : {25034, 25035, 25036, 25037})
        SkinAs(Control(id), platform::SkinKind::Static, "static_black");

    // Signals.
    connect(m_logon, &QPushButton::clicked, this, [this] { ClickLogon(false); });
    connect(m_guest, &QPushButton::clicked, this, [this] { OnGuest(); });
    connect(m_fold, &QPushButton::clicked, this, [this] {
        // SetFolded takes the wanted folded state, so passing m_expanded flips it: an open panel
        // (true) is folded. While the log-in button reads "取消" the click is ignored, so the proxy
        // cannot be edited from here during a wait.
        if (m_logon->text() != U("取消"))
            SetFolded(m_expanded);
    });
    connect(m_clear, &QPushButton::clicked, this, [this] { OnClearAccount(); });
    // `activated` comes only from the player's choice, while editTextChanged also comes from text
    // set by code, hence the m_filling flag. Choosing an entry changes the text first, so
    // OnAccountEdited clears the password and OnAccountSelected then fills in the stored one.
    connect(m_account, qOverload<int>(&QComboBox::activated), this, [this](int index) { OnAccountSelected(index); });
    connect(m_account, &QComboBox::editTextChanged, this, [this] { OnAccountEdited(); });
    connect(m_remember, &QCheckBox::toggled, this, [this](bool on) { m_rememberPassword = on; });
    // Automatic log-in needs a remembered password, so ticking it ticks the other box too.
    // Unticking it leaves that box as it is.
    connect(m_auto, &QCheckBox::toggled, this, [this](bool on) {
        m_autoLogon = on;
        if (on)
            m_remember->setChecked(true);
    });
    // `clicked`, unlike `toggled`, is not raised by setChecked, so the notice answers the player's
    // own click and nothing else.
    connect(m_agree, &QCheckBox::clicked, this, [this](bool on) {
        if (!on)
            Box("温馨提示", "亲爱的用户，如果您想登录游戏，请同意本协议！");
    });
    connect(m_useProxy, &QCheckBox::clicked, this, [this] { OnUseProxy(true); });
    // Without exclusive grouping, a click on a button already chosen would untick it; setting both
    // states here keeps the clicked one on.
    connect(m_socks, &QRadioButton::clicked, this, [this] {
        m_socks->setChecked(true);
        m_http->setChecked(false);
    });
    connect(m_http, &QRadioButton::clicked, this, [this] {
        m_http->setChecked(true);
        m_socks->setChecked(false);
        std::string host;
        int port = 0;
        // Choosing HTTP fills in the desktop's proxy when one is set (result 3) and empties user
        // and password, which belong to the proxy typed before. With any other result the fields
        // stay as they are.
        if (QueryBrowserProxy(host, port) == 3)
        {
            m_proxyHost->setText(QString::fromStdString(host));
            m_proxyPort->setText(QString::number(port));
            m_proxyUser->clear();
            m_proxyPassword->clear();
        }
    });

    // The pages.
    m_accountPanel = new CLoginPage(this, QStringLiteral("AccountPanel"));
    m_recoveryPage = new CLoginPage(this, QStringLiteral("RecoveryPage"));
    const auto back = [this](CLoginPage* page)
    {
        // Where the window's own buttons stand, whatever the page's place below the title bar.
        auto* button = new QPushButton(U("返回"), page);
        button->setObjectName(QStringLiteral("back"));
        SkinAs(button, platform::SkinKind::Button, "buttonex");
        // On a page at y 30 the button gets y 176 and so stands at 206 in the window. Its
        // auto-default is left on, unlike that of the window's own buttons, which is why Enter
        // presses it.
        button->setGeometry(226, 206 - page->y(), 70, 28);
        QObject::connect(button, &QPushButton::clicked, page, [this, page] {
            page->hide();
            FocusInput();
        });
        auto* label = new QLabel(U("您可以选择："), page);
        label->setGeometry(30, 88, 200, 20);
        SkinAs(label, platform::SkinKind::Static, "static_blue_bold");
    };
    back(m_accountPanel);
    back(m_recoveryPage);
    const auto external = [this](int urlId)
    {
        if (ILobby* lobby = Lobby())
        {
            tagUrlRequest request;
            request.urlid = urlId;
            lobby->OpenUrl(&request, nullptr, true);
        }
    };
    // The ids become object names only. They are not filed through `add`, so both pages can use
    // 25039 to 25041 and Control() does not find them.
    const auto link = [](CLoginPage* page, int id, const char* text, int y, std::function<void()> onClick)
    {
        auto* label = new CLinkStatic(U(text), page, std::move(onClick));
        label->setObjectName(QStringLiteral("c%1").arg(id));
        label->setGeometry(50, y, 90, 20);
        SkinAs(label, platform::SkinKind::Static, "linkstatic");
        return label;
    };
    link(m_accountPanel, 25039, "1.科维用户注册", 114, [external] { external(14); });
    link(m_accountPanel, 25040, "2.用户名注册", 140, [this] { OpenInForm(36); });
    link(m_accountPanel, 25041, "3.邮箱注册", 166, [this] { OpenInForm(37); });
    auto* open = new QLabel(U("（ "), m_accountPanel);
    open->setObjectName(QStringLiteral("c25042"));
    open->setGeometry(140, 140, 14, 20);
    SkinAs(open, platform::SkinKind::Static, "static_blue");
    // The link works as a switch: it hides the reasons page if that is showing and opens it
    // otherwise. The pointer is null until EnsureForms has run, hence the first test.
    auto* reasons = new CLinkStatic(U("推荐理由 "), m_accountPanel, [this] {
        if (m_reasonsPage && m_reasonsPage->isVisible())
            m_reasonsPage->hide();
        else
            OpenInForm(59);
    });
    reasons->setObjectName(QStringLiteral("c25043"));
    reasons->setGeometry(154, 140, 60, 20);
    SkinAs(reasons, platform::SkinKind::Static, "static_blue_link");
    auto* close = new QLabel(U("）"), m_accountPanel);
    close->setObjectName(QStringLiteral("c25044"));
    close->setGeometry(214, 140, 14, 20);
    SkinAs(close, platform::SkinKind::Static, "static_blue");
    link(m_recoveryPage, 25039, "1.手机找回", 114, [external] { external(15); });
    link(m_recoveryPage, 25040, "2.邮箱找回", 140, [external] { external(52); });
    link(m_recoveryPage, 25041, "3.密保找回", 166, [external] { external(53); });

    // A repeating timer, though it acts as a single shot: StartDownload stops it and starts it
    // again, with a longer interval, when a retry is wanted.
    m_downloadTimer = new QTimer(this);
    connect(m_downloadTimer, &QTimer::timeout, this, [this] { StartDownload(); });
    m_scannerTimer = new QTimer(this);
    m_scannerTimer->setInterval(10);
    connect(m_scannerTimer, &QTimer::timeout, this, [this] {
        // Each 10 ms tick moves the bar 3 pixels while the window is visible (2 here, 1 after the
        // move) and 2 while it is hidden. Past the right edge it starts again at -78, its own
        // width, so it slides in from the left. One pass of 390 pixels takes 130 ticks, about 1.3
        // seconds.
        m_scanner += 2;
        if (isVisible())
        {
            m_scannerBar->move(m_scanner, 101);
            m_scanner += 1;
        }
        if (m_scanner > kWidth)
            m_scanner = -78;
    });
}

void CTessalyObj::ShowPage(CLoginPage* page, CLoginPage* other)
{
    // Both pages lie over the same area, so the other one is hidden before this one is raised.
    other->hide();
    page->show();
    page->raise();
    // The page covers the account and password boxes: the keys go to its "返回", never into a
    // box the player cannot see (Enter there goes back).
    if (auto* button = page->findChild<QPushButton*>(QStringLiteral("back")))
        button->setFocus(Qt::OtherFocusReason);
}

void CTessalyObj::EnsureForms()
{
    // The two windows are made together, so testing one answers for both.
    if (m_largeForm)
        return;
    // Made at first use (the web engine starts with them). The registration form and the reasons page: windows of their own, centred on the lobby.
    // Owned by the log-in window, so that they take input while it runs modally and stay above it.
    m_largeForm = new QDialog(this);
    m_largeForm->setObjectName(QStringLiteral("RegistrationForm"));
    m_largeForm->setWindowTitle(U("科维棋牌大厅"));
    SkinAs(m_largeForm, platform::SkinKind::DialogBackground, "");
    // The downcast holds because the factory passed in makes a CRegistWeb.
    m_registWeb = static_cast<CRegistWeb*>(CWebContainer::Create(1001, m_largeForm, &CWebContainer::MakeInstance<CRegistWeb>));
    m_registWeb->setGeometry(2, 21, 580, 455);
    m_registWeb->onAccount = [this](const std::string& name) { AddAccount(name.c_str(), 0, 0); };
    m_reasonsPage = new QDialog(this);
    m_reasonsPage->setObjectName(QStringLiteral("ReasonsPage"));
    m_reasonsPage->setWindowTitle(U("注册理由"));
    // Skinned as the lobby's page windows: the skin's frame and title strip with its close
    // button, the page in the skin's client area.
    SkinAs(m_reasonsPage, platform::SkinKind::DialogBackground, "page_dialog");
    m_reasonsWeb = CWebContainer::Create(1001, m_reasonsPage);
    m_reasonsWeb->setGeometry(kReasonsClient.left(), kReasonsClient.top(), kReasonsView.width(), kReasonsView.height());

}

void CTessalyObj::OpenInForm(int urlId)
{
    EnsureForms();
    // Address id 59 is the reasons page; every other id opens in the registration form.
    QWidget* form = urlId == 59 ? static_cast<QWidget*>(m_reasonsPage) : static_cast<QWidget*>(m_largeForm);
    CWebContainer* view = urlId == 59 ? m_reasonsWeb : m_registWeb;
    ILobby* lobby = Lobby();
    if (!form || !view || !lobby)
        return;
    tagUrlRequest request;
    request.urlid = urlId;
    std::string address;
    lobby->GetUrl(&request, &address);
    // Without an address nothing opens, so the player does not get an empty window.
    if (address.empty())
        return;
    view->show();
    view->Navigate(address.c_str());
    if (form == m_largeForm)
        CentreOnLobby(form, 583, 480);
    else
        CentreOnLobby(form, kReasonsView.width() + kReasonsClient.left() + kReasonsClient.right(),
                      kReasonsView.height() + kReasonsClient.top() + kReasonsClient.bottom());
    form->show();
    form->raise();
}

void CTessalyObj::Initialise()
{
    if (!m_account)
        Build();
    // Folding comes before centring: it fixes the size that the position is worked out for.
    SetFolded(true);
    CentreOnLobby(this, kWidth, kFoldedHeight);
    m_defer = 0;
    // What an earlier run left: the list, the password and the choice.
    m_filling = true;
    m_account->clear();
    m_account->setEditText(QString());
    m_filling = false;
    m_password->clear();
    m_storedPassword.clear();
    m_historyId = -1;
    m_animation->hide();
    IPranvel* store = Store();
    if (m_host && store)
    {
        store->GetProxy(&m_proxy);
        ShowProxy();
        m_filling = true;
        // The first history entry is offered at once. Its password goes to m_storedPassword and
        // the box shows stars instead. strnlen bounds the read, since the field may be full
        // without a terminator.
        if (store->GetHistoryCount(true) > 0)
        {
            tagHistoryRecord first{};
            if (store->GetHistoryItem(0, &first, true))
            {
                m_account->setEditText(platform::QStringFromGbk(first.username));
                if (first.pwdcount > 0)
                {
                    m_password->setText(QString::fromLatin1(kStars));
                    m_storedPassword.assign(first.password, strnlen(first.password, sizeof first.password));
                }
                m_historyId = first.id;
            }
        }
        m_remember->setChecked(true);
        m_auto->setChecked(false);
        const int count = store->GetHistoryCount(true);
        for (int i = 0; i < count; ++i)
        {
            tagHistoryRecord item{};
            if (store->GetHistoryItem(static_cast<unsigned>(i), &item, true))
                m_account->addItem(platform::QStringFromGbk(item.username));
        }
        // Adding to an empty editable box can change its text, so the first entry's name is set
        // again once the list is complete. This has to happen before m_filling is cleared.
        if (count > 0)
        {
            tagHistoryRecord first{};
            if (store->GetHistoryItem(0, &first, true))
                m_account->setEditText(platform::QStringFromGbk(first.username));
        }
        m_filling = false;
        // Overrides the centring done above, so it must stay after it.
        if (m_place)
            move(6, 133);
        if (ILobby* lobby = Lobby())
        {
            const int plat = lobby->GetPlatId();
            if (plat == 3)
                setWindowTitle(U("科维棋牌大厅"));
            else if (plat == 2)
                setWindowTitle(U("佩莫游戏大厅"));
        }
        // The picture saved by an earlier run is shown at once; the download starts 10 ms later
        // and replaces it when it succeeds.
        ShowPicture();
        m_downloadTimer->start(10);
    }
    m_initialised = true;
    // Comes after the controls are filled: it takes the lobby's real state, sets the texts and
    // locks or opens the boxes. FocusInput must follow, because it skips a box that is locked.
    SetState(0, 0);
    FocusInput();
}

void CTessalyObj::FocusInput()
{
    // Enter belongs to the log-in: the focus goes to the box still to fill (boxes locked while
    // the lobby is busy take it when they open).
    QWidget* box = m_account->currentText().isEmpty() ? static_cast<QWidget*>(m_account) : m_password;
    if (box->isEnabled())
        box->setFocus(Qt::OtherFocusReason);
}

void CTessalyObj::SetState(int, int deferValue)
{
    // Kept even when the rest is skipped; ClickLogon passes `m_defer != 0` to the next Logon. The
    // first argument is not used: the state is read from the lobby.
    m_defer = deferValue;
    ILobby* lobby = Lobby();
    if (!m_account || !lobby)
        return;
    const int state = lobby->GetLogonState();
    const int plat = lobby->GetPlatId();
    // Stored before the range test, so a state above 10 leaves the display as it was but still
    // decides, by its parity, what ClickLogon does.
    m_state = state;
    if (state > 10)
        return;
    // The parity carries the meaning. In an odd state such as 3 the window waits for the player:
    // the bar stops and the boxes are open. In an even one such as 4 a log-in is under way: the
    // bar runs, the boxes are locked and the log-in button cancels.
    const bool odd = state % 2 != 0;
    // Read before LockInputs changes it, since it decides below whether the focus has to come
    // back.
    const bool wasLocked = !m_password->isEnabled();
    if (odd)
        m_scannerTimer->stop();
    else if (!m_scannerTimer->isActive())
        m_scannerTimer->start();
    // The bar shows only while it runs: stopped, it would stay under the advert strip wherever
    // the wait ended.
    m_scannerBar->setVisible(!odd);
    const StateView view = ViewOfState(state, plat);
    if (view.known)
    {
        m_status->setText(QString::fromStdString(view.status));
        m_logon->setText(QString::fromStdString(view.button));
        if (view.checkAutoLogon)
            m_auto->setChecked(true);
    }
    LockInputs(!odd);
    if (odd)
    {
        m_clear->setEnabled(true);
        m_fold->setEnabled(true);
        // The boxes open again: the focus goes back into them (it moved on while they were locked).
        if (wasLocked || !focusWidget() || !focusWidget()->isEnabled())
            FocusInput();
    }
}

bool CTessalyObj::IsScanning() const
{
    return m_scannerTimer && m_scannerTimer->isActive();
}

void CTessalyObj::LockInputs(bool locked)
{
    m_password->setEnabled(!locked);
    m_account->setEnabled(!locked);
    m_guest->setEnabled(!locked);
}

void CTessalyObj::keyPressEvent(QKeyEvent* event)
{
    // Enter anywhere in the window that no control keeps for itself means log in. It is not passed
    // to QDialog, which would press a default button instead.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
    {
        ClickLogon(true);
        return;
    }
    QDialog::keyPressEvent(event);
}

void CTessalyObj::ClickLogon(bool fromEnter)
{
    if (fromEnter)
        m_expanded = false; // marked folded without resizing: the panel stays open on the screen
    ILobby* lobby = Lobby();
    // A busy lobby ignores the click, even one meant to cancel.
    if (lobby && lobby->IsBusy())
        return;
    // In an even state the button cancels. The 11 leaves m_defer non-zero, so the next Logon is
    // called with true as its third argument, until another SetState replaces the value;
    // Initialise sets it back to 0.
    if (m_state % 2 == 0)
    {
        if (lobby)
            lobby->EndLogonWait();
        SetState(0, 11);
        return;
    }
    // The proxy comes before account and password, and a refusal has already shown its message.
    // The panel is unfolded so that the player sees the field in question.
    const auto [accepted, changed] = ApplyProxy();
    if (!accepted)
    {
        if (!m_expanded)
            SetFolded(false);
        return;
    }
    // Only a changed proxy that is switched on is tested. The conditions run left to right: the
    // desktop's proxy is tried only after the typed one failed, and the notice appears only when
    // both failed.
    if (changed && m_proxy.mode == 2 && !TestProxy() && !TryBrowserProxy())
    {
        Box("温馨提示", "非常抱歉，连接代理服务器失败，请检查您的代理设置是否正确！");
        return;
    }
    if (!m_agree->isChecked())
    {
        Box("温馨提示", "亲爱的用户，如果您想登录游戏，请同意本协议！");
        return;
    }
    const std::string account = platform::QStringToGbk(m_account->currentText());
    const QString typed = m_password->text();
    if (account.empty() || typed.isEmpty())
    {
        Box("登录", "帐号或密码不能为空");
        return;
    }
    // Untouched stars mean the remembered password, already in its stored bytes. Typed text is
    // converted to GBK and cut with a limit of 32, because the box's limit of 30 counts
    // characters: 30 Chinese characters would make 60 bytes.
    std::string password = typed == QLatin1String(kStars) ? m_storedPassword
                                                           : std::string(platform::GbkCut(platform::QStringToGbk(typed), 32));
    if (m_expanded)
        SetFolded(true);
    LockInputs(true);
    if (IPranvel* store = Store(); store && m_proxy.mode == 2)
        store->SetProxy(m_proxy, false);
    if (lobby)
        lobby->Logon(account.c_str(), password.c_str(), m_defer != 0, 0);
    // Overwrites this local copy once Logon has returned; m_storedPassword stays for another try.
    std::fill(password.begin(), password.end(), '\0');
}

void CTessalyObj::OnGuest()
{
    // Guest entry applies the proxy fields as a log-in does, but without the connect test, so the
    // second value is not needed.
    const auto [accepted, changed] = ApplyProxy();
    (void)changed;
    if (!accepted)
    {
        if (!m_expanded)
            SetFolded(false);
        return;
    }
    if (m_expanded)
        SetFolded(true);
    LockInputs(true);
    // The clear and fold buttons are locked here as well. SetState in an odd state or Close(false)
    // opens them again, and Close(false) also hides the animation.
    m_clear->setEnabled(false);
    m_fold->setEnabled(false);
    m_guest->setEnabled(false);
    m_animation->show();
    if (ILobby* lobby = Lobby())
        lobby->GuestLogon();
}

void CTessalyObj::reject()
{
    // Closing the window before the account is logged in means leaving: the pending log-in is
    // cancelled first, then the lobby is told to exit. Once logged in, or without an account
    // object, the window merely closes.
    if (ILedgraObj* account = Account(); account && account->GetState() != kLedgraStateLoggedIn)
    {
        account->Cancel();
        if (ILobby* lobby = Lobby())
            lobby->ExitLobby(false);
    }
    m_expanded = false;
    QDialog::reject();
}

void CTessalyObj::setVisible(bool visible)
{
    // Closing the window (the end of a log-in, the close box) drops its platform window but keeps
    // its backing store, and the next show makes a platform window for that old store. What the
    // window holds by then decides how it is drawn: the registration forms are its child windows
    // and carry web views, so once one of them exists the window is composed through the GPU,
    // while a store made when the window held none has no GPU device: the first paint of the
    // window shown again would end the lobby. A window closed before is therefore let go whole,
    // store included, and made afresh for what it holds now.
    const bool remade = visible && !isVisible() && windowHandle() && !testAttribute(Qt::WA_WState_Created);
    // Must come before QDialog::setVisible, which then creates the platform window anew.
    if (remade)
        destroy();
    QDialog::setVisible(visible);
    // The windows this one owns (its registration form and reasons page, the pages its links
    // open over it) keep their own platform windows, whose owner was the one let go above: they
    // are given the new one. Owned by none, they would be blocked by this window's modal run
    // (no click, key or close box would reach them) and stay behind it.
    if (QWindow* own = remade ? windowHandle() : nullptr)
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (QWindow* window = child->isWindow() ? child->windowHandle() : nullptr;
                window && window->transientParent() != own)
                window->setTransientParent(own);
}

void CTessalyObj::Close(bool succeeded)
{
    // Close(true) clears the flag, so a second call does nothing until Initialise runs again.
    if (!m_initialised)
        return;
    if (succeeded)
    {
        // Also stops a retry that OnDownload has already queued: the queued call tests this flag
        // before it starts the timer.
        m_initialised = false;
        if (m_sarvik)
            ReleaseSarvik(m_sarvik);
        m_sarvik = nullptr;
        m_downloadTimer->stop();
        // Ends the modal run with 1. done() does not pass through reject, so the account is not
        // cancelled and the lobby is not told to exit.
        done(1);
        return;
    }
    // After a failed log-in the window stays open: everything LockInputs and OnGuest locked is
    // opened again for another try.
    m_password->setEnabled(true);
    m_account->setEnabled(true);
    for (QWidget* button : {static_cast<QWidget*>(m_clear), static_cast<QWidget*>(m_logon),
                            static_cast<QWidget*>(m_fold), static_cast<QWidget*>(m_guest)})
        button->setEnabled(true);
    m_animation->hide();
    m_guest->hide();
}

bool CTessalyObj::IsRememberPassword()
{
    // False before the controls exist.
    return m_remember && m_remember->isChecked();
}

bool CTessalyObj::IsAutoLogon()
{
    return m_auto && m_auto->isChecked();
}

bool CTessalyObj::GetProxy(tagProxyRecord* out)
{
    // Hands out the window's own record, which may be newer than the stored one. The result is
    // true even when `out` is null.
    if (out)
        *out = m_proxy;
    return true;
}

void CTessalyObj::AddAccount(const char* account, int, int)
{
    if (!account || !m_account)
        return;
    // The new name goes to the top of the box's list but not into the history, so m_historyId
    // becomes -1 and no stored password is tied to it.
    m_filling = true;
    m_account->insertItem(0, platform::QStringFromGbk(account));
    m_account->setCurrentIndex(0);
    m_account->setEditText(platform::QStringFromGbk(account));
    m_filling = false;
    m_historyId = -1;
    if (m_largeForm)
    {
        // This can run inside the registration view's own navigation callback, so the form is
        // hidden at once and its closing is queued until that callback has returned.
        QMetaObject::invokeMethod(m_largeForm, [form = m_largeForm] { if (form) form->close(); }, Qt::QueuedConnection);
        m_largeForm->hide();
    }
    if (m_reasonsPage)
        m_reasonsPage->hide();
    m_accountPanel->hide();
    m_password->clear();
    m_storedPassword.clear();
    // The panel covered the boxes: the password of the new name is typed next.
    FocusInput();
}

// ---- account list ------------------------------------------------------------------------------

void CTessalyObj::OnAccountSelected(int index)
{
    IPranvel* store = Store();
    if (!store || index < 0 || index >= m_account->count())
        return;
    // The list and the history need not share positions (a registration adds a name to the list
    // only), so the entry is the one with the chosen name.
    const std::string name = platform::QStringToGbk(m_account->itemText(index));
    tagHistoryRecord item{};
    bool found = false;
    const int count = store->GetHistoryCount(true);
    // Example: with history A, B and a list of new, A, B, choosing A gives list index 1, which in
    // the history is B. The comparison stops at the field's size because a full field need not be
    // terminated.
    for (int i = 0; i < count && !found; ++i)
        found = store->GetHistoryItem(static_cast<unsigned>(i), &item, true) &&
                strncmp(item.username, name.c_str(), sizeof item.username) == 0;
    m_filling = true;
    if (!found)
    {
        // A name without a history entry: nothing stored to send for it.
        m_password->clear();
        m_storedPassword.clear();
        m_historyId = -1;
        m_filling = false;
        return;
    }
    m_password->setText(item.pwdcount >= 1 ? QString::fromLatin1(kStars) : QString());
    m_storedPassword.assign(item.password, strnlen(item.password, sizeof item.password));
    m_remember->setChecked(item.pwdcount > 0);
    m_historyId = item.id;
    m_filling = false;
}

void CTessalyObj::OnAccountEdited()
{
    // Skips text set by code and names not tied to an entry, whose password the player typed. The
    // first edit of a remembered name clears its password, so it cannot be sent for another name;
    // later edits leave what is typed alone.
    if (m_filling || m_historyId == -1)
        return;
    m_password->clear();
    m_storedPassword.clear();
    m_historyId = -1;
}

void CTessalyObj::SaveStore()
{
    IPranvel* store = Store();
    ILobby* lobby = Lobby();
    const char* folder = lobby ? lobby->GetLocalDataPath() : nullptr;
    // Without a store or a data folder nothing is written. The result of Save is dropped, so a
    // failed write does not stop the log-in.
    if (store && folder)
        (void)store->Save((std::string(folder) + "/userhis.xml").c_str());
}

void CTessalyObj::OnClearAccount()
{
    // Copied first, since removing list entries below can change the text in the box.
    const QString text = m_account->currentText();
    if (IPranvel* store = Store())
    {
        store->RemoveHistory(m_historyId, true);
        // A typed name clears its entry too, so that no password of it stays behind.
        const std::string name = platform::QStringToGbk(text);
        // Runs from the last entry down, so that a removal does not shift the entries still to be
        // visited. Names are compared without regard to ASCII case, so "Player" also clears
        // "player".
        for (int i = store->GetHistoryCount(true) - 1; i >= 0 && !name.empty(); --i)
        {
            tagHistoryRecord item{};
            if (store->GetHistoryItem(static_cast<unsigned>(i), &item, true) && strcasecmp(item.username, name.c_str()) == 0)
                store->RemoveHistory(item.id, true);
        }
        store->ClearLastUser();
        SaveStore();
    }
    for (int i = 0; i < m_account->count(); ++i)
        if (m_account->itemText(i).compare(text, Qt::CaseInsensitive) == 0)
        {
            m_account->removeItem(i);
            break;
        }
    // The list entry is gone, but the box may still show its name or a neighbour's; text, password
    // and id are emptied together, so nothing of the old account is left to send.
    m_filling = true;
    m_account->setEditText(QString());
    m_filling = false;
    m_password->clear();
    m_storedPassword.clear();
    m_historyId = -1;
}

// ---- proxy panel -------------------------------------------------------------------------------

void CTessalyObj::SetFolded(bool folded)
{
    // m_expanded and the window's height change together here. ClickLogon and reject reset the
    // flag alone, so it can read folded while the panel is still in view.
    m_expanded = !folded;
    setFixedSize(kWidth, folded ? kFoldedHeight : kUnfoldedHeight);
    m_fold->setText(folded ? U("设置↓") : U("设置↑"));
}

void CTessalyObj::ShowProxy()
{
    m_proxyHost->setText(platform::QStringFromGbk(std::string_view(m_proxy.host, strnlen(m_proxy.host, sizeof m_proxy.host))));
    m_proxyPort->setText(QString::number(m_proxy.port));
    m_proxyUser->setText(platform::QStringFromGbk(std::string_view(m_proxy.user, strnlen(m_proxy.user, sizeof m_proxy.user))));
    m_proxyPassword->setText(
        platform::QStringFromGbk(std::string_view(m_proxy.password, strnlen(m_proxy.password, sizeof m_proxy.password))));
    // In the record, type 1 is HTTP, type 2 is SOCKS5 and mode 2 means switched on. setChecked
    // does not raise `clicked`, so OnUseProxy is called directly to enable or disable the fields.
    m_http->setChecked(m_proxy.type == 1);
    m_socks->setChecked(m_proxy.type == 2);
    m_useProxy->setChecked(m_proxy.mode == 2);
    OnUseProxy(false);
}

void CTessalyObj::OnUseProxy(bool)
{
    const bool on = m_useProxy->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(m_socks), static_cast<QWidget*>(m_http), static_cast<QWidget*>(m_proxyHost),
                       static_cast<QWidget*>(m_proxyUser), static_cast<QWidget*>(m_proxyPort),
                       static_cast<QWidget*>(m_proxyPassword)})
        w->setEnabled(on);
    // Equal states mean that neither or both are ticked; SOCKS5 is then chosen, so an enabled
    // panel names exactly one type.
    if (on && m_socks->isChecked() == m_http->isChecked())
    {
        m_socks->setChecked(true);
        m_http->setChecked(false);
    }
}

std::pair<bool, bool> CTessalyObj::ApplyProxy()
{
    // Returns {accepted, changed}. The copy is taken before the fields are applied, to tell
    // afterwards whether anything differs.
    const tagProxyRecord before = m_proxy;
    ProxyFields fields;
    fields.use = m_useProxy->isChecked();
    fields.socks = m_socks->isChecked();
    fields.http = m_http->isChecked();
    fields.host = m_proxyHost->text().left(127).toStdString();
    fields.port = m_proxyPort->text().toStdString();
    fields.user = m_proxyUser->text().toStdString();
    fields.password = m_proxyPassword->text().toStdString();
    const ProxyApply applied = ApplyProxyFields(m_proxy, fields);
    // Taken over even on a refusal, so fields copied before the faulty one stay in m_proxy. The
    // store is not given the record in that case.
    m_proxy = applied.record;
    if (!applied.accepted)
    {
        (void)Alertine(nullptr, platform::Utf8ToGbk(applied.message).value_or(std::string()).c_str(), nullptr, nullptr,
                       0, 0, 1, this, nullptr);
        return {false, false};
    }
    IPranvel* store = Store();
    if (fields.use)
    {
        if (store)
            store->SetProxy(m_proxy, false);
        SaveStore();
        // Compares raw bytes, so a difference behind a string's terminator counts as a change too;
        // the cost is one more connect test. The same fields applied twice give false the second
        // time and are not tested again.
        return {true, std::memcmp(&before, &m_proxy, sizeof m_proxy) != 0};
    }
    if (store)
    {
        // With the panel switched off, the store gets the record only if it holds none yet.
        // "Changed" is false here, so no test follows.
        tagProxyRecord scratch{};
        if (!store->GetProxy(&scratch))
            store->SetProxy(m_proxy, false);
    }
    SaveStore();
    return {true, false};
}

bool CTessalyObj::TestProxy()
{
    const std::string host(m_proxy.host, strnlen(m_proxy.host, sizeof m_proxy.host));
    // The window stays painted while it waits; the inputs are locked meanwhile.
    const bool wasEnabled = m_account ? m_account->isEnabled() : false;
    // The whole window is disabled because events are still processed during the wait. Those of
    // the user are left out as well, so a click cannot start a second log-in inside this one.
    if (m_account)
        setEnabled(false);
    // The bound of 3 seconds covers the name look-up and the connect together, not each of them.
    const ProxyReach reach =
        ReachProxy(host, m_proxy.port, std::chrono::steady_clock::now() + kProxyTestBound, SystemResolve,
                   [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    if (m_account)
    {
        setEnabled(true);
        // Enabling the window does not restore the boxes' own state, so they are locked again if
        // they were locked before the test.
        LockInputs(!wasEnabled);
    }
    // A name that does not resolve gets its own notice. A refused or late connection is reported
    // by the return value alone, and ClickLogon shows the notice for it.
    if (reach == ProxyReach::NameNotResolved)
        (void)Alertine(nullptr, platform::QStringToGbk(U("解析代理服务地址失败！")).c_str(), nullptr, nullptr, 0, 0, 1,
                       this, nullptr);
    return reach == ProxyReach::Connected;
}

int CTessalyObj::QueryBrowserProxy(std::string& host, int& port)
{
    return QueryDesktopProxy(host, port);
}

bool CTessalyObj::TryBrowserProxy()
{
    const std::optional<tagProxyRecord> desktop = DesktopProxyRecord();
    if (!desktop)
        return false;
    // The typed proxy is kept while the desktop's takes its place in both the window and the
    // store. If the test fails, both are put back, so they agree again whichever way it ends.
    m_backupProxy = m_proxy;
    m_proxy = *desktop;
    IPranvel* store = Store();
    if (store)
        store->SetProxy(m_proxy, false);
    if (TestProxy())
        return true;
    m_proxy = m_backupProxy;
    if (store)
        store->SetProxy(m_proxy, false);
    return false;
}

// ---- advert strip ------------------------------------------------------------------------------

QString CTessalyObj::LogoPath(bool shown) const
{
    ILobby* lobby = Lobby();
    const char* common = lobby ? lobby->GetCommonDataPath() : nullptr;
    if (!common)
        return {};
    // The picture on show and the download's target share one folder, so a finished file can take
    // the other's place by a rename. Empty when the lobby or its data folder is not available.
    return QString::fromUtf8(common) + (shown ? QStringLiteral("/Advise/logo_bak.gif") : QStringLiteral("/Advise/logo_tmp.gif"));
}

void CTessalyObj::ShowPicture()
{
    const QString shown = LogoPath(true);
    if (shown.isEmpty())
        return;
    // The folder is made even when there is no picture yet, because the download needs it to write
    // its file.
    QDir().mkpath(QFileInfo(shown).path());
    if (!QFile::exists(shown))
        return;
    // The pages' strips follow only if the window's own strip could open the file. Each strip runs
    // a movie of its own.
    if (m_strip->Navigate(shown))
    {
        m_strip->show();
        m_accountPanel->strip->Navigate(shown);
        m_accountPanel->strip->show();
        m_recoveryPage->strip->Navigate(shown);
        m_recoveryPage->strip->show();
    }
}

void CTessalyObj::StartDownload()
{
    ILobby* lobby = Lobby();
    // Returns before the timer is stopped, so without a lobby the attempt repeats at the timer's
    // current interval.
    if (!lobby)
        return;
    tagUrlRequest request;
    request.urlid = 44;
    std::string url;
    lobby->GetUrl(&request, &url);
    m_downloadTimer->stop();
    if (!m_sarvik)
        m_sarvik = CreateSarvik(this, 65536);
    IPranvel* store = Store();
    if (!store)
    {
        // No store means no proxy settings to go by, so the download waits 3 seconds and tries
        // again.
        m_downloadTimer->start(3000);
        return;
    }
    // Without a client or an address the timer stays stopped; the next Initialise starts another
    // attempt.
    if (!m_sarvik || url.empty())
        return;
    tagProxyRecord proxy{};
    store->GetProxy(&proxy);
    // The advert takes the stored proxy, not the fields on the panel. The else branch clears a
    // proxy that the reused client may still have from an earlier attempt.
    if (proxy.mode == 2)
        m_sarvik->SetProxy(proxy.type, proxy.port, proxy.host, proxy.user, proxy.password, nullptr);
    else
        m_sarvik->SetProxy(0, 0, "", "", "", nullptr);
    m_sarvik->SetKeyPin(lobby::CClientConfig::ForCurrentUser().GetString("account", "pinSha256", "").c_str());
    const QString target = LogoPath(false);
    // A file left by an earlier attempt is removed, so what OnDownload checks comes from this
    // download.
    QFile::remove(target);
    {
        // The client's thread reads them: it must not ask the lobby itself.
        std::lock_guard guard(m_logoLock);
        m_logoTarget = target;
        m_logoShown = LogoPath(true);
    }
    const int id = m_nextRequest++;
    // A non-zero result means the download did not start, so no callback can be counted on and the
    // retry is set here.
    if (m_sarvik->Download(url.c_str(), target.toUtf8().constData(), id, true, 30, 30) != 0)
        m_downloadTimer->start(1000);
}

void CTessalyObj::OnResponse(int, int, const char*, int) {}

void CTessalyObj::OnDownload(int, int status, const void*, int)
{
    if (status == static_cast<int>(SarvikDownloadStatus::Failed))
    {
        // Timers must be started on the thread they live in, so the retry is queued to the window.
        // The flag is tested when the call runs, not when it is queued, so a window closed by
        // success does not start again.
        QMetaObject::invokeMethod(this, [this] { if (m_initialised) m_downloadTimer->start(1000); },
                                  Qt::QueuedConnection);
        return;
    }
    // Any other status is progress and needs nothing.
    if (status != static_cast<int>(SarvikDownloadStatus::Finished))
        return;
    // On the client's thread: only a GIF that decodes, within 2 MiB and 1,024 x 1,024, replaces
    // the shown picture (by rename); the window shows it on its own thread.
    QString target, shown;
    {
        std::lock_guard guard(m_logoLock);
        target = m_logoTarget;
        shown = m_logoShown;
    }
    if (target.isEmpty() || shown.isEmpty())
        return;
    QImageReader reader(target, QByteArray("gif"));
    reader.setDecideFormatFromContent(true);
    // Read without decoding the picture. The tests below run left to right, so one of 1,025 x 10
    // is refused before read() spends memory on its pixels.
    const QSize size = reader.size();
    if (QFileInfo(target).size() > kMaxLogoBytes || reader.format() != "gif" || !size.isValid() ||
        size.width() > kMaxLogoSide || size.height() > kMaxLogoSide || reader.read().isNull())
    {
        LAND_LOG(platform::LogLevel::Warning, "tessaly", "the downloaded advert is not a GIF within the limits");
        return;
    }
    // Within one folder the rename replaces the old file in one step, so the shown path holds
    // either the old picture or the whole new one. If it fails, the old one stays.
    if (std::rename(target.toUtf8().constData(), shown.toUtf8().constData()) != 0)
        return;
    QMetaObject::invokeMethod(this, [this] {
        // A window hidden by now needs no update: the next Initialise loads the new file through
        // ShowPicture.
        if (isVisible())
            ShowPicture();
    }, Qt::QueuedConnection);
}

} // namespace tessaly

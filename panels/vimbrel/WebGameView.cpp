// The web-game control.
#include "panels/vimbrel/WebGameView.h"

#include "lobby/api/ILobby.h"
#include "panels/vimbrel/PresenceLink.h"
#include "platform/Clock.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/SkinKit.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>

#include <cstring>

namespace vimbrel
{

namespace
{

// The tab bar's close message, registered once per process under its name.
QEvent::Type TabCloseType()
{
    // The number is kept as an application property under this name, so other code using the same
    // property shares one event type. Whoever comes first registers it and the rest read it back.
    static const char* const kName = "CTabButton::WM_CLOSEBTN_CLICK";
    static QEvent::Type cached = QEvent::None;
    if (cached != QEvent::None)
        return cached;
    QCoreApplication* app = QCoreApplication::instance();
    // Not cached, so a later call can still succeed once the application object exists.
    if (!app)
        return QEvent::None;
    const QVariant known = app->property(kName);
    if (known.isValid())
        cached = static_cast<QEvent::Type>(known.toInt());
    else
    {
        cached = static_cast<QEvent::Type>(QEvent::registerEventType());
        app->setProperty(kName, static_cast<int>(cached));
    }
    return cached;
}

} // namespace

void CGameWeb::OnNavigateComplete2(const char* url)
{
    // The owner is null until SetOwner, which Create calls after making the view.
    if (m_owner && m_owner->Loading())
        m_owner->Loading()->hide();
    CWebContainer::OnNavigateComplete2(url);
}

void CGameWeb::OnNewWindow(const char* url, int* cancel)
{
    // A link the page opens in a new window goes to the lobby's home tab, beside the running
    // game; only without a lobby does it open in this view (which ends the game).
    *cancel = m_owner && url && m_owner->OpenBesideTheGame(url) ? 1 : 0;
}

CWebGameView::CWebGameView(platform::IClock* clock, std::string sysRoot)
    : m_clock(clock ? *clock : platform::SteadyClock::Instance()), m_sysRoot(std::move(sysRoot)),
      m_ui(std::make_unique<platform::QtDispatcher>(m_clock))
{
    setWindowTitle(QString::fromUtf8("网页窗口"));
}

CWebGameView::~CWebGameView()
{
    // The timer callbacks capture this, so they are stopped before anything else is taken down.
    for (int id = 1; id <= 2; ++id)
        KillTimer(id);
    // The link borrows the dispatcher and its worker may still be running; resetting it joins that
    // worker while the dispatcher still exists.
    m_link.reset(); // the presence link goes first
    m_ui->Close();
}

void* CWebGameView::QueryInterface(const GUID* iid, DWORD version)
{
    // Versions 1.x.0: the two top bytes 1 and any, the third 0.
    const bool ok = ((version >> 24) & 0xFF) == 1 && ((version >> 8) & 0xFF) == 0;
    // The cast matters: with several base classes the interface part may lie at another address
    // than the object, and the caller gets an untyped pointer.
    if (ok && iid && *iid == IID_IVimbrel)
        return static_cast<IVimbrel*>(this);
    if (ok && iid && *iid == IID_IUnknownEx)
        return static_cast<IUnknownEx*>(this);
    return nullptr;
}

QWidget* CWebGameView::Create(DWORD /*style*/, int x, int y, int cx, int cy, UINT id, QWidget* parent)
{
    setParent(parent);
    setGeometry(x, y, cx, cy);
    auto& kit = platform::SkinKit::Instance();
    kit.SkinWindow(this, platform::SkinKind::DialogBackground, QStringLiteral("tab_wnd_dialog"));
    struct ButtonSpec
    {
        int id;
        const char* text;
        const char* skin;
        int x;
        QStyle::StandardPixmap icon;
        bool visible;
    };
    // Maximise and Restore share x 110, so just one of them is to be visible at a time;
    // resizeEvent and OnButton swap them.
    static const ButtonSpec kButtons[] = {
        {kVimbrelBack, "后退", "WebView_back", 10, QStyle::SP_ArrowBack, true},
        {kVimbrelForward, "前进", "WebView_forward", 35, QStyle::SP_ArrowForward, true},
        {kVimbrelRefresh, "刷新", "WebView_Refresh", 60, QStyle::SP_BrowserReload, true},
        {kVimbrelHome, "主页", "WebView_MainPage", 85, QStyle::SP_DirHomeIcon, true},
        {kVimbrelMaximise, "最大化", "WebView_FullScreen", 110, QStyle::SP_TitleBarMaxButton, true},
        {kVimbrelRestore, "还原", "WebView_Restore", 110, QStyle::SP_TitleBarNormalButton, false},
    };
    for (std::size_t i = 0; i < 6; ++i)
    {
        auto* button = new QPushButton(this);
        button->setIcon(style()->standardIcon(kButtons[i].icon));
        button->setIconSize(QSize(14, 14));
        button->setAccessibleName(QString::fromUtf8(kButtons[i].text));
        button->setToolTip(button->accessibleName());
        button->setProperty("controlId", kButtons[i].id);
        kit.SkinWindow(button, platform::SkinKind::Button, QString::fromLatin1(kButtons[i].skin));
        button->move(kButtons[i].x, 2);
        button->setVisible(kButtons[i].visible);
        const int buttonId = kButtons[i].id;
        connect(button, &QPushButton::clicked, this, [this, buttonId] { OnButton(buttonId); });
        m_buttons[i] = button;
    }
    m_view = static_cast<CGameWeb*>(
        CWebContainer::Create(static_cast<DWORD>(id + 1100), this, CWebContainer::MakeInstance<CGameWeb>));
    // Without a view the navigation bar still works as a window; the later uses of m_view and
    // m_loading test for null.
    if (m_view)
    {
        m_view->SetOwner(this);
        m_view->show();
        m_loading = new QLabel(QString::fromUtf8("载入中"), m_view);
        m_loading->setProperty("controlId", 2133);
        kit.SkinWindow(m_loading, platform::SkinKind::Static, QStringLiteral("Loading_ani_big"));
        m_loading->hide();
    }
    // Lays out by hand, since a resize that came before the view existed returned early without
    // placing anything.
    QResizeEvent resize(size(), size());
    resizeEvent(&resize);
    show();
    return this;
}

bool CWebGameView::SetSink(const tagVimbrelInit* init)
{
    // Copies the record as raw bytes, so its host and sink pointers are borrowed and must outlive
    // their use here. A null record keeps the previous one.
    if (init)
        std::memcpy(static_cast<void*>(&m_init), init, sizeof m_init);
    return true;
}

bool CWebGameView::OpenBesideTheGame(const char* url)
{
    // False here makes OnNewWindow leave the link to this view, as does a lobby that returns 0
    // from OpenUrl.
    if (!m_init.host || !url || !*url)
        return false;
    auto* lobby = static_cast<ILobby*>(m_init.host->QueryInterface(&IID_ILobby, VER_ILobby));
    return lobby && lobby->OpenUrl(nullptr, url, false) != 0;
}

void CWebGameView::Navigate32()
{
    if (!m_view || !m_init.host)
        return;
    auto* lobby = static_cast<ILobby*>(m_init.host->QueryInterface(&IID_ILobby, VER_ILobby));
    if (!lobby)
        return;
    tagUrlRequest request;
    request.urlid = 32;
    request.gameid = m_init.webGameId;
    std::string url;
    lobby->GetUrl(&request, &url);
    // With no address from the lobby the current page stays, and the loading label is not shown,
    // as no completed navigation would hide it.
    if (url.empty())
        return;
    // Shown before Navigate, because OnNavigateComplete2 hides it again; raised to lie above its
    // siblings in the view.
    if (m_loading)
    {
        m_loading->show();
        m_loading->raise();
    }
    m_view->Navigate(url.c_str());
}

bool CWebGameView::Start()
{
    if (m_started)
        return true;
    Navigate32();
    m_link = std::make_unique<CGameClientModule>(*m_ui, m_clock, m_sysRoot);
    // The result is not needed: without a socket the link's Connect returns at once and the page
    // runs on its own.
    m_link->Start(m_init);
    m_started = true;
    // The first connect comes 10 s after the start; OnTimer then starts the watchdog.
    SetTimer(kConnectTimer, kConnectDelay);
    return true;
}

bool CWebGameView::Close()
{
    if (m_closed)
        return true;
    KillTimer(kWatchdogTimer);
    KillTimer(kConnectTimer);
    // Set before the event goes out, so a sink that calls Close again from OnEvent returns at once
    // and no second event is sent.
    m_closed = true;
    SendEvent(1);
    return true;
}

void CWebGameView::Move(int x, int y, int cx, int cy)
{
    setGeometry(x, y, cx, cy);
}

QPushButton* CWebGameView::Button(int id) const
{
    // Finds nothing before Create has filled the array, or for an unknown id.
    for (QPushButton* button : m_buttons)
        if (button && button->property("controlId").toInt() == id)
            return button;
    return nullptr;
}

bool CWebGameView::TimerRunning(int id) const
{
    return (id == 1 || id == 2) && m_timerOn[id - 1];
}

// Restarts a timer that is already running, so each id has at most one. Ids 1 and 2 map to slots 0
// and 1; other ids must not be passed.
void CWebGameView::SetTimer(int id, std::chrono::milliseconds period)
{
    KillTimer(id);
    m_timers[id - 1] = m_ui->SetTimer(period, [this, id] { OnTimer(id); });
    // A returned id of 0 counts as no timer.
    m_timerOn[id - 1] = m_timers[id - 1] != 0;
}

void CWebGameView::KillTimer(int id)
{
    if (m_timerOn[id - 1])
        m_ui->KillTimer(m_timers[id - 1]);
    m_timerOn[id - 1] = false;
    m_timers[id - 1] = 0;
}

void CWebGameView::OnTimer(int id)
{
    if (!m_link)
        return;
    if (id == kConnectTimer)
    {
        // Stopped by hand to make it fire once per request; the watchdog timer keeps running.
        KillTimer(kConnectTimer);
        m_link->Connect();
        // Every control watches its own link.
        if (!m_timerOn[kWatchdogTimer - 1])
            SetTimer(kWatchdogTimer, kWatchdogPeriod);
        return;
    }
    // A silent link is connected again 10 s after the check that found it. A failed attempt leaves
    // the link silent, so the following check asks for another.
    if (id == kWatchdogTimer && m_link->Watchdog())
        SetTimer(kConnectTimer, kConnectDelay);
}

void CWebGameView::SendEvent(int code)
{
    if (!m_init.sink)
        return;
    tagWebGameEvent event;
    event.code = code;
    event.webGameId = m_init.webGameId;
    m_init.sink->OnEvent(&event);
}

void CWebGameView::OnButton(int id)
{
    switch (id)
    {
    case kVimbrelHome:
        Navigate32();
        return;
    case kVimbrelMaximise:
    case kVimbrelRestore:
    {
        // The lobby's own state is asked first, since full screen may have changed without these
        // buttons.
        auto* lobby = m_init.host ? static_cast<ILobby*>(m_init.host->QueryInterface(&IID_ILobby, VER_ILobby)) : nullptr;
        if (lobby)
            m_fullScreen = lobby->IsFullScreen();
        const bool maximise = id == kVimbrelMaximise;
        // Maximise while not full screen compares true with false and goes on to send code 2;
        // pressed while already full screen it stops here.
        if (maximise == m_fullScreen)
            return; // already so
        SendEvent(maximise ? 2 : 3);
        Button(kVimbrelMaximise)->setVisible(!maximise);
        Button(kVimbrelRestore)->setVisible(maximise);
        return;
    }
    default:
        break;
    }
    // Only back, forward and refresh reach this point, and they need the view.
    if (!m_view)
        return;
    try
    {
        if (id == kVimbrelBack)
            m_view->back();
        else if (id == kVimbrelForward)
            m_view->forward();
        else if (id == kVimbrelRefresh)
            m_view->reload();
    }
    catch (...)
    {
        // A failing browser call leaves the page as it is.
    }
}

void CWebGameView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_view)
        return;
    auto* lobby = m_init.host ? static_cast<ILobby*>(m_init.host->QueryInterface(&IID_ILobby, VER_ILobby)) : nullptr;
    // Without a lobby this is false, so the Maximise button is the one shown.
    m_fullScreen = lobby && lobby->IsFullScreen();
    if (QPushButton* max = Button(kVimbrelMaximise))
        max->setVisible(!m_fullScreen);
    if (QPushButton* restore = Button(kVimbrelRestore))
        restore->setVisible(m_fullScreen);
    const int cx = event->size().width();
    const int cy = event->size().height();
    // Leaves 23 pixels above for the bar: a window of 800 by 600 gives a view of 794 by 575. The
    // lower bound of 0 keeps very small windows from giving negative sizes.
    m_view->setGeometry(2, 23, std::max(0, cx - 6), std::max(0, cy - 25));
    if (m_loading)
        m_loading->move(cx / 2 - 129, cy / 2 - 25);
}

bool CWebGameView::event(QEvent* event)
{
    // The second test matters without an application object: TabCloseType then returns None, which
    // must not match an event of type None.
    if (event->type() == TabCloseType() && event->type() != QEvent::None)
    {
        // Sends the same code as Close but leaves the timers and m_closed alone, so a later Close
        // still does its work.
        SendEvent(1);
        return true;
    }
    return QWidget::event(event);
}

} // namespace vimbrel

#include "lobby/app/LobbyDlg.h"

#include "lobby/app/DialogSink.h"
#include "lobby/app/Startup.h"
#include "lobby/core/LobbyText.h"
#include "lobby/core/WebAddress.h"
#include "lobby/views/BossKey.h"
#include "lobby/views/DownloadAvata.h"
#include "lobby/views/FullScreenDlg.h"
#include "lobby/views/GlobalHotKey.h"
#include "lobby/views/PageDialogs.h"
#include "lobby/views/TrayIcon.h"
#include "lobby/views/UserInfoDlg.h"
#include "outside/alertine/Alertine.h"
#include "outside/knobbel/Knobbel.h"
#include "outside/ledgra/ILedgra.h"
#include "outside/vistrel/WebContainer.h"
#include "panels/corrasel/Corrasel.h"
#include "panels/idrevon/Idrevon.h"
#include "panels/sidrelle/Sidrelle.h"
#include "panels/tessaly/ITessaly.h"
#include "panels/tessaly/TessalyRules.h"
#include "panels/ulvesta/Ulvesta.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/ProgramVersion.h"
#include "platform/RuntimeFolder.h"
#include "platform/StartupTrace.h"
#include "platform/qt/SkinKit.h"
#include "platform/qt/QtText.h"
#include "stores/lannoret/ILannoretObj.h"
#include "stores/pranvel/IPranvel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QWebEngineUrlScheme>

#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace orvantis
{

// The account service's sink: events reach the dialog on the UI thread (Ledgra posts them there).
class CLobbyDlg::CLedgraSink final : public CDialogSink<CLobbyDlg, ILedgraSink, &IID_ILedgraSink, VER_ILedgraSink>
{
public:
    using CDialogSink::CDialogSink;
    void OnAccountEvent(int event, int code) override
    {
        if (m_owner)
            m_owner->OnAccountEvent(event, code);
    }
};

namespace
{

std::string CopyOut(const char* buffer, std::size_t size)
{
    return std::string(buffer, strnlen(buffer, size));
}

} // namespace

std::vector<std::string>& CLobbyDlg::ReleaseLog()
{
    static std::vector<std::string> log;
    return log;
}

CLobbyDlg::CLobbyDlg(LobbyDlgOptions options)
    : m_options(std::move(options)),
      m_cfg(m_options.userConfigFolder, m_options.programFolder),
      m_brandTitle(Gbk("科维棋牌")),
      m_libraries(m_options.programFolder),
      m_browser(m_dispatcher, m_options.browserOpener)
{
    setObjectName("CLobbyDlg");
    setWindowTitle(platform::QStringFromGbk(m_brandTitle));
    resize(1024, 700);
    // The lobby's own skin; the left pane switches its item 202 (ShowLeftPane).
    platform::SkinKit::Instance().SkinWindow(this, platform::SkinKind::DialogBackground, QStringLiteral("maindialog"));
    lobby::ReadClientSettings(m_config, m_cfg);
    lobby::ReadLobbyConfig(m_config, m_cfg, m_options.folders.local);
    m_flow = std::make_unique<CLogonFlow>(*this, m_host, m_options.platId, m_config.webLogon);
    UpgradeSettings upgrade;
    upgrade.startName = m_config.startName;
    upgrade.className = m_config.className;
    upgrade.publicKey = m_cfg.GetString("upgrade", "publicKey", "");
    upgrade.commonFolder = m_options.folders.common;
    upgrade.programPath = m_options.programFolder + "/" + kProgramName;
    upgrade.platId = m_options.platId;
    m_upgrade = std::make_unique<CUpgradeCheck>(*this, std::move(upgrade));
    m_magicFaces = std::make_unique<lobbyviews::CDownloadAvata>(m_options.folders.common,
                                                               m_cfg.GetString("account", "pinSha256", ""));
    m_tray = std::make_unique<lobbyviews::CTrayIcon>([this](int command) {
        if (command == lobbyviews::CTrayIcon::kRestoreCommand)
            RestoreLobby();
        else if (command == lobbyviews::CTrayIcon::kExitCommand)
            (void)ExitLobby(false);
    });
    // The boss key is registered once the log-in is over (AddWindowFurniture): pressed at the
    // log-in window it would bring up a lobby still being made.
}

CLobbyDlg::~CLobbyDlg()
{
    m_ending = true;
    m_cancelWork->store(true);
    if (m_connectTest)
        m_connectTest->Stop();
    for (std::thread& worker : m_workers)
        if (worker.joinable())
            worker.join();
    ReleaseModules();
    for (const auto& [name, fd] : m_locks)
        ::close(fd);
}

void CLobbyDlg::ReleaseModules()
{
    auto& log = ReleaseLog();
    // Rooms first: their windows live in the room tab bar; then the home tab and the pages.
    m_host.ReleaseRooms();
    ReleaseWebGames();
    m_views.reset();
    ReleaseDownloadSink();
    if (m_accountSink)
    {
        m_accountSink->Detach();
        m_accountSink->Release();
        m_accountSink = nullptr;
        log.push_back("account sink");
    }
    // Nothing released may still be reached through QueryInterface.
    m_host.SetModules({});
    ReleaseDownloadWindow();
    const auto release = [&log](auto*& module, const char* name) {
        if (module)
        {
            module->Release();
            module = nullptr;
            log.push_back(name);
        }
    };
    // However the lobby ends, its log-in ends with it (a no-op when logged out already).
    Logout();
    release(m_account, "Ledgra");
    release(m_history, "Pranvel");
    if (m_logonWindow)
    {
        m_logonWindow.reset();
        log.push_back("Tessaly");
    }
    release(m_roomBar, "RoomCorrasel");
    release(m_leftTabs, "Sidrelle");
    release(m_buttons, "Knobbel");
    release(m_info, "Idrevon");
    release(m_tree, "Halvorin");
    release(m_webGameList, "Pellano");
    m_host.SetModules({});
}

void CLobbyDlg::CreateViews()
{
    // The web engine needs the pages' schemes registered before the application exists (main
    // does it); without them the lobby keeps a plain home page.
    if (QWebEngineUrlScheme::schemeByName(QByteArrayLiteral("webgame")).name().isEmpty())
        return;
    CWebContainer::SetKeyPin(m_cfg.GetString("account", "pinSha256", "").c_str());
    lobbyviews::LobbyViewsEnv env;
    env.lobby = this;
    env.window = this;
    env.keyPin = m_cfg.GetString("account", "pinSha256", "");
    env.platformOrigin = [this] {
        std::string base;
        if (m_options.urlTable)
            (void)m_options.urlTable->GetBaseUrl(0, base);
        return base;
    };
    // The account service's pages are platform pages too: its registration page's report puts
    // the new name into the log-in window, as the log-in window's own registration form does.
    env.accountOrigins = [this] { return m_flow ? m_flow->Servers().webLogon : std::vector<std::string>(); };
    env.registered = [this](const std::string& text) {
        const std::optional<std::string> name = tessaly::RegistrationReportName(text);
        auto* window = static_cast<ITessalyCtrl*>(QueryInterface(&IID_ITessalyCtrl, VER_ITessalyCtrl));
        if (!name || !window)
        {
            LAND_LOG(platform::LogLevel::Warning, "lobby", "a registration report was not taken: %s",
                     name ? "no log-in window" : "no account name");
            return;
        }
        window->AddAccount(name->c_str(), 0, 0);
    };
    env.playerQuery = [this] {
        const auto record = Record();
        const auto identity = record ? lobby::IdentityFromAccountRecord(record->bytes) : std::nullopt;
        if (!identity || identity->userId == 0)
            return std::string();
        return "userid=" + std::to_string(identity->userId) +
               "&code=" + lobby::SignatureCode(identity->userId, lobby::CodeText(*identity, WebSettingsNow()));
    };
    env.logonAgain = [this] {
        std::string account, password;
        if (StoredAccount(account, password))
            (void)Logon(account.c_str(), password.c_str(), false, 0);
    };
    env.setNameAndSex = [this](const char* name, bool boy) { return m_info && m_info->SetNameAndSex(name, boy); };
    env.layOutLeftPane = [this](bool show) { ShowLeftPane(show); };
    env.layOut = [this] { LayOut(); };
    env.roomFlag = [this] { return m_host.RoomCount() > 0; };
    env.roomWindows = [this] {
        std::vector<QWidget*> windows;
        for (const int id : m_host.RoomIds())
            if (room::IGameRoomCtrl* r = m_host.FindRoom(id); r && r->GetHwnd())
                windows.push_back(r->GetHwnd());
        for (const int id : m_host.WebGameIds())
            if (IVimbrel* game = m_host.FindWebGame(id); game && game->GetHwnd())
                windows.push_back(game->GetHwnd());
        return windows;
    };
    m_views = std::make_unique<lobbyviews::CLobbyViews>(std::move(env));
    // Before the log-in window runs, so that the first log-in loads its page too.
    (void)m_views->CreateHiddenPage();
}

bool CLobbyDlg::StartModules()
{
    // Until the log-in window opens no event loop runs, so no callback can be under way: the
    // start's boxes may wait. From the window's loop on they do not.
    m_beforeEventLoop = true;
    struct EndOfStart
    {
        bool& flag;
        ~EndOfStart() { flag = false; }
    } endOfStart{m_beforeEventLoop};
    // 1. The account history: the local folder's, then the other edition's.
    if (auto create = m_libraries.Factory<IPranvel* (*)()>("Pranvel", "CreateIPranvel"))
        m_history = create();
    if (m_history)
    {
        (void)m_history->Load((m_options.folders.local + "/userhis.xml").c_str(), false);
        (void)m_history->Load((m_options.folders.editionData + "/userhis.xml").c_str(), true);
    }
    // 2. The account service.
    if (auto create = m_libraries.Factory<ILedgraObj* (*)()>("Ledgra", "CreateILedgraObj"))
        m_account = create();
    if (m_account)
    {
        m_account->SetDispatcher(&m_dispatcher);
        tagLedgraInit init;
        init.platId = m_options.platId;
        init.tnid = m_config.tnid;
        init.version = static_cast<std::int32_t>(platform::ReadProgramVersion(m_options.programFolder + "/" + kProgramName));
        std::strncpy(init.client, m_options.clientText.c_str(), sizeof init.client - 1);
        (void)m_account->Init(init, this);
    }
    // 3. The download window (wired with the sinks below).
    CreateDownloadWindow();
    tagSinkHost sinkHost{nullptr, this};
    // 4. The individual-info panel.
    if (auto create = m_libraries.Factory<IIndividualInfoCtrl* (*)()>("Idrevon", "CreateIndividualInfoCtrl"))
        m_info = create();
    if (m_info)
    {
        (void)m_info->SetSink(&sinkHost);
        (void)m_info->Create(0x50000000, 2, 20, 320, 70, static_cast<UINT>(m_nextChildId++), this);
    }
    // 5. The button bar of the pages, and the lobby's web pages (page dialogs, bulletins).
    if (auto create = m_libraries.Factory<IKnobbelCtrl* (*)()>("Knobbel", "CreateKnobbelCtrl"))
        m_buttons = create();
    if (m_buttons)
    {
        (void)m_buttons->SetSink(&sinkHost);
        (void)m_buttons->Create(0x50000000, 322, 20, 0, 70, static_cast<UINT>(m_nextChildId++), this);
    }
    CreateViews();
    // 6. The left tab bar.
    if (auto create = m_libraries.Factory<ISidrelleCtrl* (*)()>("Sidrelle", "CreateSidrelleCtrl"))
        m_leftTabs = create();
    if (m_leftTabs)
    {
        (void)m_leftTabs->SetSink(&sinkHost);
        (void)m_leftTabs->Create(0x50000000, 2, 141, 290, 440, static_cast<UINT>(m_nextChildId++), this);
    }
    else
    {
        // Without the left tab bar the tree sits in the left pane itself.
        m_leftPane = new QWidget(this);
        m_leftPane->setObjectName("LeftPane");
        m_leftPane->setGeometry(2, 94, 290, 440);
    }
    // 7. The room tab bar.
    if (auto create = m_libraries.Factory<CreateRoomCorraselCtrlFn>("RoomCorrasel", "CreateRoomCorraselCtrl"))
        m_roomBar = create();
    if (m_roomBar)
    {
        (void)m_roomBar->Create(0x50000000, 300, 94, 0, 0, static_cast<UINT>(m_nextChildId++), this);
        m_roomBar->SetSink(this);
    }
    // 8. The game tree.
    if (auto create = m_libraries.Factory<CreateTreeCtrlFn>("Halvorin", "CreateTreeCtrl"))
        m_tree = create();
    QWidget* treeParent = m_leftTabs ? m_leftTabs->GetHwnd() : m_leftPane.data();
    if (m_tree)
    {
        (void)m_tree->Create(0x50000000, 30, 30, 0, 0, static_cast<UINT>(m_nextChildId++), treeParent);
        m_tree->Init(this, static_cast<ILobby*>(this), 0);
        m_tree->Show(false);
    }
    // 9. The web-game list (its tab comes after the tree's).
    CreateWebGameList();
    m_createRoom = m_libraries.Factory<room::IGameRoomCtrl* (*)()>("Tabrinth", "CreateRoomCtrl");
    // 10. The log-in window.
    if (m_options.logonWindow)
        m_logonWindow = m_options.logonWindow(this, this);
    // 11. The home page: the room tab bar's first tab.
    if (m_roomBar)
    {
        m_homePage = m_views ? m_views->CreateHomeTab(m_roomBar->GetHwnd()) : nullptr;
        if (!m_homePage)
        {
            auto* label = new QLabel(platform::QStringFromGbk(Gbk("游戏大厅")));
            label->setAlignment(Qt::AlignCenter);
            m_homePage = label;
        }
        m_homePage->setObjectName("HomePage");
        (void)m_roomBar->AddTab(m_homePage, Gbk("游戏大厅").c_str(), 0, 0, 0);
    }
    SetQueryModules();
    // 13. The account sink.
    if (m_account)
    {
        m_accountSink = new CLedgraSink(this);
        m_accountSink->AddRef();
        if (auto* container = static_cast<IAsyncDataContainer*>(
                m_account->QueryInterface(&IID_IAsyncDataContainer, VER_IAsyncDataContainer)))
            (void)container->AddSink(m_accountSink);
    }
    WireDownloadWindow();
    // Both pages first, then the selection, which hides every page but the tree's (a page
    // added afterwards would keep showing over it).
    if (m_leftTabs && m_tree && m_tree->GetHwnd())
        (void)m_leftTabs->AddTab(m_tree->GetHwnd(), Gbk("休闲对战").c_str(), 0, 0);
    if (m_leftTabs && m_webGameList && m_webGameList->GetHwnd())
        (void)m_leftTabs->AddTab(m_webGameList->GetHwnd(), Gbk("网页游戏").c_str(), 0, 0);
    if (m_leftTabs)
        m_leftTabs->SelectTab(0);
    if (m_tree)
        m_tree->Show(true);
    CreateDialogs();
    // Button 1026: the settings, once the account service is there.
    m_settingsButton = new QPushButton(this);
    m_settingsButton->setObjectName("SystemSetButton");
    m_settingsButton->setProperty("controlId", 1026);
    m_settingsButton->setToolTip(platform::QStringFromGbk(Gbk("系统设置")));
    m_settingsButton->setFocusPolicy(Qt::NoFocus);
    platform::SkinKit::Instance().SkinWindow(m_settingsButton, platform::SkinKind::Button, QStringLiteral("systemset_btn"));
    m_settingsButton->setIcon(QIcon(platform::SkinKit::Instance().Picture(QStringLiteral("icon_settings"))));
    connect(m_settingsButton, &QPushButton::clicked, this, [this] {
        if (m_account)
            (void)ShowUserInfoDialog(true);
    });
    // Button 1003 on the left edge of the room tab area: hides the left pane, or shows it again.
    m_paneButton = new QPushButton(this);
    m_paneButton->setObjectName("hide_show_btn_1003");
    m_paneButton->setProperty("controlId", 1003);
    m_paneButton->setFocusPolicy(Qt::NoFocus);
    platform::SkinKit::Instance().SkinWindow(m_paneButton, platform::SkinKind::Button, QStringLiteral("hide_show_btn"));
    connect(m_paneButton, &QPushButton::clicked, this, [this] {
        if (m_leftTabs && m_leftTabs->GetHwnd())
            ShowLeftPane(m_leftTabs->GetHwnd()->isHidden());
    });
    ShowPaneButtonLook();
    LayOut();
    // 15. Without the log-in window the lobby cannot log in.
    if (!m_logonWindow)
    {
        (void)Alertine(Gbk("游戏大厅").c_str(), Gbk("游戏大厅不完整，请重新下载游戏大厅程序").c_str(), nullptr, nullptr, 2,
                       0, 1, this, nullptr);
        return false;
    }
    if (!m_flow->Start())
    {
        if (!m_ending)
            LAND_LOG(platform::LogLevel::Info, "lobby", "the log-in window closed without a log-in: the lobby ends");
        return false;
    }
    return !m_ending;
}

void CLobbyDlg::SetQueryModules()
{
    // The modules QueryInterface asks, in the host interface's order.
    m_host.SetModules({m_tree, m_webGameList, m_info, m_buttons, m_leftTabs, m_roomBar,
                       m_logonWindow ? m_logonWindow->Module() : nullptr, m_history, m_account, m_options.urlTable,
                       m_downloads});
}

void CLobbyDlg::LayOut()
{
    const int cx = width(), cy = height();
    // The online-count bar takes its strip only when the server list shows it.
    const bool countBar = m_searchBar && m_showPeopleCount;
    const int m = countBar ? lobbyviews::CSearchBar::kHeight : 0;
    if (m_searchBar)
    {
        m_searchBar->setVisible(countBar);
        if (countBar)
            m_searchBar->setGeometry(1, cy - m - 2, 291, m);
    }
    if (m_skinButton)
        m_skinButton->move(cx - 110, 0);
    if (m_leftTabs && m_leftTabs->GetHwnd())
        m_leftTabs->Move(2, 94, 290, cy - m - 97);
    if (m_leftPane)
    {
        m_leftPane->setGeometry(2, 94, 290, cy - m - 97);
        if (m_tree && m_tree->GetHwnd())
            m_tree->GetHwnd()->setGeometry(m_leftPane->rect());
    }
    if (m_roomBar && m_roomBar->GetHwnd() && !m_isFullScreen)
    {
        const int left = (m_leftTabs && m_leftTabs->GetHwnd() && m_leftTabs->GetHwnd()->isHidden()) ? 7 : 300;
        // The bulletin bar has its band above the tab area, whether it shows or not.
        const int band = m_views ? m_views->BulletinBand() : 0;
        if (band > 0)
            m_views->PlaceBulletinBar(QRect(left, 94, cx + 1 - left, band));
        m_roomBar->Move(left, 94 + band, cx + 1 - left, cy - m - 2 - 94 - band);
        if (m_paneButton)
        {
            const QRect area = m_roomBar->GetHwnd()->geometry();
            m_paneButton->move(left - 8, (area.bottom() + 1 - area.top()) / 2 + 80);
            m_paneButton->setVisible(m_leftTabs && m_leftTabs->GetHwnd());
            m_paneButton->raise();
        }
    }
    if (m_info && m_info->GetHwnd())
        m_info->GetHwnd()->move(2, 20);
    if (m_buttons && m_buttons->GetHwnd())
        m_buttons->GetHwnd()->setGeometry(322, 20, std::max(0, cx - 324), 70);
    if (m_settingsButton)
        m_settingsButton->move(cx - 88, 0);
}

void CLobbyDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOut();
}

void CLobbyDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter goes to the individual-info panel; neither Enter nor Escape closes the lobby.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
    {
        // Once: a panel that passes the key back up does not send it round again.
        if (m_info && m_info->GetHwnd() && !m_forwardingKey)
        {
            m_forwardingKey = true;
            QKeyEvent copy(QEvent::KeyPress, event->key(), event->modifiers());
            QApplication::sendEvent(m_info->GetHwnd(), &copy);
            m_forwardingKey = false;
        }
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape)
    {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CLobbyDlg::closeEvent(QCloseEvent* event)
{
    // The close box: re-read the settings, then exit with the tips.
    lobby::ReadLobbyConfig(m_config, m_cfg, m_options.folders.local);
    event->ignore();
    // After the close event has ended: a dialog shown while its parent closes would be shut at once.
    QTimer::singleShot(0, this, [this] { (void)ExitLobby(true); });
}

bool CLobbyDlg::eventFilter(QObject* watched, QEvent* event)
{
    // The room tab bar's close button: the room decides (it may ask the player).
    if (event->type() == CTabCloseEvent::Type())
    {
        for (const int id : m_host.RoomIds())
            if (room::IGameRoomCtrl* r = m_host.FindRoom(id); r && r->GetHwnd() == watched)
            {
                (void)r->CloseRoom(false);
                return true;
            }
    }
    return QWidget::eventFilter(watched, event);
}

bool CLobbyDlg::IsBusy()
{
    // The log-in window asks before it logs in: once every room and web game has closed, the
    // account that had them has left.
    if (m_host.IsBusy())
        return true;
    AccountLeft();
    return false;
}

void CLobbyDlg::AccountLeft()
{
    // The boxes the rooms showed for the account, and those the lobby showed for its rooms,
    // stand for an account that is gone; questions among them are answered as closed. Its
    // offline messages not shown yet go too.
    if (m_views)
        m_views->OnAccountLeft();
    (void)alertine::CloseAccountBoxes();
}

void CLobbyDlg::EndAccountTabs()
{
    // The account's log-in has ended at its service: its rooms let go at once (each one's game
    // ended, a running hand given up at the server, the closed event dropping its tab), and its
    // web games close. Nothing asks: the account is no longer there to answer.
    for (const int id : m_host.RoomIds())
    {
        room::IGameRoomCtrl* r = m_host.FindRoom(id);
        if (!r)
            continue; // closed meanwhile
        auto* end = static_cast<room::IGameRoomAccountEnd*>(
            r->QueryInterface(&room::IID_IGameRoomAccountEnd, room::VER_IGameRoomAccountEnd));
        if (end)
            (void)end->EndForAccount();
        else
            (void)r->CloseRoom(false);
    }
    // Every web game is asked, whatever another answers.
    for (const int id : m_host.WebGameIds())
        if (IVimbrel* game = m_host.FindWebGame(id))
        {
            game->AddRef();
            (void)game->Close();
            game->Release();
        }
    AccountLeft();
}

void* CLobbyDlg::QueryInterface(const GUID* iid, DWORD version)
{
    if (IsInterfaceMatch(iid, version, IID_ILobbyAccountLeave, VER_ILobbyAccountLeave))
        return static_cast<ILobbyAccountLeave*>(this);
    if (IsInterfaceMatch(iid, version, IID_ILobbyLoginEnd, VER_ILobbyLoginEnd))
        return static_cast<ILobbyLoginEnd*>(this);
    return m_host.QueryInterface(iid, version, this);
}

void CLobbyDlg::OnServerEndedLogin(const char* text, bool elsewhere)
{
    // Often from a room's packet handler: the rooms end from the loop, not inside it.
    QPointer<CLobbyDlg> self(this);
    m_dispatcher.Post([self, words = std::string(text ? text : ""), elsewhere] {
        // Only the first word of the end speaks: by then the log-in is no longer held.
        if (!self || self->m_ending || !self->m_account || self->m_account->GetState() != kLedgraStateLoggedIn)
            return;
        LAND_LOG(platform::LogLevel::Info, "lobby", "a server closed a link: the log-in has ended");
        // The ticket is dead at the service already; the record goes here, as the check's end
        // forgets it, so that the panel, the tree's questions and the rooms agree.
        self->Logout();
        self->m_flow->LogonEnded(words, elsewhere);
    });
}

void CLobbyDlg::CloseAccountTabs(std::function<void(bool closed)> done)
{
    if (!done)
        done = [](bool) {};
    if (m_closingAccountTabs || m_ending)
    {
        QPointer<CLobbyDlg> self(this);
        m_dispatcher.Post([self, done] {
            if (self)
                done(false);
        });
        return;
    }
    m_closingAccountTabs = true;
    AskAccountTabsFrom(m_host.RoomIds(), 0, std::move(done));
}

void CLobbyDlg::AskAccountTabsFrom(std::vector<int> rooms, std::size_t next, std::function<void(bool)> done)
{
    // Every room says first whether it may go, its questions answered, and none acts before
    // all have: one that refuses, or a no, leaves every room (a sign-up, a game) as it was.
    QPointer<CLobbyDlg> self(this);
    for (; next < rooms.size(); ++next)
    {
        room::IGameRoomCtrl* r = m_host.FindRoom(rooms[next]);
        auto* leave = r ? static_cast<room::IGameRoomLeave*>(
                              r->QueryInterface(&room::IID_IGameRoomLeave, room::VER_IGameRoomLeave))
                        : nullptr;
        if (!leave)
            continue; // closed meanwhile, or a room that asks as it closes
        leave->AskBeforeLeaving([self, rooms, next, done](bool mayLeave) {
            if (!self)
                return;
            self->m_dispatcher.Post([self, rooms, next, done, mayLeave] {
                if (!self)
                    return;
                if (!mayLeave || self->m_ending)
                {
                    self->m_closingAccountTabs = false;
                    done(false);
                    return;
                }
                self->AskAccountTabsFrom(rooms, next + 1, done);
            });
        });
        return;
    }
    CloseAccountTabsFrom(std::move(rooms), 0, std::move(done));
}

void CLobbyDlg::CloseAccountTabsFrom(std::vector<int> rooms, std::size_t next, std::function<void(bool)> done)
{
    // Each step goes on from the lobby's dispatcher: after the closed event a room posted there
    // (its tab goes first), and never inside the room's call or its question's answer.
    QPointer<CLobbyDlg> self(this);
    const auto finish = [this, self, done](bool closed) {
        m_dispatcher.Post([self, done, closed] {
            if (!self)
                return;
            self->m_closingAccountTabs = false;
            if (closed && !self->m_ending)
                self->AccountLeft(); // what the account's rooms and messages left open goes with it
            done(closed && !self->m_ending);
        });
    };
    for (; next < rooms.size(); ++next)
    {
        room::IGameRoomCtrl* r = m_host.FindRoom(rooms[next]);
        if (!r)
            continue; // closed meanwhile
        auto* leave = static_cast<room::IGameRoomLeave*>(r->QueryInterface(&room::IID_IGameRoomLeave,
                                                                            room::VER_IGameRoomLeave));
        if (!leave)
        {
            if (!r->CloseRoom(false))
                return finish(false);
            continue;
        }
        leave->LeaveAsAnswered([self, rooms, next, done](bool closed) {
            if (!self)
                return;
            self->m_dispatcher.Post([self, rooms, next, done, closed] {
                if (!self)
                    return;
                if (!closed || self->m_ending)
                {
                    self->m_closingAccountTabs = false;
                    done(false);
                    return;
                }
                self->CloseAccountTabsFrom(rooms, next + 1, done);
            });
        });
        return;
    }
    // The web games close without asking; one that stays keeps the account.
    finish(m_host.CloseWebGames());
}

int CLobbyDlg::ShowUserInfoDialog(bool editable)
{
    if (m_account && m_account->GetState() == kLedgraStateBusy)
        return 0;
    lobby::ReadLobbyConfig(m_config, m_cfg, m_options.folders.local);
    lobbyviews::UserInfoEnv env;
    env.views = m_views.get();
    env.settings = [this] {
        return lobbyviews::SystemSettings{m_config.bossKey, m_config.netLine, m_config.closePane, m_config.exitTips};
    };
    env.apply = [this](const lobbyviews::SystemSettings& settings) {
        m_config.bossKey = settings.bossKey;
        m_config.closePane = settings.closePane;
        m_config.netLine = settings.netLine;
        m_config.exitTips = settings.exitTips;
        (void)RegisterBossKey();
        if (!lobby::WriteLobbyConfig(m_config, m_options.folders.local))
            LAND_LOG(platform::LogLevel::Error, "lobby", "the settings could not be saved");
    };
    env.trayAvailable = m_tray && m_tray->IsAdded(); // as the exit box offers it
    lobbyviews::CUserInfoDlg dialog(std::move(env), editable ? 1 : 0, this);
    (void)dialog.exec();
    return 1;
}

bool CLobbyDlg::RegisterBossKey()
{
    // On X11 the key is grabbed for the whole display, so that it acts whichever window has the
    // focus (a game is a program of its own). Where the desktop offers no global keys it is an
    // application shortcut: it acts while a window of the lobby has the focus.
    if (!m_bossKey)
    {
        m_bossKey = new QShortcut(this);
        m_bossKey->setContext(Qt::ApplicationShortcut);
        connect(m_bossKey, &QShortcut::activated, this, [this] { OnBossKey(); });
    }
    if (!m_globalBossKey && lobbyviews::CGlobalHotKey::Available())
        m_globalBossKey = std::make_unique<lobbyviews::CGlobalHotKey>([this] { OnBossKey(); });
    // A word the table cannot stand for, or a plain key that would take typing away from the
    // lobby's text boxes, is not registered.
    const bool usable = lobbyviews::IsUsableBossKey(m_config.bossKey);
    bool registered = usable;
    if (m_globalBossKey)
    {
        m_bossKey->setKey(QKeySequence());
        if (usable)
            registered = m_globalBossKey->Register(m_config.bossKey); // lets go of the old key first
        else
            m_globalBossKey->Unregister();
    }
    else
        m_bossKey->setKey(usable ? lobbyviews::BossKeySequence(m_config.bossKey) : QKeySequence());
    if (!registered && m_config.bossKey != 0)
    {
        NoticeInFront(Gbk("游戏大厅"), Gbk(lobbyviews::BossKeyFailureText(m_config.bossKey).c_str()), 2);
        return false;
    }
    return true;
}

void CLobbyDlg::OnBossKey()
{
    if (isVisible() && !isMinimized())
    {
        const bool tray = m_tray && m_tray->IsAdded();
        SendAway();
        if (tray)
            m_tray->Remove();
        return;
    }
    RestoreLobby();
}

void CLobbyDlg::RestoreLobby()
{
    if (m_ending)
        return;
    // Back as it was before (maximised stays maximised), in front. A lobby the boss key or the
    // close box sent away takes the state it had then: the window manager may forget the
    // maximised state of a window it unmaps or iconifies.
    Qt::WindowStates state = windowState() & ~Qt::WindowMinimized;
    if ((isHidden() || isMinimized()) && m_stateBeforeAway)
        state = *m_stateBeforeAway;
    m_stateBeforeAway.reset();
    if (state & Qt::WindowFullScreen)
        showFullScreen();
    else if (state & Qt::WindowMaximized)
        showMaximized();
    else
        showNormal();
    raise();
    activateWindow();
    if (m_tray && !m_tray->IsAdded())
        (void)m_tray->Add(this, QIcon(platform::SkinKit::Instance().Picture(QStringLiteral("tray_icon"))));
}

void CLobbyDlg::SendAway()
{
    if (isVisible() && !isMinimized())
        m_stateBeforeAway = windowState() & ~Qt::WindowMinimized;
    // Without a tray icon a hidden lobby could only come back through a second start.
    if (m_tray && m_tray->IsAdded())
        hide();
    else
        showMinimized();
}

void CLobbyDlg::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Back in front by another way (the task bar): the state kept when it went away is old. (Its
    // state changes are no sign: the window manager reports passing states while it iconifies.)
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !isMinimized())
        m_stateBeforeAway.reset();
}

void CLobbyDlg::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_noticesAfterShow.empty())
        return;
    // After the window is mapped, so that the notices stand over it.
    QTimer::singleShot(0, this, [this] {
        std::vector<WaitingNotice> waiting = std::move(m_noticesAfterShow);
        m_noticesAfterShow.clear();
        for (WaitingNotice& n : waiting)
            NoticeInFront(std::move(n.caption), std::move(n.text), n.icon);
    });
}

void CLobbyDlg::NoticeInFront(std::string caption, std::string text, int icon)
{
    if (!isVisible())
    {
        m_noticesAfterShow.push_back({std::move(caption), std::move(text), icon});
        return;
    }
    alertine::ShowNoticeInFront(caption.c_str(), text.c_str(), icon, this);
}

void CLobbyDlg::AddWindowFurniture()
{
    const QIcon icon(platform::SkinKit::Instance().Picture(QStringLiteral("tray_icon")));
    setWindowIcon(icon);
    if (m_tray && !m_tray->Add(this, icon))
        LAND_LOG(platform::LogLevel::Info, "lobby", "no notification area: the close box minimises the lobby");
    if (!m_fullScreen)
        m_fullScreen = new lobbyviews::CFullScreenDlg(this, [this] {
            m_isFullScreen = false;
            QTimer::singleShot(0, this, [this] {
                LayOut();
                RestoreLobby();
            });
        });
    // Last of the start-up: the log-in is over, the lobby is whole.
    (void)RegisterBossKey();
}

lobby::WebSettings CLobbyDlg::WebSettingsNow() const
{
    lobby::WebSettings s;
    s.tnid = m_config.tnid;
    s.platId = m_options.platId;
    s.client = m_options.clientText;
    s.logoned = m_config.showFlashPlayer;
    s.checkText = m_config.checkText.empty() ? std::string(lobby::kDefaultCheckText) : m_config.checkText;
    return s;
}

int CLobbyDlg::GetUrl(const tagUrlRequest* request, std::string* out)
{
    if (!out)
        return 1;
    out->clear();
    if (!request || !m_options.urlTable)
        return 1;
    std::optional<lobby::WebIdentity> identity;
    if (const auto record = Record())
        identity = lobby::IdentityFromAccountRecord(record->bytes);
    *out = lobby::CWebAddress(*m_options.urlTable).Build(*request, identity ? &*identity : nullptr, WebSettingsNow());
    return 1;
}

bool CLobbyDlg::IsGamePageId(int urlid)
{
    // The game's help (23; 13 of a match kind, 401 in a match room), the frame's page (24) and
    // the match table's ranking (30): asked for while a game runs.
    return urlid == 13 || urlid == 23 || urlid == 24 || urlid == 30 || urlid == 401;
}

int CLobbyDlg::OpenUrl(const tagUrlRequest* request, const char* url, bool external)
{
    std::string address = url ? url : "";
    if (!url && request)
        (void)GetUrl(request, &address);
    if (address.empty())
        return 0;
    if (external)
    {
        // A desktop without a browser (no opener, or one that fails later) gets the page here:
        // the pages a game asks for in a window of their own beside the game (the lobby coming
        // forward would hide the running game), the others in the home tab.
        if (!platform::IsWebLink(address))
            return 0;
        const bool gamePage = request && !url && IsGamePageId(request->urlid);
        const auto instead = [this, gamePage](const std::string& failed)
        {
            if (gamePage && !m_ending && m_views && m_views->OpenGamePage(failed))
                return;
            OpenInsteadOfTheBrowser(failed);
        };
        if (!m_browser.Open(address, instead))
            instead(address);
        return 1;
    }
    if (!m_views || !m_views->OpenInHome(address))
        LAND_LOG(platform::LogLevel::Info, "lobby", "no home view for %s",
                 lobby::AddressForLog(address).c_str());
    ShowLeftPane(true);
    return SelectLobbyPage();
}

void CLobbyDlg::OpenInsteadOfTheBrowser(const std::string& url)
{
    if (m_ending)
        return;
    // Asked for from the open log-in window (its recovery and registration links): the page
    // comes over that window, and the lobby behind it, which no one has logged in to, stays as
    // it is (its panes would show a log-in and a download that never started).
    if (m_logonWindow && m_logonWindow->IsOpen() && m_views &&
        m_views->OpenOverLogIn(m_logonWindow->Window(), url))
        return;
    if (!m_views || !m_views->OpenInHome(url))
    {
        LAND_LOG(platform::LogLevel::Info, "lobby", "no browser and no home view for an external page");
        (void)ShowMessage(Gbk("游戏大厅").c_str(), Gbk("没有找到可以打开网页的浏览器，网页无法打开。").c_str(), nullptr,
                          nullptr, 2, 0);
        return;
    }
    ShowLeftPane(true);
    (void)SelectLobbyPage();
    if (isMinimized() || !isVisible())
        RestoreLobby();
    raise();
    activateWindow();
}

int CLobbyDlg::ExitLobby(bool ask)
{
    if (ask && m_config.exitTips)
    {
        // The question does not wait (the close box comes here from a timer): its answer goes
        // on, once, while the lobby lives. An open one comes forward instead of a second.
        if (m_exitTips && m_exitTips->isVisible())
        {
            m_exitTips->raise();
            m_exitTips->activateWindow();
            return 1;
        }
        auto* tips = new lobbyviews::CLobbyExitTips(
            this, m_config, [this] { (void)lobby::WriteLobbyConfig(m_config, m_options.folders.local); },
            m_tray && m_tray->IsAdded());
        m_exitTips = tips;
        tips->Ask([this](int answer) {
            if (answer == lobbyviews::CLobbyExitTips::kExit && !m_ending)
                LeaveAfterTips();
        });
        return 1;
    }
    if (ask)
    {
        LeaveAfterTips();
        return 1;
    }
    ExitOnceTabsClosed();
    return 1;
}

void CLobbyDlg::ExitOnceTabsClosed()
{
    if (m_host.RoomIds().empty())
    {
        if (!m_host.IsBusy())
            ExitNow();
        return;
    }
    // The rooms close as for a change of user: their questions do not wait, and a withdrawal the
    // player confirms reaches the sign-up server before its room lets the link go. The lobby
    // ends once every room and web game has gone; one that stays keeps it.
    QPointer<CLobbyDlg> self(this);
    CloseAccountTabs([self](bool closed) {
        if (self && closed && !self->m_ending)
            self->ExitNow();
    });
}

void CLobbyDlg::LeaveAfterTips()
{
    // The close-pane setting decides; without a tray icon to bring it back, a lobby sent away
    // is minimised, never hidden.
    if (m_config.closePane == 0)
    {
        SendAway(); // in the tray, or minimised
        return;
    }
    ExitOnceTabsClosed();
}

void CLobbyDlg::ExitNow()
{
    if (!m_ending)
        LAND_LOG(platform::LogLevel::Info, "lobby", "the lobby ends");
    m_ending = true;
    // Downloads end now: the lobby must not linger (with its instance lock) behind a transfer.
    m_cancelWork->store(true);
    if (m_connectTest)
        m_connectTest->Stop();
    if (m_downloads)
        m_downloads->Destroy();
    if (m_logonWindow && m_logonWindow->IsOpen())
        m_logonWindow->Close(false);
    // The log-in ends with the lobby: its ticket and the pages' code made from it open nothing
    // after this. The request runs aside; the account service's end waits for it (bounded).
    Logout();
    hide();
    QCoreApplication::exit(0);
}

bool CLobbyDlg::Logon(const char* account, const char* password, bool defer, int mode)
{
    return m_flow->Logon(account ? account : "", password ? password : "", defer, mode);
}

void CLobbyDlg::ShowLeftPane(bool show)
{
    if (!m_leftTabs || !m_roomBar)
        return;
    if (m_isFullScreen && m_fullScreen)
        m_fullScreen->Restore();
    m_leftTabs->Show(show);
    ShowPaneButtonLook();
    LayOut();
}

void CLobbyDlg::ShowPaneButtonLook()
{
    if (!m_paneButton)
        return;
    const bool shown = m_leftTabs && m_leftTabs->GetHwnd() && !m_leftTabs->GetHwnd()->isHidden();
    auto& kit = platform::SkinKit::Instance();
    (void)kit.SetDrawItemVisible(m_paneButton, 101, shown);  // the arrow that hides the pane
    (void)kit.SetDrawItemVisible(m_paneButton, 102, !shown); // the arrow that brings it back
    (void)kit.SetDrawItemVisible(this, 202, shown);          // the lobby's look beside the pane, when its skin has one
    m_paneButton->setToolTip(platform::QStringFromGbk(Gbk(shown ? "隐藏左侧面板" : "显示左侧面板")));
}

int CLobbyDlg::ShowLobbyWindow(int showCommand)
{
    switch (showCommand)
    {
    case 0: hide(); break;
    case 6: showMinimized(); break;
    default: showNormal(); break;
    }
    return 1;
}

void CLobbyDlg::OpenSearchPage(const std::string& address)
{
    // The search page loads in the home tab. A room whose tab the player opened and which has
    // not logged on yet stays in front: a search never takes him off the tab he went to.
    QWidget* front = m_roomBar ? m_roomBar->CurrentPage() : nullptr;
    for (const int roomId : m_openingRooms)
        if (room::IGameRoomCtrl* r = m_host.FindRoom(roomId); r && front && r->GetHwnd() == front)
        {
            if (!m_views || !m_views->OpenInHome(address))
                LAND_LOG(platform::LogLevel::Info, "lobby", "no home view for the search page");
            return;
        }
    (void)OpenUrl(nullptr, address.c_str(), false);
}

int CLobbyDlg::SelectLobbyPage()
{
    if (m_roomBar && m_homePage)
        (void)m_roomBar->SelectTab(m_homePage);
    return 1;
}

int CLobbyDlg::RefreshOnlineCount()
{
    return m_searchBar ? m_searchBar->RefreshOnlineCount() : 1;
}

void CLobbyDlg::CreateDialogs()
{
    // The skin colour chosen last time (the skin colour pop-up stores it).
    if (m_config.skinHue != 0 || m_config.skinSaturation != 100 || m_config.skinLightness != 0)
        platform::SkinKit::Instance().AdjustColor(m_config.skinHue, m_config.skinSaturation, m_config.skinLightness);
    lobbyviews::SearchBarEnv env;
    env.lobby = this;
    env.total = [this] { return m_host.OnlineTotal(); };
    env.webCount = [this]() -> std::optional<int> {
        if (auto* web = static_cast<IOnlineCount*>(m_host.QueryInterface(&IID_IOnlineCount, VER_IOnlineCount, nullptr)))
            return std::max(0, web->GetOnlineCount());
        return std::nullopt;
    };
    // The search page: the cfg's, else the platform's own "/search".
    env.searchUrl = m_cfg.GetString("search", "url", "");
    if (env.searchUrl.empty() && m_options.urlTable)
    {
        std::string base;
        if (m_options.urlTable->GetBaseUrl(0, base) && !base.empty())
            env.searchUrl = base + "/search";
    }
    env.partner = m_cfg.GetString("search", "partner", "local");
    env.open = [this](const std::string& address) { OpenSearchPage(address); };
    if (m_config.debug)
        env.debugLog = platform::UserStateFolder() + "/Corvessa/CorvessaGame/log/log";
    m_searchBar = new lobbyviews::CSearchBar(this, std::move(env));
    m_searchBar->show();
    m_tips = new lobbyviews::CLobbyTips(this, [this](bool show) {
        m_config.guestTipsText = show;
        (void)lobby::WriteLobbyConfig(m_config, m_options.folders.local);
    });
    m_skinButton = new QPushButton(this);
    m_skinButton->setObjectName("system_skin_btn_1035");
    m_skinButton->setToolTip(platform::QStringFromGbk(Gbk("皮肤颜色")));
    m_skinButton->setFocusPolicy(Qt::NoFocus);
    platform::SkinKit::Instance().SkinWindow(m_skinButton, platform::SkinKind::Button, QStringLiteral("system_skin_btn"));
    connect(m_skinButton, &QPushButton::clicked, this, [this] { ShowChangeSkin(); });
    m_skinButton->show();
}

void CLobbyDlg::ShowChangeSkin()
{
    if (!m_changeSkin)
        m_changeSkin = new lobbyviews::CChangeSkin(this, m_options.folders.local, [this](const lobbyviews::SkinColour& v) {
            m_config.skinHue = v.hue;
            m_config.skinSaturation = v.saturation;
            m_config.skinLightness = v.lightness;
            m_config.skinTexture = v.texture;
            (void)lobby::WriteLobbyConfig(m_config, m_options.folders.local);
        });
    m_changeSkin->ShowBelow(m_skinButton, m_skinButton->mapToGlobal(QPoint(m_skinButton->width(), 0)).x());
}

void CLobbyDlg::ShowGuestTips()
{
    if (m_config.guestTips && m_tips)
        m_tips->ShowTips(Gbk("体验多款精彩网页游戏，无需另外注册，登录游戏大厅即可立即畅玩！"), QPoint(267, 137));
}

void CLobbyDlg::mousePressEvent(QMouseEvent* event)
{
    // A click on the lobby puts the tips window away.
    if (m_tips)
        m_tips->hide();
    QWidget::mousePressEvent(event);
}

void CLobbyDlg::StartNetLineTest(const lobby::ServerEntries& servers)
{
    if (m_config.netLine != 2)
        return;
    if (!m_connectTest)
        m_connectTest = std::make_unique<lobbyviews::CConnectTest>();
    else if (m_connectTest->Running())
    {
        if (!m_connectTest->Finished())
            return; // the one under way decides
        m_connectTest->Stop();
    }
    QPointer<CLobbyDlg> self(this);
    (void)m_connectTest->Start(
        m_config.netLine, m_options.programFolder + "/libWirrand.so", StoredProxy(), servers, [this, self](int line) {
            // A worker thread: the line is stored on the UI thread (the workers end before the
            // dialog does).
            m_dispatcher.Post([self, line] {
                if (!self || self->m_config.netLine != 2)
                    return;
                self->m_config.netLine = line;
                (void)lobby::WriteLobbyConfig(self->m_config, self->m_options.folders.local);
            });
        });
}

void CLobbyDlg::EnterRoom(int roomId)
{
    // Any thread: posted; the room is entered 200 ms later, from the tree's record.
    m_dispatcher.Post([this, roomId] {
        QTimer::singleShot(200, this, [this, roomId] {
            tagTreeNodeInfo info;
            if (m_tree && m_tree->GetNodeInfo(roomId, &info) && info.node && info.configuration)
            {
                tagTreeEvent event;
                event.type = static_cast<std::int32_t>(TreeEventType::Enter);
                event.node = info.node;
                event.configuration = info.configuration;
                event.installed = 1;
                event.reserved = 1; // the sign-up flag
                (void)OnTreeEvent(&event);
            }
        });
    });
}

int CLobbyDlg::EndLogonWait()
{
    return m_flow->EndLogonWait();
}

void CLobbyDlg::OnSecondStart()
{
    // While the log-in window is open it is the lobby's window on the screen: it comes forward.
    if (m_logonWindow && m_logonWindow->IsOpen())
    {
        m_logonWindow->BringForward();
        return;
    }
    if (!isVisible() || isMinimized())
        RestoreLobby();
    raise();
    activateWindow();
}

int CLobbyDlg::OnTreeEvent(const tagTreeEvent* event)
{
    if (!event)
        return -1;
    switch (static_cast<TreeEventType>(event->type))
    {
    case TreeEventType::Enter: {
        if (!m_openGuard.Allow(COpenGuard::Clock::now()))
            return 0;
        if (!event->node)
            return 0;
        const int nodeId = static_cast<int>(event->node->NodeID);
        const int nodeType = static_cast<int>(event->node->NodeType);
        const int quick = event->quick;
        const bool signUp = event->reserved != 0;
        // A download of the node's game under way: its window, nothing else.
        if (event->configuration && HasPendingDownload(static_cast<int>(event->configuration->GameID)))
        {
            if (m_downloads)
                (void)m_downloads->Show(true);
            return 0;
        }
        if (nodeType == 101 && event->configuration && event->configuration->GameID != 0)
        {
            (void)CheckGameVersion(*event, {});
            return 0;
        }
        if (!event->configuration || (nodeType != 102 && nodeType != 105 && nodeType != 109))
            return 0;
        // The questions do not wait (this may run inside a list answer or a timer). A declined
        // newer version opens the room afterwards, from the tree's records as they are then:
        // the tree may have adopted new lists and freed these meanwhile.
        const bool openNow = CheckGameVersion(*event, [this, nodeId, quick, signUp] {
            tagTreeNodeInfo records{};
            if (!m_tree || !m_tree->GetNodeInfo(nodeId, &records) || !records.node || !records.configuration)
                return; // the room went with the old lists
            (void)EnterTreeNode(*records.node, *records.configuration, quick, signUp);
        });
        if (!openNow)
            return 0;
        return EnterTreeNode(*event->node, *event->configuration, quick, signUp);
    }
    case TreeEventType::Click:
        // A node's game page, then its web page.
        if (event->node && event->configuration && event->configuration->GameID != 0)
        {
            tagUrlRequest page;
            page.urlid = 13;
            page.gameid = static_cast<std::int32_t>(event->node->UrlID > 10000 ? event->node->UrlID
                                                                               : event->configuration->GameID);
            page.matchtype = static_cast<std::int32_t>(event->node->UrlID);
            (void)OpenUrl(&page, nullptr, false);
        }
        if (event->node && event->node->UrlID != 0 && event->node->NodeType == 103)
        {
            tagUrlRequest page;
            page.urlid = 28;
            page.gameid = static_cast<std::int32_t>(event->node->UrlID);
            (void)OpenUrl(&page, nullptr, false);
        }
        return 0;
    case TreeEventType::Reload:
        m_dispatcher.Post([this] { m_flow->OnLogonDone(); });
        return 0;
    case TreeEventType::OnlineChanged:
        return RefreshOnlineCount();
    case TreeEventType::ListsShown:
        platform::StartupMark("tree_filled"); // for the start-up benchmark
        return 0;
    default:
        // 9: the version check of an installed game; a program that differs is fetched quietly.
        if (event->type == 9 && event->configuration && event->installed)
        {
            const std::string program = CopyOut(event->configuration->ProcessName, 32);
            if (platform::IsPlainFileName(program) &&
                GameVersionDiffers(platform::ReadProgramVersion(m_options.programFolder + "/" + program + "/" + program),
                                   event->configuration->dwMaxVersion))
                (void)DownloadGame(static_cast<int>(event->configuration->GameID),
                                   CopyOut(event->configuration->GameName, 32).c_str(), program.c_str(), -1, 0, true);
        }
        return 0;
    }
}

int CLobbyDlg::EnterTreeNode(const tagNodeInfo& node, const tagGameConfig& configuration, int quick, bool signUp)
{
    if (!m_account || m_account->GetState() != kLedgraStateLoggedIn)
    {
        Ask(Gbk("提示"), Gbk("您还未登录，是否现在登录"), [this](int answer) {
            if (answer != 6)
                return;
            Logout();
            InfoLogonResult(6, nullptr);
            if (m_logonWindow)
                PostShowLogon();
        });
        return 0;
    }
    // The notices of a room that does not open belong to the account that asked for it.
    if (node.NodeType == 105)
    {
        const alertine::ForAccount forAccount;
        Notice(Gbk("温馨提示"), Gbk("当前版本大厅不支持该比赛，请下载最新游戏大厅！"));
        return 0;
    }
    RoomStartContext context;
    if (node.NodeType == 109)
    {
        // A match node needs its sign-up server from the node list.
        DWORD address = 0;
        WORD port = 0;
        if (!m_tree || !m_tree->Reserved(static_cast<int>(node.NodeID), &address, &port, 0) || address == 0 ||
            port == 0)
        {
            const alertine::ForAccount forAccount;
            Notice(Gbk("温馨提示"), Gbk("暂时不能登录服务器，可能是目标服务器不存在或者服务器地址格式不正确！"));
            return 0;
        }
        context.signUpAddress = address;
        context.signUpPort = port;
    }
    else
    {
        const auto& roomInfo = reinterpret_cast<const tagRoomInfo&>(node);
        if (roomInfo.iServerIP == 0 || roomInfo.Port == 0)
            return 0;
    }
    const std::optional<AccountRecord> account = Record();
    if (!account)
        return 0;
    context.platId = m_options.platId;
    context.tnid = m_config.tnid;
    const std::string exe = CopyOut(configuration.ProcessName, 32);
    if (platform::IsPlainFileName(exe))
        context.gameVersion = platform::ReadProgramVersion(m_options.programFolder + "/" + exe + "/" + exe);
    char path[128] = {};
    std::snprintf(path, sizeof path, "%s", CopyOut(node.Label, 51).c_str());
    if (m_tree)
        (void)m_tree->GetNodePath(static_cast<int>(node.NodeID), path, sizeof path, static_cast<int>(node.ParentID));
    context.roomPath = CopyOut(path, sizeof path);
    context.proxy = StoredProxy();
    context.sink = this;
    context.lobby = static_cast<ILobby*>(this);
    if (m_views && m_views->FastPurchase())
        m_views->FastPurchase()->hide();
    return OpenRoom(m_host, *this, node, configuration, *account, context, quick, signUp);
}

void CLobbyDlg::OnRoomEvent(const room::tagRoomEvent* event)
{
    // Any thread: copy and post.
    auto copy = CopyEventRecord(event, kRoomEventSize);
    if (!copy)
        return;
    QPointer<CLobbyDlg> self(this);
    m_dispatcher.Post([self, bytes = std::move(*copy)] {
        if (!self)
            return;
        room::tagRoomEvent e;
        std::memcpy(&e, bytes.data(), sizeof e);
        HandleRoomEvent(self->m_host, *self, e);
        if (e.code == room::kRoomEventLoggedOn || e.code == room::kRoomEventClosed ||
            e.code == room::kRoomEventResourceError)
            self->m_openingRooms.erase(static_cast<int>(e.roomId));
        if (e.code == room::kRoomEventResourceError)
            (void)self->SelectLobbyPage();
        // The game's help page goes with the game that asked for it.
        if (e.code == room::kRoomEventGameClosed && self->m_views)
            self->m_views->CloseGamePage();
        self->LayOut();
    });
}

void CLobbyDlg::OnTabSelected(int tabId)
{
    SetActiveRoom(FrontRoom(m_host, m_roomBar ? m_roomBar->CurrentPage() : nullptr, tabId));
}

void CLobbyDlg::OnAccountEvent(int event, int code)
{
    m_flow->OnAccountEvent(event, code);
}

// --- The upgrade check.

int CLobbyDlg::StartUpgradeCheck()
{
    if (m_exitFlag)
    {
        ExitNow();
        return 0;
    }
    const int result = m_upgrade->Start();
    if (result != 0 || m_ending)
        return result;
    if (const std::optional<bool> decided = m_upgrade->Decision())
    {
        // A log-in started again (after its wait was cancelled, or after a change of user): the
        // version answer taken before stands and is not asked again (a second one would be
        // dropped as taken, and the log-in would wait for it for ever). The flow hears the
        // decision from the event loop, as it hears an answer; only the last start's counts.
        QTimer::singleShot(0, this, [this, ok = *decided, start = ++m_decisionsTold] {
            if (!m_ending && start == m_decisionsTold)
                m_flow->OnUpgradeAnswer(ok);
        });
    }
    else if (!m_upgrade->Accepted())
        RunVersionRequest();
    // Otherwise the upgrade question is open: its answer goes on with the log-in.
    return result;
}

FetchOptions CLobbyDlg::RequestOptions() const
{
    FetchOptions options;
    options.pinSha256 = m_cfg.GetString("account", "pinSha256", "");
    return options;
}

void CLobbyDlg::RunVersionRequest()
{
    if (!m_options.urlTable)
        return;
    lobby::CWebAddress addresses(*m_options.urlTable);
    // The upgrade's address names the program's version byte-swapped as `exever`, as every
    // download address does.
    const std::string program = m_options.programFolder + "/" + kProgramName;
    const std::string exeVersion = lobby::VersionTextOf(program);
    // The installed package's version: the program folder's `config` [system] version.
    const std::string packVersion =
        platform::ProfileGetString(m_options.programFolder + "/config", "system", "version", "").substr(0, 64);
    const std::string url = VersionRequestUrl();
    const std::string download = addresses.LobbyUpgrade(exeVersion, packVersion, m_config.boldUrl != 0);
    if (url.empty())
    {
        ShowBox(m_config.className, Gbk("版本请求地址获取失败！"), 2, 1, {});
        return;
    }
    if (download.empty())
    {
        ShowBox(m_config.className, Gbk("下载地址获取失败！"), 2, 1, {});
        return;
    }
    FetchOptions options = RequestOptions();
    const tagProxyRecord proxy = StoredProxy();
    if (proxy.mode == 2)
        options.proxy = ProxyAddress(proxy.type, CopyOut(proxy.host, sizeof proxy.host), proxy.port,
                                     CopyOut(proxy.user, sizeof proxy.user), CopyOut(proxy.password, sizeof proxy.password));
    // Without a stored proxy the request goes a second time through the desktop's HTTP proxy,
    // when it answers; an answer that way stores that proxy.
    std::optional<tagProxyRecord> browser;
    if (options.proxy.empty())
    {
        const char* setting = std::getenv("http_proxy");
        if (!setting || !*setting)
            setting = std::getenv("HTTP_PROXY");
        std::string host;
        int port = 0;
        tagProxyRecord record{};
        if (setting && *setting && tessaly::BrowserProxyFrom(setting, host, port) == 3 && !host.empty() &&
            host.size() < sizeof record.host && port > 0)
        {
            record.mode = 2;
            record.type = 1;
            std::memcpy(record.host, host.data(), host.size());
            record.port = port;
            browser = record;
        }
    }
    // Worker thread: every wait ends within about a second of the lobby's exit (m_cancelWork),
    // so that the destructor's join does not hold the lobby up behind a slow version server.
    QPointer<CLobbyDlg> self(this);
    m_workers.emplace_back([this, self, url, download, options, browser, cancel = m_cancelWork] {
        FetchedAnswer answer = FetchVersionAnswer(url, options, cancel.get());
        const bool second = browser && !cancel->load() &&
                            CanReach(CopyOut(browser->host, sizeof browser->host), browser->port,
                                     std::chrono::seconds(3), cancel.get());
        m_dispatcher.Post([self, answer = std::move(answer), download, second, options]() mutable {
            if (self && !self->m_ending)
                self->OnVersionAnswer(std::move(answer), download, second, nullptr, options);
        });
        if (!second || cancel->load())
            return;
        FetchOptions through = options;
        through.proxy = ProxyAddress(1, CopyOut(browser->host, sizeof browser->host), browser->port, "", "");
        FetchedAnswer again = FetchVersionAnswer(url, through, cancel.get());
        m_dispatcher.Post([self, answer = std::move(again), download, record = *browser, through]() mutable {
            if (self && !self->m_ending)
                self->OnVersionAnswer(std::move(answer), download, false, &record, through);
        });
    });
}

void CLobbyDlg::OnVersionAnswer(FetchedAnswer answer, std::string downloadUrl, bool secondComing,
                                const tagProxyRecord* throughProxy, const FetchOptions& carried)
{
    if (m_upgrade->Accepted())
        return; // the other request's answer was taken
    if (!m_upgrade->TakeAnswer(answer.status, answer.body, answer.utf8))
    {
        if (!secondComing) // else the request through the desktop's proxy decides
            m_flow->OnUpgradeAnswer(false);
        return;
    }
    // A background upgrade goes the way this answer came: the stored proxy with its user name
    // and password, or the desktop's proxy.
    m_answerOptions = carried;
    if (!m_upgrade->ServerListText().empty())
    {
        m_serverListMemory = m_upgrade->ServerListText();
        (void)SaveServerList(m_options.folders.common + "/serverentry.xml", m_serverListMemory);
    }
    // The upgrade question does not wait inside this answer: the log-in hears of the decision
    // once it is taken (at once when nothing is asked).
    std::optional<tagProxyRecord> proxy;
    if (throughProxy)
        proxy = *throughProxy;
    m_upgrade->Decide(downloadUrl, [this, proxy](bool ok) {
        if (ok && proxy && m_history)
            (void)m_history->SetProxy(*proxy, false);
        m_flow->OnUpgradeAnswer(ok);
    });
}

std::string CLobbyDlg::VersionRequestUrl() const
{
    if (!m_options.urlTable)
        return {};
    // The version request names the program's version as its file writes it ("1.0.0.1").
    const std::string program = m_options.programFolder + "/" + kProgramName;
    const std::string packVersion =
        platform::ProfileGetString(m_options.programFolder + "/config", "system", "version", "").substr(0, 64);
    return lobby::CWebAddress(*m_options.urlTable)
        .LobbyVersionCheck(lobby::DottedVersionTextOf(program), packVersion, WebSettingsNow(), m_config.boldUrl != 0);
}

bool CLobbyDlg::ReloadClientConfig()
{
    if (!m_options.urlTable)
        return false;
    const std::string path = m_cfg.UrlConfigPath();
    // The table the lobby holds is replaced only by one that reads: a new table of the same
    // library checks the file first.
    if (void* library = ::dlopen((m_options.programFolder + "/libLannoret.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD))
    {
        auto create = reinterpret_cast<ILannoretObj* (*)()>(::dlsym(library, "CreateILannoretObj"));
        ILannoretObj* check = create ? create() : nullptr;
        const bool reads = check && check->Load(path.c_str());
        if (check)
            check->Unload(), check->Release();
        ::dlclose(library);
        if (!reads)
        {
            LAND_LOG(platform::LogLevel::Warning, "lobby", "%s cannot be read again: the URL table stays", path.c_str());
            return false;
        }
    }
    m_options.urlTable->Unload();
    if (!m_options.urlTable->Load(path.c_str()))
    {
        LAND_LOG(platform::LogLevel::Warning, "lobby", "%s cannot be read again", path.c_str());
        return false;
    }
    // cfg is read key by key as it is now; the values kept from it are taken again.
    lobby::ReadClientSettings(m_config, m_cfg);
    if (m_views)
        CWebContainer::SetKeyPin(m_cfg.GetString("account", "pinSha256", "").c_str());
    return true;
}

bool CLobbyDlg::RefreshServerList()
{
    const std::string url = VersionRequestUrl();
    if (url.empty() || m_ending)
        return false;
    FetchOptions options = RequestOptions();
    if (const tagProxyRecord proxy = StoredProxy(); proxy.mode == 2)
        options.proxy = ProxyAddress(proxy.type, CopyOut(proxy.host, sizeof proxy.host), proxy.port,
                                     CopyOut(proxy.user, sizeof proxy.user), CopyOut(proxy.password, sizeof proxy.password));
    else if (!m_answerOptions.proxy.empty())
        options.proxy = m_answerOptions.proxy; // the desktop's proxy the first answer came through
    const std::string publicKey = m_cfg.GetString("upgrade", "publicKey", "");
    QPointer<CLobbyDlg> self(this);
    m_workers.emplace_back([this, self, url, options, publicKey, cancel = m_cancelWork] {
        FetchedAnswer answer = FetchVersionAnswer(url, options, cancel.get());
        m_dispatcher.Post([self, answer = std::move(answer), publicKey]() {
            if (!self || self->m_ending)
                return;
            // Only the signed answer's server list is taken; the upgrade was decided at the start.
            std::optional<VersionAnswer> parsed;
            if (answer.status == 200)
                if (const auto signedPart = VerifySignedAnswer(answer.body, publicKey))
                    parsed = ParseVersionAnswer(*signedPart, answer.utf8);
            const bool ok = parsed && !parsed->serverList.empty();
            if (ok)
            {
                self->m_serverListMemory = parsed->serverList;
                (void)SaveServerList(self->m_options.folders.common + "/serverentry.xml", self->m_serverListMemory);
            }
            else
                LAND_LOG(platform::LogLevel::Warning, "lobby", "the server list could not be read again");
            self->m_flow->OnServerListRefreshed(ok);
        });
    });
    return true;
}

bool CLobbyDlg::LoadServerEntries(lobby::ServerEntries& out)
{
    const bool read = !m_serverListMemory.empty()
                          ? lobby::ParseServerEntries(m_serverListMemory, out)
                          : lobby::LoadServerEntries(m_options.folders.common + "/serverentry.xml", out);
    if (read && out.showPeopleCount != m_showPeopleCount)
    {
        m_showPeopleCount = out.showPeopleCount;
        LayOut();
    }
    return read;
}

bool CLobbyDlg::IsProgramRunning(const std::string& fileName)
{
    return IsProgramRunningForUser(fileName);
}

bool CLobbyDlg::StartTool(const std::string& job, bool& toolMissing)
{
    CProcessStartupEnv env(m_options.programFolder, nullptr);
    return env.StartTool(job, toolMissing);
}

void CLobbyDlg::ToolMissingBox(std::function<void(int result)> answered)
{
    ShowBox(Gbk("游戏大厅"), Gbk("游戏大厅不完整，请重新下载游戏大厅程序"), 2, 0, std::move(answered));
}

void CLobbyDlg::EndProcess()
{
    ExitNow();
}

void CLobbyDlg::Ask(const std::string& caption, const std::string& text, std::function<void(int result)> answered)
{
    // The box is modal to the lobby; its answer is dropped with the lobby (AlertineAsync) and
    // while it ends.
    AlertineAsync(caption.c_str(), text.c_str(), 1, 0, this, [this, answered = std::move(answered)](int result) {
        if (answered && !m_ending)
            answered(result);
    });
}

void CLobbyDlg::ShowBox(const std::string& caption, const std::string& text, int icon, int style,
                        std::function<void(int result)> answered)
{
    if (m_beforeEventLoop)
    {
        const int result = Alertine(caption.c_str(), text.c_str(), nullptr, nullptr, icon, 0, style, this, nullptr);
        if (answered)
            answered(result);
        return;
    }
    AlertineAsync(caption.c_str(), text.c_str(), icon, style, this, [this, answered = std::move(answered)](int result) {
        if (answered && !m_ending)
            answered(result);
    });
}

bool CLobbyDlg::TakeLock(const std::string& name)
{
    if (m_locks.contains(name))
        return false;
    const std::string folder = platform::UserRuntimeFolder();
    if (folder.empty())
        return false;
    const int fd = ::open((folder + "/" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close(fd);
        return false;
    }
    m_locks[name] = fd;
    return true;
}

void CLobbyDlg::ReleaseLock(const std::string& name)
{
    if (const auto it = m_locks.find(name); it != m_locks.end())
    {
        ::close(it->second);
        m_locks.erase(it);
    }
}

void CLobbyDlg::BackgroundDownload(const std::string& url, const std::string& target)
{
    const std::string key = m_cfg.GetString("upgrade", "publicKey", "");
    m_workers.emplace_back([url, target, key, options = m_answerOptions, cancel = m_cancelWork] {
        (void)DownloadSignedPackage(url, target, key, options, cancel.get());
    });
}

// --- The log-in flow's surroundings.

void CLobbyDlg::ShowLogonState(int state, int upgradeResult)
{
    if (m_logonWindow)
        m_logonWindow->SetState(state, upgradeResult);
    if (m_info)
        m_info->SetState(state);
}

void CLobbyDlg::CloseLogonWindow(bool success)
{
    if (m_logonWindow)
        m_logonWindow->Close(success);
}

int CLobbyDlg::RunLogonWindow()
{
    // An ending lobby (its installer handed to the extraction tool, or the repair box's answer)
    // opens no window: the start ends as if the window had been closed.
    if (!m_logonWindow || m_ending)
        return 0;
    // For the start-up benchmark: the window's own loop runs, so it is on the screen.
    QTimer::singleShot(0, this, [] { platform::StartupMark("logon_window"); });
    m_beforeEventLoop = false;
    return m_logonWindow->DoModal(0);
}

void CLobbyDlg::PostShowLogon()
{
    // Shown without waiting: a modal loop here would run the lobby's network and timer
    // callbacks beneath this one (rooms closing, windows torn down) until the window closed.
    QTimer::singleShot(0, this, [this] {
        if (m_logonWindow && !m_logonWindow->IsOpen() && !m_ending)
            m_logonWindow->Open(1);
    });
}

bool CLobbyDlg::LogonHttp(const std::string& account, const std::string& password, const std::string& address,
                          int mode)
{
    return m_account && m_account->LogonHttp(account.c_str(), password.c_str(), address.c_str(), 2, mode);
}

bool CLobbyDlg::LogonTcp(const std::string& account, const std::string& password, const tagServerEntry& server,
                         int kind)
{
    return m_account &&
           m_account->LogonTcp(account.c_str(), password.c_str(), server.address, server.port, kind, 0);
}

void CLobbyDlg::SetServiceProxy(const tagProxyRecord& proxy)
{
    if (m_account)
        (void)m_account->SetProxy(proxy);
}

bool CLobbyDlg::StoredAccount(std::string& account, std::string& password)
{
    if (!m_account)
        return false;
    char a[64] = {}, p[64] = {};
    int flag = 2;
    if (!m_account->GetAccount(a, sizeof a, p, sizeof p, &flag))
        return false;
    account = CopyOut(a, sizeof a);
    password = CopyOut(p, sizeof p);
    return !account.empty();
}

AccountError CLobbyDlg::LastError()
{
    AccountError error;
    tagLedgraError e;
    if (m_account && m_account->GetLastError(&e))
        error = {e.code, e.value, CopyOut(e.text, sizeof e.text)};
    return error;
}

bool CLobbyDlg::IsGuest()
{
    return m_account && m_account->IsGuest();
}

bool CLobbyDlg::NotifyPresence(int value)
{
    const std::optional<AccountRecord> record = Record();
    if (!record || record->MemberOrder() == 0)
        return false;
    LAND_LOG(platform::LogLevel::Info, "lobby", "presence value %d of user %d", value, record->UserId());
    return true;
}

bool CLobbyDlg::NotifyRoomPresence(const tagRoomPresence* presence)
{
    const std::optional<AccountRecord> record = Record();
    if (!presence || !record || record->MemberOrder() == 0)
        return false;
    // Kind 0 asks to befriend a user, kind 1 tells of a player met at the table.
    LAND_LOG(platform::LogLevel::Info, "lobby", "room presence %d: user %u", presence->kind,
             static_cast<unsigned>(presence->roomId));
    m_lastRoomPresence = *presence;
    return true;
}

std::optional<AccountRecord> CLobbyDlg::Record()
{
    if (!m_account)
        return std::nullopt;
    tagAccountUserInfo info{};
    info.size = sizeof info;
    if (!m_account->GetUserInfo(&info))
        return std::nullopt;
    AccountRecord record;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&info);
    record.bytes.assign(bytes, bytes + sizeof info);
    return record;
}

void CLobbyDlg::CancelAccountLogon()
{
    if (m_account)
        m_account->Cancel();
}

void CLobbyDlg::Logout()
{
    if (m_account)
        (void)m_account->Logout();
}

tagProxyRecord CLobbyDlg::StoredProxy()
{
    tagProxyRecord proxy{};
    if (m_history)
        (void)m_history->GetProxy(&proxy);
    return proxy;
}

void CLobbyDlg::ReloadHistory()
{
    if (!m_history)
        return;
    // The other edition's entries merged first, then our own file read whole: the last user,
    // the proxy and the path the store saves to are ours.
    (void)m_history->Load((m_options.folders.editionData + "/userhis.xml").c_str(), true);
    (void)m_history->Load((m_options.folders.local + "/userhis.xml").c_str(), false);
}

void CLobbyDlg::LastUser(std::string& account, std::string& password, int& mode)
{
    mode = 2;
    if (!m_history)
        return;
    char a[128] = {}, p[128] = {};
    int sa = sizeof a, sp = sizeof p;
    if (m_history->GetLastUser(a, &sa))
        account = CopyOut(a, sizeof a);
    if (m_history->GetLastPassword(p, &sp))
        password = CopyOut(p, sizeof p);
    mode = m_history->GetLogonMode();
}

void CLobbyDlg::SetLastUser(const std::string& account, const std::string& password, int mode)
{
    if (m_history)
        (void)m_history->SetLastUser(account.c_str(), password.c_str(), mode);
}

void CLobbyDlg::ClearLastUser()
{
    if (m_history)
        m_history->ClearLastUser();
}

void CLobbyDlg::AddHistory(const std::string& account, const std::string& password)
{
    if (m_history)
        (void)m_history->AddHistory(account.c_str(), password.c_str(), 10, true);
}

void CLobbyDlg::SaveHistory()
{
    if (m_history)
        (void)m_history->Save((m_options.folders.local + "/userhis.xml").c_str());
}

void CLobbyDlg::TestProxy(std::function<void(bool passed)> done)
{
    const tagProxyRecord stored = StoredProxy();
    QPointer<CLobbyDlg> self(this);
    if (stored.mode == 0)
    {
        m_dispatcher.Post([self, done = std::move(done)] {
            if (self && !self->m_ending && done)
                done(true);
        });
        return;
    }
    // The desktop's proxy is tried in the stored one's place when that fails; the account
    // service logs in through the one that passed, which is stored.
    const std::optional<tagProxyRecord> desktop = m_history ? tessaly::DesktopProxyRecord() : std::nullopt;
    // Worker thread: each test (look-up and connect) ends within its bound; the windows keep
    // running meanwhile, and no event loop runs inside the caller's callback.
    m_workers.emplace_back([this, self, stored, desktop, cancel = m_cancelWork, done = std::move(done)]() mutable {
        const auto reach = [](const tagProxyRecord& proxy) {
            return tessaly::ReachProxy(CopyOut(proxy.host, sizeof proxy.host), proxy.port,
                                       std::chrono::steady_clock::now() + tessaly::kProxyTestBound,
                                       tessaly::SystemResolve, {});
        };
        const tessaly::ProxyReach first = reach(stored);
        std::optional<tessaly::ProxyReach> second;
        if (first != tessaly::ProxyReach::Connected && desktop && !cancel->load())
            second = reach(*desktop);
        m_dispatcher.Post([self, desktop, first, second, done = std::move(done)] {
            if (!self || self->m_ending)
                return;
            for (const std::optional<tessaly::ProxyReach> reach : {std::optional(first), second})
                if (reach == tessaly::ProxyReach::NameNotResolved)
                    AlertineAsync(nullptr, Gbk("解析代理服务地址失败！").c_str(), 0, 1, nullptr, {});
            bool passed = first == tessaly::ProxyReach::Connected;
            if (!passed && second == tessaly::ProxyReach::Connected && self->m_history)
            {
                (void)self->m_history->SetProxy(*desktop, false);
                self->SetServiceProxy(*desktop);
                passed = true;
            }
            if (done)
                done(passed);
        });
    });
}

void CLobbyDlg::Notice(const std::string& caption, const std::string& text)
{
    // Notices of the log-in's own events (its end at the service) come while the lobby may be
    // behind another program or minimised: they belong to it and come forward with it.
    (void)alertine::ShowNoticeFor(this, caption.c_str(), text.c_str(), nullptr, nullptr, 0, 0);
}

void CLobbyDlg::ServiceMessageBox()
{
    tagLedgraMessageBox box;
    // An event of the account service's link: the notice does not wait, so that no modal loop
    // runs inside the network callback (the notice has nothing to answer).
    if (m_account && m_account->GetMessageBox(&box))
        (void)alertine::ShowNoticeFor(this, box.caption, box.text, box.linkText, box.linkUrl, 0, 0);
}

void CLobbyDlg::TreeRefresh(bool full)
{
    if (m_tree)
        (void)m_tree->Refresh(full);
}

void CLobbyDlg::TreeLoadRecentRooms(int userId)
{
    if (m_tree)
        m_tree->LoadRecentRooms(userId);
}

void CLobbyDlg::TreeConnect(const tagServerEntry& server, const tagProxyRecord& proxy)
{
    if (!m_tree)
        return;
    tagProxyInfo p;
    if (proxy.mode == 2)
    {
        std::memcpy(p.host, proxy.host, sizeof p.host);
        p.port = static_cast<WORD>(proxy.port);
        std::memcpy(p.user, proxy.user, sizeof p.user);
        std::memcpy(p.password, proxy.password, sizeof p.password);
        p.type = proxy.type;
    }
    tagServerInfo s;
    std::memcpy(s.host, server.address, sizeof s.host);
    s.port = server.port;
    m_tree->SetNetwork(&p, &s, static_cast<ILobby*>(this));
}

void CLobbyDlg::InfoLogonResult(int code, const AccountRecord* record)
{
    if (m_info)
        m_info->OnLogonResult(code, record ? record->bytes.data() : nullptr);
}

void CLobbyDlg::InfoSignature(const std::string& text)
{
    if (m_info)
        m_info->SetSignature(text.c_str());
}

void CLobbyDlg::AfterLogonPages()
{
    // The home page, the bulletins (first time) and the player's offline messages.
    if (m_views)
    {
        tagUrlRequest home;
        home.urlid = 21;
        (void)OpenUrl(&home, nullptr, false);
        m_views->OnLogon(m_options.programFolder);
    }
    // The magic-face list, once (the checker refuses a second start).
    tagUrlRequest faces;
    faces.urlid = 45;
    std::string facesUrl;
    (void)GetUrl(&faces, &facesUrl);
    if (m_magicFaces && !facesUrl.empty())
        (void)m_magicFaces->Start(facesUrl);
    // The first pages after the log-in come with the lobby's web pages; the flag they clear is
    // kept here.
    if (m_config.showFlashPlayer)
    {
        m_config.showFlashPlayer = false;
        (void)lobby::WriteLobbyConfig(m_config, m_options.folders.local);
    }
    // The web-game list of the player now logged in.
    if (m_webGameList)
        (void)m_webGameList->Refresh();
}

void CLobbyDlg::MemberLoggedOn()
{
    if (m_config.logonUser)
        return;
    m_config.logonUser = true;
    (void)lobby::WriteLobbyConfig(m_config, m_options.folders.local);
}

void CLobbyDlg::AfterLogonClosed()
{
    if (m_views)
        m_views->LoadBackPack();
}

void CLobbyDlg::ReadCommonConfig()
{
    lobby::ReadLobbyConfig(m_config, m_cfg, m_options.folders.common);
}

void CLobbyDlg::ReturnToLobby(int userId)
{
    // The web log-in hands the user back: its page (URL id 18) in the home view.
    const std::string address =
        m_options.urlTable ? lobby::CWebAddress(*m_options.urlTable).ReturnToLobby(userId, WebSettingsNow()) : "";
    if (address.empty() || !m_views || !m_views->OpenInHome(address))
        LAND_LOG(platform::LogLevel::Info, "lobby", "return-to-lobby page for user %d not shown", userId);
    else
        (void)SelectLobbyPage();
}

void CLobbyDlg::WriteLogonTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    (void)lobby::WriteLastLogonTime(m_options.folders.local, local);
}

// --- Room tabs.

room::IGameRoomCtrl* CLobbyDlg::CreateRoom()
{
    return m_createRoom ? m_createRoom() : nullptr;
}

QWidget* CLobbyDlg::TabParent()
{
    return m_roomBar ? m_roomBar->GetHwnd() : this;
}

int CLobbyDlg::AddTab(QWidget* page, const std::string& title, int roomId)
{
    if (!m_roomBar || !page)
        return 0;
    page->installEventFilter(this);
    const int added = m_roomBar->AddTab(page, title.c_str(), 1, 1, roomId);
    if (added > 0)
    {
        // Opening until it has logged on (or closed).
        m_openingRooms.insert(roomId);
        FocusPage(page);
    }
    return added;
}

void CLobbyDlg::SelectTab(QWidget* page)
{
    if (m_roomBar && m_roomBar->SelectTab(page))
        FocusPage(page);
}

void CLobbyDlg::FocusPage(QWidget* page)
{
    // The keys go where the player just went: the room's page in front takes them, unless a
    // widget of it has them already. In a window that is not active the page gets them when the
    // window comes back.
    QWidget* focus = window()->focusWidget();
    if (page && page->isVisible() && focus != page && !page->isAncestorOf(focus))
        page->setFocus(Qt::OtherFocusReason);
}

void CLobbyDlg::RemoveTab(QWidget* page)
{
    if (!m_roomBar || !page)
        return;
    // The tab area comes back from the full-screen host first: the page leaves the window the
    // lobby keeps, not one that is about to be hidden with the area in it.
    if (m_isFullScreen && m_fullScreen)
        m_fullScreen->Restore();
    if (!m_roomBar->RemoveTab(page))
        return;
    // The window paints and flushes without the page now, before its owner lets it go. A room's
    // or web game's page holds web views that draw through textures the window composes when it
    // flushes: deleted while the window still shows them (or by a deferred release that runs
    // before the hide has been painted), the next expose of the window flushes a texture that
    // has gone with them.
    if (QWidget* area = m_roomBar->GetHwnd(); area && area->isVisible())
        area->window()->repaint();
}

void CLobbyDlg::FailureBox()
{
    // A room may open from a list answer or a timer: the notice does not wait.
    const alertine::ForAccount forAccount; // the account's room did not open
    ShowBox(Gbk("游戏大厅"), Gbk("房间创建失败"), 3, 1, {});
}

} // namespace orvantis

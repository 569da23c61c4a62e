// The home tab, its view and the page dialogs' view; the private schemes' link actions.
#include "lobby/views/WebViews.h"

#include "lobby/api/ILobby.h"
#include "lobby/core/WebAddress.h"
#include "lobby/views/LinkRules.h"
#include "lobby/views/PageDialogs.h"
#include "lobby/views/ViewsHost.h"
#include "platform/Log.h"
#include "platform/qt/SkinKit.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QWebEngineHistory>

#include <cstring>

namespace lobbyviews
{

namespace
{

// Plain case-sensitive search anywhere in the text, so the pairs of a link may come in any order.
bool Has(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// The available area leaves out task bars and docks. It goes to LinkWindowSize with the size a
// link asks for; 1280 by 800 stands in when no screen is attached.
QSize ScreenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().size() : QSize(1280, 800);
}

// Splits a private link; false for any other address (which the view navigates normally).
bool CrackPrivateLink(const char* url, bool& cvgame, std::string& text)
{
    // The outputs are written only once the scheme is known to be private, so on false the
    // caller's values stay as they were. The scheme is compared without regard to case.
    CWebContainer::_tagURLComponent parts;
    std::memset(&parts, 0, sizeof parts);
    if (!CWebContainer::CrackURL(url, &parts) || !IsPrivateScheme(parts.szScheme))
        return false;
    cvgame = strcasecmp(parts.szScheme, "cvgame") == 0;
    text = parts.szPath;
    return true;
}

// Links act only on pages of the platform's origins: the URL table's and the account service's.
bool FromPlatformPage(const CWebContainer& view, ILobbyViewsHost* host)
{
    // Judges the page now shown in the view, not the link: any site can write a private link, but
    // the address of the page holding it tells where it came from. The caller has cancelled the
    // navigation, so url() still names that page. The account origins are asked for only when the
    // platform origin does not match, and a null host refuses every link.
    const std::string page = view.url().toString().toStdString();
    if (host && IsPlatformPage(page, host->PlatformOrigin()))
        return true;
    if (host)
        for (const std::string& origin : host->AccountOrigins())
            if (IsPlatformPage(page, origin))
                return true;
    LAND_LOG(platform::LogLevel::Warning, "lobbyviews", "a private link from %s was refused: not a platform page",
             page.empty() ? "(no page)" : lobby::AddressForLog(page).c_str());
    return false;
}

// Queued, so the window is hidden from the event loop after the link's handler has returned, not
// in the middle of the view's own navigation callback. Qt drops the call if the window is
// destroyed first.
void PostHide(QWidget* window)
{
    if (window)
        QMetaObject::invokeMethod(window, &QWidget::hide, Qt::QueuedConnection);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CLobbyWeb

void CLobbyWeb::OnNavigateComplete2(const char* url)
{
    // Both checks are needed: Build gives the view its owner only after creating it, and the label
    // is made later still.
    if (m_owner && m_owner->Loading())
        m_owner->Loading()->hide();
    CWebContainer::OnNavigateComplete2(url);
}

void CLobbyWeb::OnNavigateError(const char* url, const char* frame, int status, int* cancel)
{
    if (m_owner && m_owner->Loading())
        m_owner->Loading()->hide();
    CWebContainer::OnNavigateError(url, frame, status, cancel);
}

void CLobbyWeb::OnBeforeNavigate2(const char* url, DWORD flags, const char* targetFrame, const void* postData,
                                  const char* headers, int* cancel)
{
    bool cvgame = false;
    std::string text;
    if (!CrackPrivateLink(url, cvgame, text))
    {
        CWebContainer::OnBeforeNavigate2(url, flags, targetFrame, postData, headers, cancel);
        return;
    }
    *cancel = 1;
    // By now the navigation is cancelled, so a refused private link does nothing instead of being
    // loaded as an address. RunLink uses m_owner and its host without checking them and relies on
    // this test.
    if (!m_owner || !m_owner->Host() || !FromPlatformPage(*this, m_owner->Host()))
        return;
    RunLink(cvgame, text);
}

// Acts on a link that has passed the origin check. Without "activation=ok" nothing happens. A
// cvgame link only logs in again, and a "user=" link only reports the registration; otherwise each
// urlid block is tested in turn, and one does not exclude the next.
void CLobbyWeb::RunLink(bool cvgame, const std::string& text)
{
    ILobbyViewsHost* host = m_owner->Host();
    if (!Has(text, "activation=ok"))
        return;
    if (cvgame)
    {
        host->LogonAgain();
        return;
    }
    if (Has(text, "user="))
    {
        host->OnRegistered(text);
        return;
    }
    if (Has(text, "urlid=49"))
    {
        if (CBackPack* pack = host->BackPack())
        {
            const std::string suffix = BackPackSuffix(text);
            pack->Open(suffix.empty() ? nullptr : suffix.c_str());
            // Toggles the window, so a second click on the same link can put the backpack away.
            // The page dialogs' view instead keeps it open and brings it to the front.
            pack->setVisible(!pack->isVisible());
        }
    }
    if (Has(text, "urlid=57") && Has(text, "szNickname="))
    {
        // "Gender=female" does not contain "Gender=male", so the plain search tells the two apart;
        // a link with no gender counts as not a boy. A name that LinkNickname rejects leaves the
        // panel unchanged.
        if (const auto name = LinkNickname(text))
            host->SetNameAndSex(name->c_str(), Has(text, "Gender=male"));
        else
            LAND_LOG(platform::LogLevel::Warning, "lobbyviews", "a nickname link was refused: not 2 to 31 bytes of text");
    }
    if (Has(text, "urlid=58"))
    {
        // The mail window may be null, in which case closing and sizing are skipped but the lobby
        // is still asked to toggle the mail box. With "close=1" the hide is only posted here, so
        // it runs after the ToggleMailBox call below.
        CMailPack* mail = host->MailPack();
        if (mail && Has(text, "close=1"))
            PostHide(mail);
        const QSize screen = ScreenSize();
        if (const auto size = LinkWindowSize(text, screen.width(), screen.height()); mail && size)
            mail->SetPageSize(size->width, size->height);
        if (ILobby* lobby = host->Lobby())
            lobby->ToggleMailBox();
    }
}

// ---------------------------------------------------------------------------------------------
// CUserInfoWeb

CUserInfoWeb::CUserInfoWeb(QWidget* parent) : CWebContainer(parent), m_external(new QObject(this))
{
    // The script object is a child of the view and is deleted with it, so the destructor has
    // nothing to free.
    m_external->setObjectName(QStringLiteral("pageView"));
}

CUserInfoWeb::~CUserInfoWeb() = default;

HRESULT CUserInfoWeb::OnGetHostInfo(DWORD* flags)
{
    if (flags)
        *flags = 8;
    return S_OK;
}

void CUserInfoWeb::OnNavigateComplete2(const char* url)
{
    if (m_loading)
        m_loading->hide();
    CWebContainer::OnNavigateComplete2(url);
}

void CUserInfoWeb::OnNavigateError(const char* url, const char* frame, int status, int* cancel)
{
    if (m_loading)
        m_loading->hide();
    // A page that could not be reached at all (the server is gone) shows the container's error
    // page, as the home tab does, instead of leaving the dialog blank; a server's own error page
    // stays as it came.
    CWebContainer::OnNavigateError(url, frame, status, cancel);
}

void CUserInfoWeb::OnBeforeNavigate2(const char* url, DWORD flags, const char* targetFrame, const void* postData,
                                     const char* headers, int* cancel)
{
    bool cvgame = false;
    std::string text;
    if (!CrackPrivateLink(url, cvgame, text))
    {
        CWebContainer::OnBeforeNavigate2(url, flags, targetFrame, postData, headers, cancel);
        return;
    }
    *cancel = 1;
    // In this view a cvgame link is cancelled and then ignored; only the other private links act.
    // The host check also covers RunLink, which uses m_host unchecked.
    if (cvgame || !m_host || !FromPlatformPage(*this, m_host))
        return;
    RunLink(text);
}

// Runs in two stages: first the actions that go through the host's lobby and backpack, then those
// that need an owner dialog. A link can take part in both. With "activation=ok&urlid=56" the shop
// is toggled and the backpack hidden, and if an owner dialog knows its lobby, address 56 is opened
// as well.
void CUserInfoWeb::RunLink(const std::string& text)
{
    if (!Has(text, "activation=ok"))
        return;
    // The registration page's report (its success page's link and automatic return).
    if (Has(text, "user="))
    {
        m_host->OnRegistered(text);
        return;
    }
    // The lobby may be null here, so the shop actions test it; the backpack action does not need
    // it.
    ILobby* lobby = m_host->Lobby();
    if (Has(text, "urlid=11") && lobby)
        lobby->ToggleGameShop(false);
    if (Has(text, "urlid=49"))
    {
        if (CBackPack* pack = m_host->BackPack())
        {
            const std::string suffix = BackPackSuffix(text);
            pack->Open(suffix.empty() ? nullptr : suffix.c_str());
            // An open backpack is raised rather than hidden, since Open has just been given what
            // the link asked for.
            if (pack->isVisible())
            {
                pack->raise();
                pack->activateWindow();
            }
            else
                pack->show();
        }
    }
    if (Has(text, "urlid=56") && lobby)
    {
        lobby->ToggleGameShop(true);
        if (CBackPack* pack = m_host->BackPack())
            pack->hide();
    }
    // The fast purchase's page also closes, resizes and reaches the lobby through its dialog.
    ILobby* ownerLobby = m_ownerDialog ? m_ownerDialog->KnownLobby() : nullptr;
    // A lobby found here also proves that m_ownerDialog is set, which the lines below rely on.
    // Views without an owner dialog stop at this point.
    if (!ownerLobby)
        return;
    // The hide is posted, so the address is still opened and the size still set before the dialog
    // goes.
    if (Has(text, "close=1"))
        PostHide(m_ownerDialog);
    // Zero, negative and absent ids open nothing.
    if (const auto id = LinkValue(text, "urlid="); id && *id > 0)
    {
        tagUrlRequest request;
        request.urlid = static_cast<std::int32_t>(*id);
        ownerLobby->OpenUrl(&request, nullptr, false);
    }
    const QSize screen = ScreenSize();
    if (const auto size = LinkWindowSize(text, screen.width(), screen.height()))
        m_ownerDialog->resize(size->width, size->height);
}

// ---------------------------------------------------------------------------------------------
// CWebViewCtrl

CWebViewCtrl::CWebViewCtrl(ILobbyViewsHost* host, QWidget* parent) : QWidget(parent), m_host(host)
{
    setWindowTitle(QString::fromUtf8("网页窗口"));
}

CWebViewCtrl::~CWebViewCtrl() = default;

// Must run once before the tab is used: until then there is no view, and Navigate returns false.
// On false the buttons already exist, and CreateView drops the whole tab.
bool CWebViewCtrl::Build(int id)
{
    auto& kit = platform::SkinKit::Instance();
    kit.SkinWindow(this, platform::SkinKind::DialogBackground, QStringLiteral("tab_wnd_dialog"));
    struct ButtonSpec
    {
        int id;
        const char* text;
        const char* skin;
        int x;
        QStyle::StandardPixmap icon; // what the narrow button shows; the caption is its name and tip
    };
    // The order here is the order of m_buttons, which holds exactly four entries; a fifth button
    // needs the array and the loop bound enlarged too. The x positions step by 25 pixels.
    static const ButtonSpec kButtons[] = {
        {kBackButtonId, "后退", "WebView_back", 10, QStyle::SP_ArrowBack},
        {kForwardButtonId, "前进", "WebView_forward", 35, QStyle::SP_ArrowForward},
        {kRefreshButtonId, "刷新", "WebView_Refresh", 60, QStyle::SP_BrowserReload},
        {kHomeButtonId, "主页", "WebView_MainPage", 85, QStyle::SP_DirHomeIcon},
    };
    for (std::size_t i = 0; i < 4; ++i)
    {
        auto* button = new QPushButton(this);
        button->setIcon(style()->standardIcon(kButtons[i].icon));
        button->setIconSize(QSize(14, 14));
        button->setProperty("controlId", kButtons[i].id);
        button->setAccessibleName(QString::fromUtf8(kButtons[i].text));
        button->setToolTip(button->accessibleName());
        kit.SkinWindow(button, platform::SkinKind::Button, QString::fromLatin1(kButtons[i].skin));
        button->move(kButtons[i].x, 2);
        const int buttonId = kButtons[i].id;
        connect(button, &QPushButton::clicked, this, [this, buttonId] { OnButton(buttonId); });
        m_buttons[i] = button;
    }
    // The cast holds only because the factory passed here makes a CLobbyWeb, so the two must
    // change together. The view's id is the tab's plus 1100: tab 5 gets view 1105.
    m_view = static_cast<CLobbyWeb*>(
        CWebContainer::Create(static_cast<DWORD>(id + 1100), this, CWebContainer::MakeInstance<CLobbyWeb>));
    if (!m_view)
        return false;
    m_view->SetOwner(this);
    m_view->show();
    // A child of the view, not of the tab: it is placed in the view's coordinates and deleted with
    // the view.
    m_loading = new QLabel(QString::fromUtf8("载入中"), m_view);
    m_loading->setProperty("controlId", kLoadingId);
    kit.SkinWindow(m_loading, platform::SkinKind::Static, QStringLiteral("Loading_ani_big"));
    m_loading->hide();
    // CreateView sets the tab's size before the view and label exist, so the layout is run once by
    // hand with the current size.
    QResizeEvent resize(size(), size());
    resizeEvent(&resize);
    return true;
}

LONG CWebViewCtrl::AddRef()
{
    return m_refs.fetch_add(1) + 1;
}

LONG CWebViewCtrl::Release()
{
    // fetch_sub returns the count before the subtraction, so a count of 1 gives 0 here and deletes
    // the tab. As the tab is a widget, the last Release must come on the UI thread.
    const LONG count = m_refs.fetch_sub(1) - 1;
    if (count == 0)
        delete this;
    return count;
}

void* CWebViewCtrl::QueryInterface(const GUID* iid, DWORD version)
{
    if (IsInterfaceMatch(iid, version, IID_IWebViewCtrl, VER_IWebViewCtrl))
        return static_cast<IWebViewCtrl*>(this);
    // The result leaves as an untyped pointer, so it has to be the address of the interface part;
    // the QWidget base gives the object more than one base address. Neither branch adds a
    // reference.
    if (IsInterfaceMatch(iid, version, IID_IUnknownEx, 0x01000000))
        return static_cast<IUnknownEx*>(static_cast<IWebViewCtrl*>(this));
    return nullptr;
}

bool CWebViewCtrl::Navigate(const char* url, DWORD flags, const char* targetFrame, const char* headers,
                            const void* postData, DWORD postLength)
{
    // Remembered before the view is checked, so GetCurrentUrl gives the last address asked for
    // even when the call fails. A null address is kept as an empty string.
    m_currentUrl = url ? url : "";
    if (!m_view)
        return false;
    if (m_loading)
    {
        m_loading->show();
        m_loading->raise();
    }
    m_view->show();
    return m_view->Navigate(url, flags, targetFrame, headers, postData, postLength);
}

void CWebViewCtrl::Blank()
{
    m_currentUrl.clear();
    if (m_loading)
        m_loading->hide();
    if (!m_view)
        return;
    m_view->hide();
    QWebEngineView* view = m_view;
    // The empty page loads asynchronously, so the history is cleared when that load finishes;
    // clearing it at once would leave the old page in it as the current entry. The connection is
    // made before setHtml so the signal is not missed, and it fires once, so later pages keep
    // their history.
    QObject::connect(
        view, &QWebEngineView::loadFinished, view, [view](bool) { view->history()->clear(); },
        Qt::SingleShotConnection);
    view->setHtml(QString());
}

void CWebViewCtrl::DestroyView()
{
    // The pointers are set to null because the tab can outlive its view: Navigate, Blank,
    // resizeEvent and Button test them and then do nothing or report failure.
    delete m_view; // the loading animation goes with it
    m_view = nullptr;
    m_loading = nullptr;
    for (QPushButton*& button : m_buttons)
    {
        delete button;
        button = nullptr;
    }
}

QPushButton* CWebViewCtrl::Button(int id) const
{
    for (QPushButton* button : m_buttons)
        if (button && button->property("controlId").toInt() == id)
            return button;
    return nullptr;
}

void CWebViewCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int cx = event->size().width();
    const int cy = event->size().height();
    // The view starts below the button row. A tab of 800 by 600 gives it 794 by 575 at (2, 23),
    // leaving 4 pixels on the right and 2 below; the label goes to (271, 275) inside the view. The
    // sizes are held at zero for a tab smaller than the margins.
    if (m_view)
        m_view->setGeometry(2, 23, std::max(0, cx - 6), std::max(0, cy - 25));
    if (m_loading)
        m_loading->move(cx / 2 - 129, cy / 2 - 25);
}

void CWebViewCtrl::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    LeftPaneFollows();
}

void CWebViewCtrl::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    LeftPaneFollows();
}

void CWebViewCtrl::LeftPaneFollows()
{
    // Until a room has been entered the left pane is shown whatever the tab does; after that it is
    // shown and hidden with the tab.
    if (m_host)
        m_host->LayOutLeftPane(m_host->RoomFlag() ? isVisible() : true);
}

void CWebViewCtrl::OnButton(int id)
{
    // Home is not part of the browser's history: the lobby opens entry 21 of its addresses. It is
    // handled before the view is checked, so it does not depend on the view.
    if (id == kHomeButtonId)
    {
        if (ILobby* lobby = m_host ? m_host->Lobby() : nullptr)
        {
            tagUrlRequest request;
            request.urlid = 21;
            lobby->OpenUrl(&request, nullptr, false);
        }
        return;
    }
    if (!m_view)
        return;
    try
    {
        if (id == kBackButtonId)
            m_view->back();
        else if (id == kForwardButtonId)
            m_view->forward();
        else if (id == kRefreshButtonId)
            m_view->reload();
    }
    catch (...)
    {
        // A failing browser call leaves the page as it is.
    }
}

// ---------------------------------------------------------------------------------------------
// CWebViewManager

void* CWebViewManager::QueryInterface(const GUID* iid, DWORD version)
{
    if (IsInterfaceMatch(iid, version, IID_IWebViewManager, VER_IWebViewManager))
        return static_cast<IWebViewManager*>(this);
    if (IsInterfaceMatch(iid, version, IID_IUnknownEx, 0x01000000))
        return static_cast<IUnknownEx*>(this);
    return nullptr;
}

IWebViewCtrl* CWebViewManager::CreateView(DWORD /*style*/, int x, int y, int cx, int cy, int id, QWidget* parent)
{
    if (!parent)
        return nullptr;
    auto* tab = new CWebViewCtrl(m_host, parent);
    tab->setGeometry(x, y, cx, cy);
    if (!tab->Build(id))
    {
        // Drops the tab's only reference, which deletes it along with the buttons already made.
        tab->Release();
        return nullptr;
    }
    tab->show();
    return tab;
}

IWebViewManager* CreateWebViewManager(ILobbyViewsHost* host)
{
    auto* manager = new CRefImpl<CWebViewManager>(host);
    // This reference belongs to the caller, who gives it back with Release.
    manager->AddRef();
    return manager;
}

} // namespace lobbyviews

// The lobby's web pages as the lobby dialog owns them.
#include "lobby/views/LobbyViews.h"

#include "lobby/api/ILobby.h"
#include "lobby/views/BulletinBar.h"
#include "lobby/views/OfflineMessage.h"
#include "lobby/views/PageDialogs.h"
#include "lobby/views/WebViews.h"
#include "outside/alertine/Alertine.h"

#include <QScreen>

#include <algorithm>

namespace lobbyviews
{

namespace
{

// The control id of the hidden lobby page.
constexpr DWORD kHiddenPageId = 8888;

void CentreOn(QWidget* dialog, QWidget* window, QSize size)
{
    dialog->move(0, 0);
    dialog->resize(size);
    if (window)
        dialog->move(window->frameGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
}

// The lobby window's own strip at its top (its title, the skin colour and settings buttons).
constexpr int kLobbyStrip = 20;

// A page window opening: centred on the lobby, inside the screen's free area, and below the
// lobby's top strip wherever the screen leaves room for that (its own caption stays in reach and
// the lobby's stays uncovered).
void PlaceOverLobby(QWidget* dialog, QWidget* window)
{
    if (!window)
        return;
    const QSize size = dialog->frameGeometry().size();
    const QRect lobby = window->frameGeometry();
    QPoint at = lobby.center() - QPoint(size.width() / 2, size.height() / 2);
    if (const QScreen* screen = window->screen())
    {
        const QRect area = screen->availableGeometry();
        const int lowest = std::max(area.top(), area.bottom() + 1 - size.height());
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
        at.setY(std::clamp(at.y(), area.top(), lowest));
        at.setY(std::max(at.y(), std::min(window->geometry().top() + kLobbyStrip, lowest)));
    }
    dialog->move(at);
}

} // namespace

CLobbyViews::CLobbyViews(LobbyViewsEnv env) : m_env(std::move(env))
{
    QWidget* window = m_env.window;
    m_backPack = new CBackPack(this, window);
    m_shop = new CGameShop(this, window);
    m_center = new CUserCenter(this, window);
    m_mail = new CMailPack(this, window);
    m_purchase = new CFastPurchase(this, window);
    m_gamePage = new CGamePage(this, window);
    CentreOn(m_backPack, window, QSize(572, 414));
    CentreOn(m_shop, window, QSize(762, 688));
    CentreOn(m_center, window, QSize(762, 601));
    CentreOn(m_mail, window, QSize(450, 444));
    CentreOn(m_purchase, window, QSize(331, 278));
    // The pages are the player's (his beans, his items, his mail, what he buys): they go with the
    // account when it leaves, together with its boxes, and the next one opens them afresh.
    for (QWidget* page : {static_cast<QWidget*>(m_backPack), static_cast<QWidget*>(m_shop),
                          static_cast<QWidget*>(m_center), static_cast<QWidget*>(m_mail),
                          static_cast<QWidget*>(m_purchase), static_cast<QWidget*>(m_gamePage)})
        alertine::MarkAccountWindow(page);
    m_bar = new CClientMessageShowDlg(this, window);
    m_backdrop = new CMessageBak(m_bar, window);
    m_backdrop->hide();
    m_bar->hide();
    m_manager = CreateWebViewManager(this);
}

CLobbyViews::~CLobbyViews()
{
    // A tab whose parent window went first is gone with it.
    if (m_home && m_homeWindow)
        m_home->Release();
    if (m_manager)
        m_manager->Release();
    // The dialogs and the bar are the lobby window's children; they go before it does.
    delete m_hiddenWindow.data();
    delete m_logInPage.data();
    delete m_backdrop;
    delete m_bar;
    delete m_purchase;
    delete m_mail;
    delete m_center;
    delete m_shop;
    delete m_backPack;
}

QWidget* CLobbyViews::CreateHomeTab(QWidget* tabParent)
{
    if (!m_home && m_manager)
    {
        m_home = m_manager->CreateView(0x50000000, 5, 30, 220, 80, 4234, tabParent);
        m_homeWindow = m_home ? m_home->GetHwnd() : nullptr;
    }
    return m_homeWindow;
}

bool CLobbyViews::OpenInHome(const std::string& url)
{
    if (!m_home || !m_homeWindow || !(url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0))
        return false;
    return m_home->Navigate(url.c_str(), 0, nullptr, nullptr, nullptr, 0);
}

bool CLobbyViews::OpenGamePage(const std::string& url)
{
    return m_gamePage && m_gamePage->Open(url);
}

void CLobbyViews::OnRegistered(const std::string& linkText)
{
    // Hidden after this navigation's callback has returned: the report comes from its view.
    if (m_logInPage)
        QMetaObject::invokeMethod(m_logInPage.data(), &QWidget::hide, Qt::QueuedConnection);
    if (m_env.registered)
        m_env.registered(linkText);
}

void CLobbyViews::CloseGamePage()
{
    if (m_gamePage && m_gamePage->isVisible())
        m_gamePage->close();
}

bool CLobbyViews::OpenOverLogIn(QWidget* logInWindow, const std::string& url)
{
    if (!logInWindow)
        return false;
    if (m_logInPage && m_logInPage->parentWidget() != logInWindow)
        delete m_logInPage.data();
    if (!m_logInPage)
        m_logInPage = new CLogInPage(this, logInWindow);
    return m_logInPage->Open(url);
}

QWidget* CLobbyViews::CreateHiddenPage()
{
    if (!m_hiddenWindow && m_env.window)
    {
        m_hidden = static_cast<CLobbyWeb*>(
            CWebContainer::Create(kHiddenPageId, m_env.window, CWebContainer::MakeInstance<CLobbyWeb>));
        m_hiddenWindow = m_hidden;
        if (m_hidden)
            m_hidden->hide();
    }
    return m_hiddenWindow;
}

void CLobbyViews::MarkOthers(Page self)
{
    for (int page = 0; page < 3; ++page)
        m_marked[page] = page != self;
}

void CLobbyViews::ToggleBackPack()
{
    if (!m_backPack->isVisible())
    {
        // Loaded again at every show: a page loaded earlier (before the log-in, or before an
        // item was used) would show what is no longer true.
        m_backPack->Open(nullptr);
        m_backPack->show();
    }
    else if (m_marked[kBackPackPage])
    {
        m_backPack->raise();
        m_backPack->activateWindow();
    }
    else
        m_backPack->hide();
    MarkOthers(kBackPackPage);
}

void CLobbyViews::ToggleMailBox()
{
    if (m_mail->isVisible())
    {
        m_mail->hide();
        return;
    }
    m_mail->Open();
    m_mail->show();
}

void CLobbyViews::ShowFastPurchase(int item)
{
    if (m_purchase->Open(item))
        m_purchase->show();
}

void CLobbyViews::ToggleGameShop(bool props)
{
    if (m_shop->isVisible() && m_shopProps == props && !m_marked[kShopPage])
        m_shop->hide();
    else
    {
        if (!m_shop->isVisible())
            PlaceOverLobby(m_shop, m_env.window);
        m_shop->Open(props ? 56 : 11);
        m_shopProps = props;
        m_shop->show();
        m_shop->raise();
        m_shop->activateWindow();
    }
    MarkOthers(kShopPage);
}

void CLobbyViews::ToggleUserCenter()
{
    if (!m_center->isVisible())
    {
        PlaceOverLobby(m_center, m_env.window);
        m_center->Open();
        m_center->show();
    }
    else if (!m_marked[kCenterPage])
        m_center->hide();
    if (m_center->isVisible())
    {
        m_center->raise();
        m_center->activateWindow();
    }
    MarkOthers(kCenterPage);
}

bool CLobbyViews::AddBulletin(const char* xml)
{
    return xml && m_bar->Merge(xml);
}

void CLobbyViews::OnLogon(const std::string& folder)
{
    // A page the log-in window's links opened has done its work once someone logged in.
    if (m_logInPage)
        m_logInPage->hide();
    if (CLobbyWeb* hidden = HiddenPage(); hidden && m_env.lobby)
    {
        // Hidden again, without its menu and scroll bars, on the player's page.
        hidden->hide();
        hidden->SetShowContextMenu(false);
        hidden->SetAutoScroll(false);
        tagUrlRequest request;
        request.urlid = 33;
        std::string url;
        m_env.lobby->GetUrl(&request, &url);
        if (!url.empty())
            (void)hidden->Navigate(url.c_str());
    }
    if (!m_bulletinsStarted)
    {
        m_bulletinsStarted = true;
        m_bar->Init(folder);
        m_bar->Start(m_activeRoom != 0 ? 1 : 0, m_activeRoom);
    }
    if (COfflineMessage* offline = m_bar->OfflineMessage())
        offline->Fetch();
}

void CLobbyViews::OnAccountLeft()
{
    // The home tab showed the account's own page (its name, its number): nothing of it stays
    // behind the log-in window; the next log-in loads its own.
    if (auto* home = dynamic_cast<CWebViewCtrl*>(m_homeWindow.data()))
        home->Blank();
    if (COfflineMessage* offline = m_bar ? m_bar->OfflineMessage() : nullptr)
        offline->AccountLeft();
}

void CLobbyViews::LoadBackPack()
{
    if (m_backPack)
        m_backPack->Open(nullptr);
}

void CLobbyViews::SetActiveRoom(int roomId)
{
    if (roomId == m_activeRoom)
        return;
    m_activeRoom = roomId;
    if (m_bulletinsStarted)
        m_bar->Start(roomId != 0 ? 1 : 0, roomId);
}

int CLobbyViews::BulletinBand() const
{
    // The band stays whether a line shows or not: the strip coming and going moves nothing
    // under the player's mouse.
    return m_bar ? 40 : 0;
}

void CLobbyViews::PlaceBulletinBar(const QRect& band)
{
    m_backdrop->setGeometry(band);
    m_bar->setGeometry(band);
}

void CLobbyViews::LogonAgain()
{
    if (m_env.logonAgain)
        m_env.logonAgain();
}

bool CLobbyViews::SetNameAndSex(const char* name, bool boy)
{
    return m_env.setNameAndSex && m_env.setNameAndSex(name, boy);
}

void CLobbyViews::LayOutLeftPane(bool show)
{
    if (m_env.layOutLeftPane)
        m_env.layOutLeftPane(show);
}

void CLobbyViews::OnBulletinReady(bool ready)
{
    // The bar has a band of its own above the tabs (laid over a page it hid the page's header
    // and the room's buttons), kept while it is hidden too: the lobby places it there.
    const bool changed = ready == m_bar->isHidden();
    m_backdrop->setVisible(ready);
    m_bar->setVisible(ready);
    if (ready)
    {
        m_backdrop->raise();
        m_bar->raise();
    }
    if (m_env.layOut && (changed || ready))
        m_env.layOut();
}

} // namespace lobbyviews

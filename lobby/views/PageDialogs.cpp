// The five page dialogs.
#include "lobby/views/PageDialogs.h"

#include "lobby/api/ILobby.h"
#include "lobby/views/GamePagePlace.h"
#include "lobby/views/ViewsHost.h"
#include "lobby/views/WebViews.h"
#include "platform/qt/SkinKit.h"
#include "platform/qt/X11Desktop.h"

#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QScreen>

#include <algorithm>
#include <unistd.h>

namespace lobbyviews
{

CPageDialog::CPageDialog(ILobbyViewsHost* host, const QString& title, QRect view, QWidget* parent,
                         const QString& objectName)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_host(host)
{
    // Named before the skin: its style sheet picks the window by that name.
    if (!objectName.isEmpty())
        setObjectName(objectName);
    setModal(false);
    setWindowTitle(title);
    resize(view.width() + 2, view.height() + view.top() + 2);
    platform::SkinKit::Instance().SkinWindow(this, platform::SkinKind::DialogBackground, QStringLiteral("page_dialog"));
    m_view = static_cast<CUserInfoWeb*>(CWebContainer::Create(100, this, CWebContainer::MakeInstance<CUserInfoWeb>));
    if (m_view)
    {
        m_view->SetHost(host);
        m_view->setGeometry(view);
    }
}

CPageDialog::~CPageDialog() = default;

void CPageDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key())
    {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_F1:
        event->accept(); // never closes the dialog or asks for help
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

bool CPageDialog::event(QEvent* event)
{
    // Help requests (F1 turns into one on some platforms) go nowhere.
    if (event->type() == QEvent::WhatsThis || event->type() == QEvent::EnterWhatsThisMode)
        return true;
    return QDialog::event(event);
}

bool CPageDialog::Load(int urlid, int subid, const char* suffix)
{
    ILobby* lobby = m_host ? m_host->Lobby() : nullptr;
    if (!m_view || !lobby)
        return false;
    tagUrlRequest request;
    request.urlid = urlid;
    request.subid = subid;
    std::string url;
    lobby->GetUrl(&request, &url);
    if (url.empty())
        return false;
    if (suffix)
        url += suffix;
    if (!m_view->Navigate(url.c_str(), 0, nullptr, nullptr, nullptr, 0))
        return false;
    m_loadedUrl = url;
    m_view->show();
    return true;
}

bool CPageDialog::LoadAddress(const std::string& url)
{
    if (!m_view || !(url.starts_with("https://") || url.starts_with("http://")))
        return false;
    if (!m_view->Navigate(url.c_str(), 0, nullptr, nullptr, nullptr, 0))
        return false;
    m_loadedUrl = url;
    m_view->show();
    return true;
}

CBackPack::CBackPack(ILobbyViewsHost* host, QWidget* parent)
    : CPageDialog(host, QString::fromUtf8("我的物品"), QRect(1, 21, 570, 390), parent)
{
}

bool CBackPack::Open()
{
    if (m_loaded)
        return false;
    m_loaded = Load(49, 0);
    return m_loaded;
}

void CBackPack::Open(const char* suffix)
{
    if (Load(49, 0, suffix))
        m_loaded = true;
}

CFastPurchase::CFastPurchase(ILobbyViewsHost* host, QWidget* parent)
    : CPageDialog(host, QString::fromUtf8("快捷购买"), QRect(1, 19, 329, 255), parent)
{
    if (m_view)
        m_view->SetOwnerDialog(this);
}

bool CFastPurchase::Open(int item)
{
    m_lobby = m_host ? m_host->Lobby() : nullptr;
    if (!Load(11, item))
        return false;
    resize(331, 278);
    if (QWidget* lobbyWindow = m_host->LobbyWindow())
    {
        const QRect area = lobbyWindow->frameGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    return true;
}

CMailPack::CMailPack(ILobbyViewsHost* host, QWidget* parent)
    : CPageDialog(host, QString::fromUtf8("我的邮箱"), QRect(1, 21, 448, 420), parent)
{
}

bool CMailPack::Open()
{
    // Shown again where it stood (a window manager may place a window shown anew at the corner).
    if (!isVisible() && m_place)
        move(*m_place);
    return Load(58, 0);
}

void CMailPack::hideEvent(QHideEvent* event)
{
    if (!event->spontaneous())
        m_place = pos();
    CPageDialog::hideEvent(event);
}

void CMailPack::SetPageSize(int width, int height)
{
    if (m_view)
        m_view->setGeometry(1, 21, width, height);
    resize(width + 2, height + 23);
}

CLogInPage::CLogInPage(ILobbyViewsHost* host, QWidget* logInWindow)
    : CPageDialog(host, QString::fromUtf8("科维棋牌大厅"), QRect(1, 21, 580, 455), logInWindow)
{
    setObjectName(QStringLiteral("LogInPage"));
}

bool CLogInPage::Open(const std::string& url)
{
    if (!LoadAddress(url))
        return false;
    if (!isVisible())
        if (const QWidget* owner = parentWidget())
            move(owner->frameGeometry().center() - QPoint(width() / 2, height() / 2));
    show();
    raise();
    activateWindow();
    return true;
}

CGameShop::CGameShop(ILobbyViewsHost* host, QWidget* parent)
    : CPageDialog(host, QString::fromUtf8("游戏商城"), QRect(1, 21, 760, 664), parent)
{
}

bool CGameShop::Open(int urlid)
{
    // The props page until another Open says otherwise, even when this one finds no address.
    m_props = urlid != 11;
    return Load(urlid, 0);
}

CUserCenter::CUserCenter(ILobbyViewsHost* host, QWidget* parent)
    : CPageDialog(host, QString::fromUtf8("个人中心"), QRect(1, 21, 760, 577), parent)
{
}

bool CUserCenter::Open()
{
    return Load(7, 0);
}

CGamePage::CGamePage(ILobbyViewsHost* host, QWidget* parent)
    : CPageDialog(host, QString::fromUtf8("游戏帮助"), QRect(1, 21, 560, 580), parent, QStringLiteral("GamePage")),
      m_findGame(&CGamePage::GameWindow)
{
}

bool CGamePage::Open(const std::string& url)
{
    if (!LoadAddress(url))
        return false;
    // On the lobby window's screen, beside the game's window or over the table's upper middle,
    // never over a seat, a play, a clock or the player's own cards and buttons (see
    // PlaceGamePage). A window the player has open already stays where he has it.
    const QWidget* lobbyWindow = m_host ? m_host->LobbyWindow() : nullptr;
    const QScreen* screen = lobbyWindow ? lobbyWindow->screen() : QGuiApplication::primaryScreen();
    if (screen && !isVisible())
    {
        // At most two fifths of the screen's width where it is free.
        const QRect area = screen->availableGeometry();
        const QSize preferred(std::clamp(area.width() * 2 / 5, 360, 560) + 2, std::clamp(area.height() - 80, 300, 580) + 23);
        const GamePagePlace place = PlaceGamePage(area, m_findGame ? m_findGame() : QRect(), preferred);
        m_view->setGeometry(1, 21, std::max(0, place.frame.width() - 2), std::max(0, place.frame.height() - 23));
        resize(place.frame.size());
        move(place.frame.topLeft());
    }
    show();
    raise();
    activateWindow();
    return true;
}

QRect CGamePage::GameWindow()
{
    // The games are the lobby's own child processes; the largest of their windows is the table.
    QRect game;
    for (const QRect& window : platform::WindowsOfChildProcesses(::getpid()))
        if (window.width() * window.height() > game.width() * game.height())
            game = window;
    return game;
}

} // namespace lobbyviews

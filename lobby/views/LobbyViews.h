// CLobbyViews: everything of the lobby's web pages that the lobby dialog owns, in one place: the
// web-view manager and the home tab, the five page dialogs with their toggles, the bulletin bar
// with its backdrop, and the offline messages. The dialog hands in what the views need of it.
#pragma once

#include "lobby/views/ViewsHost.h"

#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lobbyviews
{

class CBackPack;
class CClientMessageShowDlg;
class CFastPurchase;
class CGameShop;
class CLobbyWeb;
class CMailPack;
class CMessageBak;
class CUserCenter;
class CGamePage;
class CLogInPage;
class IWebViewCtrl;
class IWebViewManager;

// What the lobby dialog gives the views.
struct LobbyViewsEnv
{
    ILobby* lobby = nullptr;                          // the lobby (outlives the views)
    QWidget* window = nullptr;                        // the lobby window, parent of the dialogs
    std::string keyPin;                               // [account] pinSha256
    std::function<std::string()> platformOrigin;     // the URL table's entry 0, "scheme://host:port"
    std::function<std::vector<std::string>()> accountOrigins; // the account service's addresses
    std::function<void(const std::string&)> registered; // a registration report's link text
    std::function<std::string()> playerQuery;        // "userid=N&code=C", "" before a log-in
    std::function<void()> logonAgain;                 // log in again after an activation
    std::function<bool(const char*, bool)> setNameAndSex; // the individual-info panel
    std::function<void(bool)> layOutLeftPane;         // ILobby::ShowLeftPane
    std::function<bool()> roomFlag;                   // a room reported that it was entered
    std::function<std::vector<QWidget*>()> roomWindows; // the open rooms' windows
    std::function<void()> layOut;                     // lays the lobby out again (the bulletin band changed)
};

class CLobbyViews final : public ILobbyViewsHost
{
public:
    // Makes the five page dialogs (hidden, centred on the lobby) and the bulletin bar with its
    // backdrop (hidden).
    explicit CLobbyViews(LobbyViewsEnv env);
    ~CLobbyViews() override;
    CLobbyViews(const CLobbyViews&) = delete;
    CLobbyViews& operator=(const CLobbyViews&) = delete;

    // The home tab in `tabParent` (the room tab bar's window), control id 4234; null when it
    // cannot be made.
    QWidget* CreateHomeTab(QWidget* tabParent);
    [[nodiscard]] IWebViewCtrl* HomeTab() const { return m_home; }
    // Navigates the home tab; false without one or for an address that is not http(s).
    bool OpenInHome(const std::string& url);
    // Shows a page a game asked for (its help, the match page) in the game-page window, which
    // leaves the lobby where it is; false for an address that is not http(s).
    bool OpenGamePage(const std::string& url);
    // Closes the game's page window (its game has gone).
    void CloseGamePage();
    [[nodiscard]] CGamePage* GamePage() const { return m_gamePage; }
    // Shows a page a link of the log-in window asked for in a window over `logInWindow` (made
    // with it, and made again for another one); false for an address that is not http(s).
    bool OpenOverLogIn(QWidget* logInWindow, const std::string& url);
    // The hidden lobby page: a view of the home tab's kind, control id 8888, in the lobby window,
    // never shown; made once. It loads its page (URL id 33) after every log-in.
    QWidget* CreateHiddenPage();
    [[nodiscard]] CLobbyWeb* HiddenPage() const { return m_hiddenWindow ? m_hidden : nullptr; }

    // The host operations of the pages (ILobby's slots).
    void ToggleBackPack();
    void ToggleMailBox();
    void ShowFastPurchase(int item);
    void ToggleGameShop(bool props);
    void ToggleUserCenter();
    bool AddBulletin(const char* xml);

    // After every successful log-in: the hidden page's address, the bulletins (the first time;
    // `folder` holds the icon configuration) and the player's offline messages.
    void OnLogon(const std::string& folder);
    // The account has left (a change of user, another log-in): its offline messages not shown
    // yet are dropped.
    void OnAccountLeft();
    // Loads the back-pack page for the player now logged in (hidden until toggled).
    void LoadBackPack();
    // The room in front changed; the bar shows that room's lines.
    void SetActiveRoom(int roomId);
    // The bulletin bar's band above the room tab area: its height, kept whether the bar shows or
    // not (the lobby puts the tab area below it); and the band's place in the lobby window.
    [[nodiscard]] int BulletinBand() const;
    void PlaceBulletinBar(const QRect& band);

    // ILobbyViewsHost
    ILobby* Lobby() override { return m_env.lobby; }
    std::string PlatformOrigin() override { return m_env.platformOrigin ? m_env.platformOrigin() : std::string(); }
    std::vector<std::string> AccountOrigins() override
    {
        return m_env.accountOrigins ? m_env.accountOrigins() : std::vector<std::string>();
    }
    // The page over the log-in window goes; the log-in window takes the name.
    void OnRegistered(const std::string& linkText) override;
    std::string PlayerQuery() override { return m_env.playerQuery ? m_env.playerQuery() : std::string(); }
    std::string KeyPin() override { return m_env.keyPin; }
    void LogonAgain() override;
    bool SetNameAndSex(const char* name, bool boy) override;
    void LayOutLeftPane(bool show) override;
    bool RoomFlag() override { return m_env.roomFlag && m_env.roomFlag(); }
    CBackPack* BackPack() override { return m_backPack; }
    CMailPack* MailPack() override { return m_mail; }
    QWidget* LobbyWindow() override { return m_env.window; }
    void OnBulletinReady(bool ready) override;
    std::vector<QWidget*> RoomWindows() override { return m_env.roomWindows ? m_env.roomWindows() : std::vector<QWidget*>(); }

    [[nodiscard]] CFastPurchase* FastPurchase() const { return m_purchase; }
    [[nodiscard]] CGameShop* GameShop() const { return m_shop; }
    [[nodiscard]] CUserCenter* UserCenter() const { return m_center; }
    [[nodiscard]] CClientMessageShowDlg* BulletinBar() const { return m_bar; }

private:
    // The pages toggled over by another of the three (back pack, game shop, user centre).
    enum Page
    {
        kBackPackPage,
        kShopPage,
        kCenterPage,
    };
    void MarkOthers(Page self);

    LobbyViewsEnv m_env;
    IWebViewManager* m_manager = nullptr;   // one reference
    IWebViewCtrl* m_home = nullptr;         // one reference
    QPointer<QWidget> m_homeWindow;         // the tab's window: its parent may delete it first
    CLobbyWeb* m_hidden = nullptr;          // the hidden lobby page, a child of the lobby window
    QPointer<QWidget> m_hiddenWindow;       // the same, while it lives
    CBackPack* m_backPack = nullptr;        // children of the lobby window
    CFastPurchase* m_purchase = nullptr;
    CMailPack* m_mail = nullptr;
    CGameShop* m_shop = nullptr;
    CUserCenter* m_center = nullptr;
    CGamePage* m_gamePage = nullptr;        // the game's pages, also a child of the lobby window
    QPointer<CLogInPage> m_logInPage;       // a child of the log-in window, which may delete it
    CClientMessageShowDlg* m_bar = nullptr;
    CMessageBak* m_backdrop = nullptr;
    bool m_marked[3] = {false, false, false};
    bool m_shopProps = false;               // the kind the shop was last opened with
    bool m_bulletinsStarted = false;
    int m_activeRoom = 0;
};

} // namespace lobbyviews

// The lobby's five web-page dialogs: back pack, fast purchase, mail box, game shop, user centre.
// Each frames one CUserInfoWeb view and loads its page by URL id through ILobby::GetUrl.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>

#include <functional>
#include <optional>
#include <string>

class ILobby;

namespace lobbyviews
{

class CUserInfoWeb;
class ILobbyViewsHost;

// Common part: the skinned modeless dialog and its view. Enter, Escape and F1 never close the
// dialog or ask for help.
class CPageDialog : public QDialog
{
public:
    // `view` is the view's place in the client area; `objectName` names the window (it must be
    // given here, not later: the skin's style sheet finds the window by its name).
    CPageDialog(ILobbyViewsHost* host, const QString& title, QRect view, QWidget* parent,
                const QString& objectName = QString());
    ~CPageDialog() override;

    [[nodiscard]] CUserInfoWeb* View() const { return m_view; }
    [[nodiscard]] ILobbyViewsHost* Host() const { return m_host; }
    // The lobby once the dialog has been opened through it (the fast purchase's links need it).
    [[nodiscard]] virtual ILobby* KnownLobby() const { return nullptr; }
    // The address the view was last sent to ("" while empty).
    [[nodiscard]] const std::string& LoadedUrl() const { return m_loadedUrl; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    // Asks the lobby for the address of `urlid` (sub id `subid`) with `suffix` behind it and
    // navigates the view there, showing it. False (nothing changes) while the view or the lobby
    // is missing or the address is empty.
    bool Load(int urlid, int subid, const char* suffix = nullptr);
    // Navigates the view to `url` (http or https only) and shows it; false otherwise.
    bool LoadAddress(const std::string& url);

    ILobbyViewsHost* m_host;       // the lobby dialog
    CUserInfoWeb* m_view = nullptr; // child
    std::string m_loadedUrl;       // the last address navigated
};

class CBackPack : public CPageDialog
{
public:
    CBackPack(ILobbyViewsHost* host, QWidget* parent);
    // Loads the page the first time only; true when it navigated.
    bool Open();
    // Loads the page with `suffix` (may be null) behind its address, loaded before or not.
    void Open(const char* suffix);
    [[nodiscard]] bool Loaded() const { return m_loaded; }

private:
    bool m_loaded = false;
};

class CFastPurchase : public CPageDialog
{
public:
    CFastPurchase(ILobbyViewsHost* host, QWidget* parent);
    // Remembers the lobby, loads URL id 11 for the item, gives the dialog 331 x 278 centred on the
    // lobby window.
    bool Open(int item);
    [[nodiscard]] ILobby* KnownLobby() const override { return m_lobby; }

private:
    ILobby* m_lobby = nullptr;
};

class CMailPack : public CPageDialog
{
public:
    CMailPack(ILobbyViewsHost* host, QWidget* parent);
    bool Open();
    // The size a page link asks for (`width` x `height` of page): the view takes it, and the
    // dialog grows or shrinks around it where it stands.
    void SetPageSize(int width, int height);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    std::optional<QPoint> m_place; // where it stood when it was hidden last
};

// A page the log-in window's links ask for (password recovery, registration) when no browser
// takes it: a window owned by the log-in window, so that it takes input while that one runs
// modally and stands over it, centred on it; the lobby behind stays as it is.
class CLogInPage : public CPageDialog
{
public:
    CLogInPage(ILobbyViewsHost* host, QWidget* logInWindow);
    // Navigates to `url` (http or https) and shows the window; false for another address.
    bool Open(const std::string& url);
};

class CGameShop : public CPageDialog
{
public:
    CGameShop(ILobbyViewsHost* host, QWidget* parent);
    // URL id 56 (the props page) or 11 (the games page).
    bool Open(int urlid);
    [[nodiscard]] bool IsPropsPage() const { return m_props; }

private:
    bool m_props = false;
};

class CUserCenter : public CPageDialog
{
public:
    CUserCenter(ILobbyViewsHost* host, QWidget* parent);
    bool Open();
};

// The pages a game asks for outside the lobby (its help, the match page) when no browser takes
// them: a window of their own beside the game's window where the screen has room, else over the
// game's upper part; the player's own cards, buttons and clock stay in view either way, and the
// lobby stays where it is. Clicking the game brings it back over the window.
class CGamePage : public CPageDialog
{
public:
    // The outer rectangle of the game's window on the desktop (empty when none is known).
    using FindGame = std::function<QRect()>;

    CGamePage(ILobbyViewsHost* host, QWidget* parent);
    // Navigates to `url` (http or https) and shows the window; false for another address.
    bool Open(const std::string& url);
    // Tests give the game's window; the lobby looks for its child processes' windows.
    void SetGameFinder(FindGame find) { m_findGame = std::move(find); }
    // The largest window of the lobby's child processes (the games it started).
    static QRect GameWindow();

private:
    FindGame m_findGame;
};

} // namespace lobbyviews

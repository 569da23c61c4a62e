// What the lobby's web views, page dialogs and bulletin bar need of the lobby dialog.
#pragma once

#include <string>
#include <vector>

class ILobby;
class QWidget;

namespace lobbyviews
{

class CBackPack;
class CMailPack;

// Implemented by the lobby dialog. UI thread only.
class ILobbyViewsHost
{
public:
    virtual ~ILobbyViewsHost() = default;

    // The lobby (never null while the views live).
    virtual ILobby* Lobby() = 0;
    // "scheme://host:port" of the URL table's entry 0: pages whose private links act.
    virtual std::string PlatformOrigin() = 0;
    // The account service's addresses the lobby logs in at (serverentry.xml's log-in list): its
    // pages (registration, password recovery) are platform pages too.
    virtual std::vector<std::string> AccountOrigins() { return {}; }
    // A platform page reported a registered account ("activation=ok&user=NAME&", the text behind
    // the scheme): the log-in window takes the name.
    virtual void OnRegistered(const std::string& /*linkText*/) {}
    // The pairs "userid=N&code=C" of the logged-in player; empty before a log-in.
    virtual std::string PlayerQuery() = 0;
    // The pin of the platform's https servers beyond the system's CAs (64 hexadecimal
    // characters, the client setting [account] pinSha256); "" for none.
    virtual std::string KeyPin() = 0;
    // After an account activation: logs in again with the stored account.
    virtual void LogonAgain() = 0;
    // The individual-info panel's name and gender (name in code page 936).
    virtual bool SetNameAndSex(const char* name, bool boy) = 0;
    // The home tab was shown or hidden: the lobby lays out its left pane (shown or not).
    virtual void LayOutLeftPane(bool show) = 0;
    // A room has reported that it was entered.
    virtual bool RoomFlag() = 0;
    // The lobby's page dialogs (may be null before they exist).
    virtual CBackPack* BackPack() = 0;
    virtual CMailPack* MailPack() = 0;
    // The lobby's main window (dialogs centre on it; hidden: the bulletin bar rests).
    virtual QWidget* LobbyWindow() = 0;
    // The bulletin bar has a line to show (true) or nothing left (false): the lobby shows or
    // hides the bar and its backdrop.
    virtual void OnBulletinReady(bool ready) = 0;
    // The windows of the open rooms: a click on the bulletin bar beside its line goes to them.
    virtual std::vector<QWidget*> RoomWindows() { return {}; }
};

} // namespace lobbyviews

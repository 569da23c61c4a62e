// The log-in window as the lobby dialog drives it. The log-in window module's own interface is
// reached through this adapter, so that the dialog runs with whatever implements it (and tests
// give their own).
#pragma once

#include <functional>
#include <memory>

class ILobby;
class IUnknownEx;
class QWidget;

namespace orvantis
{

class ILogonWindow
{
public:
    virtual ~ILogonWindow() = default;
    // Runs the window modally; 1 when it closed after a successful log-in.
    virtual int DoModal(int flag) = 0;
    // Shows the window as DoModal does without waiting for it (an open one comes forward): for
    // every run after the first, which starts inside a callback of the running lobby.
    virtual void Open(int flag) = 0;
    // The window is open now.
    [[nodiscard]] virtual bool IsOpen() = 0;
    virtual void SetState(int state, int upgradeResult) = 0;
    // Ends the wait (false: the user may try again) or the modal run with success (true).
    virtual void Close(bool success) = 0;
    [[nodiscard]] virtual bool IsRememberPassword() = 0;
    [[nodiscard]] virtual bool IsAutoLogon() = 0;
    // The window's module as the lobby's QueryInterface asks it (null: none to ask).
    [[nodiscard]] virtual IUnknownEx* Module() { return nullptr; }
    // Brings the open window to the front.
    virtual void BringForward() {}
    // The window itself (the owner of the pages its links open); null when there is none.
    [[nodiscard]] virtual QWidget* Window() { return nullptr; }
};

// Makes the log-in window for the lobby (its owner window `lobbyWindow`); null when there is none.
using LogonWindowFactory = std::function<std::unique_ptr<ILogonWindow>(ILobby* lobby, QWidget* lobbyWindow)>;

} // namespace orvantis

// The room's message boxes: what the room passes to Alertine and ShowMessage, in one place.
#pragma once

#include "platform/WinTypes.h"

#include <functional>
#include <string>

class QWidget;

namespace room
{

// What the boxes need of the room. Room thread.
class IMessageBoxOwner
{
public:
    IMessageBoxOwner() = default;
    IMessageBoxOwner(const IMessageBoxOwner&) = delete;
    IMessageBoxOwner& operator=(const IMessageBoxOwner&) = delete;

    // The room dialog; null before it exists or after it is gone.
    [[nodiscard]] virtual QWidget* RoomDialog() = 0;
    // The window the lobby knows the room by (IGameRoomCtrl::GetHwnd); null when none.
    [[nodiscard]] virtual QWidget* RoomControlWindow() = 0;
    // The window the room stands in (the lobby's), which stays when the room closes; null when
    // the room dialog is a window of its own.
    [[nodiscard]] virtual QWidget* LobbyWindow() = 0;
    // True while the room's game program runs.
    [[nodiscard]] virtual bool IsGameRunning() = 0;
    // Keeps the room alive while a modal box is open: the lobby may ask to release the room
    // from inside the box's event loop. Every HoldRoom is followed by one ReleaseRoom.
    virtual void HoldRoom() = 0;
    virtual void ReleaseRoom() = 0;

protected:
    ~IMessageBoxOwner() = default;
};

// Seconds after which the room's self-closing boxes go.
inline constexpr int kSelfClosingSeconds = 30;

// Titles the room uses (code page 936).
extern const char* const kTitleInfo; // "信息提示"
extern const char* const kTitleHint; // "提示"
extern const char* const kTitleWarm; // "温馨提示"

// Answers of modal questions: 6 yes, 7 no; anything else is neither.
[[nodiscard]] constexpr bool IsYesAnswer(int result)
{
    return result == 6;
}
[[nodiscard]] constexpr bool IsNoAnswer(int result)
{
    return result == 7;
}

// The room's boxes. Texts are NUL-terminated code page 936. Room thread. Every box belongs to
// the account logged in to the lobby (alertine::ForAccount): a change of user closes the boxes
// still open, whichever window they stand on.
class RoomMessageBoxes
{
public:
    // `owner` is borrowed and must outlive the boxes.
    explicit RoomMessageBoxes(IMessageBoxOwner& owner) : m_owner(owner) {}

    // The room view's notice. Not modal: ShowMessage(title, text, a, b, c, d), result 0, over the
    // lobby's window when none of the program's windows is active (alertine::ShowNoticeFor). Modal:
    // Alertine(title, text, a, b, c, d, e) owned by the room dialog, or by nothing while the game
    // runs, and its answer. `a` and `b` stand where the box takes a link text and address: they
    // are numbers here, so only 0 (no link) has a meaning and other values are left out.
    // A notice with `c`, or a question with `e`, of kSelfClosingSeconds closes itself after
    // that many seconds (the award notice and the prop question).
    int ShowNotice(const char* title, const char* text, bool modal, DWORD a, DWORD b, DWORD c, DWORD d,
                   int e);
    // A notice (style 1) that does not wait, owned by the room dialog and brought to the front:
    // it stands above the lobby, not behind it, and goes with the room.
    void ShowNoticeInFront(const char* title, const char* text);
    // A notice that tells why the room or its game closes as it shows (kicked out, the log-on
    // refused, the room's data not read): it does not wait, stands over the lobby's window
    // rather than the room, which goes right after it, and is brought to the front. `linkText`
    // and `linkUrl` may be null; `icon` as the box takes it.
    void ShowClosingNotice(const char* title, const char* text, const char* linkText, const char* linkUrl, int icon);
    // The question of a modal ShowNotice (same values and owner) without waiting: `answered`
    // takes the answer later (see alertine::AskLater). `stillOpen`, when given: the box goes,
    // answered as closed, once it says no.
    void AskLater(const char* title, const char* text, DWORD c, DWORD d, int e, std::function<void(int)> answered,
                  std::function<bool()> stillOpen = {});
    // A question (style 0, same owner as AskLater's) that has `seconds` to be answered: it shows
    // the time left and goes when that is over, or once `stillOpen` says no (see
    // alertine::AskWithTimeLeft).
    void AskWithTimeLeft(const char* title, const char* text, int seconds, std::function<void(int)> answered,
                         std::function<bool()> stillOpen = {});
    // Closes every open box captioned "信息提示" (the link was lost); how many.
    int CloseInfoBoxes();
    // Closes the open notices captioned `title`; questions of that caption stay. How many.
    int CloseNotices(const char* title);

    // A question without owner (style 0); the answer (6 yes, 7 no).
    int Ask(const char* title, const char* text);
    // Ask's question that closes itself, answering 2, once `stillOpen` says no (see
    // alertine::AskWhile).
    int AskWhile(const char* title, const char* text, std::function<bool()> stillOpen);
    // A plain notice without owner (style 1): guest refusals, input too long, player search.
    int Notify(const char* title, const char* text);
    // The log-on failure: "信息提示", style 1, the reserved value 20, owned by the room dialog and
    // put on top of the modal dialog open at the moment, if any.
    int ShowLogOnFailure(const char* text);
    // The connection-lost question, owned by the room control's window; the answer.
    int AskReconnect(const char* text);
    // A system-message notice that does not wait (title may be null), standing in as the room
    // view's notice does.
    void ShowSystemMessage(const char* title, const char* text, const char* text3, const char* text4, int a5,
                           int a6);

    // The room's own modal dialog open at the moment (the server's message dialog), or null.
    void SetModalDialog(QWidget* dialog) { m_modalDialog = dialog; }
    // See SetModalDialog.
    [[nodiscard]] QWidget* GetModalDialog() const { return m_modalDialog; }

private:
    // The window a notice that does not wait stands over when none of the program's windows is
    // active: the lobby's, or the room dialog when that is a window of its own.
    [[nodiscard]] QWidget* NoticeStandIn();
    int Modal(const char* title, const char* text, const char* linkText, const char* linkUrl, int a5, int a6,
              int style, QWidget* owner, QWidget* modal, int timeoutSeconds = 0);

    IMessageBoxOwner& m_owner;        // the room (borrowed)
    QWidget* m_modalDialog = nullptr; // the room's modal dialog open now (borrowed)
};

} // namespace room

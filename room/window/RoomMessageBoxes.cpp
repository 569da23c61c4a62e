// The room's message boxes.
#include "room/window/RoomMessageBoxes.h"

#include "outside/alertine/Alertine.h"
#include "platform/Log.h"

#include <QPointer>
#include <QWidget>

namespace room
{

// Hands the room's notices and questions to Alertine and picks the window each one stands on.
// Questions that wait go through Modal or AskWhile, which hold the room until the box has
// returned; the others return at once, and their answer, if any, comes through a callback. Every
// path that shows a box first creates an alertine::ForAccount that lives until the call is over.
// The owner's windows are asked for anew at each call.
const char* const kTitleInfo = "\xD0\xC5\xCF\xA2\xCC\xE1\xCA\xBE"; // 信息提示
const char* const kTitleHint = "\xCC\xE1\xCA\xBE";                 // 提示
const char* const kTitleWarm = "\xCE\xC2\xDC\xB0\xCC\xE1\xCA\xBE"; // 温馨提示

namespace
{

// Holds the room for one modal box.
class RoomHold
{
public:
    // Tying hold and release to the object's life keeps them paired on every way out of the
    // function, an exception included.
    explicit RoomHold(IMessageBoxOwner& owner) : m_owner(owner) { m_owner.HoldRoom(); }
    ~RoomHold() { m_owner.ReleaseRoom(); }
    // A copy would release the room a second time for a single hold.
    RoomHold(const RoomHold&) = delete;
    RoomHold& operator=(const RoomHold&) = delete;

private:
    IMessageBoxOwner& m_owner;
};

void WarnDroppedNumbers(DWORD a, DWORD b)
{
    if (a != 0 || b != 0)
        LAND_LOG(platform::LogLevel::Trace, "RoomBoxes", "link values %u and %u are not texts here; left out",
                 a, b);
}

} // namespace

int RoomMessageBoxes::Modal(const char* title, const char* text, const char* linkText, const char* linkUrl,
                            int a5, int a6, int style, QWidget* owner, QWidget* modal, int timeoutSeconds)
{
    // Declared before the hold, so it is destroyed after it: the room is released first, while the
    // account mark still stands.
    const alertine::ForAccount account;
    RoomHold hold(m_owner);
    return Alertine(title, text, linkText, linkUrl, a5, a6, style, owner, modal, timeoutSeconds);
}

int RoomMessageBoxes::ShowNotice(const char* title, const char* text, bool modal, DWORD a, DWORD b, DWORD c,
                                 DWORD d, int e)
{
    WarnDroppedNumbers(a, b);
    // The award notice (third value) and the prop question (last value) carry 30: they close
    // themselves after 30 seconds.
    if (!modal)
    {
        const alertine::ForAccount account;
        // Here `c` is either a plain value or the mark for self-closing. With 30 the box gets 0 in
        // that place and a timeout of 30; with 5 it gets 5 and no timeout. `e` is not used on this
        // path.
        const int timeout = c == kSelfClosingSeconds ? kSelfClosingSeconds : 0;
        alertine::ShowNoticeFor(NoticeStandIn(), title, text, nullptr, nullptr, timeout ? 0 : static_cast<int>(c),
                                static_cast<int>(d), timeout);
        return 0;
    }
    // For a modal box the mark is in `e`, so a `c` of 30 is passed on as an ordinary value.
    const int timeout = e == kSelfClosingSeconds ? kSelfClosingSeconds : 0;
    QWidget* owner = m_owner.IsGameRunning() ? nullptr : m_owner.RoomDialog();
    return Modal(title, text, nullptr, nullptr, static_cast<int>(c), static_cast<int>(d), timeout ? 0 : e, owner,
                 nullptr, timeout);
}

void RoomMessageBoxes::ShowNoticeInFront(const char* title, const char* text)
{
    const alertine::ForAccount account;
    alertine::ShowNoticeInFront(title, text, 0, m_owner.RoomDialog());
}

void RoomMessageBoxes::ShowClosingNotice(const char* title, const char* text, const char* linkText,
                                         const char* linkUrl, int icon)
{
    const alertine::ForAccount account;
    alertine::ShowNoticeInFront(title, text, icon, m_owner.LobbyWindow(), linkText, linkUrl);
}

void RoomMessageBoxes::AskLater(const char* title, const char* text, DWORD c, DWORD d, int e,
                                std::function<void(int)> answered, std::function<bool()> stillOpen)
{
    // No hold on the room: nothing waits here, and the answer finds the room through its owner's
    // own guard. A box that goes away with the window it stood on answers as closed, so the
    // room's open question always ends.
    const int timeout = e == kSelfClosingSeconds ? kSelfClosingSeconds : 0;
    // The owner is chosen when the question is put; a game that starts later does not change it.
    QWidget* owner = m_owner.IsGameRunning() ? nullptr : m_owner.RoomDialog();
    const alertine::ForAccount account;
    // `answered` may run after this function has returned, so what it captures must still be valid
    // then.
    alertine::AskLater(title, text, static_cast<int>(c), static_cast<int>(d), timeout ? 0 : e, owner, timeout,
                       std::move(answered), std::move(stillOpen));
}

void RoomMessageBoxes::AskWithTimeLeft(const char* title, const char* text, int seconds,
                                       std::function<void(int)> answered, std::function<bool()> stillOpen)
{
    QWidget* owner = m_owner.IsGameRunning() ? nullptr : m_owner.RoomDialog();
    const alertine::ForAccount account;
    alertine::AskWithTimeLeft(title, text, 0, owner, seconds, std::move(answered), std::move(stillOpen));
}

int RoomMessageBoxes::CloseInfoBoxes()
{
    return alertine::CloseBoxes(kTitleInfo);
}

int RoomMessageBoxes::CloseNotices(const char* title)
{
    return alertine::CloseNotices(title);
}

int RoomMessageBoxes::Ask(const char* title, const char* text)
{
    // Blocks until answered, with the room held by Modal; other room code may run meanwhile from
    // the box's event loop.
    return Modal(title, text, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
}

int RoomMessageBoxes::AskWhile(const char* title, const char* text, std::function<bool()> stillOpen)
{
    // Modal has no place for `stillOpen`, so its two guards are repeated here in the same order.
    const alertine::ForAccount account;
    RoomHold hold(m_owner);
    return alertine::AskWhile(title, text, 0, 0, nullptr, std::move(stillOpen));
}

int RoomMessageBoxes::Notify(const char* title, const char* text)
{
    return Modal(title, text, nullptr, nullptr, 0, 0, 1, nullptr, nullptr);
}

int RoomMessageBoxes::ShowLogOnFailure(const char* text)
{
    // The modal dialog is a plain borrowed pointer, read at this moment: SetModalDialog(nullptr)
    // has to be called before that dialog is destroyed.
    return Modal(kTitleInfo, text, nullptr, nullptr, 0, 20, 1, m_owner.RoomDialog(), m_modalDialog);
}

int RoomMessageBoxes::AskReconnect(const char* text)
{
    // The control window may be null, and the question then has no owner.
    return Modal(kTitleInfo, text, nullptr, nullptr, 0, 0, 0, m_owner.RoomControlWindow(), nullptr);
}

void RoomMessageBoxes::ShowSystemMessage(const char* title, const char* text, const char* text3,
                                         const char* text4, int a5, int a6)
{
    const alertine::ForAccount account;
    // No timeout is passed, so an `a5` of 30 has no special meaning here, unlike the `c` of
    // ShowNotice.
    alertine::ShowNoticeFor(NoticeStandIn(), title, text, text3, text4, a5, a6);
}

QWidget* RoomMessageBoxes::NoticeStandIn()
{
    // The lobby's window outlives the room: a notice the room showed stays when the room closes.
    QWidget* lobby = m_owner.LobbyWindow();
    // Still null when there is neither a lobby window nor a room dialog.
    return lobby ? lobby : m_owner.RoomDialog();
}

} // namespace room

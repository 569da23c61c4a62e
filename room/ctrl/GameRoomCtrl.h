// IGameRoomCtrl: the room control object as the lobby sees it, and the library's exports.
#pragma once

#include "room/core/RoomTypes.h"

#include "common/UnknownEx.h"

#include <functional>

class QWidget;

namespace room
{

// {742695B9-6D97-425D-B243-AB6B7608E4E4}
inline constexpr GUID IID_IGameRoomCtrl = {0x742695B9, 0x6D97, 0x425D, {0xB2, 0x43, 0xAB, 0x6B, 0x76, 0x08, 0xE4, 0xE4}};
inline constexpr DWORD VER_IGameRoomCtrl = 0x01010100;

// One room tab of the lobby. Every call comes on the lobby's GUI thread. The object lives until
// the lobby's last Release; the room never releases itself. Windows are Qt widgets: where the
// lobby passes or takes a window it is a QWidget, owned by its Qt parent.
class IGameRoomCtrl : public IUnknownEx
{
public:
    // Builds the room dialog as a child of `parent` at (x, y), cx by cy; `style` and `id` are
    // not used. Returns the dialog (null when it exists already or cannot be made).
    virtual QWidget* Create(DWORD style, int x, int y, int cx, int cy, UINT id, QWidget* parent) = 0;
    // Copies the start record (the room writes its own address into `info->roomView` first) and
    // prepares link, users, tables and the game channel. False when the record is refused.
    virtual bool InitRoom(tagRoomStartInfo* info) = 0;
    // Connects and logs on; the flag asks for a free seat once logged on. Always true.
    virtual bool EnterRoom(BYTE flag) = 0;
    // Leaves the room. Not silent: may ask the player and refuse (false); reports the closed
    // event to the lobby's sink once. Silent: reports nothing; false at once when closed already.
    virtual bool CloseRoom(bool silent) = 0;
    virtual void Reserved7(DWORD) = 0;
    virtual bool Reserved8(DWORD, DWORD) = 0;
    virtual void Reserved9(int x, int y, int cx, int cy) = 0;
    // The room dialog (null before Create).
    [[nodiscard]] virtual QWidget* GetHwnd() = 0;
    // The window that takes the lobby's input for this room.
    [[nodiscard]] virtual QWidget* GetInputWindow() = 0;
    virtual bool Reserved12(DWORD) = 0;
    [[nodiscard]] virtual DWORD Reserved13() = 0;
    // A line in the room chat box from and to users of the room (code page 936); an empty text
    // adds nothing.
    virtual void ShowChatMessage(DWORD fromUserId, const char* text, DWORD colour, DWORD toUserId) = 0;

protected:
    ~IGameRoomCtrl() = default;
};

// {5C0E2A41-8F3B-4D77-9A15-3E6B2C9D7F08}
inline constexpr GUID IID_IGameRoomLeave = {0x5C0E2A41, 0x8F3B, 0x4D77, {0x9A, 0x15, 0x3E, 0x6B, 0x2C, 0x9D, 0x7F, 0x08}};
inline constexpr DWORD VER_IGameRoomLeave = 0x01010100;

// The room's close for an account that leaves (a change of user), through the room control's
// QueryInterface; it lives as long as the room control and holds no reference of its own. GUI
// thread.
class IGameRoomLeave
{
public:
    // Leaves the room as CloseRoom(false) does, but its questions (a forced quit, a withdrawal,
    // a task near its end) do not wait: `done` runs once with true when the room let go (its
    // closed event goes to the lobby as usual), false when it refused (a game running: its
    // notice tells why) or was answered no. `done` may run inside this call, when nothing was
    // asked, or later from the answer; a room that goes away before the answer reports true.
    virtual void LeaveAsking(std::function<void(bool closed)> done) = 0;
    // LeaveAsking in two steps, for a log-out that leaves every room as it was when one of them
    // refuses. AskBeforeLeaving: the room's refusal or questions as LeaveAsking has them, but
    // nothing is done (no withdrawal goes out, no game ends, the link stays): `done` runs once
    // with true when the room may go (every question answered yes; the answers are kept), false
    // when it refused or was answered no; inside this call or later, as LeaveAsking's.
    virtual void AskBeforeLeaving(std::function<void(bool mayLeave)> done) = 0;
    // Then LeaveAsking with the kept answers: nothing is asked again (unless the room was left
    // and entered meanwhile); `done` as LeaveAsking's.
    virtual void LeaveAsAnswered(std::function<void(bool closed)> done) = 0;

protected:
    ~IGameRoomLeave() = default;
};

// {2F6B7148-9587-4D15-82A9-CE35C4A72C59}
inline constexpr GUID IID_IGameRoomAccountEnd = {0x2F6B7148, 0x9587, 0x4D15, {0x82, 0xA9, 0xCE, 0x35, 0xC4, 0xA7, 0x2C, 0x59}};
inline constexpr DWORD VER_IGameRoomAccountEnd = 0x01010100;

// The room's end when the account service has ended the account's log-in (the account logged in
// elsewhere), through the room control's QueryInterface; it lives as long as the room control and
// holds no reference of its own. GUI thread.
class IGameRoomAccountEnd
{
public:
    // Leaves the room at once: nothing is asked and nothing refuses, no box waits. The game is
    // told to close and ended, a player in a running hand gives it up (a forced quit), the link
    // closes and the closed event goes to the lobby as usual (its tab goes then). False when the
    // room was closed already.
    virtual bool EndForAccount() = 0;

protected:
    ~IGameRoomAccountEnd() = default;
};

} // namespace room

extern "C"
{
    // A new room control holding one reference for the caller, or null. No window exists yet.
    room::IGameRoomCtrl* CreateRoomCtrl();
    // The lobby's input hook before its own handling: true when the room took the event. Qt
    // delivers keys to the focused room window itself, so nothing is taken here.
    bool ROOMDllPreTranslateMessage(void* message);
}

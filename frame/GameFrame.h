// The frame's public interfaces as the game program sees them: the start-up record, the frame
// objects handed out by id and the event interface the game implements.
#pragma once

#include "platform/WinTypes.h"
#include "room/userdata/UserData.h"

#include <cstddef>
#include <cstdint>

class GVNControl;

namespace TXR
{

// Ids of the frame objects (CGameApp::GetFrameObject). Ids 5, 6 and above 11 have no object.
enum FrameObjectId : unsigned
{
    FRAME_OBJ_CHAT = 0,
    FRAME_OBJ_USERLIST = 1,
    FRAME_OBJ_SEND = 2,
    FRAME_OBJ_UTILITY = 3,
    FRAME_OBJ_GAME_EVENT = 4,
    FRAME_OBJ_RBUTTON_MENU = 7,
    FRAME_OBJ_AVATARS = 8,
    FRAME_OBJ_BUTTON_BAR = 9,
    FRAME_OBJ_INDICT = 10,
    FRAME_OBJ_DIPLOMA = 11,
};
inline constexpr unsigned FRAME_OBJECT_COUNT = 12;

// Subs of main command 100 that the frame itself hands to IGameEvent::OnGamePacket, without data.
inline constexpr WORD LAND_F_MATCH_REFRESH = 302; // after match messages
inline constexpr WORD LAND_F_MATCH_INFO = 303;    // after the match information took a match state
// A game task's reward was paid: its line (code page 936, 1 to 255 bytes, no terminator).
inline constexpr WORD LAND_F_TASK_REWARD = 304;

// The start-up record the game passes by value to CGameApp::InitApp.
struct FrameSet
{
    int width;             // view width in pixels
    int height;            // view height in pixels
    int depth;             // colour depth for full screen
    int framesPerSecond;   // 0 keeps the engine default
    int reserved;          // not read
    char title[260];       // window title, NUL-terminated (code page 936)
    bool windowed;         // windowed rather than full screen
    bool hideMouse;        // hide the system cursor
    bool userList;         // make the user list (frame object 1)
    bool chatBox;          // make the chat object (frame object 0)
    bool rightButtonMenu;  // make the right-button menu (frame object 7)
    bool fitSmallScreen;   // start at 800 x 600 when the screen is lower than height
    bool startSmallLayout; // the title bar starts in its 800 x 600 layout
};
static_assert(offsetof(FrameSet, title) == 20 && offsetof(FrameSet, windowed) == 280);
static_assert(offsetof(FrameSet, startSmallLayout) == 286);

// Base of every frame object. Objects are deleted through their own type, never through this base.
class ITXRGameFrameBaseObject
{
public:
    // The object's id (FrameObjectId).
    [[nodiscard]] virtual unsigned GetType() = 0;

protected:
    ~ITXRGameFrameBaseObject() = default;
};

class ITXRGameFrameObject : public ITXRGameFrameBaseObject
{
protected:
    ~ITXRGameFrameObject() = default;
};

// The game's event object (frame object 4), implemented by the game and owned by it. Every call
// arrives on the game's main thread. The slot order is fixed.
class IGameEvent : public ITXRGameFrameObject
{
public:
    // Slot 0 (GetType) returns 4.
    // Never called by the frame.
    virtual bool OnReserved1(int, int, int, int) = 0;
    // Every frame after the GUI manager's Update; y is never negative.
    virtual void OnFrame(float dt, float mouseX, float mouseY) = 0;
    // Every frame inside the scene, before the GUI manager draws.
    virtual void OnRender() = 0;
    // Once at the end of InitApp; false stops the start (the window still runs).
    virtual bool OnInit(bool smallScreen) = 0;
    // The own user left the table.
    virtual void OnResetTable() = 0;
    // The title bar switched layouts.
    virtual void OnLayout(bool small) = 0;
    // Never called by the frame.
    virtual bool OnReserved7(int, int, int) = 0;
    // A game timer fired; id is the game's own id.
    virtual bool OnGameTimer(WORD chair, UINT id, int remainingMs, bool countdown) = 0;
    // The looker-on permission changed (called with 1, 0, 0).
    virtual void OnWatchRightChanged(int, int, int) = 0;
    // A server packet of main command 100 (data null when size is 0).
    virtual bool OnGamePacket(WORD sub, const void* data, WORD size) = 0;
    // A server packet of main command 101 that the frame does not handle.
    virtual bool OnFramePacket(WORD sub, const void* data, WORD size) = 0;
    // After each line the chat object inserts.
    virtual bool OnChatNotify(int kind, const char* text, const char* sender) = 0;
    // The scene record (frame packet 101/101).
    virtual bool OnScenePacket(BYTE gameStatus, bool lookon, const void* data, WORD size) = 0;
    // A user entered the table; the record lives in the frame's pool.
    virtual void OnUserArrive(tagUserData* user, WORD chair, bool lookon, WORD gameGenre) = 0;
    // The same user again, with the level name of the score.
    virtual void OnUserCome(tagUserData* user, WORD chair, bool lookon, WORD gameGenre, const char* levelText) = 0;
    // A user left the table; the record stays readable until the next arrival.
    virtual void OnUserGone(tagUserData* user, WORD chair, bool lookon) = 0;
    // A user's scores changed.
    virtual void OnUserStats(tagUserData* user, WORD chair, bool lookon, const char* levelText) = 0;
    // A user's status changed (also at game begin and over).
    virtual void OnUserState(tagUserData* user, WORD chair, bool lookon) = 0;
    // The title bar's help and setting buttons.
    virtual void OnHelp() = 0;
    virtual void OnSetting() = 0;
    // The window's close request and the title bar's close button; true closes without asking.
    virtual bool OnCloseQuery() = 0;

protected:
    ~IGameEvent() = default;
};

// Frame object 2: server packets and chat lines through the channel to the room.
class ISendDataFrame : public ITXRGameFrameBaseObject
{
public:
    // A packet of main command 100.
    virtual bool SendGamePacket(WORD sub, const void* data, WORD size) = 0;
    virtual bool SendGamePacket(WORD sub) = 0;
    // Main 101 sub 2, the ready signal.
    virtual bool SendFramePacket(const void* data, WORD size) = 0;
    // A chat line to one user (0 = everybody); true also when the line was refused with a notice.
    virtual bool SendChatLine(DWORD targetUserId, const char* text, DWORD colour) = 0;
    // Any server packet; more than 2046 bytes of data is refused without sending.
    virtual bool SendServerPacket(WORD main, WORD sub, const void* data, WORD size) = 0;
    virtual bool SendServerPacket(WORD main, WORD sub) = 0;
    // A channel message of its own to the room.
    virtual bool SendChannelData(WORD main, WORD sub, const void* data, WORD size) = 0;
    virtual bool SendChannelData(WORD main, WORD sub) = 0;

protected:
    ~ISendDataFrame() = default;
};

// Frame object 3: the frame's state as the game and the forms see it. Main thread only.
class IUtilityFrame : public ITXRGameFrameBaseObject
{
public:
    virtual int Reserved1() = 0;
    // The player on that chair; null for an empty seat, chair >= 100 or >= the chair count.
    [[nodiscard]] virtual tagUserData* GetUserByChair(WORD chair) = 0;
    [[nodiscard]] virtual tagUserData* GetOwnUser() = 0;
    // The first user at the table (players, then lookers-on in arrival order) with that id.
    [[nodiscard]] virtual tagUserData* SearchUserByID(DWORD userId) = 0;
    // Game timer ids 0 to 65435 run as engine timers id + 100; 65438 to 65440 reach the
    // frame's own timers 2 to 4; any other id is refused.
    virtual bool StartGameTimer(WORD chair, UINT id, UINT elapseMs, bool countdown) = 0;
    virtual bool StopGameTimer(UINT id) = 0;
    virtual void Reserved7() = 0;
    // The seat of the view for a chair (the own chair at a fixed place); 0xFFFF without an own user.
    [[nodiscard]] virtual WORD ChairToViewSeat(WORD chair) = 0;
    [[nodiscard]] virtual WORD GetGameGenre() = 0;
    // Game id, room id, game genre, chair count: exactly four WORDs.
    [[nodiscard]] virtual const WORD* GetRoomWords() = 0;
    [[nodiscard]] virtual bool IsWatcher() = 0;
    [[nodiscard]] virtual bool IsWatchPermitted() = 0;
    virtual bool GetWatchOption() = 0;
    virtual bool SetWatchOption(DWORD userId, bool allow) = 0;
    [[nodiscard]] virtual WORD GetPendingPropID() = 0;
    virtual void SetPendingPropID(WORD id) = 0;
    [[nodiscard]] virtual std::int64_t GetFrameValue64() = 0;
    [[nodiscard]] virtual WORD GetMeTableID() = 0;
    [[nodiscard]] virtual WORD GetMeChairID() = 0;
    [[nodiscard]] virtual WORD GetReservedID() = 0;
    virtual void RequestSitDown(WORD chair) = 0;
    [[nodiscard]] virtual WORD GetServerMode() = 0;
    [[nodiscard]] virtual BYTE GetGameState() = 0;
    virtual void SetGameState(BYTE status) = 0;
    [[nodiscard]] virtual bool GetRoomFlag4() = 0;
    [[nodiscard]] virtual WORD GetMatchBaseScore() = 0;
    // The title bar's close confirmation (first 259 bytes kept).
    virtual void SetCloseConfirmText(const char* text) = 0;
    // Asks with the warning box while playing, else closes; always false.
    virtual bool ConfirmExit() = 0;
    virtual bool ConfirmLeave(const char* text) = 0;
    // The ready clock ran out while the player's hand was played for him: the room is told why
    // the game goes (it says so to the player), then as ConfirmExit; always false.
    virtual bool LeaveForNotStarting() = 0;
    virtual void CloseApp() = 0;
    virtual bool CloseKernel() = 0;
    virtual void Reserved32(int) = 0;
    virtual void Reserved33(int, int, int) = 0;
    virtual void HideWarning() = 0;
    virtual void SetEnableSound(bool on) = 0;
    virtual void SetSoundVolume(int volume) = 0;
    virtual void SetEnableMusic(bool on) = 0;
    virtual void SetMusicVolume(int volume) = 0;
    [[nodiscard]] virtual bool GetEnableSound() = 0;
    [[nodiscard]] virtual bool GetEnableMusic() = 0;
    [[nodiscard]] virtual int GetSoundVolume() = 0;
    [[nodiscard]] virtual int GetMusicVolume() = 0;
    virtual void FlashGameWindow() = 0;
    // Kind 1, 2, 3 ask the room for pages 23, 24 and 11 (the shop); other kinds do nothing.
    virtual void OpenPage(int kind) = 0;
    virtual int Reserved45(int) = 0;
    virtual void HideQueueForm() = 0;
    virtual void ShowQueueForm() = 0;
    [[nodiscard]] virtual bool IsQueueFormVisible() = 0;
    // A flag room's flag level, counted from 1: the seat record's DWORD at 88 (0 before the
    // record). Its flag title: no record of the room carries one, so it is empty.
    [[nodiscard]] virtual int GetFlagLevel() = 0;
    [[nodiscard]] virtual const char* GetFlagTitle() = 0;

protected:
    ~IUtilityFrame() = default;
};

// Frame object 9: the button bar with a big and a small variant of its buttons.
class IButtonBar : public ITXRGameFrameBaseObject
{
public:
    // Deletes the bar form with the object.
    virtual ~IButtonBar() = default;
    // The bar's child of that name (its forms are searched too), or null.
    [[nodiscard]] virtual GVNControl* GetControl(const char* name) = 0;
    virtual void Show(bool show) = 0;
    [[nodiscard]] virtual bool IsVisible() = 0;
    virtual void MoveTo(int x, int y) = 0;
    // Shows GUI_SmallBar and hides GUI_BigBar, or the other way round.
    virtual void SetSmallBar(bool small) = 0;
};

} // namespace TXR

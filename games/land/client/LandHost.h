// What the game's flow needs of the frame and of the animation form beyond the table's own needs,
// as small interfaces that the program adapts to the real frame objects and tests fake.
#pragma once

#include "games/land/table/TableHost.h"

class GVNControl;

namespace land_client
{

// The frame as the game's event object, the player's actions and the forms use it. UI thread only;
// the program's adapter answers from the frame objects at each call and keeps no pointer to them.
class ILandHost : public ITableFrame
{
public:
    // ---- Records to the server ----
    // A record of main 100 (data may be null with size 0).
    virtual bool SendGame(WORD sub, const void* data, WORD size) = 0;
    // The ready signal (main 101 sub 2, no data).
    virtual bool SendReady() = 0;
    // Any record without data (main 101 subs 11 and 12: the queue request and its cancel).
    virtual bool SendServer(WORD main, WORD sub) = 0;

    // ---- Own user and table ----
    // The own user's record, null before the frame has it.
    [[nodiscard]] virtual const tagUserData* GetOwnUser() = 0;
    // The watched player lets lookers-on see the hand.
    [[nodiscard]] virtual bool IsWatchPermitted() = 0;
    [[nodiscard]] virtual BYTE GetGameState() = 0;
    virtual void SetGameState(BYTE status) = 0;
    // The match value, 0 without a match.
    [[nodiscard]] virtual int GetMatchState() = 0;
    // Writes the own looking-on permission (user id 0) and announces it unless looking on.
    virtual void SetWatchOption(bool allow) = 0;
    // The own looking-on permission as the settings file holds it.
    [[nodiscard]] virtual bool ReadAllowLookon() = 0;

    // ---- Window and pages ----
    virtual void SetCloseConfirmText(const char* text) = 0;
    // While playing asks the player with a warning box, else closes the game.
    virtual void ConfirmExit() = 0;
    // The ready clock ran out while the hand was played for the player: leaves as ConfirmExit,
    // and the room tells him why.
    virtual void LeaveForNotStarting() = 0;
    // Closes the game at the next frame.
    virtual void CloseApp() = 0;
    // 1 help page, 3 shop page.
    virtual void OpenPage(int kind) = 0;
    virtual void ShowQueueForm() = 0;
    virtual void HideQueueForm() = 0;
    [[nodiscard]] virtual bool IsQueueFormVisible() = 0;
    // The report dialog.
    virtual void ShowReportDialog(bool show) = 0;
    // A seat's avatar form.
    virtual void ShowSeatAvatar(WORD seat, bool show) = 0;
    // A match room's side panel, open over this rectangle of the view, slides out (nothing when
    // there is none, or it is closed or clear of the rectangle); its open button brings it back.
    virtual void CloseMatchPanelOver(int x, int y, int w, int h) = 0;
    // The marquee strip stands aside (hidden, its lines held for later) while it would cross this
    // rectangle of the view; an empty rectangle lets it back.
    virtual void KeepMarqueeClearOf(int x, int y, int w, int h) = 0;

    // ---- Chat box ----
    // Appends a line (code page 936) in the chat box's normal colour.
    virtual void AddChatLine(const char* text) = 0;
    virtual void ShowChat(bool show) = 0;
    // Moves the chat box (its top left corner in view pixels), when there is one.
    virtual void MoveChat(int x, int y) = 0;
    // The chat box's height, when there is one: less than the whole box where the layout's place
    // for it is lower, 0 for the whole box.
    virtual void SizeChat(int height) = 0;
    virtual void ShowUserList(bool show) = 0;
    // Moves the frame's button bar (its top left corner in view pixels), when there is one.
    virtual void MoveButtonBar(int x, int y) = 0;
    // The right-button menu's colours (ARGB).
    struct MenuColours
    {
        DWORD text = 0;
        DWORD hoverText = 0;
        DWORD background = 0;
        DWORD disabledText = 0;
    };
    virtual void SetMenuColours(const MenuColours& colours) = 0;

    // ---- Settings ----
    [[nodiscard]] virtual bool GetEnableSound() = 0;
    [[nodiscard]] virtual bool GetEnableMusic() = 0;
    virtual void SetEnableSound(bool on) = 0;
    virtual void SetEnableMusic(bool on) = 0;

    // ---- Messages between the game's forms ----
    // Posts an engine message (1284 to 1290) that comes back to every form's HandleMessage.
    virtual void PostGameMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) = 0;
};

// The table marks and flying effects of the animation form. UI thread only.
class ILandEffects
{
public:
    virtual ~ILandEffects() = default;

    // Mark pictures by index.
    enum Mark : int
    {
        MarkAgainstRule = 0,
        MarkNoLarger = 1,
        MarkStraight = 2,
        MarkPairStraight = 3,
        MarkPlane = 4,
        MarkPlaneWing = 5,
    };
    // Flying effects.
    enum Effect : int
    {
        EffectBomb = 0,
        EffectRocket = 1,
        EffectDouble = 2,
    };

    // A mark that fades at (x, y); kinds 2 to 5 also sound and fire the special-card particles.
    virtual void ShowMark(int mark, float x, float y, int kind) = 0;
    // A flying effect with its sound; other kinds do nothing.
    virtual void PlayEffect(int kind) = 0;
    // Takes the effects' starting points from the layout now loaded.
    virtual void ApplyLayout() = 0;
    // Ends every flying effect and mark at once, their particles too (a new game, the match's end).
    virtual void StopEffects() = 0;
    // While the control is on show the flying effects are drawn around it, never over it (the
    // start button that comes up with the result while the last play's effect still flies); null
    // for none. The control is borrowed and must outlive the effects or be replaced first.
    virtual void KeepClearOf(GVNControl* control) = 0;
};

} // namespace land_client

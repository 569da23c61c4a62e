// What the card table needs of the game frame and of the animation form, as two small interfaces
// that the game program adapts to the real objects.
#pragma once

#include "platform/WinTypes.h"

struct tagUserData;

// The frame services the table reads and drives. UI thread only; the game answers from the frame
// objects at each call and keeps no pointer to them.
class ITableFrame
{
public:
    virtual ~ITableFrame() = default;

    // ---- Table and room ----
    // The own chair (0..2 at a three-seat table).
    [[nodiscard]] virtual WORD GetMeChairID() = 0;
    // The frame's record of the user on a chair, null for an empty chair or one of 3 and above.
    [[nodiscard]] virtual const tagUserData* GetUserByChair(WORD chair) = 0;
    // The own user looks on.
    [[nodiscard]] virtual bool IsWatcher() = 0;
    // Room kind bits: 0x01 score room, 0x02 and 0x10 bean kinds, 0x40 queue room; 128 a flag room.
    [[nodiscard]] virtual WORD GetGameGenre() = 0;
    // 6 is a match room.
    [[nodiscard]] virtual WORD GetServerMode() = 0;
    // Flag rooms: the room's flag level (counted from 1) and its flag name (code page 936,
    // NUL-terminated within the frame's record; null when there is none).
    [[nodiscard]] virtual int GetFlagLevel() = 0;
    [[nodiscard]] virtual const char* GetFlagTitle() = 0;

    // ---- Timers and window ----
    // Count-down or one-shot frame timer reported to the game with its id and chair.
    virtual bool StartGameTimer(WORD chair, UINT id, UINT elapseMs, bool countdown) = 0;
    virtual bool StopGameTimer(UINT id) = 0;
    virtual void FlashGameWindow() = 0;

    // ---- Chat bubbles and avatar forms ----
    [[nodiscard]] virtual bool IsChatVisible() = 0;
    virtual void SetBubblePos(WORD seat, int x, int y) = 0;
    virtual void SetBubbleStyle(WORD seat, WORD style) = 0;
    virtual void SwapAvatarSeats(bool swapped) = 0;
    virtual void MoveAvatarSeat(int seat, int x, int y) = 0;
    // What stands in the place of a seat's hidden avatar form (its role figure), in screen pixels;
    // a box of no size: nothing.
    virtual void SetAvatarStandIn(int seat, int x, int y, int width, int height) = 0;
};

// The role figures of the seats, drawn by the game's animation form. UI thread only.
class IRoleAnimations
{
public:
    virtual ~IRoleAnimations() = default;

    // Follow-up type that plays nothing after the current animation.
    static constexpr int kNoFollowUp = 29;

    // A role animation of the seat is playing.
    [[nodiscard]] virtual bool IsSeatBusy(WORD seat) = 0;
    // Stops the seat's role animations, then plays next (kNoFollowUp: nothing).
    virtual void StopRole(WORD seat, int next) = 0;
    // Plays animation type at (x, y) for the seat, then next.
    virtual void PlayRole(int next, int type, WORD seat, float x, float y) = 0;
    // The smoke, then the figure "Ani_Role" / "Ani_RoleF" of "Data/Animations/Land.ini" or
    // "Farmer.ini" for the role (1..4) at (x, y); false when a file or animation is missing.
    virtual bool ShowRoleFigure(WORD seat, int role, float x, float y) = 0;
    // Moves the seat's role animations.
    virtual void MoveSeat(WORD seat, float x, float y) = 0;
    // The box the seat's standing figure is drawn in (screen pixels); false when it has none.
    virtual bool GetFigureBox(WORD seat, float* x, float* y, float* width, float* height) = 0;
};

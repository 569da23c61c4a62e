// UserForm: one seat's panel with the player's name, level, score, province, flags and role figure.
#pragma once

#include "games/land/table/LandChairTable.h"
#include "widgets/GVNForm.h"
#include "widgets/GVNLabel.h"

class ITableFrame;
class IRoleAnimations;
class ResCenter;
class SoundManager;
class SkorvSprite;
class SpriteAnimation;

// The objects the seat panels and the table scene work with. Everything is borrowed and outlives
// the table; roles may be null (no role figures are shown then).
struct TableServices
{
    ResCenter* resources = nullptr;  // pictures and layout positions
    ITableFrame* frame = nullptr;    // the game frame
    IRoleAnimations* roles = nullptr; // the role figures of the animation form
    LandChairTable* chairs = nullptr; // the game's copy of the seated users
    SoundManager* sounds = nullptr;  // effects and voices; null plays nothing
    int (*random)() = nullptr;       // uniform non-negative numbers; null uses std::rand
};

// The panel of one view seat, laid out from the table layout. UI thread only. Sprites and
// animations come from the resource centre and are borrowed.
class UserForm : public GVNForm
{
public:
    enum Role : int
    {
        RoleNone = 0,
        RoleLandlordMale = 1,
        RoleFarmerMale = 2,
        RoleLandlordFemale = 3,
        RoleFarmerFemale = 4,
    };

    explicit UserForm(const TableServices& services);
    ~UserForm() override;

    // Builds the panel of a view seat (0..2) from the layout and the resources; once per panel.
    void Init(WORD viewSeat);
    // Shows the user's name, province, score or beans and the level text; null clears them.
    void SetUser(const char* levelText, const tagUserData* user);
    // Flag rooms: the match title, the flag counts and the room's flag level.
    void SetFlagInfo(const char* title, WORD flagCount, WORD smallFlagCount);
    // Shows the role figure after the smoke; RoleNone stops every role animation. Nothing when the
    // role is unchanged.
    void SetRole(int role);
    [[nodiscard]] int GetRole() const { return m_role; }
    // A reaction of the seat's figure (nothing without a role); a running one is stopped first.
    void PlayRoleAnimation(int type);
    // Places the panel, its rows (place and size), off-line mark, avatar, arrow and shadow for the
    // seat order. The table has one seat order; swapped exchanges the two side seats.
    void ApplySeatLayout(bool swapped);
    // Shows or hides the level, name and score labels together.
    void ShowInfoLabels(bool show);

    // The children, then Advance with the engine's frame time.
    void Update() override;
    // One frame of dt seconds: role time, the next idle animation, the off-line animation.
    void Advance(float dt);
    void Render(float scaleX, float scaleY) override;

    [[nodiscard]] WORD GetViewSeat() const { return m_viewSeat; }
    [[nodiscard]] int GetNextIdle() const { return m_nextIdle; }
    [[nodiscard]] float GetRoleTime() const { return m_roleTime; }
    // The labels (tests and the game's flag handling read them).
    [[nodiscard]] GVNLabel& NameLabel() { return m_name; }
    [[nodiscard]] GVNLabel& LevelLabel() { return m_level; }
    [[nodiscard]] GVNLabel& ScoreLabel() { return m_score; }
    [[nodiscard]] GVNLabel& ProvinceLabel() { return m_province; }
    [[nodiscard]] GVNLabel& BeanLabel() { return m_bean; }
    [[nodiscard]] SpriteAnimation* BigFlag() const { return m_bigFlag; }
    // The flag level the big flag shows (counted from 1); 0 while the frame reports none, when
    // no big flag is drawn.
    [[nodiscard]] int GetFlagLevel() const { return m_flagLevel; }
    // Screen positions read by the table scene.
    void GetArrowPos(float* x, float* y) const;
    void GetAvatarScreenPos(float* x, float* y) const;
    void GetOffLinePos(float* x, float* y) const;

private:
    int Random() const;
    void ScheduleIdle();
    [[nodiscard]] WORD MyChair() const;
    [[nodiscard]] const tagUserData* SeatUser() const;
    void ReadPos(const char* name, float* x, float* y, bool toScreen) const;
    // Tells the frame where the seat's figure stands in for its avatar form (nowhere without one).
    void TellStandIn();
    // The name, level, score, bean and province rows at the layout's places and sizes.
    void PlaceRows();

    TableServices m_services;     // borrowed objects
    WORD m_viewSeat = LAND_NO_SEAT; // 0..2 after Init
    int m_role = RoleNone;        // Role
    bool m_roleBusy = false;      // a role animation of this seat plays (copied each frame)
    int m_idleBase = 0;           // t: the next idle comes after t + random mod t seconds
    int m_nextIdle = 30;          // seconds of role time before the next idle animation
    float m_roleTime = 0;         // seconds since the last idle animation
    float m_avatarX = 0, m_avatarY = 0;           // "UserAvata" as read
    float m_avatarScreenX = 0, m_avatarScreenY = 0; // the same on the screen
    float m_arrowX = 0, m_arrowY = 0;             // "UserArrow" on the screen
    float m_offLineX = 0, m_offLineY = 0;         // off-line mark, as read (screen coordinates)
    float m_bigFlagX = 0, m_bigFlagY = 0;         // on the screen
    float m_smallFlagX = 0, m_smallFlagY = 0;     // on the screen
    GVNLabel m_name;     // name, or the match title in flag rooms
    GVNLabel m_level;    // level, or the small-flag count in flag rooms
    GVNLabel m_score;    // score or beans, or the flag count in flag rooms
    GVNLabel m_province; // province
    GVNLabel m_bean;     // beans, match rooms only
    SpriteAnimation* m_offLine = nullptr; // "Ani_OffLine"
    SpriteAnimation* m_bigFlag = nullptr; // "Ani_Flag_Big"
    int m_flagLevel = 0;                  // the frame's flag level at the last flag counts; 0 none
    SkorvSprite* m_smallFlag = nullptr;   // "Spr_Flag_Small"
    SkorvSprite* m_shadow = nullptr;      // "Spr_Shadow"
    float m_shadowX = 0, m_shadowY = 0;   // "UserShadow" on the screen
};

// Frame object 8: one seat form per view seat with the user's avatar, phone and level icons and
// their tips, the right-click user menu, the targeting of a chosen magic emotion and the magic
// faces played between players. Loaded from "Skin/Mirelle.xml".
#pragma once

#include "frame/GameFrame.h"
#include "frame/seats/KTipForm.h"
#include "frame/seats/SeatBoard.h"
#include "widgets/GVNForm.h"

#include <functional>
#include <memory>
#include <string>

class GVNWinContainer;
class Plessor;
class SkorvAvatar;

namespace TXR
{

inline constexpr UINT MSG_MAGIC_FACE_CHOSEN = 1235; // wParam: the emotion id
inline constexpr UINT MSG_MAGIC_FACE_DONE = 1236;

// Frame object 8 as the game sees it. Seats are positions in the seat list; a seat outside it
// does nothing and reads as false. Slot order is fixed; main thread only.
class IMirelle : public ITXRGameFrameBaseObject
{
public:
    // Slot 0 (GetType) returns 8.
    virtual ~IMirelle() = default;
    virtual void AttachSeatForms(GVNWinContainer* parent, int first, int last) = 0;
    virtual void RemoveSeatForms(int first, int last) = 0;
    // seat -1: every seat.
    virtual void ShowSeat(int seat, bool show) = 0;
    [[nodiscard]] virtual bool IsSeatVisible(int seat) = 0;
    virtual void MoveSeat(int seat, int x, int y) = 0;
    virtual void GetSeatPos(int seat, int* x, int* y) = 0;
    virtual void SetShowMode(int seat, int mode) = 0;
    virtual void SwapSeatLayout(bool swapped) = 0;
    virtual void SetSeatSize(int seat, float size) = 0;
    // While the game shows something else in place of a hidden seat's avatar (a figure during a
    // hand), the box it stands in, in view pixels: a magic face chosen aims at that box and the
    // seat's magic faces play over it. A box of no size gives the place back to the seat form.
    virtual void SetSeatStandIn(int seat, int x, int y, int width, int height) = 0;
};

// What the seat forms need of the frame; every member may be empty.
struct SeatServices
{
    std::function<WORD()> ownChair;
    std::function<const tagUserData*()> ownUser;
    std::function<void(WORD, WORD, const void*, WORD)> sendServer;
    std::function<bool()> hasChat;
    std::function<void(const char*)> chatSystemLine;      // code page 936
    std::function<void(DWORD)> showUserMenu;               // the right-button menu at the mouse
    std::function<SkorvAvatar*()> createAvatar;           // null: no avatar
    std::function<void(SkorvAvatar*)> releaseAvatar;
};

class AvataForms;

// Test runs of the program: sees every magic face a seat's avatar is asked to play: the seat's
// user, the face (negative on the target's avatar) and the avatar's answer (1 started, 0 failed,
// -1 no such file). Empty: none.
void SetMagicPlayProbe(std::function<void(DWORD userId, int faceId, int started)> probe);

// One seat: the user's avatar with its icons.
class AvataForm final : public GVNForm
{
public:
    AvataForm(AvataForms& owner, Plessor* gui);
    ~AvataForm() override;

    [[nodiscard]] bool LoadFromElement(XmlElement* e) override;
    [[nodiscard]] bool CreateCustomChild(XmlElement* e) override;
    void Render(float scaleX, float scaleY) override;
    void Update() override;
    [[nodiscard]] bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y) override;

    // The seat's user changed: (re)load the avatar and the icons.
    void LoadAvatar();
    void DropAvatar();
    void UpdateIcons(const SeatBoard::IconWork& work);
    [[nodiscard]] SkorvAvatar* Avatar() const { return m_avatar; }
    [[nodiscard]] KTipForm& LevelTip() { return m_levelTip; }
    [[nodiscard]] KTipForm& PhoneTip() { return m_phoneTip; }
    [[nodiscard]] bool HasPhonePicture() const { return m_phone != nullptr; }
    [[nodiscard]] bool HasLevelPicture() const { return m_level != nullptr; }

    int seatIndex = -1; // position in the owner's seat list
    int standX = 0, standY = 0, standWidth = 0, standHeight = 0; // see IMirelle::SetSeatStandIn
    int showMode = 2;
    float showX = 0, showY = 0, hotX = 0, hotY = 0;
    float size = 1.0f;
    float phoneX = 0, phoneY = 0, levelX = 0, levelY = 0;
    bool phoneSwitch = false, levelSwitch = false;
    std::string downloadUrl;

private:
    [[nodiscard]] SeatBoard::Seat* Seat();
    void ScreenPoint(float x, float y, float* sx, float* sy) const;

    AvataForms& m_owner;
    Plessor* m_gui;
    SkorvAvatar* m_avatar = nullptr;
    std::unique_ptr<SkorvSprite> m_phone;
    DWORD m_phoneTexture = 0;
    SkorvSprite* m_level = nullptr; // resource picture, borrowed
    KTipForm m_levelTip;
    KTipForm m_phoneTip;
    HoverClock m_hover;
    bool m_registered = false;
};

class AvataForms final : public IMirelle, public GVNForm, private ISeatSink
{
public:
    // gui is borrowed and must outlive the forms.
    AvataForms(Plessor* gui, SeatServices services);
    ~AvataForms() override;

    // Loads the layout and registers the form part (layer 7 when the layout gives 0). False
    // when the layout does not load; the object then has no seats.
    bool Load(const char* layout = "Skin/Mirelle.xml");
    void SetSeatCount(WORD count) { m_board.SetSeatCount(count); }

    // The kernel's users and the room's avatar address.
    void AttachUser(tagUserData* user);
    void RefreshUser(tagUserData* user);
    void DetachUser(tagUserData* user);
    void SetAvatarUrl(const char* url);
    // A magic face the server announced (propName in code page 936).
    void ShowMagicFace(int faceId, DWORD senderId, DWORD targetId, const char* propName);

    [[nodiscard]] SeatBoard& Board() { return m_board; }
    [[nodiscard]] const SeatServices& Services() const { return m_services; }
    [[nodiscard]] AvataForm* Form(int seat) const;

    // ---- IMirelle ----
    [[nodiscard]] unsigned GetType() override { return FRAME_OBJ_AVATARS; }
    void AttachSeatForms(GVNWinContainer* parent, int first, int last) override;
    void RemoveSeatForms(int first, int last) override;
    void ShowSeat(int seat, bool show) override;
    [[nodiscard]] bool IsSeatVisible(int seat) override;
    void MoveSeat(int seat, int x, int y) override;
    void GetSeatPos(int seat, int* x, int* y) override;
    void SetShowMode(int seat, int mode) override;
    void SwapSeatLayout(bool swapped) override;
    void SetSeatSize(int seat, float size) override;
    void SetSeatStandIn(int seat, int x, int y, int width, int height) override;

    // What stands at a seat now, in view pixels: its form while it shows, else the game's
    // stand-in, else the hidden form's place. False for a seat outside the list.
    bool SeatBox(int seat, int* x, int* y, int* width, int* height);

    // ---- GVNForm ----
    [[nodiscard]] bool CreateCustomChild(XmlElement* e) override;
    void Update() override;
    // Draws the magic faces of hidden seats (a shown seat form draws its own).
    void Render(float scaleX, float scaleY) override;
    [[nodiscard]] bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y) override;

private:
    // ISeatSink
    void PlayMagicFace(int seat, int faceId) override;
    void SetCursorFile(const char* file) override;
    void Log(const char* line) override;
    void SendServerPacket(WORD main, WORD sub, const void* data, WORD size) override;
    void ChatSystemLine(const char* text) override;
    void SyncGeometry(int seat);

    Plessor* m_gui;
    SeatServices m_services;
    SeatBoard m_board{*this};
    std::vector<std::unique_ptr<AvataForm>> m_forms; // parallel to the board's seats
    bool m_registered = false;
};

} // namespace TXR

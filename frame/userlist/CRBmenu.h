// The right-button menu: frame object 7 and its pop-up form with one user's facts and the actions
// on that user, loaded from "Skin/RBMenu.xml".
#pragma once

#include "frame/GameFrame.h"
#include "frame/userlist/MenuModel.h"
#include "widgets/GVNWinContainer.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

class GVNButton;
class GfxFont;
class Plessor;
class SkorvSprite;

namespace TXR
{

// Frame object 7 as the game sees it. Slot order is fixed; main thread only.
class IRButtonMenu : public ITXRGameFrameBaseObject
{
public:
    // Slot 0 (GetType) returns 7.
    virtual ~IRButtonMenu() = default;
    virtual void Reserved2(DWORD) = 0;
    virtual int Reserved3(DWORD) = 0;
    // Fills the menu for a user at the table and opens it at (x, y), or at the mouse for -1.
    virtual bool ShowUserMenu(DWORD userId, float x, float y) = 0;
    virtual bool ShowChairMenu(WORD chair, float x, float y) = 0;
    virtual void Hide() = 0;
    virtual void SetItemBackColor(DWORD colour) = 0;
    virtual void SetItemDisabledTextColor(DWORD colour) = 0;
    virtual void SetItemTextColor(DWORD colour) = 0;
    virtual void SetItemHoverTextColor(DWORD colour) = 0;
};

// What the menu needs of the frame; every member may be empty.
struct MenuServices
{
    std::function<tagUserData*(DWORD)> findUser;      // a user at the table by id
    std::function<tagUserData*(WORD)> userByChair;    // a player by chair
    std::function<WORD()> chairCount;
    std::function<tagUserData*()> ownUser;
    std::function<WORD()> gameGenre;
    std::function<const char*(std::int64_t)> levelName; // the level of a score
    std::function<void(WORD, WORD, const void*, WORD)> sendServer;
    std::function<void(DWORD)> speedTest;             // the network test for a user
    std::function<void(const std::string&)> copyText; // code page 936 text to the clipboard
};

class CRBmenu final : public GVNWinContainer
{
public:
    // gui is borrowed and must outlive the menu.
    CRBmenu(Plessor* gui, MenuServices services);
    ~CRBmenu() override;

    // Loads the layout, hides the menu and registers it (layer 9 when the layout gives 0).
    bool LoadMenu(const char* layout = "Skin/RBMenu.xml");
    [[nodiscard]] bool FillAndShow(DWORD userId, float x, float y);
    [[nodiscard]] GVNButton* Item(int index) const;
    [[nodiscard]] DWORD UserId() const { return m_userId; }
    [[nodiscard]] bool HasFont() const { return m_font != nullptr; }

    void OnCopyNickname();
    void OnAskLeave();
    void OnNetworkTest();

    [[nodiscard]] bool LoadFromElement(XmlElement* e) override { return CreateCustomChild(e); }
    [[nodiscard]] bool CreateCustomChild(XmlElement* e) override;
    void Render(float scaleX, float scaleY) override;
    void Update() override;
    void SetVisible(bool visible) override;
    [[nodiscard]] bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y) override;

private:
    Plessor* m_gui;
    MenuServices m_services;
    DWORD m_userId = 0xFFFF;
    std::array<std::unique_ptr<GVNButton>, kMenuItemCount> m_items;
    std::array<std::unique_ptr<SkorvSprite>, 9> m_frame;
    GfxFont* m_font = nullptr;
    bool m_registered = false;
};

class RButtonMenu final : public IRButtonMenu
{
public:
    RButtonMenu(Plessor* gui, MenuServices services);
    ~RButtonMenu() override;

    [[nodiscard]] unsigned GetType() override { return FRAME_OBJ_RBUTTON_MENU; }
    void Reserved2(DWORD) override {}
    int Reserved3(DWORD) override { return 0; }
    bool ShowUserMenu(DWORD userId, float x, float y) override;
    bool ShowChairMenu(WORD chair, float x, float y) override;
    void Hide() override;
    void SetItemBackColor(DWORD colour) override;
    void SetItemDisabledTextColor(DWORD colour) override;
    void SetItemTextColor(DWORD colour) override;
    void SetItemHoverTextColor(DWORD colour) override;
    // The network test item follows the room's seat record.
    void SetSpeedTestEnabled(bool enabled);
    [[nodiscard]] CRBmenu* Form() const { return m_form.get(); }

private:
    MenuServices m_services;
    std::unique_ptr<CRBmenu> m_form;
};

} // namespace TXR

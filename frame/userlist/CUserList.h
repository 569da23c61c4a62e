// The in-game user list: frame object 1 and its form with a header of column pictures and one
// row per user at the table, loaded from "Skin/UserList.xml".
#pragma once

#include "frame/GameFrame.h"
#include "frame/userlist/UserListModel.h"
#include "widgets/FontDesc.h"
#include "widgets/GVNForm.h"

#include <functional>
#include <map>
#include <memory>

class GVNImage;
class GVNList;
class GVNListbox;
class GVNScrollBar;
class Plessor;

namespace TXR
{

class FacePictureStore;

class UserListForm final : public GVNForm
{
public:
    // gui and faces are borrowed and must outlive the form; showUserMenu opens the right-button
    // menu for a user at the mouse (may be empty).
    UserListForm(Plessor* gui, FacePictureStore& faces, std::function<void(DWORD)> showUserMenu);
    ~UserListForm() override;

    [[nodiscard]] bool LoadLayout(const char* path);
    bool AddRow(const tagUserData& user, const char* levelText);
    bool RefreshRow(const tagUserData& user, const char* levelText);
    bool RemoveRow(DWORD userId);
    bool ClearRows(bool keep);
    void SetColumnValue(int columnId, int value);
    void SetGameGenre(WORD genre) { m_model.SetGenre(genre); }
    void SyncScroll();
    [[nodiscard]] UserListModel& Model() { return m_model; }
    [[nodiscard]] GVNList* Row(int index) const;
    [[nodiscard]] GVNForm* Header() const { return m_header.get(); }

    [[nodiscard]] bool CreateCustomChild(XmlElement* e) override;
    void Render(float scaleX, float scaleY) override;
    [[nodiscard]] bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y) override;

private:
    void FillRow(const tagUserData& user, const char* levelText, int index);

    Plessor* m_gui;
    FacePictureStore& m_faces;
    std::function<void(DWORD)> m_showUserMenu;
    UserListModel m_model;
    std::unique_ptr<GVNForm> m_header;
    std::map<int, std::unique_ptr<GVNList>> m_rows; // by row index
    GVNForm* m_listForm = nullptr;                  // layout children, owned by the registry
    GVNListbox* m_listBox = nullptr;
    GVNScrollBar* m_hSlider = nullptr;
    GVNScrollBar* m_vSlider = nullptr;
    GVNImage* m_listBg = nullptr;
    Font_Desc m_font;
    DWORD m_normalColour = 0xFFFFFFFF;
    float m_x0 = 0, m_y0 = 0;
    bool m_registered = false;
};

// Frame object 1 as the game sees it. Slot order is fixed; main thread only.
class IUserList : public ITXRGameFrameBaseObject
{
public:
    // Slot 0 (GetType) returns 1.
    virtual ~IUserList() = default;
    virtual bool AddUserRow(tagUserData* user, const char* levelText) = 0;
    virtual bool RefreshUserRow(tagUserData* user, const char* levelText) = 0;
    virtual bool RemoveUserRow(tagUserData* user) = 0;
    virtual bool RemoveAllRows(bool keep) = 0;
    virtual void Show(bool show) = 0;
    [[nodiscard]] virtual bool IsVisible() = 0;
    virtual void SetColumnValue(int columnId, int value) = 0;
    virtual void MoveTo(float x, float y) = 0;
    virtual void SetLeft(float x) = 0;
    virtual void SetGameGenre(WORD genre) = 0;
    [[nodiscard]] virtual UserListForm* GetListForm() = 0;
};

class CUserList final : public IUserList
{
public:
    CUserList(Plessor* gui, FacePictureStore& faces, std::function<void(DWORD)> showUserMenu);
    ~CUserList() override;

    [[nodiscard]] unsigned GetType() override { return FRAME_OBJ_USERLIST; }
    bool AddUserRow(tagUserData* user, const char* levelText) override;
    bool RefreshUserRow(tagUserData* user, const char* levelText) override;
    bool RemoveUserRow(tagUserData* user) override;
    bool RemoveAllRows(bool keep) override;
    void Show(bool show) override { m_form.SetVisible(show); }
    bool IsVisible() override { return m_form.IsVisible(); }
    void SetColumnValue(int columnId, int value) override { m_form.SetColumnValue(columnId, value); }
    void MoveTo(float x, float y) override { m_form.SetPosition(int(x), int(y)); }
    void SetLeft(float x) override { m_form.SetX(int(x)); }
    void SetGameGenre(WORD genre) override { m_form.SetGameGenre(genre); }
    UserListForm* GetListForm() override { return &m_form; }

private:
    UserListForm m_form;
};

} // namespace TXR

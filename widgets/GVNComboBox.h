// Combo box: a drop button over a list box of text items.
#pragma once

#include "widgets/GVNListbox.h"
#include "widgets/GVNWinContainer.h"

#include <map>
#include <string>

class GVNButton;

// A drop button and a list box of text items; the item picked is reported as a 1-based id.
// The combo box owns both parts (through its registry). Main thread only.
class GVNComboBox : public GVNWinContainer
{
public:
    GVNComboBox();
    ~GVNComboBox() override;

    // Adopts the parts (null parts are refused).
    [[nodiscard]] bool CreateFromParts(int x, int y, GVNButton* button, GVNListbox* list);
    [[nodiscard]] bool Create(int x, int y, int w, int h, EngineTexture button, EngineTexture listFrame, int,
                              int, int);
    // Type 14: Left, Top required; TextColor, SelectColor; children of Types 3, 13, 16.
    [[nodiscard]] bool LoadFromElement(XmlElement* e) override;
    // Adds an item unless one with an equal text exists; null text or no list is ignored.
    void AddItem(const char* text, DWORD color);
    void OnDropClick();
    void ShowList(bool show);
    [[nodiscard]] bool IsListVisible() const;
    [[nodiscard]] bool HitList(float x, float y) const;
    void SetListPos(int x, int y);
    [[nodiscard]] int GetListHeight() const;
    // 1-based number of the item picked, 0 = none.
    [[nodiscard]] int GetSelectedId() const;
    // Text of the item picked, null when none.
    [[nodiscard]] const char* GetSelectedText() const;
    [[nodiscard]] int GetItemCount() const { return m_itemCount; }
    // Frees and removes every child and item text.
    void ClearItems();
    [[nodiscard]] GVNButton* GetDropButton() const { return m_button; }
    [[nodiscard]] GVNListbox* GetList() const { return m_list; }

    [[nodiscard]] bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y) override;

    GVNEvent m_evUnused; // never fired; kept for the member order of the event records

private:
    GVNButton* m_button = nullptr;          // drop button, registered
    GVNListbox* m_list = nullptr;           // the list, registered
    int m_itemCount = 0;                    // items added
    std::map<int, std::string> m_itemTexts; // key 0 .. count - 1
    DWORD m_itemColor = 0xFF2A1010;         // TextColor
    DWORD m_selectColor = 0xFFFFFFFF;       // SelectColor
};

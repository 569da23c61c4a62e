// Radio group: check boxes of which exactly one is selected.
#pragma once

#include "widgets/GVNCheckBox.h"
#include "widgets/GVNWinContainer.h"

#include <memory>
#include <string>
#include <vector>

// A group of check boxes of which one is selected. The group owns its items; they are its
// children (z-order list only). Main thread only.
class GVNRadioButton : public GVNWinContainer
{
public:
    GVNRadioButton();
    ~GVNRadioButton() override;

    // The values of Create in one record (face as code page 936 text).
    struct CreateParams
    {
        int x;
        int y;
        int w;
        int spacing;
        const char* caption;
        EngineTexture itemTexture;
        char face[260];
        int size;
        int value;
        bool bold;
        bool italic;
        bool antialias;
    };

    [[nodiscard]] bool Create(int x, int y, int w, int spacing, const char* caption,
                              EngineTexture itemTexture, const char* face, int size, int value, bool bold,
                              bool italic, bool antialias);
    [[nodiscard]] bool Create(const CreateParams& params);
    [[nodiscard]] bool CreateSimple(int x, int y, int w, int spacing, EngineTexture itemTexture);
    // Type 11: Left, Top, Width required; child elements of Type 7 become items.
    [[nodiscard]] bool LoadFromElement(XmlElement* e) override;
    // A new item at (x, y) with image t (0: the group's item texture).
    [[nodiscard]] bool AddItem(int x, int y, EngineTexture t, bool checked);
    // Adopts box as the next item.
    void AddItemBox(GVNCheckBox* box);
    void SetItemText(int index, const char* text);
    void EnableItem(int index, bool enabled);
    // Checks the item with that index and unchecks the others.
    void SetSelected(int index);
    // Makes box the selection and unchecks every other item.
    void SelectBox(GVNCheckBox* box);
    // Index of the selected item, -1 when none.
    [[nodiscard]] int GetSelected() const;
    [[nodiscard]] GVNCheckBox* GetSelectedBox() const { return m_selected; }
    [[nodiscard]] std::size_t GetItemCount() const { return m_items.size(); }
    [[nodiscard]] GVNCheckBox* GetItem(int index) const;
    void SetCaption(const char* text);
    [[nodiscard]] const char* GetCaption() const { return m_caption.c_str(); }

    void FreeResources() override;
    void SetEnabled(bool enabled) override;
    [[nodiscard]] bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y) override;

private:
    bool OnItemClick(float x, float y);

    struct Item
    {
        int index;                        // number of items before it
        std::unique_ptr<GVNCheckBox> box; // the owned item
    };

    std::vector<Item> m_items;         // items in adding order
    GVNCheckBox* m_selected = nullptr; // the selected item
    EngineTexture m_itemTexture = 0;   // default image of AddItem
    std::string m_caption;             // group caption (not drawn)
    int m_spacing = 0;                 // Height = item count x spacing
    Font_Info m_itemFont{};            // font of items made by AddItem
    int m_value = 0;                   // stored from Create, not read
};

// Two-state box from a six-frame image with a caption, and the radio group built from such boxes.
#pragma once

#include "widgets/GVNFontControl.h"
#include "widgets/GVNWinContainer.h"

#include <memory>
#include <string>
#include <vector>

class SkorvSprite;
class SpriteAnimation;

// Frames side by side: 0 normal, 1 hover, 2 pressed, 3 disabled, 4 check mark, 5 check mark
// disabled. A click toggles the box without m_evCheckChanged; SetCheck fires it. Main thread only.
class GVNCheckBox : public GVNFontControl
{
public:
    GVNCheckBox();
    ~GVNCheckBox() override;

    [[nodiscard]] bool Create(int x, int y, EngineTexture t);
    // Type 7: Left, Top required; the sprite named by Command must exist.
    [[nodiscard]] bool LoadFromElement(XmlElement* e) override;
    [[nodiscard]] bool SetTexture(EngineTexture t);
    [[nodiscard]] bool SetSprite(SkorvSprite* s);
    // Own copy of the caption; null is ignored. GetCaption gives null when there is none.
    void SetCaption(const char* text);
    [[nodiscard]] const char* GetCaption() const { return m_hasCaption ? m_caption.c_str() : nullptr; }
    // Caption at the box's left edge (true) or to its right (false).
    void SetCaptionOnImage(bool onImage) { m_captionOnImage = onImage; }
    // Fires m_evCheckChanged, then stores the state.
    void SetCheck(bool checked);
    void SetCheckSilent(bool checked) { m_checked = checked; }
    [[nodiscard]] bool GetCheck() const { return m_checked; }
    [[nodiscard]] int GetState() const { return m_state; }
    // The view point lies within the box, edges included.
    [[nodiscard]] bool IsInside(float x, float y) const;

    void FreeResources() override;
    void Render(float scaleX, float scaleY) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    void OnLButtonDown(float x, float y) override;
    void OnLButtonUp(float x, float y) override;
    void SetEnabled(bool enabled) override;
    [[nodiscard]] bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y) override;

    GVNEvent m_evUnused;       // never fired; kept for the member order of the event records
    GVNEvent m_evCheckChanged; // fired by SetCheck before the state changes

private:
    std::string m_caption;                    // caption text
    std::unique_ptr<SpriteAnimation> m_image; // six frames
    int m_state = 0;                          // 0 normal, 1 hover, 2 pressed, 3 disabled
    bool m_hasCaption = false;                // a caption was set
    bool m_hover = false;                     // the pointer is over the box
    bool m_captionOnImage = false;            // caption at the left edge
    bool m_checked = false;                   // the box is checked
};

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

// Form: a container with an optional background that can be dragged and loads itself from a layout.
#pragma once

#include "engine/Skorv.h"
#include "widgets/GVNWinContainer.h"

#include <memory>

class SkorvSprite;

// Layout type codes of the widget classes (the Type attribute of a layout element). Codes from
// 100 up belong to the forms that use them.
enum GVNTypeCode : int
{
    GVN_TYPE_IMAGE = 1,
    GVN_TYPE_LABEL = 2,
    GVN_TYPE_BUTTON = 3,
    GVN_TYPE_EDIT = 4,
    GVN_TYPE_SLIDER = 6,
    GVN_TYPE_CHECKBOX = 7,
    GVN_TYPE_AREATEXT = 9,
    GVN_TYPE_RADIO = 11,
    GVN_TYPE_SCROLLBAR = 12,
    GVN_TYPE_LISTBOX = 13,
    GVN_TYPE_COMBOBOX = 14,
    GVN_TYPE_FORM = 15,
    GVN_TYPE_COMBO_ITEM = 16,
    GVN_TYPE_TIMER_BUTTON = 17,
    GVN_TYPE_TABFORM = 18,
};

// A new widget of the class that a layout code names; null for codes without a class.
[[nodiscard]] std::unique_ptr<GVNControl> CreateWidgetForType(int type);

// The usual root and inner node of a screen. Owns a copy of its background sprite (the texture
// stays borrowed). Top-level forms are handed to the GUI manager, which never deletes them.
class GVNForm : public GVNWinContainer
{
public:
    GVNForm();
    ~GVNForm() override;

    [[nodiscard]] bool Create(int x, int y, int w, int h, bool borderLine);
    [[nodiscard]] bool CreateWithSprite(int x, int y, SkorvSprite* background, bool borderLine);
    // The size comes from the sprite; w and h are not used.
    [[nodiscard]] bool CreateWithSprite(int x, int y, int w, int h, SkorvSprite* background);
    [[nodiscard]] bool CreateWithTexture(int x, int y, EngineTexture tex);
    // A copy of s becomes the background and the form takes its size; false (nothing changed) for null.
    [[nodiscard]] bool SetBackground(SkorvSprite* s);
    // The whole texture becomes the background and the form takes its image size; false for 0.
    [[nodiscard]] bool SetBackgroundTexture(EngineTexture tex);
    // Children drawn clipped to the form; see GetClipChildren.
    void SetClipChildren(bool clip) { m_clipChildren = clip; }
    [[nodiscard]] bool GetClipChildren() const { return m_clipChildren; }
    void SetMovable(bool movable) { m_movable = movable; }
    void SetBorderLine(bool borderLine) { m_borderLine = borderLine; }
    [[nodiscard]] bool IsDragging() const { return m_dragging; }
    [[nodiscard]] SkorvSprite* GetBackground() const { return m_background.get(); }

    // Type 15: Top, Left required (Width, Height without a background); Layer, Command,
    // BorderLine, Visible, Movable; then one widget per child element. A failing child ends the
    // load with false; the children loaded before it stay.
    [[nodiscard]] bool LoadFromElement(XmlElement* e) override;
    void Render(float scaleX, float scaleY) override;
    void OnLButtonDown(float x, float y) override;
    void OnLButtonUp(float x, float y) override;
    [[nodiscard]] bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y) override;
    // One drag step to the pointer (x, y) while the left button is held.
    virtual void OnMouseDrag(float x, float y);

private:
    std::unique_ptr<SkorvSprite> m_background; // own copy of the background, null = none
    int m_dragX = 0;                           // pointer at the last drag step
    int m_dragY = 0;
    bool m_dragging = false;     // a left-button drag is in progress
    bool m_movable = false;      // Movable: the form can be dragged
    bool m_borderLine = false;   // BorderLine: white frame without a background
    bool m_clipChildren = false; // children clipped to the form
};

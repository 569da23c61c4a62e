// Framed list box that clips its children and hides itself on a pick.
#pragma once

#include "widgets/FontDesc.h"
#include "widgets/GVNWinContainer.h"

#include <array>
#include <memory>

class GVNButton;
class GVNScrollBar;
class SkorvSprite;

// Children are clipped to the box and drawn over a frame cut from a 64 x 64 image. A pick on a
// child with a non-zero id hides the box and records the id. Bars and items are registered
// children (owned). Main thread only.
class GVNListbox : public GVNWinContainer
{
public:
    GVNListbox();
    ~GVNListbox() override;

    [[nodiscard]] bool CreateWithTexture(int x, int y, int w, int h, EngineTexture frame);
    [[nodiscard]] bool CreateWithTextureRect(int x, int y, int tx, int ty, int w, int h, EngineTexture frame);
    // The nine frame pieces from the 64 x 64 block at the sprite's source origin; false for null.
    [[nodiscard]] bool SetFrameSprite(SkorvSprite* s);
    // Type 13: Left, Top, Width, Height required; Length, Command; children of Types 1, 12, 15.
    [[nodiscard]] bool LoadFromElement(XmlElement* e) override;
    // A text-only button item under the others; the list box owns it.
    void AddItem(const char* text, Font_Desc font, int height, int id);
    // Moves the children by the horizontal bar's position; fires m_evLButtonDown.
    void OnScroll();
    void OnThumbTrack(float x, float y);
    void GetScrollOffset(int* x, int* y) const;
    void SetContentWidth(int w) { m_contentWidth = w; }
    void SetContentHeight(int h) { m_contentHeight = h; }
    void GetContentSize(int* w, int* h) const;
    void SetSize(int w, int h);
    [[nodiscard]] int GetSelectedId() const { return m_selectedId; }
    void SetSelectedId(int id) { m_selectedId = id; }
    void SetBackColor(DWORD color) { m_backColor = color; }
    [[nodiscard]] GVNScrollBar* GetHorizontalBar() const { return m_hbar; }
    [[nodiscard]] GVNScrollBar* GetVerticalBar() const { return m_vbar; }
    [[nodiscard]] GVNButton* GetLastItem() const { return m_lastItem; }

    void Render(float scaleX, float scaleY) override;
    // Showing clears the selected id.
    void SetVisible(bool visible) override;
    [[nodiscard]] bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y) override;
    void UpdatePosition() override;

private:
    void CutFrame(EngineTexture t, float bx, float by);

    GVNScrollBar* m_hbar = nullptr;                      // registered, not in the z-order list
    GVNScrollBar* m_vbar = nullptr;                      // registered, not in the z-order list
    GVNButton* m_lastItem = nullptr;                     // item made by the last AddItem
    std::array<std::unique_ptr<SkorvSprite>, 9> m_frame; // 16 x 16 pieces, top-left row first
    DWORD m_backColor = 0xFFFFFFFF;                      // stored, not drawn
    int m_contentWidth = 0;                              // Length: width of the scrolled content
    int m_contentHeight = 0;                             // height of the content; AddItem's running height
    int m_selectedId = 0;                                // id of the child picked last, 0 = none
};

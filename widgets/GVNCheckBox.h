// Two-state box drawn from a six-frame image, with a caption.
#pragma once

#include "widgets/GVNFontControl.h"

#include <memory>
#include <string>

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

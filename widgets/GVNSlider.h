// Value slider from 0 to 1: a fill bar (mode 0) or a thumb on a track (mode 1).
#pragma once

#include "gui/GVNControl.h"

#include <memory>

class SkorvSprite;
class SpriteAnimation;

// The range is the slider's Width when the image was set; the value is position / range.
// Mode 0 built from a sprite keeps a private copy of the sprite's pixels. Main thread only.
class GVNSlider : public GVNControl
{
public:
    GVNSlider();
    ~GVNSlider() override;

    [[nodiscard]] bool Create(int x, int y, int w, EngineTexture t, int mode);
    // Type 6: Left, Top, Width, Mode required; the sprite named by Command must exist; Height.
    [[nodiscard]] bool LoadFromElement(XmlElement* e) override;
    [[nodiscard]] bool SetTexture(EngineTexture t);
    [[nodiscard]] bool SetSprite(SkorvSprite* s);
    // position / range; see SetValue (which clamps to 0 .. 1 and fires nothing).
    [[nodiscard]] float GetValue() const;
    void SetValue(float v);
    [[nodiscard]] int GetMode() const { return m_mode; }
    void SetMode(int mode) { m_mode = mode; }
    [[nodiscard]] bool IsDragging() const { return m_dragging; }
    [[nodiscard]] SpriteAnimation* GetImage() const { return m_image.get(); }

    void FreeResources() override;
    void Render(float scaleX, float scaleY) override;
    void SetEnabled(bool enabled) override;
    [[nodiscard]] bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y) override;
    virtual void OnSliding() { m_evSliding.Fire(); }
    virtual void OnChanged() { m_evChanged.Fire(); }

    GVNEvent m_evSliding; // the value is being dragged
    GVNEvent m_evChanged; // the mouse changed the value

private:
    [[nodiscard]] bool OnThumb(float x, float y) const;

    EngineTexture m_ownTexture = 0;           // mode 0 pixel copy, owned
    std::unique_ptr<SpriteAnimation> m_image; // bar (mode 0) or four-frame thumb (mode 1)
    int m_mode = 0;                           // 0 fill bar, 1 thumb
    float m_grabOffset = 0;                   // thumb position minus the pointer at the press
    float m_position = 0;                     // value in pixels, 0 .. range
    int m_range = 0;                          // Width when the image was set
    int m_imageHeight = 0;                    // height of the image
    int m_imageWidth = 0;                     // width of the bar image (mode 0)
    int m_thumbWidth = 0;                     // image width / 4 in mode 1
    bool m_dragging = false;                  // a drag is in progress
};

// Picture or frame animation that can be dragged.
#pragma once

#include "gui/GVNControl.h"

#include <memory>

class SkorvSprite;
class SpriteAnimation;

// Draws its own animation (owned); the texture behind it is borrowed. Main thread only.
class GVNImage : public GVNControl
{
public:
    GVNImage();
    ~GVNImage() override;

    [[nodiscard]] bool CreateWithAnimation(int x, int y, SpriteAnimation* a);
    [[nodiscard]] bool CreateWithTexture(int x, int y, EngineTexture t);
    [[nodiscard]] bool Create(int x, int y, int w, int h, EngineTexture t, int frames, float fps);
    // A new animation of frames frames of the current size (the sprite's size for one frame) from
    // the sprite's source origin; plays when fps > 0. False for null or frames <= 0.
    [[nodiscard]] bool SetSprite(SkorvSprite* s, int frames, float fps);
    [[nodiscard]] bool SetTexture(EngineTexture t, int frames, float fps);
    void Play(bool on);
    [[nodiscard]] SpriteAnimation* GetAnimation() const { return m_animation.get(); }
    void SetDraggable(bool draggable) { m_draggable = draggable; }
    // Whether a press inside is reported as handled (default true).
    void SetLBEvent(bool handled) { m_lbEvent = handled; }
    // Only a draggable image drags; see IsDragging.
    void SetDragging(bool dragging);
    [[nodiscard]] bool IsDragging() const { return m_draggable && m_dragging; }

    // Type 1: Left, Top, Frame required; Width, Height when Frame is not 1; Visible, FPS, LBEvent;
    // the sprite named by Command must exist.
    [[nodiscard]] bool LoadFromElement(XmlElement* e) override;
    void Render(float scaleX, float scaleY) override;
    void Update() override;
    void OnLButtonDown(float x, float y) override;
    void OnLButtonUp(float x, float y) override;
    [[nodiscard]] bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y) override;
    // One drag step to the pointer (x, y); fires m_evDrag.
    virtual void OnMouseDrag(float x, float y);

    GVNEvent m_evDrag; // fired after each drag step

private:
    std::unique_ptr<SpriteAnimation> m_animation; // the picture, null until set
    int m_dragMouseX = 0;                         // pointer when the drag started
    int m_dragMouseY = 0;
    int m_dragStartX = 0; // relative position when the drag started
    int m_dragStartY = 0;
    bool m_draggable = false; // the image follows a left drag
    bool m_dragging = false;  // a drag is in progress
    bool m_lbEvent = true;    // LBEvent: a press inside is reported as handled
};

// Scroll bar: two arrow buttons and a thumb over an optional track, position 0 to 1.
#pragma once

#include "widgets/GVNButton.h"
#include "widgets/GVNWinContainer.h"

#include <memory>

class SkorvSprite;

// Horizontal (Kind 0) or vertical (Kind 1). The three buttons are members and children. A track
// length of zero or less (a bar no longer than its thumb and arrows) keeps the position at 0.
// Main thread only.
class GVNScrollBar : public GVNWinContainer
{
public:
    GVNScrollBar();
    ~GVNScrollBar() override;

    [[nodiscard]] bool Create(int x, int y, int kind, int length, SkorvSprite* thumb, SkorvSprite* up,
                              SkorvSprite* down, int track, int frames);
    [[nodiscard]] bool CreateWithTextures(int x, int y, int kind, int length, EngineTexture thumb,
                                          EngineTexture up, EngineTexture down, EngineTexture track,
                                          int frames);
    // Type 12: Left, Top, Kind, Frame, Length required; the Slider sprite must exist; Up, Down.
    [[nodiscard]] bool LoadFromElement(XmlElement* e) override;
    // Builds the buttons (always four frames each); frames only sizes the bar. False without a thumb.
    [[nodiscard]] bool SetSprites(SkorvSprite* thumb, SkorvSprite* up, SkorvSprite* down, int frames,
                                  int length);
    [[nodiscard]] float GetPos() const { return m_position; }
    [[nodiscard]] int GetPosPixels() const;
    // Clamps p to 0 .. 1 and moves the thumb; fires nothing.
    void SetPos(float p);
    // Step = 1 when pixels exceed the track, else pixels / track length.
    void SetPageSize(int pixels);
    void SetStep(float s);
    [[nodiscard]] float GetStep() const { return m_step; }
    // 1: the arrows jump to the ends; other values step.
    void SetStepMode(int mode) { m_stepMode = mode; }
    [[nodiscard]] int GetKind() const { return m_kind; }
    [[nodiscard]] int GetTrackLength() const { return m_trackLength; }
    [[nodiscard]] bool IsTracking() const { return m_tracking; }
    [[nodiscard]] GVNButton* GetThumb() { return &m_thumb; }
    [[nodiscard]] GVNButton* GetUpButton() { return m_hasUp ? &m_up : nullptr; }
    [[nodiscard]] GVNButton* GetDownButton() { return m_hasDown ? &m_down : nullptr; }
    void OnArrowUp();
    void OnArrowDown();

    void Render(float scaleX, float scaleY) override;
    void OnMouseLeave() override;
    void OnLButtonDown(float x, float y) override;
    void OnLButtonUp(float x, float y) override;
    [[nodiscard]] bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y) override;
    virtual void OnMouseDrag(float x, float y);

    GVNEvent m_evThumbRelease; // a thumb drag ended
    GVNEvent m_evScroll;       // a click on the track or an arrow changed the position
    GVNEvent m_evThumbTrack;   // a thumb drag step, with the local pointer position

private:
    // Pointer coordinate along the bar, local to it.
    [[nodiscard]] float Along(float x, float y) const;
    void OnThumbPress(float x, float y);
    void OnThumbRelease();
    // pixels / track length, 0 for a track of zero or less.
    [[nodiscard]] float ToPosition(float pixels) const;

    int m_kind = 0;                       // 0 horizontal, 1 vertical
    int m_stepMode = 0;                   // 1: arrows jump to the ends
    GVNButton m_thumb;                    // the thumb
    GVNButton m_up;                       // up / left arrow
    GVNButton m_down;                     // down / right arrow
    std::unique_ptr<SkorvSprite> m_track; // optional image under the buttons
    float m_step = 0;                     // arrow step, 0 .. 1
    float m_position = 0;                 // 0 .. 1
    int m_grabOffset = 0;                 // pointer along the bar minus thumb position at the press
    int m_thumbPosition = 0;              // thumb offset along the bar
    int m_thumbLength = 0;                // thumb size along the bar
    int m_trackLength = 0;                // Length - thumb - 2 x arrow
    int m_arrowLength = 0;                // arrow size along the bar
    int m_crossOffset = 0;                // thumb offset across the bar
    bool m_tracking = false;              // a thumb drag is in progress
    bool m_hasUp = false;                 // the up button was built
    bool m_hasDown = false;               // the down button was built
};

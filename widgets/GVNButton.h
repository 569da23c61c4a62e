// Push button with a strip of up to four frames or a hover highlight, and the count-down button.
#pragma once

#include "engine/Skorv.h"
#include "widgets/ColorString.h"
#include "widgets/GVNFontControl.h"

#include <memory>

class SkorvSprite;
class SpriteAnimation;

// Frames side by side: 0 normal, 1 hover, 2 pressed, 3 disabled. A click is a left press and a
// left release both on the button; m_evClick fires before m_evLButtonUp. Main thread only.
class GVNButton : public GVNFontControl
{
public:
    enum State : int
    {
        kNormal = 0,
        kHover = 1,
        kPressed = 2,
        kDisabled = 3,
    };

    GVNButton();
    ~GVNButton() override;

    [[nodiscard]] bool CreateWithSprite(int x, int y, SkorvSprite* s, int frames);
    [[nodiscard]] bool CreateWithTexture(int x, int y, EngineTexture t, int frames);
    [[nodiscard]] bool CreateWithTextureRect(int x, int y, int tx, int ty, int w, int h, EngineTexture t,
                                             int frames);
    [[nodiscard]] bool CreateWithAnimation(int x, int y, SpriteAnimation* a, int frames);
    [[nodiscard]] bool CreateWithAnimationCaption(int x, int y, SpriteAnimation* a, const char* caption,
                                                  Font_Desc font, int frames);
    [[nodiscard]] bool CreateWithAnimationCaption(int x, int y, int, int, SpriteAnimation* a,
                                                  const char* caption, Font_Desc font, int frames);
    // Text-only button (a highlight quad on hover).
    [[nodiscard]] bool Create(int x, int y, int w, int h, const char* caption, Font_Desc font, int captionX,
                              int captionY);
    // Frames of (source width / frames) x source height from the sprite's source rectangle.
    [[nodiscard]] bool SetSprite(SkorvSprite* s, int frames);
    // Switches the image to t (a button without an image gets one); the size becomes one frame
    // of the texture's image.
    [[nodiscard]] bool SetTexture(EngineTexture t, int frames);
    // One run of text in the font colour; plain caption.
    void SetCaption(const char* text);
    void SetColorCaption(ColorString caption);
    [[nodiscard]] const char* GetCaption() const;
    // Resizes a text-only button; the hover highlight and the caption's clip follow.
    void SetSize(int w, int h)
    {
        m_width = w;
        m_height = h;
    }
    [[nodiscard]] int GetState() const { return m_state; }
    [[nodiscard]] int GetFrameCount() const { return m_frames; }
    [[nodiscard]] bool IsHeld() const { return m_held; }
    void SetHighlightColor(DWORD color);
    void SetDisabledTextColor(DWORD color) { m_disabledColor = color; }
    void SetHoverTextColor(DWORD color) { m_hoverColor = color; }
    // 0 none, 1 -90 degrees, 2 180 degrees, 3 +90 degrees.
    void SetRotation(int rotation) { m_rotation = rotation; }
    // Tints the image multiplied (SetImageColor) or added (SetImageAddColor).
    void SetImageColor(DWORD color);
    void SetImageAddColor(DWORD color);
    [[nodiscard]] SpriteAnimation* GetImage() const { return m_image.get(); }

    // Type 3: Left, Top, Frame required; Visible; the sprite named by Command must exist.
    [[nodiscard]] bool LoadFromElement(XmlElement* e) override;
    void FreeResources() override;
    void Render(float scaleX, float scaleY) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    void OnLButtonDown(float x, float y) override;
    void OnLButtonUp(float x, float y) override;
    void SetEnabled(bool enabled) override;
    [[nodiscard]] bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y) override;

    GVNEvent m_evClick; // a press and release both on the button

protected:
    // Draws the image or highlight and the caption.
    void RenderButton(float scaleX, float scaleY);
    void MakeImage(EngineTexture t, float x, float y, int frames);

    ColorString m_caption;                    // caption text and runs
    EngineQuad m_highlight{};                 // hover quad of a button without an image
    DWORD m_disabledColor = 0xFFCCCCCC;       // caption colour in state 3
    DWORD m_hoverColor = 0xFFFFFFFF;          // caption colour in state 1
    std::unique_ptr<SpriteAnimation> m_image; // frame strip, null for a text-only button
    float m_captionX = 0;                     // plain caption offset; negative counts as 0
    float m_captionY = 0;                     // stored by Create, not used for drawing
    int m_frames = 0;                         // frames in the strip, 1 to 4
    int m_rotation = 0;                       // 0 to 3
    int m_state = kNormal;                    // drives the frame and the caption colour
    bool m_hover = false;                     // the pointer is over the button
    bool m_coloredCaption = false;            // draw the caption runs in their colours
    bool m_held = false;                      // a press started here and is not yet released
};

// A button that counts Time seconds down while visible, shows the whole seconds left beside a
// clock animation, and fires m_evLButtonUp once when the time is up.
class KTimerButton : public GVNButton
{
public:
    KTimerButton();
    ~KTimerButton() override;

    // Type 17: Left, Top, Frame, Command, Time, CaptionCommand required; font attributes, Caption.
    [[nodiscard]] bool LoadFromElement(XmlElement* e) override;
    void Render(float scaleX, float scaleY) override;
    void Update() override;
    // Seconds left; see GetTime.
    void SetTime(float seconds) { m_time = seconds; }
    [[nodiscard]] float GetTime() const { return m_time; }

private:
    std::unique_ptr<SpriteAnimation> m_clock; // clock frames, anchored at the frame centre
    float m_time = 0;                         // seconds left
};

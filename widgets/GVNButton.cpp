// Buttons and the count-down button.
#include "widgets/GVNButton.h"

#include "engine/EngineMessages.h"
#include "gui/GfxFont.h"
#include "gui/SpriteAnimation.h"
#include "gui/XmlElement.h"
#include "widgets/WidgetSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace
{
// Shows a button as one frame of an image strip or, without an image, as a quad while hovered,
// with the caption on top. Creation sets place, size and image, and checks a strip's frame count
// to be 1 to 4 before dividing by it. HandleMessage turns mouse input into m_state, m_hover and
// m_held; rendering takes m_state as the frame number and for the caption colour. A click fires
// when the mouse is released over a button that was pressed and not left. The timer button adds a
// count-down, run by Update, that fires the button-up event at zero.
bool ValidFrames(int frames)
{
    return frames >= 1 && frames <= 4;
}
} // namespace

GVNButton::GVNButton()
{
    // Colour and blend are set once here; RenderButton fills in just the corners and the texture
    // before it draws the quad.
    SetHighlightColor(0xAFF0F0F0);
    m_highlight.blend = 3;
}

GVNButton::~GVNButton()
{
    GVNButton::FreeResources();
}

void GVNButton::MakeImage(EngineTexture t, float x, float y, int frames)
{
    // Takes m_width and m_height as the size of one frame, so callers must set both before this
    // call.
    m_image = std::make_unique<SpriteAnimation>(t, frames, 0.0f, x, y, static_cast<float>(m_width),
                                                static_cast<float>(m_height));
}

bool GVNButton::CreateWithSprite(int x, int y, SkorvSprite* s, int frames)
{
    if (!s)
        return false;
    SetPosition(x, y);
    // SetSprite checks the frame count, so the position has already changed when this returns
    // false.
    return SetSprite(s, frames);
}

bool GVNButton::CreateWithTexture(int x, int y, EngineTexture t, int frames)
{
    if (!t || !ValidFrames(frames) || !m_engine)
        return false;
    SetPosition(x, y);
    // The frames lie side by side: a texture 256 wide with 4 frames makes a button 64 wide.
    m_width = m_engine->GetTextureWidth(t, true) / frames;
    m_height = m_engine->GetTextureHeight(t, true);
    MakeImage(t, 0, 0, frames);
    return true;
}

bool GVNButton::CreateWithTextureRect(int x, int y, int tx, int ty, int w, int h, EngineTexture t, int frames)
{
    if (!ValidFrames(frames))
        return false;
    SetPosition(x, y);
    // w spans the whole strip, so 200 with 4 frames gives 50; tx and ty are the corner of the
    // first frame.
    m_width = w / frames;
    m_height = h;
    MakeImage(t, static_cast<float>(tx), static_cast<float>(ty), frames);
    return true;
}

bool GVNButton::CreateWithAnimation(int x, int y, SpriteAnimation* a, int frames)
{
    if (!ValidFrames(frames) || !a)
        return false;
    SetPosition(x, y);
    m_frames = frames;
    // The button gets an animation object of its own, so SetFrames does not act on the caller's.
    // The button's size is not taken from a.
    m_image = std::make_unique<SpriteAnimation>(*a);
    m_image->SetFrames(frames);
    return true;
}

bool GVNButton::CreateWithAnimationCaption(int x, int y, SpriteAnimation* a, const char* caption,
                                           Font_Desc font, int frames)
{
    SetFont(font);
    SetFontColor(font.color, -1);
    // Must follow SetFontColor, because SetCaption stores the font colour in the caption's run.
    SetCaption(caption);
    return CreateWithAnimation(x, y, a, frames);
}

bool GVNButton::CreateWithAnimationCaption(int x, int y, int, int, SpriteAnimation* a, const char* caption,
                                           Font_Desc font, int frames)
{
    // The two unnamed arguments are not used.
    return CreateWithAnimationCaption(x, y, a, caption, font, frames);
}

bool GVNButton::Create(int x, int y, int w, int h, const char* caption, Font_Desc font, int captionX,
                       int captionY)
{
    // Makes no image, so until one is set the button shows its caption and, when hovered, the
    // highlight quad.
    SetPosition(x, y);
    m_width = w;
    m_height = h;
    m_captionX = static_cast<float>(captionX);
    m_captionY = static_cast<float>(captionY);
    SetFont(font);
    SetFontColor(font.color, -1);
    SetCaption(caption);
    return true;
}

bool GVNButton::SetSprite(SkorvSprite* s, int frames)
{
    if (!s || !ValidFrames(frames))
        return false;
    float sx = 0;
    float sy = 0;
    float sw = 0;
    float sh = 0;
    s->GetSourceRect(&sx, &sy, &sw, &sh);
    m_frames = frames;
    // The width is cut to whole pixels before and after the division: 130 with 4 frames gives 32.
    m_width = static_cast<int>(sw) / frames;
    m_height = static_cast<int>(sh);
    MakeImage(s->GetTexture(), sx, sy, frames);
    return true;
}

bool GVNButton::SetTexture(EngineTexture t, int frames)
{
    if (!t || !ValidFrames(frames) || !m_engine)
        return false;
    m_frames = frames;
    m_width = m_engine->GetTextureWidth(t, true) / frames;
    m_height = m_engine->GetTextureHeight(t, true);
    // An existing animation object is kept and gets the new texture and frame count; a new one
    // starts at the texture's corner.
    if (m_image)
    {
        m_image->SetTexture(t);
        m_image->SetFrames(frames);
    }
    else
    {
        MakeImage(t, 0, 0, frames);
    }
    return true;
}

void GVNButton::SetCaption(const char* text)
{
    m_caption.Clear();
    m_caption.Append(text ? text : "", GetFontColor(0));
    // Selects the plain drawing path, where the caption's colour follows the button state.
    m_coloredCaption = false;
}

void GVNButton::SetColorCaption(ColorString caption)
{
    m_caption = std::move(caption);
    m_coloredCaption = true;
}

const char* GVNButton::GetCaption() const
{
    // GetText gives null for an empty caption, and callers get "" instead. The pointer holds until
    // the caption changes.
    const char* text = m_caption.GetText();
    return text ? text : "";
}

void GVNButton::SetHighlightColor(DWORD color)
{
    for (EngineVertex& v : m_highlight.v)
        v.color = color;
}

void GVNButton::SetImageColor(DWORD color)
{
    // The colour lives in the image. Without one the call has no effect, and a later SetSprite
    // builds a new image that does not have it.
    if (!m_image)
        return;
    m_image->SetBlendMode(2);
    m_image->SetTint(color, -1);
}

void GVNButton::SetImageAddColor(DWORD color)
{
    if (!m_image)
        return;
    m_image->SetBlendMode(3);
    m_image->SetTint(color, -1);
}

bool GVNButton::LoadFromElement(XmlElement* e)
{
    if (!e || e->GetType() != 3)
        return false;
    int frames = 0;
    if (!e->GetInt("Left", &m_x) || !e->GetInt("Top", &m_y) || !e->GetInt("Frame", &frames))
        return false;
    widgets::ReadFlag(e, "Visible", &m_visible);
    // A null sprite or a frame count outside 1 to 4 makes the whole load fail.
    return SetSprite(widgets::FindSprite(e->GetString("Command")), frames);
}

void GVNButton::FreeResources()
{
    m_caption.Clear();
    m_image.reset();
}

void GVNButton::SetEnabled(bool enabled)
{
    // Enabling changes just the disabled state, so a repeated call does not wipe out hover or
    // pressed.
    if (!enabled)
        m_state = kDisabled;
    else if (m_state == kDisabled)
        m_state = kNormal;
    GVNFontControl::SetEnabled(enabled);
}

void GVNButton::OnMouseEnter()
{
    // A handler set for this event replaces the built-in hover: m_state and m_hover stay as they
    // are.
    if (m_evMouseIn.IsSet())
    {
        m_evMouseIn.Fire();
        return;
    }
    // This runs on every mouse move inside the button, so a pressed or hovered state must be left
    // alone.
    if (m_state == kNormal)
        m_state = m_held ? kPressed : kHover;
    m_hover = true;
}

void GVNButton::OnMouseLeave()
{
    if (m_evMouseOut.IsSet())
    {
        m_evMouseOut.Fire();
        return;
    }
    m_state = kNormal;
    m_hover = false;
    // Leaving cancels the press: pressing, dragging out, coming back and releasing gives no click.
    m_held = false;
}

void GVNButton::OnLButtonDown(float x, float y)
{
    m_state = kPressed;
    m_held = true;
    GVNFontControl::OnLButtonDown(x, y);
}

void GVNButton::OnLButtonUp(float x, float y)
{
    m_held = false;
    if (m_state == kPressed)
    {
        // A click handler may delete the button; stop touching it then.
        const std::weak_ptr<void> alive = GetLifeToken();
        m_evClick.Fire();
        if (alive.expired())
            return;
        // After a click the mouse is usually still over the button, and m_hover tells so without
        // another hit test.
        m_state = m_hover ? kHover : kNormal;
    }
    else
    {
        m_state = kNormal;
    }
    GVNFontControl::OnLButtonUp(x, y);
}

bool GVNButton::HandleMessage(UINT msg, WPARAM, LPARAM, float x, float y)
{
    if (!m_visible || !m_enabled)
        return false;
    switch (msg)
    {
    case WM_MOUSEMOVE:
        if (HitTest(x, y))
            OnMouseEnter();
        else
            OnMouseLeave();
        // Moves are never claimed, even inside the button.
        return false;
    case WM_LBUTTONDOWN:
        if (!HitTest(x, y))
            return false;
        OnLButtonDown(x, y);
        return true;
    case WM_LBUTTONUP:
        if (HitTest(x, y) && m_held)
        {
            OnLButtonUp(x, y);
            return true;
        }
        // A release outside, or without a press here, is no click. If the mouse is over the
        // button, the next move can bring hover back.
        m_state = kNormal;
        m_held = false;
        return false;
    default:
        return false;
    }
}

void GVNButton::RenderButton(float scaleX, float scaleY)
{
    const float x = m_absX;
    const float y = m_absY;
    const auto w = static_cast<float>(m_width);
    const auto h = static_cast<float>(m_height);
    if (m_image)
    {
        // A strip of two frames has no picture for the disabled state, so the frame set last
        // stays.
        if (!(m_image->GetFrames() == 2 && m_state == kDisabled))
            m_image->SetFrame(m_state);
        constexpr float kPi = std::numbers::pi_v<float>;
        // The draw point is the corner to which the turn carries the image's top left: bottom left
        // for a quarter turn back, bottom right for a half turn, top right for a quarter turn
        // forward.
        switch (m_rotation)
        {
        case 1:
            m_image->DrawEx(x, y + h, -kPi / 2, scaleX, scaleY);
            break;
        case 2:
            m_image->DrawEx(x + w, y + h, kPi, scaleX, scaleY);
            break;
        case 3:
            m_image->DrawEx(x + w, y, kPi / 2, scaleX, scaleY);
            break;
        default:
            m_image->DrawEx(x, y, 0.0f, scaleX, scaleY);
            break;
        }
    }
    else if (m_state == kHover && m_engine)
    {
        // The corners run clockwise from the top left.
        const float xs[4] = {x, x + w, x + w, x};
        const float ys[4] = {y, y, y + h, y + h};
        for (int i = 0; i < 4; ++i)
        {
            m_highlight.v[i].x = xs[i];
            m_highlight.v[i].y = ys[i];
            m_highlight.v[i].z = 0;
        }
        m_highlight.tex = 0;
        m_engine->DrawQuad(&m_highlight);
    }
    GfxFont* font = m_font.font;
    if (!font)
        return;
    const float fontSize = font->GetPointSize();
    if (m_coloredCaption)
    {
        // Runs keep their own colours and the rest is white, whatever the state. Height 0 means
        // that wrapped lines are not cut off.
        DrawColorString(&m_caption, font, static_cast<int>(x), static_cast<int>(y + (h - fontSize) / 2),
                        m_width, 0, true, true, 0xFFFFFFFF, 0);
        return;
    }
    if (m_caption.GetBytes().empty())
        return;
    // Normal and pressed share this colour.
    DWORD color = m_color;
    if (m_state == kHover)
        color = m_hoverColor;
    else if (m_state == kDisabled)
        color = m_disabledColor;
    font->SetTint(color, -1);
    // Keeps a long caption inside the button. The call with zeros after the text belongs to it, or
    // later drawing would keep this clip.
    if (m_engine)
        m_engine->SetClipRect(static_cast<int>(x), static_cast<int>(y), m_width, m_height);
    const std::u16string wide = widgets::ToWide(m_caption.GetBytes());
    // Centred vertically: height 40 with point size 16 starts 12 pixels down. A negative caption
    // offset counts as 0.
    font->DrawString(x + std::max(m_captionX, 0.0f), y + (h - fontSize) / 2, wide.c_str());
    if (m_engine)
        m_engine->SetClipRect(0, 0, 0, 0);
}

void GVNButton::Render(float scaleX, float scaleY)
{
    if (m_visible)
        RenderButton(scaleX, scaleY);
}

KTimerButton::KTimerButton() = default;
KTimerButton::~KTimerButton() = default;

bool KTimerButton::LoadFromElement(XmlElement* e)
{
    if (!e || e->GetType() != 17)
        return false;
    int frames = 0;
    if (!e->GetInt("Left", &m_x) || !e->GetInt("Top", &m_y) || !e->GetInt("Frame", &frames))
        return false;
    // Also rejects a frame count of 0, by which the clock's width is divided below.
    if (!SetSprite(widgets::FindSprite(e->GetString("Command")), frames))
        return false;
    if (!e->GetFloat("Time", &m_time))
        return false;
    SkorvSprite* clock = widgets::FindSprite(e->GetString("CaptionCommand"));
    if (!clock)
        return false;
    float sx = 0;
    float sy = 0;
    float sw = 0;
    float sh = 0;
    clock->GetSourceRect(&sx, &sy, &sw, &sh);
    const float frameWidth = static_cast<float>(static_cast<int>(sw) / frames);
    m_clock = std::make_unique<SpriteAnimation>(clock->GetTexture(), frames, 0.0f, sx, sy, frameWidth, sh);
    // Render passes the point where the clock's centre belongs, so the anchor moves there from the
    // corner.
    m_clock->SetAnchor(frameWidth / 2, sh / 2);
    // The font comes before the caption, whose run takes the font colour.
    LoadFontFromXml(e);
    SetCaption(e->GetString("Caption"));
    return true;
}

void KTimerButton::Update()
{
    // The count-down stands still while the button is hidden.
    if (!m_visible || m_time <= 0 || !m_engine)
        return;
    // Takes off at most what is left: with 0.01 left and a frame of 0.016 the time becomes 0, not
    // negative.
    m_time -= std::min(m_engine->GetFrameDelta(), m_time);
    if (m_time <= 0)
    {
        m_time = 0;
        // Fires once, as a time of 0 ends the next Update early. This is the button-up event, not
        // the click event. Nothing is touched after it.
        m_evLButtonUp.Fire();
    }
}

void KTimerButton::Render(float scaleX, float scaleY)
{
    // The button is drawn first, so count and clock lie on top.
    GVNButton::Render(scaleX, scaleY);
    if (!m_visible)
        return;
    int centreX = static_cast<int>(m_absX) + m_width / 2;
    const float fontSize = m_font.font ? m_font.font->GetPointSize() : 0.0f;
    const int textY = static_cast<int>(m_absY + (static_cast<float>(m_height) - fontSize) / 2);
    const int clockWidth = m_clock ? static_cast<int>(m_clock->GetWidth()) : 0;
    if (m_time > 0 && m_font.font)
    {
        char text[10];
        // The fraction is cut off, so 4.9 shows "(4)" and the last stretch below 1 shows "(0)".
        // The buffer holds up to seven digits with brackets and terminator.
        std::snprintf(text, sizeof text, "(%d)", static_cast<int>(m_time));
        const int w = GetTextWidth(text);
        // Centres clock and text as one group. For a button at 0 with width 100, clock 20 and text
        // 24, the centre moves from 50 to 38: the clock covers 28 to 48 and the text 48 to 72.
        centreX -= w / 2;
        ColorString line;
        line.Append(text, 0xFFFFFFFF);
        DrawColorString(&line, m_font.font, centreX + clockWidth / 2, textY, w, 0, false, false, 0xFFFFFFFF,
                        0);
    }
    if (m_clock)
    {
        // The clock's frame follows the button state, not the time left. It stays visible after
        // the count ends, then in the middle of the button.
        m_clock->SetFrame(m_state);
        m_clock->DrawEx(static_cast<float>(centreX), m_absY + static_cast<float>(m_height / 2), 0.0f, scaleX,
                        scaleY);
    }
}

// Scroll bar: building, position, arrows, track clicks and thumb drags.
#include "widgets/GVNScrollBar.h"

#include "engine/EngineMessages.h"
#include "gui/Plessor.h"
#include "gui/SkorvSprite.h"
#include "gui/XmlElement.h"
#include "widgets/WidgetSupport.h"

#include <algorithm>

// Turns pointer input into a position from 0 to 1 and moves the thumb to match. Create,
// CreateWithTextures and LoadFromElement store m_kind and then call SetSprites, which builds the
// buttons along that axis and derives the pixel lengths used by the position arithmetic.
// HandleMessage offers input to the child buttons first, whose bound events reach the arrow and
// thumb handlers, and treats the rest as track clicks, releases or drag steps. Changes of position
// end in SetPos, which brings m_thumbPosition and the thumb button in line with m_position.
GVNScrollBar::GVNScrollBar() = default;

GVNScrollBar::~GVNScrollBar()
{
    // The buttons are members: take them out of the child list before the base part runs.
    m_children.clear();
}

bool GVNScrollBar::Create(int x, int y, int kind, int length, SkorvSprite* thumb, SkorvSprite* up,
                          SkorvSprite* down, int, int frames)
{
    // The kind must be stored before SetSprites, which reads it to choose the axis.
    SetPosition(x, y);
    m_kind = kind;
    return SetSprites(thumb, up, down, frames, length);
}

bool GVNScrollBar::CreateWithTextures(int x, int y, int kind, int length, EngineTexture thumb,
                                      EngineTexture up, EngineTexture down, EngineTexture track, int frames)
{
    if (!thumb)
        return false;
    SetPosition(x, y);
    m_kind = kind;
    SkorvSprite thumbSprite(thumb, 0, 0, 0, 0);
    std::unique_ptr<SkorvSprite> upSprite = up ? std::make_unique<SkorvSprite>(up, 0, 0, 0, 0) : nullptr;
    std::unique_ptr<SkorvSprite> downSprite =
        down ? std::make_unique<SkorvSprite>(down, 0, 0, 0, 0) : nullptr;
    if (!SetSprites(&thumbSprite, upSprite.get(), downSprite.get(), frames, length))
        return false;
    // The track image takes its size from m_width and m_height, which SetSprites has just set, so
    // it cannot be built earlier.
    if (track)
        m_track = std::make_unique<SkorvSprite>(track, 0.0f, 0.0f, static_cast<float>(m_width),
                                                static_cast<float>(m_height));
    return true;
}

bool GVNScrollBar::LoadFromElement(XmlElement* e)
{
    if (!e || e->GetType() != 12)
        return false;
    int frames = 0;
    int length = 0;
    // Values go straight into the members, so a load that fails on a later attribute leaves the
    // earlier ones changed.
    if (!e->GetInt("Left", &m_x) || !e->GetInt("Top", &m_y) || !e->GetInt("Kind", &m_kind) ||
        !e->GetInt("Frame", &frames) || !e->GetInt("Length", &length))
        return false;
    return SetSprites(widgets::FindSprite(e->GetString("Slider")), widgets::FindSprite(e->GetString("Up")),
                      widgets::FindSprite(e->GetString("Down")), frames, length);
}

bool GVNScrollBar::SetSprites(SkorvSprite* thumb, SkorvSprite* up, SkorvSprite* down, int frames, int length)
{
    // Checked before anything is cleared, so a call without a thumb leaves an existing bar as it
    // was.
    if (!thumb)
        return false;
    // The frame count is a divisor below, so zero and negative values become 1.
    frames = std::max(frames, 1);
    ClearChildren();
    m_hasUp = m_hasDown = false;
    m_arrowLength = 0;
    m_crossOffset = 0;
    const int thumbW = static_cast<int>(thumb->GetWidth());
    const int thumbH = static_cast<int>(thumb->GetHeight());
    if (m_kind == 1)
    {
        m_thumbLength = thumbH;
        m_height = length;
        m_width = thumbW / frames;
        if (up)
        {
            m_arrowLength = static_cast<int>(up->GetHeight());
            m_hasUp = m_up.CreateWithSprite(0, 0, up, 4);
            if (m_hasUp)
                AddChild(&m_up);
            // Half the difference between arrow and bar width centres the thumb across the arrows:
            // an arrow frame 20 wide on a bar 16 wide gives 2.
            m_crossOffset = (static_cast<int>(up->GetWidth()) / frames - m_width) / 2;
        }
        // Without a down image the up image serves both ends, and the second button gets rotation
        // 2.
        SkorvSprite* downImage = down ? down : up;
        if (downImage)
        {
            m_hasDown = m_down.CreateWithSprite(0, m_height - m_arrowLength, downImage, 4);
            if (m_hasDown)
            {
                m_down.SetRotation(down ? 0 : 2);
                AddChild(&m_down);
            }
        }
        (void)m_thumb.CreateWithSprite(m_crossOffset, m_arrowLength, thumb, 4);
    }
    else
    {
        // Frames divide widths only, so in a horizontal bar the division applies to lengths along
        // the bar and the heights are used whole.
        m_thumbLength = thumbW / frames;
        m_height = thumbH;
        m_width = length;
        if (up)
        {
            m_arrowLength = static_cast<int>(up->GetWidth()) / frames;
            m_hasUp = m_up.CreateWithSprite(0, 0, up, 4);
            if (m_hasUp)
                AddChild(&m_up);
            m_crossOffset = (static_cast<int>(up->GetHeight()) - m_height) / 2;
        }
        SkorvSprite* downImage = down ? down : up;
        if (downImage)
        {
            m_hasDown = m_down.CreateWithSprite(m_width - m_arrowLength, 0, downImage, 4);
            if (m_hasDown)
            {
                m_down.SetRotation(down ? 0 : 2);
                AddChild(&m_down);
            }
        }
        (void)m_thumb.CreateWithSprite(m_arrowLength, m_crossOffset, thumb, 4);
    }
    AddChild(&m_thumb);
    // The track is the distance the thumb can travel, not the visible groove: length 200, thumb 20
    // and arrows of 16 give 200 - 20 - 32 = 148.
    m_trackLength = length - m_thumbLength - 2 * m_arrowLength;
    m_thumbPosition = m_arrowLength;
    // Needs m_trackLength from above. One arrow click moves by a thumb length, 20 / 148 or about
    // 0.135 in that example; in step mode 1 the step becomes 1.
    SetPageSize(m_stepMode == 1 ? m_trackLength : m_thumbLength);
    if (m_hasUp)
        m_up.m_evLButtonUp.Bind(this, &GVNScrollBar::OnArrowUp);
    if (m_hasDown)
        m_down.m_evLButtonUp.Bind(this, &GVNScrollBar::OnArrowDown);
    m_thumb.m_evLButtonDown.Bind(this, &GVNScrollBar::OnThumbPress);
    m_thumb.m_evLButtonUp.Bind(this, &GVNScrollBar::OnThumbRelease);
    return true;
}

float GVNScrollBar::ToPosition(float pixels) const
{
    return m_trackLength > 0 ? pixels / static_cast<float>(m_trackLength) : 0.0f;
}

int GVNScrollBar::GetPosPixels() const
{
    return static_cast<int>(m_position * static_cast<float>(std::max(m_trackLength, 0)));
}

void GVNScrollBar::SetPos(float p)
{
    m_position = std::clamp(p, 0.0f, 1.0f);
    // With no room to travel the position is forced to 0, whatever the caller passed.
    if (m_trackLength <= 0)
        m_position = 0;
    // Thumb offsets count from the start of the bar, so the arrow comes first: position 0.5 on a
    // track of 148 after an arrow of 16 gives 16 + 74 = 90.
    m_thumbPosition =
        m_arrowLength + static_cast<int>(static_cast<float>(std::max(m_trackLength, 0)) * m_position);
    if (m_kind == 1)
        m_thumb.SetPosition(m_crossOffset, m_thumbPosition);
    else
        m_thumb.SetPosition(m_thumbPosition, m_crossOffset);
}

void GVNScrollBar::SetPageSize(int pixels)
{
    if (m_trackLength <= 0 || pixels > m_trackLength)
        m_step = 1;
    else
        m_step = static_cast<float>(pixels) / static_cast<float>(m_trackLength);
}

void GVNScrollBar::SetStep(float s)
{
    // This step lasts until SetPageSize or SetSprites computes another.
    m_step = std::clamp(s, 0.0f, 1.0f);
}

void GVNScrollBar::OnArrowUp()
{
    // SetPos clamps the result, so a click at the end of the range changes nothing but still fires
    // m_evScroll.
    SetPos(m_stepMode == 1 ? 0.0f : m_position - m_step);
    m_evScroll.Fire();
}

void GVNScrollBar::OnArrowDown()
{
    SetPos(m_stepMode == 1 ? 1.0f : m_position + m_step);
    m_evScroll.Fire();
}

float GVNScrollBar::Along(float x, float y) const
{
    return m_kind == 1 ? y - m_absY : x - m_absX;
}

void GVNScrollBar::OnThumbPress(float x, float y)
{
    m_tracking = true;
    // Remembers where the thumb was gripped, so that it does not jump to the pointer on the first
    // drag step. With the thumb at 90 and the pointer at 95 the offset is 5.
    m_grabOffset = static_cast<int>(Along(x, y)) - m_thumbPosition;
}

void GVNScrollBar::OnThumbRelease()
{
    // A release on the thumb itself ends the drag as a release anywhere else does.
    if (!m_tracking)
        return;
    // Cleared before the event fires; OnLButtonUp tests the same flag, so one drag reports its
    // release once.
    m_tracking = false;
    m_evThumbRelease.Fire();
}

void GVNScrollBar::OnLButtonDown(float x, float y)
{
    const float c = Along(x, y);
    // Centres the thumb on the pointer: at 100, with an arrow of 16 and a thumb of 20, 100 - 16 -
    // 10 = 74 pixels, or 0.5 of a track of 148. Only m_position changes here; HandleMessage calls
    // SetPos afterwards to move the thumb.
    m_position =
        std::clamp(ToPosition(c - static_cast<float>(m_arrowLength) - static_cast<float>(m_thumbLength / 2)),
                   0.0f, 1.0f);
    m_evScroll.Fire();
}

void GVNScrollBar::OnMouseDrag(float x, float y)
{
    if (!m_tracking)
        return;
    const float c = Along(x, y);
    // Takes off the grip offset and the arrow to get track pixels: pointer 132 with offset 5 and
    // arrow 16 gives 111, or 0.75 of 148.
    SetPos(ToPosition(c - static_cast<float>(m_grabOffset) - static_cast<float>(m_arrowLength)));
    m_evThumbTrack.Fire(x - m_absX, y - m_absY);
}

void GVNScrollBar::OnLButtonUp(float x, float y)
{
    if (m_tracking)
    {
        m_tracking = false;
        m_evThumbRelease.Fire();
    }
    GVNWinContainer::OnLButtonUp(x, y);
}

void GVNScrollBar::OnMouseLeave()
{
    // Leaving ends the drag without firing m_evThumbRelease.
    m_tracking = false;
    GVNWinContainer::OnMouseLeave();
}

void GVNScrollBar::Render(float scaleX, float scaleY)
{
    if (!m_visible)
        return;
    // Drawn before the children so that the buttons appear on top of it.
    if (m_track)
        m_track->Draw(m_absX, m_absY);
    GVNWinContainer::Render(scaleX, scaleY);
}

bool GVNScrollBar::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y)
{
    m_lastInput = nullptr;
    if (!m_visible || !m_enabled)
        return false;
    if (OfferToChildren(msg, wParam, lParam, x, y))
        return true;
    const bool inside = HitTest(x, y);
    if (msg == WM_LBUTTONDOWN)
    {
        if (m_thumb.HitTest(x, y))
        {
            OnThumbPress(x, y);
            return true;
        }
        if (!inside)
            return false;
        OnLButtonDown(x, y);
        SetPos(m_position);
        return true;
    }
    if (msg == WM_LBUTTONUP)
    {
        // Runs wherever the pointer is, so a drag also ends when the button is released outside
        // the bar.
        OnLButtonUp(x, y);
        if (inside)
            return true;
    }
    if (Plessor* gui = CreateGUI())
        gui->SetHandled(inside && !gui->IsHandled());
    // Has no inside test, so a drag goes on while the pointer is beyond the bar; without a drag
    // the call does nothing.
    OnMouseDrag(x, y);
    return false;
}

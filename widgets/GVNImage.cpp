// Images: animation set-up, drawing, dragging.
#include "widgets/GVNImage.h"

#include "engine/EngineMessages.h"
#include "gui/SpriteAnimation.h"
#include "gui/XmlElement.h"
#include "widgets/GVNWinContainer.h"
#include "widgets/WidgetSupport.h"

#include <algorithm>

// Shows a texture or sprite as a still or animated image that can be dragged. Creation, SetSprite
// and SetTexture supply the SpriteAnimation that Render draws and Update advances; without one,
// both do nothing. HandleMessage tests the pointer against the image before calling the press and
// release handlers. A press on a draggable image records the pointer and the image's position, and
// later moves place the image from those two.
GVNImage::GVNImage() = default;
GVNImage::~GVNImage() = default;

bool GVNImage::CreateWithAnimation(int x, int y, SpriteAnimation* a)
{
    SetPosition(x, y);
    // The animation is copied, so the caller keeps its own, and the image's size is not taken from
    // it. A null still sets the position and returns true.
    if (a)
        m_animation = std::make_unique<SpriteAnimation>(*a);
    return true;
}

bool GVNImage::CreateWithTexture(int x, int y, EngineTexture t)
{
    SetPosition(x, y);
    m_width = m_engine ? m_engine->GetTextureWidth(t, true) : 0;
    m_height = m_engine ? m_engine->GetTextureHeight(t, true) : 0;
    m_animation = std::make_unique<SpriteAnimation>(t, 1, 0.0f, 0.0f, 0.0f, static_cast<float>(m_width),
                                                    static_cast<float>(m_height));
    return true;
}

bool GVNImage::Create(int x, int y, int w, int h, EngineTexture t, int frames, float fps)
{
    SetPosition(x, y);
    m_width = w;
    m_height = h;
    m_animation = std::make_unique<SpriteAnimation>(t, frames, fps, 0.0f, 0.0f, static_cast<float>(w),
                                                    static_cast<float>(h));
    return true;
}

bool GVNImage::SetSprite(SkorvSprite* s, int frames, float fps)
{
    if (!s || frames <= 0)
        return false;
    float sx = 0;
    float sy = 0;
    float sw = 0;
    float sh = 0;
    s->GetSourceRect(&sx, &sy, &sw, &sh);
    // A single frame takes its size from the sprite's source rectangle. For more frames, m_width
    // and m_height must already hold the size of one frame, as LoadFromElement arranges by reading
    // Width and Height first.
    if (frames == 1)
    {
        m_width = static_cast<int>(sw);
        m_height = static_cast<int>(sh);
    }
    m_animation = std::make_unique<SpriteAnimation>(
        s->GetTexture(), frames, fps, sx, sy, static_cast<float>(m_width), static_cast<float>(m_height));
    if (fps > 0)
        m_animation->Play();
    return true;
}

bool GVNImage::SetTexture(EngineTexture t, int frames, float fps)
{
    if (!t)
        return false;
    // The present size serves as the frame size, starting at the texture's corner, and unlike
    // SetSprite this does not call Play.
    m_animation = std::make_unique<SpriteAnimation>(t, frames, fps, 0.0f, 0.0f, static_cast<float>(m_width),
                                                    static_cast<float>(m_height));
    return true;
}

void GVNImage::Play(bool on)
{
    if (!m_animation)
        return;
    if (on)
        m_animation->Play();
    else
        m_animation->Stop();
}

void GVNImage::SetDragging(bool dragging)
{
    if (m_draggable)
        m_dragging = dragging;
}

bool GVNImage::LoadFromElement(XmlElement* e)
{
    if (!e || e->GetType() != 1)
        return false;
    int frames = 1;
    float fps = 0;
    if (!e->GetInt("Left", &m_x) || !e->GetInt("Top", &m_y) || !e->GetInt("Frame", &frames))
        return false;
    widgets::ReadFlag(e, "Visible", &m_visible);
    if (frames != 1)
    {
        if (!e->GetInt("Width", &m_width) || !e->GetInt("Height", &m_height))
            return false;
        (void)e->GetFloat("FPS", &fps);
    }
    widgets::ReadFlag(e, "LBEvent", &m_lbEvent);
    // Unlike a form, an image cannot load without its sprite: SetSprite returns false for null and
    // for a frame count of 0 or less.
    return SetSprite(widgets::FindSprite(e->GetString("Command")), frames, fps);
}

void GVNImage::Render(float scaleX, float scaleY)
{
    if (m_visible && m_animation)
        m_animation->DrawEx(m_absX, m_absY, 0.0f, scaleX, scaleY);
}

void GVNImage::Update()
{
    if (m_animation && m_animation->GetFrames() > 1 && m_animation->IsPlaying() && m_engine)
        m_animation->Update(m_engine->GetFrameDelta());
}

void GVNImage::OnLButtonDown(float x, float y)
{
    if (m_draggable)
    {
        GVNWinContainer::BringControlToTop(this);
        m_dragging = true;
        m_dragMouseX = static_cast<int>(x);
        m_dragMouseY = static_cast<int>(y);
        m_dragStartX = m_x;
        m_dragStartY = m_y;
    }
    GVNControl::OnLButtonDown(x, y);
}

void GVNImage::OnLButtonUp(float x, float y)
{
    if (m_draggable)
        m_dragging = false;
    GVNControl::OnLButtonUp(x, y);
}

void GVNImage::OnMouseDrag(float x, float y)
{
    if (!m_draggable || !m_dragging)
        return;
    // Placed from the press point rather than the last move, so the fractions dropped by the cast
    // do not add up: pressed at 100 with m_x at 30, a pointer at 112.6 gives 30 + 12 = 42.
    SetX(m_dragStartX + static_cast<int>(x - static_cast<float>(m_dragMouseX)));
    SetY(m_dragStartY + static_cast<int>(y - static_cast<float>(m_dragMouseY)));
    m_evDrag.Fire();
}

bool GVNImage::HandleMessage(UINT msg, WPARAM, LPARAM, float x, float y)
{
    if (!m_visible || !m_enabled)
        return false;
    const auto viewW = static_cast<float>(widgets::ViewWidth(m_engine.Get()));
    const auto viewH = static_cast<float>(widgets::ViewHeight(m_engine.Get()));
    switch (msg)
    {
    case WM_MOUSEMOVE:
        x = std::clamp(x, 0.0f, viewW);
        y = std::clamp(y, 0.0f, viewH);
        // Tested before the hit test, so the drag goes on when the pointer runs ahead of the
        // image.
        if (m_draggable && m_dragging)
        {
            OnMouseDrag(x, y);
            return true;
        }
        if (HitTest(x, y))
        {
            // Called on every move over the image outside a drag, not just on the first;
            // OnMouseLeave likewise runs on every such move elsewhere.
            OnMouseEnter();
            return true;
        }
        OnMouseLeave();
        return false;
    case WM_LBUTTONDOWN:
        if (!HitTest(x, y))
            return false;
        OnLButtonDown(x, y);
        // The handler has run either way; m_lbEvent only decides whether the press is reported as
        // taken.
        return m_lbEvent;
    case WM_LBUTTONUP:
    {
        const bool onView = x >= 0 && x <= viewW && y >= 0 && y <= viewH;
        if (!onView)
        {
            // A release off the view ends a drag but is nobody's click.
            if (m_draggable)
                m_dragging = false;
            return false;
        }
        if (!HitTest(x, y))
            return false;
        OnLButtonUp(x, y);
        return true;
    }
    case WM_RBUTTONDOWN:
        if (!HitTest(x, y))
            return false;
        OnRButtonDown(x, y);
        return true;
    default:
        return false;
    }
}

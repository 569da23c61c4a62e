// Slider: images, value, dragging.
#include "widgets/GVNSlider.h"

#include "engine/EngineMessages.h"
#include "gui/SpriteAnimation.h"
#include "gui/XmlElement.h"
#include "widgets/WidgetSupport.h"

#include <algorithm>
#include <cstring>

// Keeps a value as a pixel position between 0 and m_range and draws it as a stretched bar or a
// moving thumb. Create and LoadFromElement store width and mode first, because SetTexture and
// SetSprite read both to build the image and fix the range. HandleMessage then changes the
// position from presses and drags and reports it through OnSliding and OnChanged, while SetValue
// changes it silently. GetValue and SetValue convert between pixels and the 0 to 1 scale, so an
// image has to be set before a value can be stored.
GVNSlider::GVNSlider() = default;

GVNSlider::~GVNSlider()
{
    // The qualified name states which version runs: in a destructor a virtual call would not reach
    // a derived class anyway.
    GVNSlider::FreeResources();
}

bool GVNSlider::Create(int x, int y, int w, EngineTexture t, int mode)
{
    SetPosition(x, y);
    m_width = w;
    m_mode = mode;
    if (!SetTexture(t))
        return false;
    // Known only once SetTexture has measured the image.
    m_height = m_imageHeight;
    return true;
}

bool GVNSlider::LoadFromElement(XmlElement* e)
{
    if (!e || e->GetType() != 6)
        return false;
    if (!e->GetInt("Left", &m_x) || !e->GetInt("Top", &m_y) || !e->GetInt("Width", &m_width) ||
        !e->GetInt("Mode", &m_mode))
        return false;
    if (!SetSprite(widgets::FindSprite(e->GetString("Command"))))
        return false;
    // An absent Height falls back to the image height, so this has to follow SetSprite.
    if (!e->GetInt("Height", &m_height))
        m_height = m_imageHeight;
    return true;
}

bool GVNSlider::SetTexture(EngineTexture t)
{
    if (!t || !m_engine)
        return false;
    const int w = m_engine->GetTextureWidth(t, true);
    const int h = m_engine->GetTextureHeight(t, true);
    m_imageHeight = h;
    m_range = m_width;
    if (m_mode == 1)
    {
        // The four thumb frames share the image width: 64 pixels give frames of 16. The anchor at
        // half a frame, 8, puts the middle of the thumb on the position, as OnThumb assumes.
        m_thumbWidth = w / 4;
        m_image = std::make_unique<SpriteAnimation>(t, 4, 0.0f, 0.0f, 0.0f, static_cast<float>(m_thumbWidth),
                                                    static_cast<float>(h));
        m_image->SetAnchor(static_cast<float>(m_thumbWidth / 2), 0.0f);
    }
    else
    {
        m_thumbWidth = 0;
        m_imageWidth = w;
        m_image = std::make_unique<SpriteAnimation>(t, 1, 0.0f, 0.0f, 0.0f, static_cast<float>(w),
                                                    static_cast<float>(h));
    }
    return true;
}

bool GVNSlider::SetSprite(SkorvSprite* s)
{
    if (!s || !m_engine)
        return false;
    float fx = 0;
    float fy = 0;
    float fw = 0;
    float fh = 0;
    s->GetSourceRect(&fx, &fy, &fw, &fh);
    int sx = static_cast<int>(fx);
    int sy = static_cast<int>(fy);
    int w = static_cast<int>(fw);
    int h = static_cast<int>(fh);
    const EngineTexture source = s->GetTexture();
    if (m_mode == 1)
    {
        m_imageHeight = h;
        m_thumbWidth = w / 4;
        m_range = m_width;
        m_image =
            std::make_unique<SpriteAnimation>(source, 4, 0.0f, fx, fy, static_cast<float>(m_thumbWidth), fh);
        m_image->SetAnchor(static_cast<float>(m_thumbWidth / 2), 0.0f);
        return true;
    }
    // Copy the source rectangle, clipped to the source surface, into a texture of our own.
    const int surfaceW = m_engine->GetTextureWidth(source, false);
    const int surfaceH = m_engine->GetTextureHeight(source, false);
    // A negative origin is cut off the size as well: sx -3 with w 20 becomes sx 0 with w 17.
    // Without this the copy would read before the start of the surface.
    if (sx < 0)
    {
        w += sx;
        sx = 0;
    }
    if (sy < 0)
    {
        h += sy;
        sy = 0;
    }
    w = std::min(w, surfaceW - sx);
    h = std::min(h, surfaceH - sy);
    // Nothing is left when the rectangle lies wholly outside the surface; the current image is
    // kept.
    if (w <= 0 || h <= 0)
        return false;
    const EngineTexture copy = m_engine->CreateTexture(w, h);
    if (!copy)
        return false;
    const DWORD* from = m_engine->LockTexture(source, true, 0, 0, 0, 0);
    DWORD* to = from ? m_engine->LockTexture(copy, false, 0, 0, 0, 0) : nullptr;
    if (from && to)
    {
        // Rows in the locked copy are spaced by its surface width, which is asked for here because
        // it may differ from w.
        const int copyPitch = m_engine->GetTextureWidth(copy, false);
        for (int i = 0; i < h; ++i)
            std::memcpy(to + static_cast<std::size_t>(i) * static_cast<std::size_t>(copyPitch),
                        from + static_cast<std::size_t>(sy + i) * static_cast<std::size_t>(surfaceW) +
                            static_cast<std::size_t>(sx),
                        static_cast<std::size_t>(w) * sizeof(DWORD));
    }
    // Each lock that succeeded is undone, also when the other one failed, before the result is
    // judged.
    if (to)
        m_engine->UnlockTexture(copy);
    if (from)
        m_engine->UnlockTexture(source);
    if (!from || !to)
    {
        m_engine->FreeTexture(copy);
        return false;
    }
    // The previous copy is freed only once the new one is complete, so the failure returns above
    // leave the old image usable.
    if (m_ownTexture)
        m_engine->FreeTexture(m_ownTexture);
    m_ownTexture = copy;
    m_imageHeight = h;
    m_imageWidth = w;
    m_thumbWidth = 0;
    m_range = m_width;
    m_image = std::make_unique<SpriteAnimation>(copy, 1, 0.0f, 0.0f, 0.0f, static_cast<float>(w),
                                                static_cast<float>(h));
    return true;
}

float GVNSlider::GetValue() const
{
    return m_range > 0 ? m_position / static_cast<float>(m_range) : 0.0f;
}

void GVNSlider::SetValue(float v)
{
    // With m_range still 0 the product is 0 whatever v is, so a value set before the image is
    // lost.
    m_position = std::clamp(v, 0.0f, 1.0f) * static_cast<float>(m_range);
}

void GVNSlider::FreeResources()
{
    // The image draws from the texture, so it goes first. Clearing the handle at the end makes a
    // repeated call harmless, as when the destructor follows an explicit release.
    m_image.reset();
    if (m_ownTexture && m_engine)
        m_engine->FreeTexture(m_ownTexture);
    m_ownTexture = 0;
}

void GVNSlider::Render(float, float)
{
    if (!m_visible || !m_image)
        return;
    if (m_mode == 0)
    {
        // Scales the bar so that its drawn width equals the position: an image 40 wide at position
        // 100 is drawn at 2.5 times its width. The test avoids dividing by zero.
        if (m_imageWidth > 0)
            m_image->DrawEx(m_absX, m_absY, 0.0f, m_position / static_cast<float>(m_imageWidth), 1.0f);
    }
    else
    {
        m_image->Draw(m_absX + m_position, m_absY);
    }
}

void GVNSlider::SetEnabled(bool enabled)
{
    // Frame 3 is the disabled look. After enabling, frame 1 stays until the next mouse move or
    // thumb press chooses another.
    if (m_mode == 1 && m_image)
        m_image->SetFrame(enabled ? 1 : 3);
    GVNControl::SetEnabled(enabled);
}

bool GVNSlider::OnThumb(float x, float y) const
{
    if (m_mode != 1)
        return false;
    const float half = static_cast<float>(m_thumbWidth / 2);
    // The edges are exclusive: a thumb 16 wide at position 100 is hit strictly between 92 and 108,
    // measured from the left of the slider.
    return m_absX + m_position - half < x && x < m_absX + m_position + half && m_absY < y &&
           y < m_absY + static_cast<float>(m_height);
}

bool GVNSlider::HandleMessage(UINT msg, WPARAM, LPARAM, float x, float y)
{
    if (!m_visible || !m_enabled)
        return false;
    const auto range = static_cast<float>(m_range);
    switch (msg)
    {
    case WM_MOUSEMOVE:
        if (HitTest(x, y))
            OnMouseEnter();
        else
            OnMouseLeave();
        if (m_dragging)
        {
            float lx = x;
            ToLocal(&lx, nullptr);
            // The grab offset keeps the gripped point under the pointer: pressed at 104 with the
            // thumb at 100 it is -4, so a move to 150 gives 146. The fill bar has no grip and ends
            // at the pointer.
            if (m_mode == 1)
                m_position = std::max(lx, 0.0f) + m_grabOffset;
            else
                m_position = lx;
            // The upper bound is kept at 0 or more because std::clamp requires it not to be below
            // the lower one.
            m_position = std::clamp(m_position, 0.0f, std::max(range, 0.0f));
            OnSliding();
            OnChanged();
            return true;
        }
        if (m_mode == 1 && m_image)
        {
            if (OnThumb(x, y))
            {
                m_image->SetFrame(1);
            }
            else
            {
                // In mode 1 only the thumb counts as hovered, so the enter reported above is taken
                // back when the pointer is elsewhere on the slider.
                m_image->SetFrame(0);
                OnMouseLeave();
            }
        }
        return false;
    case WM_LBUTTONDOWN:
        if (OnThumb(x, y))
        {
            float lx = x;
            ToLocal(&lx, nullptr);
            m_grabOffset = m_position - lx;
            if (m_image)
                m_image->SetFrame(2);
            m_dragging = true;
        }
        else if (HitTest(x, y))
        {
            float lx = x;
            ToLocal(&lx, nullptr);
            // A press on the bar of mode 0 also starts a drag. In mode 1 a press beside the thumb
            // just moves it there, and dragging needs a new press on the thumb.
            if (m_mode == 0)
                m_dragging = true;
            m_position = std::min(lx, range);
            OnChanged();
        }
        return false;
    case WM_LBUTTONUP:
        // Ends the drag wherever the pointer is and fires nothing, since each move has already
        // reported its value.
        m_dragging = false;
        return false;
    default:
        return false;
    }
}

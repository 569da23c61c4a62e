// Check boxes.
#include "widgets/GVNCheckBox.h"

#include "engine/EngineMessages.h"
#include "gui/GfxFont.h"
#include "gui/SpriteAnimation.h"
#include "gui/XmlElement.h"
#include "widgets/WidgetSupport.h"

#include <algorithm>

// Runs a check box whose look is one of four state frames, with the check mark drawn over it as a
// further frame. Mouse messages enter through HandleMessage, which calls the mouse handlers; these
// set m_state and m_checked, and Render turns the two into frames. SetTexture or SetSprite has to
// succeed before a box is drawn, and both also set the size that Render and IsInside work with.
GVNCheckBox::GVNCheckBox() = default;

GVNCheckBox::~GVNCheckBox()
{
    GVNCheckBox::FreeResources();
}

bool GVNCheckBox::Create(int x, int y, EngineTexture t)
{
    SetPosition(x, y);
    return SetTexture(t);
}

bool GVNCheckBox::LoadFromElement(XmlElement* e)
{
    if (!e || e->GetType() != 7)
        return false;
    if (!e->GetInt("Left", &m_x) || !e->GetInt("Top", &m_y))
        return false;
    return SetSprite(widgets::FindSprite(e->GetString("Command")));
}

bool GVNCheckBox::SetTexture(EngineTexture t)
{
    if (!t || !m_engine)
        return false;
    // The strip holds six frames, so a texture 100 pixels wide gives frames of 16 pixels and its
    // last 4 pixels belong to no frame.
    m_width = m_engine->GetTextureWidth(t, true) / 6;
    m_height = m_engine->GetTextureHeight(t, true);
    m_image = std::make_unique<SpriteAnimation>(t, 6, 0.0f, 0.0f, 0.0f, static_cast<float>(m_width),
                                                static_cast<float>(m_height));
    return true;
}

bool GVNCheckBox::SetSprite(SkorvSprite* s)
{
    if (!s)
        return false;
    float sx = 0;
    float sy = 0;
    float sw = 0;
    float sh = 0;
    s->GetSourceRect(&sx, &sy, &sw, &sh);
    m_width = static_cast<int>(sw) / 6;
    m_height = static_cast<int>(sh);
    m_image = std::make_unique<SpriteAnimation>(s->GetTexture(), 6, 0.0f, sx, sy, static_cast<float>(m_width),
                                                static_cast<float>(m_height));
    return true;
}

void GVNCheckBox::SetCaption(const char* text)
{
    if (!text)
        return;
    m_caption = text;
    // The separate flag lets an empty string count as a caption, so GetCaption can tell it from
    // none.
    m_hasCaption = true;
}

void GVNCheckBox::SetCheck(bool checked)
{
    // Fires even when checked equals the current state. A handler called from here still reads the
    // old value from GetCheck.
    m_evCheckChanged.Fire();
    m_checked = checked;
}

bool GVNCheckBox::IsInside(float x, float y) const
{
    ToLocal(&x, &y);
    return x >= 0 && x <= static_cast<float>(m_width) && y >= 0 && y <= static_cast<float>(m_height);
}

void GVNCheckBox::FreeResources()
{
    m_image.reset();
    m_caption.clear();
    m_hasCaption = false;
}

void GVNCheckBox::OnMouseEnter()
{
    m_hover = true;
    m_state = 1;
    GVNFontControl::OnMouseEnter();
}

void GVNCheckBox::OnMouseLeave()
{
    m_hover = false;
    m_state = 0;
    GVNFontControl::OnMouseLeave();
}

void GVNCheckBox::OnLButtonDown(float x, float y)
{
    m_state = 2;
    // Toggled on the press and before the base class call, so whatever that call triggers already
    // sees the new state.
    m_checked = !m_checked;
    GVNFontControl::OnLButtonDown(x, y);
}

void GVNCheckBox::OnLButtonUp(float x, float y)
{
    m_state = m_hover ? 1 : 0;
    GVNFontControl::OnLButtonUp(x, y);
}

void GVNCheckBox::SetEnabled(bool enabled)
{
    GVNFontControl::SetEnabled(enabled);
    m_state = enabled ? 0 : 3;
}

bool GVNCheckBox::HandleMessage(UINT msg, WPARAM, LPARAM, float x, float y)
{
    if (!m_visible || !m_enabled)
        return false;
    switch (msg)
    {
    case WM_MOUSEMOVE:
        // Runs on every move, not just when the pointer crosses the edge, so a pressed box drops
        // to hover or normal as soon as the pointer moves.
        if (HitTest(x, y))
            OnMouseEnter();
        else
            OnMouseLeave();
        return false;
    case WM_LBUTTONDOWN:
        if (!HitTest(x, y))
            return false;
        OnLButtonDown(x, y);
        return true;
    case WM_LBUTTONUP:
        if (HitTest(x, y))
            OnLButtonUp(x, y);
        return false;
    default:
        return false;
    }
}

void GVNCheckBox::Render(float, float)
{
    if (!m_visible)
        return;
    GfxFont* font = m_font.font;
    if (m_hasCaption && font)
    {
        // Centres the text by its point size: height 20 and size 12 give dy = 4. Beside a box 16
        // pixels wide the text starts at 19. The image is drawn afterwards, so it covers a caption
        // placed on it.
        const int dy = (m_height - static_cast<int>(font->GetPointSize())) / 2;
        const int dx = m_captionOnImage ? 0 : m_width + 3;
        const std::u16string wide = widgets::ToWide(m_caption);
        font->DrawString(m_absX + static_cast<float>(dx), m_absY + static_cast<float>(dy), wide.c_str());
    }
    if (!m_image)
        return;
    m_image->SetFrame(m_state);
    m_image->Draw(m_absX, m_absY);
    if (m_checked)
    {
        m_image->SetFrame(m_enabled ? 4 : 5);
        m_image->Draw(m_absX, m_absY);
    }
}

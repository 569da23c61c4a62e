/*
 * Draws a one-colour box with a text child on it and keeps it inside the view. Create, directly or
 * through SetTip, must run first: it makes the texture, background and text and joins the GUI
 * manager once. ShowAt and ShowText then place and show the box, and Park hides it. Update and
 * Render both check the followed owner, so the tip disappears with it.
 */
#include "frame/seats/KTipForm.h"

#include "gui/Plessor.h"
#include "gui/SkorvSprite.h"
#include "widgets/GVNLabel.h"
#include "widgets/WidgetSupport.h"

#include <cstring>

namespace TXR
{

KTipForm::KTipForm(Plessor* gui) : m_gui(gui)
{
    GVNControl::SetVisible(false);
}

KTipForm::~KTipForm()
{
    Dismantle();
}

// The size comes from the byte length, not the character count; null text counts as length 0.
void KTipForm::SetTip(const Font_Desc& font, const char* text)
{
    const TipSize size = TipSizeFor(font.size, text ? std::strlen(text) : 0);
    Create(text, font, size.width, size.height);
}

// Builds the box afresh and leaves it hidden. The text leaves the child list before it is
// destroyed, and the sprite goes before the texture it draws from.
void KTipForm::Create(const char* text, const Font_Desc& font, int width, int height)
{
    if (m_text)
        RemoveChild(m_text.get());
    m_text.reset();
    m_background.reset();
    if (m_texture && m_engine)
        m_engine->FreeTexture(m_texture);
    m_texture = 0;
    if (m_engine)
    {
        m_texture = m_engine->CreateTexture(2, 2);
        if (DWORD* texels = m_engine->LockTexture(m_texture, false))
        {
            // Rows are stepped by the width the engine reports, not by the 2 asked for, so the
            // second row lands right in a wider texture.
            const int pitch = m_engine->GetTextureWidth(m_texture, false);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x)
                    texels[y * pitch + x] = 0xFFFFFFE7u;
            m_engine->UnlockTexture(m_texture);
        }
    }
    m_background = std::make_unique<SkorvSprite>(m_texture, 0.0f, 0.0f, float(width), float(height));
    m_width = width;
    m_height = height;
    m_text = std::make_unique<GVNAreaText>();
    if (m_text->Create(1, 1, width, height, font, text ? text : ""))
        AddChild(m_text.get());
    GVNControl::SetVisible(false);
    // Registered on the first build only; a rebuild keeps its place. Layer 0 becomes 8.
    if (m_gui && !m_registered)
    {
        m_gui->AddControl(this, GetLayer() == 0 ? 8u : static_cast<unsigned>(GetLayer()));
        m_registered = true;
    }
}

void KTipForm::ShowAt(bool show, float x, float y)
{
    if (IsVisible() == show)
        return;
    SetX(static_cast<int>(x));
    SetY(static_cast<int>(y));
    // Needs the new position, so it follows SetX and SetY.
    if (show)
        KeepInView();
    SetVisible(show);
}

void KTipForm::ShowText(const char* text, float x, float y)
{
    if (m_text)
        m_text->SetText(text ? text : "");
    // A visible box takes the new text but stays where it is.
    if (IsVisible())
        return;
    SetPosition(static_cast<int>(x), static_cast<int>(y));
    KeepInView();
    SetVisible(true);
}

// The correction is worked out in view coordinates and applied as a difference to the
// parent-relative position: 40 too far right takes 40 off m_x. With no engine or no view size the
// box stays put.
void KTipForm::KeepInView()
{
    const int viewW = m_engine ? widgets::ViewWidth(m_engine.Get()) : 0;
    const int viewH = m_engine ? widgets::ViewHeight(m_engine.Get()) : 0;
    if (viewW <= 0 || viewH <= 0)
        return;
    const TipPoint p = KeepTipInView(m_absX, m_absY, m_width, m_height, viewW, viewH);
    const int dx = p.x - static_cast<int>(m_absX);
    const int dy = p.y - static_cast<int>(m_absY);
    if (dx != 0 || dy != 0)
        SetPosition(m_x + dx, m_y + dy);
}

// Walks from the owner up through its parents; one hidden link is enough for false. Without an
// owner the result is true.
bool KTipForm::OwnerShown() const
{
    for (GVNControl* c = m_owner; c; c = c->GetParent())
        if (!c->IsVisible())
            return false;
    return true;
}

void KTipForm::Update()
{
    GVNForm::Update();
    if (IsVisible() && !OwnerShown())
        Park();
}

void KTipForm::Park()
{
    if (!IsVisible())
        return;
    SetPosition(0, 0);
    SetVisible(false);
}

// Can run again without harm, since each pointer, handle and flag is cleared; a later Create
// registers the box anew.
void KTipForm::Dismantle()
{
    if (m_text)
        RemoveChild(m_text.get());
    m_text.reset();
    m_background.reset();
    if (m_texture && m_engine)
        m_engine->FreeTexture(m_texture);
    m_texture = 0;
    if (m_registered && m_gui)
        m_gui->RemoveControl(this);
    m_registered = false;
}

const char* KTipForm::Text() const
{
    return m_text ? m_text->GetText() : "";
}

void KTipForm::Render(float scaleX, float scaleY)
{
    // The owner may have been hidden since the last Update, so it is checked here as well.
    if (!m_visible || !OwnerShown())
        return;
    if (m_background)
        m_background->Draw(m_absX, m_absY);
    GVNForm::Render(scaleX, scaleY);
}

} // namespace TXR

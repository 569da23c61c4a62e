// Forms: backgrounds, drawing, input, dragging and layout loading.
#include "widgets/GVNForm.h"

#include "engine/EngineMessages.h"
#include "gui/SkorvSprite.h"
#include "gui/XmlElement.h"
#include "widgets/GVNButton.h"
#include "widgets/GVNCheckBox.h"
#include "widgets/GVNComboBox.h"
#include "widgets/GVNEdit.h"
#include "widgets/GVNImage.h"
#include "widgets/GVNLabel.h"
#include "widgets/GVNListbox.h"
#include "widgets/GVNRadioButton.h"
#include "widgets/GVNScrollBar.h"
#include "widgets/GVNSlider.h"
#include "widgets/GVNTabForm.h"
#include "widgets/WidgetSupport.h"

#include <algorithm>

// Builds widgets from layout type codes and runs the form that holds them. LoadFromElement places
// the form, gives it a background or a plain size, then creates, loads and adds a widget for each
// child element whose code is known; a nested form loads its own children the same way. Render
// draws the background first and the children over it. HandleMessage offers mouse moves, presses
// and releases to the children before the form, and what they leave drives dragging: a press
// records the pointer, moves shift the form, a release or WM_ACTIVATE ends it.
std::unique_ptr<GVNControl> CreateWidgetForType(int type)
{
    switch (type)
    {
    case GVN_TYPE_IMAGE:
        return std::make_unique<GVNImage>();
    case GVN_TYPE_LABEL:
        return std::make_unique<GVNLabel>();
    case GVN_TYPE_BUTTON:
        return std::make_unique<GVNButton>();
    case GVN_TYPE_EDIT:
        return std::make_unique<GVNEdit>();
    case GVN_TYPE_SLIDER:
        return std::make_unique<GVNSlider>();
    case GVN_TYPE_CHECKBOX:
        return std::make_unique<GVNCheckBox>();
    case GVN_TYPE_AREATEXT:
        return std::make_unique<GVNAreaText>();
    case GVN_TYPE_RADIO:
        return std::make_unique<GVNRadioButton>();
    case GVN_TYPE_SCROLLBAR:
        return std::make_unique<GVNScrollBar>();
    case GVN_TYPE_LISTBOX:
        return std::make_unique<GVNListbox>();
    case GVN_TYPE_COMBOBOX:
        return std::make_unique<GVNComboBox>();
    case GVN_TYPE_FORM:
        return std::make_unique<GVNForm>();
    case GVN_TYPE_TIMER_BUTTON:
        return std::make_unique<KTimerButton>();
    case GVN_TYPE_TABFORM:
        return std::make_unique<GVNTabForm>();
    default:
        // Codes with no class here, such as 16 or those from 100 up, give null; LoadFromElement
        // then turns to CreateCustomChild.
        return nullptr;
    }
}

GVNForm::GVNForm() = default;

GVNForm::~GVNForm()
{
    m_background.reset();
    FreeResources();
}

bool GVNForm::Create(int x, int y, int w, int h, bool borderLine)
{
    SetPosition(x, y);
    m_width = w;
    m_height = h;
    m_borderLine = borderLine;
    return true;
}

bool GVNForm::CreateWithSprite(int x, int y, SkorvSprite* background, bool borderLine)
{
    SetPosition(x, y);
    m_borderLine = borderLine;
    return SetBackground(background);
}

bool GVNForm::CreateWithSprite(int x, int y, int, int, SkorvSprite* background)
{
    SetPosition(x, y);
    return SetBackground(background);
}

bool GVNForm::CreateWithTexture(int x, int y, EngineTexture tex)
{
    SetPosition(x, y);
    return SetBackgroundTexture(tex);
}

bool GVNForm::SetBackground(SkorvSprite* s)
{
    if (!s)
        return false;
    if (m_background)
    {
        float sx = 0;
        float sy = 0;
        float sw = 0;
        float sh = 0;
        s->GetSourceRect(&sx, &sy, &sw, &sh);
        // An existing background object is kept and only its texture and source rectangle change,
        // so a pointer from GetBackground stays valid; SetBackgroundTexture replaces the object
        // and ends such pointers.
        m_background->SetTexture(s->GetTexture());
        m_background->SetSourceRect(sx, sy, sw, sh);
    }
    else
    {
        m_background = std::make_unique<SkorvSprite>(*s);
    }
    m_width = static_cast<int>(s->GetWidth());
    m_height = static_cast<int>(s->GetHeight());
    return true;
}

bool GVNForm::SetBackgroundTexture(EngineTexture tex)
{
    if (!tex || !m_engine)
        return false;
    m_width = m_engine->GetTextureWidth(tex, true);
    m_height = m_engine->GetTextureHeight(tex, true);
    m_background = std::make_unique<SkorvSprite>(tex, 0.0f, 0.0f, static_cast<float>(m_width),
                                                 static_cast<float>(m_height));
    return true;
}

void GVNForm::Render(float scaleX, float scaleY)
{
    if (!m_visible)
        return;
    if (m_background)
        m_background->Draw(m_absX, m_absY);
    else if (m_borderLine && m_engine)
        m_engine->DrawRectOutline(m_absX, m_absY, m_absX + static_cast<float>(m_width),
                                  m_absY + static_cast<float>(m_height), 0xFFFFFFFF, 0.5f);
    if (m_clipChildren && m_engine)
    {
        // Only the children are clipped, as the background is already drawn. The rectangle is
        // zeroed after them so that the form's bounds do not stay in force for later drawing.
        m_engine->SetClipRect(static_cast<int>(m_absX), static_cast<int>(m_absY), m_width, m_height);
        GVNWinContainer::Render(scaleX, scaleY);
        m_engine->SetClipRect(0, 0, 0, 0);
    }
    else
    {
        GVNWinContainer::Render(scaleX, scaleY);
    }
}

void GVNForm::OnLButtonDown(float x, float y)
{
    if (m_movable)
    {
        BringControlToTop(this);
        m_dragging = true;
        m_dragX = static_cast<int>(x);
        m_dragY = static_cast<int>(y);
    }
    GVNWinContainer::OnLButtonDown(x, y);
}

void GVNForm::OnLButtonUp(float x, float y)
{
    m_dragging = false;
    GVNWinContainer::OnLButtonUp(x, y);
}

void GVNForm::OnMouseDrag(float x, float y)
{
    // Also asks the engine for the button's present state, so a drag whose release message never
    // arrived does not move the form.
    if (!m_movable || !m_dragging || !m_engine || !m_engine->IsKeyDown(VK_LBUTTON))
        return;
    // Each step moves by the distance since the last one, then stores the pointer: from 100,50 to
    // 107,48 moves the form by 7,-2, and the next step counts from 107,48.
    MoveBy(x - static_cast<float>(m_dragX), y - static_cast<float>(m_dragY));
    m_dragX = static_cast<int>(x);
    m_dragY = static_cast<int>(y);
}

bool GVNForm::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y)
{
    m_lastInput = nullptr;
    if (!m_visible || !m_enabled)
        return false;
    const auto viewW = static_cast<float>(widgets::ViewWidth(m_engine.Get()));
    const auto viewH = static_cast<float>(widgets::ViewHeight(m_engine.Get()));
    switch (msg)
    {
    case WM_ACTIVATE:
        m_dragging = false;
        return false;
    case WM_MOUSEMOVE:
    {
        const float caption = m_engine ? static_cast<float>(m_engine->GetIntState(ES_CAPTION_HEIGHT)) : 0.0f;
        x = std::clamp(x, 0.0f, viewW);
        // The pointer may go above the view by the caption height: with a caption of 20, a y of
        // -35 becomes -20. The std::max keeps the upper bound from falling below the lower one,
        // which std::clamp requires.
        y = std::clamp(y, -caption, std::max(viewH, -caption));
        if (OfferToChildren(msg, wParam, lParam, x, y))
            return true;
        // During a drag the hit test does not matter, since a fast pointer can leave the form
        // before the form catches up.
        if (m_dragging || HitTest(x, y))
        {
            OnMouseDrag(x, y);
            return true;
        }
        return false;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (OfferToChildren(msg, wParam, lParam, x, y))
            return true;
        if (!HitTest(x, y))
            return false;
        OnLButtonDown(x, y);
        return true;
    case WM_LBUTTONUP:
    {
        if (OfferToChildren(msg, wParam, lParam, x, y))
            return true;
        const bool onView = x >= 0 && x <= viewW && y >= 0 && y <= viewH;
        if (!onView)
        {
            // A release off the view ends a drag; it is no click on this form.
            m_dragging = false;
            return false;
        }
        if (!HitTest(x, y))
        {
            m_dragging = false; // the release ends a drag wherever it happens
            return false;
        }
        OnLButtonUp(x, y);
        return true;
    }
    default:
        return OfferToChildren(msg, wParam, lParam, x, y);
    }
}

bool GVNForm::LoadFromElement(XmlElement* e)
{
    if (!e || e->GetType() != GVN_TYPE_FORM)
        return false;
    if (!e->GetInt("Top", &m_y) || !e->GetInt("Left", &m_x))
        return false;
    (void)e->GetInt("Layer", &m_layer);
    // Without a sprite SetBackground returns false, and the layout must then give Width and
    // Height. With one, the form takes the sprite's size and those two are not read.
    if (!SetBackground(widgets::FindSprite(e->GetString("Command"))))
    {
        if (!e->GetInt("Width", &m_width) || !e->GetInt("Height", &m_height))
            return false;
    }
    widgets::ReadFlag(e, "BorderLine", &m_borderLine);
    widgets::ReadFlag(e, "Visible", &m_visible);
    widgets::ReadFlag(e, "Movable", &m_movable);
    UpdatePosition();
    // The walk's place is kept by e, as NextChild is asked of e and not of child; code in the loop
    // must not restart the walk on e.
    for (XmlElement* child = e->FirstChild(); child; child = e->NextChild())
    {
        std::unique_ptr<GVNControl> widget = CreateWidgetForType(child->GetType());
        if (!widget)
        {
            (void)CreateCustomChild(child);
            continue;
        }
        // The unique_ptr still owns the widget here, so one that fails to load is deleted on
        // return; it is released only once loaded.
        if (!widget->LoadFromElement(child))
            return false;
        GVNControl* raw = widget.release();
        AddNamedChild(raw, child->GetString("Name"));
        AddChild(raw);
    }
    return true;
}

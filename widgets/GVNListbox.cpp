// List box.
#include "widgets/GVNListbox.h"

#include "engine/EngineMessages.h"
#include "gui/SkorvSprite.h"
#include "gui/XmlElement.h"
#include "widgets/GVNButton.h"
#include "widgets/GVNForm.h"
#include "widgets/GVNImage.h"
#include "widgets/GVNScrollBar.h"
#include "widgets/WidgetSupport.h"

#include <cstring>

// Shows a framed box of child controls and turns a message handled by one of them into a pick.
// Items come from AddItem or from XML and live in m_children, while the two scroll bars are kept
// outside that list and are updated, drawn and offered input separately. Scroll events run
// OnScroll, which repositions the children from the horizontal bar. HandleMessage records the
// picked child's id and hides the box; showing it again clears the id, so the id must be read
// before then.
GVNListbox::GVNListbox() = default;

GVNListbox::~GVNListbox()
{
    for (auto& piece : m_frame)
        piece.reset();
    // The bars and the last item are owned as registered children, which the base call releases,
    // so these plain pointers are dropped first.
    m_hbar = m_vbar = nullptr;
    m_lastItem = nullptr;
    GVNWinContainer::FreeResources();
}

void GVNListbox::CutFrame(EngineTexture t, float bx, float by)
{
    // Offsets step 0, 16, 48, so pixels 32 to 47 of the block are not used; Render stretches the
    // strip at 16 to fill the middle.
    static constexpr float kOffsets[9][2] = {{0, 0},   {16, 0}, {48, 0},  {0, 16}, {16, 16},
                                             {48, 16}, {0, 48}, {16, 48}, {48, 48}};
    for (std::size_t i = 0; i < m_frame.size(); ++i)
        m_frame[i] = std::make_unique<SkorvSprite>(t, bx + kOffsets[i][0], by + kOffsets[i][1], 16.0f, 16.0f);
}

bool GVNListbox::CreateWithTexture(int x, int y, int w, int h, EngineTexture frame)
{
    return CreateWithTextureRect(x, y, 0, 0, w, h, frame);
}

bool GVNListbox::CreateWithTextureRect(int x, int y, int tx, int ty, int w, int h, EngineTexture frame)
{
    CutFrame(frame, static_cast<float>(tx), static_cast<float>(ty));
    SetPosition(x, y);
    m_width = w;
    // The stored height is h plus 32, twice the 16-pixel border. SetSize stores its height without
    // this addition.
    m_height = h + 32;
    return true;
}

bool GVNListbox::SetFrameSprite(SkorvSprite* s)
{
    if (!s)
        return false;
    float sx = 0;
    float sy = 0;
    float sw = 0;
    float sh = 0;
    s->GetSourceRect(&sx, &sy, &sw, &sh);
    CutFrame(s->GetTexture(), sx, sy);
    return true;
}

bool GVNListbox::LoadFromElement(XmlElement* e)
{
    if (!e || e->GetType() != 13)
        return false;
    if (!e->GetInt("Left", &m_x) || !e->GetInt("Top", &m_y) || !e->GetInt("Width", &m_width) ||
        !e->GetInt("Height", &m_height))
        return false;
    (void)e->GetInt("Length", &m_contentWidth);
    (void)SetFrameSprite(widgets::FindSprite(e->GetString("Command")));
    // The element e itself keeps the position of the walk, so the loop body must not restart it.
    for (XmlElement* child = e->FirstChild(); child; child = e->NextChild())
    {
        const int type = child->GetType();
        if (type == 1 || type == 15)
        {
            std::unique_ptr<GVNControl> widget;
            if (type == 1)
                widget = std::make_unique<GVNImage>();
            else
                widget = std::make_unique<GVNForm>();
            // A child that fails to load is destroyed by its unique_ptr and skipped; the box still
            // loads.
            if (!widget->LoadFromElement(child))
                continue;
            GVNControl* raw = widget.release();
            AddNamedChild(raw, child->GetString("Name"));
            AddChild(raw);
        }
        else if (type == 12)
        {
            auto bar = std::make_unique<GVNScrollBar>();
            if (!bar->LoadFromElement(child))
                continue;
            GVNScrollBar* raw = bar.release();
            AddNamedChild(raw, child->GetString("Name"));
            if (raw->GetKind() == 1)
                m_vbar = raw;
            else
                m_hbar = raw;
            // A bar does not go through AddChild, so its parent is set by hand. Staying out of
            // m_children keeps OnScroll from moving it and HandleMessage from taking it for a
            // pick.
            raw->SetParent(this);
            raw->UpdatePosition();
            raw->m_evScroll.Bind(this, &GVNListbox::OnScroll);
            raw->m_evThumbTrack.Bind(this, &GVNListbox::OnThumbTrack);
        }
    }
    return true;
}

void GVNListbox::AddItem(const char* text, Font_Desc font, int height, int id)
{
    auto item = std::make_unique<GVNButton>();
    (void)item->Create(8, m_contentHeight + 15, m_width - 13, height, text, font, 0, 0);
    // With two items 20 high, the first sits at y 15 and the second at 35, and the box height
    // becomes 52, then 72, replacing what Create or SetSize stored.
    m_contentHeight += height;
    m_height = m_contentHeight + 32;
    item->SetHighlightColor(0xFF6487B8);
    // An id of 0 makes a pick leave the box open; see HandleMessage.
    item->SetId(id);
    GVNButton* raw = item.release();
    AddChildBottom(raw);
    AddNamedChild(raw, "");
    m_lastItem = raw;
}

void GVNListbox::OnScroll()
{
    int offset = 0;
    // Position 0.5 with content 500 wide in a box of 300 gives -100. The offset is assigned, not
    // added, so repeated events do not pile up.
    if (m_hbar)
        offset = static_cast<int>(-m_hbar->GetPos() * static_cast<float>(m_contentWidth - m_width));
    const std::vector<GVNControl*> children(m_children);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        (*it)->SetPosition(offset, 0);
    // Listeners hear of a scroll as a press at (0, 0), not at the pointer.
    GVNWinContainer::OnLButtonDown(0, 0);
}

void GVNListbox::OnThumbTrack(float, float)
{
    OnScroll();
}

void GVNListbox::GetScrollOffset(int* x, int* y) const
{
    if (x)
        *x = m_hbar && m_contentWidth > m_width
                 ? static_cast<int>(-m_hbar->GetPos() * static_cast<float>(m_contentWidth - m_width))
                 : 0;
    // Content 400 high in a box of 100 at position 0.25 gives -75. After AddItem the box is 32
    // higher than its content, so y is 0 until SetSize makes the box lower.
    if (y)
        *y = m_vbar && m_contentHeight > m_height
                 ? static_cast<int>(-m_vbar->GetPos() * static_cast<float>(m_contentHeight - m_height))
                 : 0;
}

void GVNListbox::GetContentSize(int* w, int* h) const
{
    if (w)
        *w = m_contentWidth;
    if (h)
        *h = m_contentHeight;
}

void GVNListbox::SetSize(int w, int h)
{
    m_width = w;
    m_height = h;
}

void GVNListbox::SetVisible(bool visible)
{
    if (visible)
        m_selectedId = 0;
    GVNWinContainer::SetVisible(visible);
}

void GVNListbox::UpdatePosition()
{
    if (m_hbar)
        m_hbar->UpdatePosition();
    if (m_vbar)
        m_vbar->UpdatePosition();
    GVNWinContainer::UpdatePosition();
}

void GVNListbox::Render(float, float)
{
    if (!m_visible)
        return;
    // The bars are drawn before the clip is set, so it does not cut them. From there the clip
    // holds until the reset at the end; a return in between would leave it on for whatever is
    // drawn next.
    if (m_hbar)
        m_hbar->Render(1.0f, 1.0f);
    if (m_vbar)
        m_vbar->Render(1.0f, 1.0f);
    const float x = m_absX;
    const float y = m_absY;
    const auto w = static_cast<float>(m_width);
    const auto h = static_cast<float>(m_height);
    if (m_engine)
        m_engine->SetClipRect(static_cast<int>(x), static_cast<int>(y), m_width, m_height);
    // CutFrame fills all nine pieces together, so the first one stands for the rest.
    if (m_frame[0])
    {
        m_frame[0]->Draw(x, y);
        m_frame[2]->Draw(x + w - 16, y);
        m_frame[6]->Draw(x, y + h - 16);
        m_frame[8]->Draw(x + w - 16, y + h - 16);
        const auto stretch = [](SkorvSprite* s, float x1, float y1, float x2, float y2)
        { s->DrawCorners(x1, y1, x2, y1, x2, y2, x1, y2); };
        // Corners keep their 16 pixels and the rest stretches: in a box 200 wide the top edge runs
        // from x + 16 to x + 184.
        stretch(m_frame[1].get(), x + 16, y, x + w - 16, y + 16);
        stretch(m_frame[7].get(), x + 16, y + h - 16, x + w - 16, y + h);
        stretch(m_frame[3].get(), x, y + 16, x + 16, y + h - 16);
        stretch(m_frame[5].get(), x + w - 16, y + 16, x + w, y + h - 16);
        stretch(m_frame[4].get(), x + 16, y + 16, x + w - 16, y + h - 16);
    }
    GVNWinContainer::Render(1.0f, 1.0f);
    if (m_engine)
        m_engine->SetClipRect(0, 0, 0, 0);
}

bool GVNListbox::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y)
{
    m_lastInput = nullptr;
    if (!m_visible)
        return false;
    // The bars are asked first, so input they handle is not taken for a pick on a child.
    if (m_hbar && m_hbar->HandleMessage(msg, wParam, lParam, x, y))
        return true;
    if (m_vbar && m_vbar->HandleMessage(msg, wParam, lParam, x, y))
        return true;
    const std::vector<GVNControl*> children(m_children);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
    {
        // Any message that a child reports as handled counts as a pick, not only a press.
        if (!(*it)->HandleMessage(msg, wParam, lParam, x, y))
            continue;
        m_lastInput = *it;
        m_selectedId = (*it)->GetId();
        if (m_selectedId == 0)
            return false;
        SetVisible(false);
        return true;
    }
    return false;
}

// The marquee strip.
#include "frame/match/forms/Marquee.h"

#include "engine/EngineMessages.h"
#include "engine/Skorv.h"
#include "frame/NameTables.h"
#include "gui/Plessor.h"
#include "gui/ResManager.h"
#include "gui/SkorvSprite.h"
#include "gui/XmlElement.h"
#include "widgets/FontDesc.h"
#include "widgets/GVNImage.h"
#include "widgets/GVNLabel.h"

#include <algorithm>
#include <cstdlib>

namespace TXR
{

Marquee::Marquee(Plessor* gui, OpenPage openPage) : m_gui(gui), m_openPage(std::move(openPage))
{
    m_queue = std::make_unique<MarqueeQueue>(m_settings, nullptr);
}

Marquee::~Marquee()
{
    if (m_registered && m_gui)
        m_gui->RemoveControl(this);
}

bool Marquee::CreateCustomChild(XmlElement* e)
{
    if (!e || e->GetType() != 100)
        return false;
    int delay = 0;
    int size = 0;
    int fixed = 0;
    int offset = 0;
    float move = 0;
    const char* colour = e->GetString("FontColor");
    if (!e->GetInt("DelayTime", &delay) || !e->GetInt("FontSize", &size) || !colour ||
        !e->GetInt("Fixed", &fixed) || !e->GetFloat("MoveLength", &move) || !e->GetInt("OffsetX", &offset))
        return false;
    m_settings.delayMs = delay;
    m_settings.taskFontSize = size;
    m_settings.taskColour = static_cast<DWORD>(std::strtoul(colour, nullptr, 10)) | 0xFF000000u;
    m_settings.moveLength = move;
    m_settings.offsetX = offset;
    return true;
}

bool Marquee::Load()
{
    if (!LoadFromXml("Skin/Marquee.xml"))
    {
        if (m_engine)
            m_engine->WriteLog("%s", Gbk("跑马灯初始化失败，请检查XML文件"));
        return false;
    }
    if (m_gui && m_gui->GetResourceManager())
        m_background = m_gui->GetResourceManager()->FindSprite("MarqueeBG.png");
    m_icon = dynamic_cast<GVNImage*>(FindByName("M_Icon"));
    m_text = dynamic_cast<GVNAreaText*>(FindByName("M_AreaText"));
    if (!m_icon || !m_text)
        return false;
    m_settings.formWidth = GetWidth();
    m_settings.iconWidth = m_icon->GetWidth();
    m_icon->SetPosition(m_settings.formWidth, 7);
    m_text->SetPosition(m_settings.iconWidth + m_settings.formWidth, kMarqueeTextTop);
    // Each item is measured in its own font on the text control.
    m_queue = std::make_unique<MarqueeQueue>(m_settings,
                                             [this](const std::string& text, int size)
                                             {
                                                 Font_Desc font;
                                                 font.size = size;
                                                 font.color = m_text->GetFontColor();
                                                 m_text->SetFont(font);
                                                 return m_text->GetTextWidth(text.c_str());
                                             });
    m_queue->ApplySettings(m_settings);
    if (m_gui)
    {
        m_gui->AddControl(this, GetLayer() == 0 ? 9u : static_cast<unsigned>(GetLayer()));
        m_registered = true;
    }
    return true;
}

void Marquee::AddTaskText(const char* text, int id)
{
    m_queue->AddTaskText(text ? text : "", id);
}

void Marquee::AddAwardNotice(const void* record, std::size_t size)
{
    (void)m_queue->AddAwardNotice(record, size);
}

void Marquee::AddNoticeFragment(const void* record, std::size_t size)
{
    (void)m_queue->AddNoticeFragment(record, size);
}

void Marquee::ShowTaskNotice(bool hasTaskForms, bool taskFormsEmpty)
{
    m_queue->ShowTaskNotice(hasTaskForms, taskFormsEmpty);
}

void Marquee::ShowTaskLine(const std::string& text, int id)
{
    m_queue->ShowTaskLine(text, id);
}

void Marquee::StandAside(bool aside)
{
    m_asideForForm = aside;
    SetAside(m_asideForForm || m_behindBox);
}

void Marquee::KeepBehind(int x, int y, int w, int h)
{
    const int left = static_cast<int>(GetAbsX());
    const int top = static_cast<int>(GetAbsY());
    m_behindBox = w > 0 && h > 0 && x < left + GetWidth() && left < x + w && y < top + GetHeight() && top < y + h;
    SetAside(m_asideForForm || m_behindBox);
}

void Marquee::SetAside(bool aside)
{
    if (aside == m_aside)
        return;
    m_aside = aside;
    if (aside)
    {
        SetVisible(false);
        if (m_handShown && m_engine)
            (void)SkorvSetCursor(m_engine->GetWindowState(ES_WINDOW_HANDLE), IDC_ARROW);
        m_handShown = false;
    }
    else
        ApplyView();
}

void Marquee::Update(float dt)
{
    if (m_aside)
        return;
    m_queue->Update(dt);
    ApplyView();
}

void Marquee::ApplyView()
{
    const MarqueeView& view = m_queue->View();
    SetVisible(view.visible);
    if (m_handShown && (!view.visible || !m_queue->IsBusy()))
    {
        // The item under the hand ended: the window's own cursor comes back.
        if (m_engine)
            (void)SkorvSetCursor(m_engine->GetWindowState(ES_WINDOW_HANDLE), IDC_ARROW);
        m_handShown = false;
    }
    if (!m_text || !m_icon || !view.item)
    {
        m_shown = nullptr;
        return;
    }
    if (view.item != m_shown || !m_queue->IsBusy())
    {
        Font_Desc font;
        font.size = view.item->size;
        font.color = view.item->colour | 0xFF000000u;
        m_text->SetFont(font);
        m_text->SetSize(view.textWidth, m_text->GetHeight());
        m_text->SetText(view.item->text.c_str());
        m_shown = view.item;
    }
    m_icon->SetPosition(static_cast<int>(view.iconX), 7);
    m_text->SetPosition(static_cast<int>(view.textX), view.textY);
}

void Marquee::Render(float scaleX, float scaleY)
{
    if (!IsVisible() || !m_engine)
        return;
    if (m_background)
        m_background->Draw(GetAbsX() - static_cast<float>(m_settings.offsetX), GetAbsY());
    // The text shows below its top row down to the strip's lower edge, room for the descenders of
    // any size. A task text rolls upwards a line at a time: it shows one whole line, from the top of
    // its tallest glyphs down to the next line's top, so neither the descenders of the line above
    // nor the top of the line below come into view.
    int clipTop = kMarqueeTextTop;
    int clipHeight = GetHeight() - kMarqueeTextTop;
    const MarqueeView& view = m_queue->View();
    if (view.item && view.item->mode == kMarqueeRollMode)
    {
        clipTop += (view.item->size + 2) / 8;
        clipHeight = std::min(view.item->size + 2, GetHeight() - clipTop);
    }
    m_engine->SetClipRect(static_cast<int>(GetAbsX()), static_cast<int>(GetAbsY()) + clipTop, GetWidth(),
                          std::max(clipHeight, 1));
    GVNForm::Render(scaleX, scaleY);
    m_engine->SetClipRect(0, 0, 0, 0);
    if (m_icon)
    {
        m_engine->SetClipRect(static_cast<int>(GetAbsX()), static_cast<int>(GetAbsY()), GetWidth(),
                              GetHeight());
        m_icon->Render(1, 1);
        m_engine->SetClipRect(0, 0, 0, 0);
    }
}

bool Marquee::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y)
{
    if (!IsVisible())
        return false;
    const bool taken = GVNForm::HandleMessage(msg, wParam, lParam, x, y);
    if (msg == WM_LBUTTONUP)
    {
        const int page = m_queue->PageForClick();
        if (page != 0 && HitTest(x, y) && m_openPage)
            m_openPage(page);
        return false;
    }
    if (msg == WM_MOUSEMOVE)
    {
        // While an item is on show the text takes the pointing hand (again on every move, as a
        // focus change gives the window its own cursor back); elsewhere the cursor is the
        // window's own again.
        if (m_queue->IsBusy() && m_engine)
        {
            // The text beyond the strip's edges is not drawn, so only its part inside the strip counts.
            const bool overText = m_text && HitTest(x, y) && m_text->HitTest(x, y);
            if (overText || m_handShown)
                (void)SkorvSetCursor(m_engine->GetWindowState(ES_WINDOW_HANDLE), overText ? IDC_HAND : IDC_ARROW);
            m_handShown = overText;
        }
        return false;
    }
    return taken;
}

} // namespace TXR

/*
 * Shows a pop-up menu about one player and carries out the chosen action through the callbacks in
 * MenuServices. RButtonMenu is the outer handle: it owns the CRBmenu form, loads its layout on
 * construction and turns a chair into a user id. FillAndShow then writes that user's texts into
 * the rows, sizes and places the menu, and keeps the id in m_userId. The click handlers work from
 * that id and look the user up again. The layout must have loaded first, since FillAndShow refuses
 * to open without a font and rows.
 */
#include "frame/userlist/CRBmenu.h"

#include "engine/EngineMessages.h"
#include "frame/FrameRecords.h"
#include "frame/NameTables.h"
#include "frame/chat/FacePictureStore.h"
#include "gui/GfxFont.h"
#include "gui/Plessor.h"
#include "gui/ResManager.h"
#include "gui/SkorvSprite.h"
#include "gui/XmlElement.h"
#include "widgets/FontDesc.h"
#include "widgets/GVNButton.h"

#include <algorithm>
#include <cstring>

namespace TXR
{
namespace
{

constexpr int kMenuFrameType = 100;
constexpr int kMenuWidthDefault = 128;

} // namespace

CRBmenu::CRBmenu(Plessor* gui, MenuServices services) : m_gui(gui), m_services(std::move(services))
{
    m_width = kMenuWidthDefault;
}

// The child list holds plain pointers to buttons that m_items owns. It is emptied here because
// m_items is destroyed only after this body has run.
CRBmenu::~CRBmenu()
{
    if (m_registered && m_gui)
        m_gui->RemoveControl(this);
    ClearChildren();
}

// Gives null for an index out of range and also for a row that was never built, so callers must
// test the result unless the layout has loaded.
GVNButton* CRBmenu::Item(int index) const
{
    return index >= 0 && index < kMenuItemCount ? m_items[static_cast<std::size_t>(index)].get() : nullptr;
}

// Builds the font, the frame and the rows from one layout element. Width and OffsetY are required;
// the other attributes fall back to defaults.
bool CRBmenu::CreateCustomChild(XmlElement* e)
{
    if (!e || e->GetType() != kMenuFrameType)
        return false;
    int width = 0, itemHeight = 0;
    if (!e->GetInt("Width", &width) || !e->GetInt("OffsetY", &itemHeight))
        return false;
    m_width = width;
    m_height = MenuHeight(itemHeight);
    (void)e->GetInt("Layer", &m_layer);
    Font_Desc font;
    std::strncpy(font.face, Gbk("宋体"), sizeof font.face - 1);
    if (const char* face = e->GetString("FontName"))
    {
        // Clearing the whole field keeps its last byte zero, which ends a name long enough to fill
        // the copy.
        std::memset(font.face, 0, sizeof font.face);
        std::strncpy(font.face, face, sizeof font.face - 1);
    }
    int flag = 0;
    if (e->GetInt("FontAntialias", &flag))
        font.antialias = flag != 0;
    if (e->GetInt("FontItalic", &flag))
        font.italic = flag != 0;
    if (e->GetInt("FontBold", &flag))
        font.bold = flag != 0;
    font.size = 12;
    font.color = 0xFFFFFFFF;

    ResManager* res = m_gui ? m_gui->GetResourceManager() : nullptr;
    // Without this picture m_frame stays empty and Render draws a plain outline instead.
    if (SkorvSprite* bg = res ? res->FindSprite("player_info_BG.png") : nullptr)
    {
        float x0 = 0, y0 = 0, w = 0, h = 0;
        bg->GetSourceRect(&x0, &y0, &w, &h);
        const auto pieces = MenuFramePieces(int(x0), int(y0), int(w), int(h));
        for (std::size_t i = 0; i < pieces.size(); ++i)
            m_frame[i] = std::make_unique<SkorvSprite>(bg->GetTexture(), float(pieces[i].x), float(pieces[i].y),
                                                       float(pieces[i].w), float(pieces[i].h));
    }
    const MenuTexts captions = MenuCaptions();
    for (int i = 0; i < kMenuItemCount; ++i)
    {
        auto item = std::make_unique<GVNButton>();
        // OffsetY serves as both row height and row step, inside a margin of 8. With a height of
        // 20 and a width of 128, row 2 starts at y 48 and is 112 wide.
        if (!item->Create(8, i * itemHeight + 8, width - 16, itemHeight, captions[static_cast<std::size_t>(i)].c_str(),
                          font, 0, 0))
            return false;
        AddChild(item.get());
        m_items[static_cast<std::size_t>(i)] = std::move(item);
    }
    if (m_gui)
        m_font = m_gui->GetFont(font.face, 12, font.bold, font.italic, font.antialias).font;
    Item(MENU_COPY_NICK)->m_evLButtonDown.Bind(this, &CRBmenu::OnCopyNickname);
    Item(MENU_ASK_LEAVE)->m_evLButtonDown.Bind(this, &CRBmenu::OnAskLeave);
    Item(MENU_NET_TEST)->m_evLButtonDown.Bind(this, &CRBmenu::OnNetworkTest);
    // The network test row stays disabled until SetSpeedTestEnabled turns it on.
    for (int i : {MENU_NET_TEST, MENU_GIFT, MENU_REGISTER})
        Item(i)->SetEnabled(false);
    return true;
}

bool CRBmenu::LoadMenu(const char* layout)
{
    if (!LoadFromXml(layout))
    {
        if (m_engine)
            m_engine->WriteLog("right-button menu: %s did not load", layout);
        return false;
    }
    GVNControl::SetVisible(false);
    if (m_gui)
    {
        // A layout without a layer, or with layer 0, puts the menu on layer 9. m_registered
        // records the call so that the destructor removes only what was added.
        m_gui->AddControl(this, GetLayer() == 0 ? 9u : static_cast<unsigned>(GetLayer()));
        m_registered = true;
    }
    return true;
}

// Returns false for an unknown user or an unloaded menu; the row texts, m_userId and visibility
// then stay as they were.
bool CRBmenu::FillAndShow(DWORD userId, float x, float y)
{
    m_width = kMenuWidthDefault;
    tagUserData* user = m_services.findUser ? m_services.findUser(userId) : nullptr;
    if (!user)
        return false;
    if (m_gui && m_registered)
        m_gui->BringToTop(this);
    if (!m_font || !Item(0))
        return false;
    const MenuTexts texts =
        FillMenuTexts(*user, m_services.levelName ? m_services.levelName(user->score) : "");
    // Only these six rows depend on the user; the others keep the captions they were created with.
    for (int i : {MENU_RECORD, MENU_RATES, MENU_PROVINCE, MENU_CITY, MENU_SCORE, MENU_NICK_LEVEL})
        Item(i)->SetCaption(texts[static_cast<std::size_t>(i)].c_str());
    const FontMetrics metrics(m_font);
    // The width is measured over the full set of texts, so it changes from user to user. It has to
    // be final before PlaceMenu uses m_width below.
    const int w = MenuItemWidth(texts, metrics);
    m_userId = userId;
    for (auto& item : m_items)
        if (item)
            item->SetSize(w, item->GetHeight());
    m_width = w + 2 * kMenuBorder;
    SetVisible(true);

    // Without an engine the given point also stands in for the mouse, and the view sizes stay 0.
    float mx = x, my = y;
    int viewW = 0, viewH = 0, caption = 0;
    if (m_engine)
    {
        m_engine->GetMousePosition(&mx, &my);
        viewW = m_engine->GetIntState(ES_VIEW_WIDTH);
        viewH = m_engine->GetIntState(ES_VIEW_HEIGHT);
        caption = m_engine->GetIntState(ES_CAPTION_HEIGHT);
    }
    const MenuPoint p = PlaceMenu(x, y, mx, my, m_width, m_height, viewW, viewH, caption);
    SetPosition(p.x, p.y);

    tagUserData* own = m_services.ownUser ? m_services.ownUser() : nullptr;
    Item(MENU_ASK_LEAVE)->SetEnabled(AskLeaveEnabled(*user, own, m_services.gameGenre ? m_services.gameGenre() : 0));
    return true;
}

void CRBmenu::OnCopyNickname()
{
    // The user is looked up afresh because the record may have gone since the menu opened. The
    // menu closes whether or not anything was copied.
    tagUserData* user = m_services.findUser ? m_services.findUser(m_userId) : nullptr;
    if (user && m_services.copyText)
        m_services.copyText(ClipboardNickname(*user));
    SetVisible(false);
}

void CRBmenu::OnAskLeave()
{
    tagUserData* user = m_services.findUser ? m_services.findUser(m_userId) : nullptr;
    // An id of 0 means no user was chosen, so no request is sent for it.
    if (user && m_userId != 0 && m_services.sendServer)
    {
        const auto record = EncodeAskLeave(m_userId);
        m_services.sendServer(MAIN_FRAME, SUB_ASK_LEAVE, record.data(), static_cast<WORD>(record.size()));
    }
    SetVisible(false);
}

void CRBmenu::OnNetworkTest()
{
    tagUserData* user = m_services.findUser ? m_services.findUser(m_userId) : nullptr;
    if (user && m_services.speedTest)
        m_services.speedTest(m_userId);
    SetVisible(false);
}

void CRBmenu::Render(float scaleX, float scaleY)
{
    if (!m_visible || !m_engine)
        return;
    const float x = m_absX, y = m_absY, w = float(m_width), h = float(m_height);
    m_engine->SetClipRect(int(x), int(y), m_width, m_height);
    // The pieces are created together in one loop, so testing the last one used is enough for all
    // of them.
    if (m_frame[8])
    {
        // The centre and the four edges are stretched, while the corners keep their size of 10. In
        // a menu of 160 by 120 the centre covers 140 by 100.
        m_frame[8]->DrawStretched(x + 10, y + 10, x + w - 10, y + h - 10);
        m_frame[4]->DrawStretched(x + 10, y, x + w - 10, y + 10);
        m_frame[5]->DrawStretched(x + 10, y + h - 10, x + w - 10, y + h);
        m_frame[6]->DrawStretched(x, y + 10, x + 10, y + h - 10);
        m_frame[7]->DrawStretched(x + w - 10, y + 10, x + w, y + h - 10);
        m_frame[0]->Draw(x, y);
        m_frame[1]->Draw(x + w - 10, y);
        m_frame[2]->Draw(x, y + h - 10);
        m_frame[3]->Draw(x + w - 10, y + h - 10);
    }
    else
        m_engine->DrawRectOutline(x, y, x + w, y + h, 0xFF96683A, 0.5f);
    GVNWinContainer::Render(scaleX, scaleY);
    m_engine->SetClipRect(0, 0, 0, 0);
}

void CRBmenu::Update()
{
    if (!m_visible || !m_engine)
        return;
    GVNWinContainer::Update();
    // Closes the menu on a press outside it by polling the mouse. The left button is tested as
    // held, so dragging out of the menu with it down closes the menu too.
    if (m_engine->IsKeyDown(VK_LBUTTON) || m_engine->WasKeyPressed(VK_RBUTTON))
    {
        float mx = 0, my = 0;
        m_engine->GetMousePosition(&mx, &my);
        if (!HitTest(mx, my))
            SetVisible(false);
    }
}

void CRBmenu::SetVisible(bool visible)
{
    // Raising happens only on showing; hiding leaves the order of the controls alone.
    if (visible)
        BringControlToTop(this);
    GVNControl::SetVisible(visible);
}

// The first visible row under the point gets the message before the menu hides, so its handler
// runs while the menu is still open. Any left or right press that arrives here closes the menu,
// even on a disabled row or the border. The result is false in every case, so the caller never
// sees the message as handled.
bool CRBmenu::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y)
{
    if (!m_visible)
        return false;
    for (auto& item : m_items)
        if (item && item->IsVisible() && item->HitTest(x, y))
        {
            (void)item->HandleMessage(msg, wParam, lParam, x, y);
            break;
        }
    if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN)
        SetVisible(false);
    return false;
}

// ---- RButtonMenu ----

RButtonMenu::RButtonMenu(Plessor* gui, MenuServices services)
    : m_services(services), m_form(std::make_unique<CRBmenu>(gui, std::move(services)))
{
    (void)m_form->LoadMenu();
}

RButtonMenu::~RButtonMenu() = default;

bool RButtonMenu::ShowUserMenu(DWORD userId, float x, float y)
{
    return m_form && m_form->FillAndShow(userId, x, y);
}

// Chairs must lie below both 100 and the current chair count; with a count of 4, chairs 0 to 3
// pass. Without a chairCount callback the count is 0 and every chair is refused.
bool RButtonMenu::ShowChairMenu(WORD chair, float x, float y)
{
    const WORD count = m_services.chairCount ? m_services.chairCount() : 0;
    if (chair >= 100 || chair >= count || !m_services.userByChair)
        return false;
    const tagUserData* user = m_services.userByChair(chair);
    return user && ShowUserMenu(user->userId, x, y);
}

void RButtonMenu::Hide()
{
    if (m_form)
        m_form->SetVisible(false);
}

// Rows that were not built are skipped, so this does nothing when the layout failed to load. The
// other colour setters work the same way.
void RButtonMenu::SetItemBackColor(DWORD colour)
{
    for (int i = 0; m_form && i < kMenuItemCount; ++i)
        if (GVNButton* b = m_form->Item(i))
            b->SetHighlightColor(colour);
}

void RButtonMenu::SetItemDisabledTextColor(DWORD colour)
{
    for (int i = 0; m_form && i < kMenuItemCount; ++i)
        if (GVNButton* b = m_form->Item(i))
            b->SetDisabledTextColor(colour);
}

void RButtonMenu::SetItemTextColor(DWORD colour)
{
    for (int i = 0; m_form && i < kMenuItemCount; ++i)
        if (GVNButton* b = m_form->Item(i))
            b->SetFontColor(colour, -1);
}

void RButtonMenu::SetItemHoverTextColor(DWORD colour)
{
    for (int i = 0; m_form && i < kMenuItemCount; ++i)
        if (GVNButton* b = m_form->Item(i))
            b->SetHoverTextColor(colour);
}

// FillAndShow does not touch the state of this row, so the setting holds from one opening to the
// next.
void RButtonMenu::SetSpeedTestEnabled(bool enabled)
{
    if (m_form)
        if (GVNButton* b = m_form->Item(MENU_NET_TEST))
            b->SetEnabled(enabled);
}

} // namespace TXR

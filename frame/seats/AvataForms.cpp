/*
 * Shows the players' avatars, icons and tips at their seats and plays magic faces over them.
 * AvataForms owns one AvataForm per seat and a SeatBoard whose seats run parallel to the forms, so
 * index i must mean the same seat in both. User changes go to the board first, which returns the
 * seats concerned, and their forms then load or drop what they draw. Each frame the forms animate
 * avatars and tips, while AvataForms gives the board screen positions and mouse input for choosing
 * a target. The end of a face comes back as a posted message.
 */
#include "frame/seats/AvataForms.h"

#include "avatar/SkorvAvatar.h"
#include "engine/EngineMessages.h"
#include "frame/NameTables.h"
#include "gui/Plessor.h"
#include "gui/ResManager.h"
#include "gui/SkorvSprite.h"
#include "gui/XmlElement.h"
#include "platform/Text.h"
#include "widgets/GVNWinContainer.h"
#include "widgets/WidgetSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace TXR
{
namespace
{

// Element types in the layout. The first makes a seat form; the other two make no widget and only
// set fields of the form they stand in.
constexpr int kSeatFormType = 115;
constexpr int kAvatarElement = 121;
constexpr int kIconElement = 122;

Font_Desc TipFont()
{
    Font_Desc font;
    std::strncpy(font.face, Gbk("宋体"), sizeof font.face - 1);
    font.size = 12;
    font.color = 0xFF000000;
    return font;
}

float ReadPoint(XmlElement* e, const char* name, float def)
{
    int v = 0;
    return e->GetInt(name, &v) ? float(v) : def;
}

// A switch the layout leaves out counts as on, which relies on GetInt leaving v alone when the
// attribute is absent.
bool ReadSwitch(XmlElement* e, const char* name)
{
    int v = 1;
    (void)e->GetInt(name, &v);
    return v != 0;
}

} // namespace

// ---- AvataForm ----

AvataForm::AvataForm(AvataForms& owner, Plessor* gui) : m_owner(owner), m_gui(gui), m_levelTip(gui), m_phoneTip(gui)
{
    m_levelTip.Follow(this);
    m_phoneTip.Follow(this);
}

// The avatar goes back through the owner's services, so the owner must still be usable here. The
// phone sprite goes before the texture it was built on.
AvataForm::~AvataForm()
{
    DropAvatar();
    m_phone.reset();
    if (m_phoneTexture && m_engine)
        m_engine->FreeTexture(m_phoneTexture);
    if (m_registered && m_gui)
        m_gui->RemoveControl(this);
}

// Looked up on every use instead of being kept, because removing seats renumbers the ones behind
// them.
SeatBoard::Seat* AvataForm::Seat()
{
    return m_owner.Board().At(seatIndex);
}

bool AvataForm::LoadFromElement(XmlElement* e)
{
    if (!e || e->GetType() != kSeatFormType)
        return false;
    if (!e->GetInt("Left", &m_x) || !e->GetInt("Top", &m_y))
        return false;
    // Width and Height are required only when no background sprite could be set.
    if (!SetBackground(widgets::FindSprite(e->GetString("Command"))))
        if (!e->GetInt("Width", &m_width) || !e->GetInt("Height", &m_height))
            return false;
    bool border = false;
    widgets::ReadFlag(e, "BorderLine", &border);
    SetBorderLine(border);
    widgets::ReadFlag(e, "Visible", &m_visible);
    UpdatePosition();
    for (XmlElement* child = e->FirstChild(); child; child = e->NextChild())
    {
        // Types without a widget are tried as settings elements, and unknown ones are passed over.
        // A known widget that fails to load fails the whole form.
        std::unique_ptr<GVNControl> widget = CreateWidgetForType(child->GetType());
        if (!widget)
        {
            (void)CreateCustomChild(child);
            continue;
        }
        if (!widget->LoadFromElement(child))
            return false;
        GVNControl* raw = widget.release();
        AddNamedChild(raw, child->GetString("Name"));
        AddChild(raw);
    }
    int layer = 0;
    (void)e->GetInt("Layer", &layer);
    // Only a positive layer registers the form with the gui here. m_registered records it, so the
    // destructor removes only what was added.
    if (layer > 0 && m_gui)
    {
        m_layer = layer;
        m_gui->AddControl(this, static_cast<unsigned>(layer));
        m_registered = true;
    }
    return true;
}

bool AvataForm::CreateCustomChild(XmlElement* e)
{
    switch (e->GetType())
    {
    case kAvatarElement:
    {
        int mode = 2;
        (void)e->GetInt("ShowMode", &mode);
        showMode = mode;
        levelSwitch = ReadSwitch(e, "MagicFaceVisible");
        showX = ReadPoint(e, "ShowPosX", 0);
        showY = ReadPoint(e, "ShowPosY", 0);
        hotX = ReadPoint(e, "ShowHotSpotX", 0);
        hotY = ReadPoint(e, "ShowHotSpotY", 0);
        float s = size;
        if (e->GetFloat("Size", &s))
            size = s;
        // The anchor reaches an avatar only through a call, so one that already exists has to be
        // told of the new hot spot.
        if (m_avatar)
            m_avatar->SetAnchor(hotX, hotY);
        return true;
    }
    case kIconElement:
        phoneX = ReadPoint(e, "HandSetX", 0);
        phoneY = ReadPoint(e, "HandSetY", 0);
        phoneSwitch = ReadSwitch(e, "HandSetVisible");
        levelX = ReadPoint(e, "MatchFlagX", 0);
        levelY = ReadPoint(e, "MatchFlagY", 0);
        levelSwitch = ReadSwitch(e, "MatchFlagVisible");
        return true;
    default:
        return false;
    }
}

// Creates the avatar on first use and loads into the same one afterwards, so a refresh does not
// create a second. Does nothing for an empty seat.
void AvataForm::LoadAvatar()
{
    SeatBoard::Seat* seat = Seat();
    if (!seat || !seat->user)
        return;
    const SeatServices& s = m_owner.Services();
    if (!m_avatar && s.createAvatar)
        m_avatar = s.createAvatar();
    // Tells the board whether this seat can show an avatar. It is false when there is no
    // createAvatar service or it returned null.
    seat->hasAvatar = m_avatar != nullptr;
    if (!m_avatar)
        return;
    // The address is set before LoadAvatar so that this load can already use it.
    if (!downloadUrl.empty())
        m_avatar->SetDownloadUrl(downloadUrl.c_str());
    m_avatar->LoadAvatar(static_cast<int>(seat->user->userId), seat->user->gender == 1, showMode,
                         static_cast<int>(seat->user->avatar));
    m_avatar->SetAnchor(hotX, hotY);
}

// Can be called repeatedly: the pointer is cleared after the release, so a detach followed by the
// destructor releases once. The phone sprite and its texture stay until the form is destroyed.
void AvataForm::DropAvatar()
{
    if (m_avatar)
    {
        const SeatServices& s = m_owner.Services();
        if (s.releaseAvatar)
            s.releaseAvatar(m_avatar);
        m_avatar = nullptr;
    }
    m_levelTip.Dismantle();
}

// Carries out only the steps the board asks for in work; what is not asked for stays as it was.
void AvataForm::UpdateIcons(const SeatBoard::IconWork& work)
{
    SeatBoard::Seat* seat = Seat();
    if (!seat || !seat->user)
        return;
    if (work.buildPhone && m_engine)
    {
        m_phoneTexture = m_engine->LoadTexture("Frame/icon/Handset.png", 0, false, 0);
        if (!m_phoneTexture)
            m_engine->WriteLog(Gbk("手机标志找不到资源%s!"), "Frame/icon/Handset.png");
        else
            m_phone = std::make_unique<SkorvSprite>(m_phoneTexture, 0.0f, 0.0f,
                                                    float(m_engine->GetTextureWidth(m_phoneTexture, true)),
                                                    float(m_engine->GetTextureHeight(m_phoneTexture, true)));
        m_phoneTip.SetTip(TipFont(), Gbk("手机用户登录"));
        m_phoneTip.Park();
    }
    if (work.changeLevel)
    {
        // Level 3 gives LevelIcon3.png. The longest int takes 11 characters, so the name needs at
        // most 9 + 11 + 4 + 1 = 25 bytes of the 32.
        char name[32];
        std::snprintf(name, sizeof name, "LevelIcon%d.png", work.newLevel);
        ResManager* res = m_gui ? m_gui->GetResourceManager() : nullptr;
        // A level without a sprite clears the old icon. That is logged only for levels above 0,
        // since 0 and below may have none.
        m_level = res ? res->FindSprite(name) : nullptr;
        if (!m_level && work.newLevel > 0 && m_engine)
            m_engine->WriteLog(Gbk("比赛标志找不到资源%s!"), name);
    }
    if (work.buildLevelTip)
    {
        // The zeroed buffer ends the text even when title fills its whole array. This needs title
        // to be no larger than 256 bytes.
        char text[257] = {};
        std::memcpy(text, seat->user->title, sizeof seat->user->title);
        m_levelTip.SetTip(TipFont(), text);
        m_levelTip.Park();
    }
}

// Turns a point relative to the form into a screen point; ToScreen works in place on the copied
// values.
void AvataForm::ScreenPoint(float x, float y, float* sx, float* sy) const
{
    *sx = x;
    *sy = y;
    ToScreen(sx, sy);
}

void AvataForm::Render(float scaleX, float scaleY)
{
    SeatBoard::Seat* seat = Seat();
    if (!m_visible || !seat || !seat->user)
        return;
    // The form's own background and widgets are drawn only together with an avatar. The icons
    // below do not depend on one and come later, so they lie on top.
    if (m_avatar)
    {
        GVNForm::Render(scaleX, scaleY);
        float x = 0, y = 0;
        ScreenPoint(showX, showY, &x, &y);
        m_avatar->DrawEx(x, y, 0, size, size);
    }
    float x = 0, y = 0;
    if (m_phone && m_owner.Board().ShowsPhone(seatIndex))
    {
        ScreenPoint(phoneX, phoneY, &x, &y);
        m_phone->Draw(x, y);
    }
    if (m_level && m_owner.Board().ShowsLevel(seatIndex))
    {
        ScreenPoint(levelX, levelY, &x, &y);
        m_level->Draw(x, y);
    }
}

void AvataForm::Update()
{
    GVNForm::Update();
    if (!m_engine)
        return;
    float px = 0, py = 0;
    m_engine->GetMousePosition(&px, &py);
    // The result is compared with kTipDelay below. It takes the frame time, so it must be called
    // once per frame and not once per icon.
    const float rest = m_hover.Update(px, py, m_engine->GetFrameDelta());
    if (m_avatar)
    {
        m_avatar->Update();
        // The board is asked only once the avatar has stopped playing. The message is posted and
        // ends in AvataForms::HandleMessage, which calls OnMagicDone there and not in the middle
        // of this update.
        if (!m_avatar->IsPlaying() && m_owner.Board().AvatarStopped(seatIndex))
            PostEngineMessage(MSG_MAGIC_FACE_DONE, 0, 0);
    }
    // A tip shows only over an icon that is drawn, and goes as soon as the pointer leaves the
    // icon or the window, the icon stops being drawn, or the seat hides or empties.
    SeatBoard::Seat* seat = Seat();
    const bool shown = seat && seat->user && m_levelTip.OwnerShown() && m_engine->IsMouseInWindow();
    // The edges do not count as inside: an icon at x 100 with width 16 reacts to positions above
    // 100 and below 116. The tip is placed once, 22 above the icon, and then left alone until the
    // pointer leaves.
    const auto hoverTip = [&](SkorvSprite* icon, bool drawn, float ix0, float iy0, KTipForm& tip) {
        float ix = 0, iy = 0;
        ScreenPoint(ix0, iy0, &ix, &iy);
        const bool inside = shown && drawn && icon && ix < px && px < ix + icon->GetWidth() && iy < py &&
                            py < iy + icon->GetHeight();
        if (inside)
        {
            if (rest >= kTipDelay && !tip.IsVisible())
                tip.ShowAt(true, ix, iy - 22);
        }
        else if (tip.IsVisible())
            tip.Park();
    };
    const SeatBoard& board = m_owner.Board();
    // shown comes first because it guarantees a seat with a user; without it seat->user could be
    // null here.
    hoverTip(m_phone.get(), shown && seat->user->mobileFlag == 1 && board.ShowsPhone(seatIndex), phoneX, phoneY,
             m_phoneTip);
    hoverTip(m_level, shown && seat->user->titleKind > 0 && board.ShowsLevel(seatIndex), levelX, levelY,
             m_levelTip);
}

bool AvataForm::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y)
{
    SeatBoard::Seat* seat = Seat();
    // The right button opens the user menu on release, and only over an occupied seat. Without a
    // menu service the message takes the normal way below.
    if (msg == WM_RBUTTONUP && HitTest(x, y) && seat && seat->user && m_owner.Services().showUserMenu)
    {
        m_owner.Services().showUserMenu(seat->user->userId);
        return true;
    }
    // An empty seat shows nothing: the mouse goes through it to the table below.
    if (!seat || !seat->user)
        return false;
    return GVNForm::HandleMessage(msg, wParam, lParam, x, y);
}

// ---- AvataForms ----

AvataForms::AvataForms(Plessor* gui, SeatServices services) : m_gui(gui), m_services(std::move(services)) {}

AvataForms::~AvataForms()
{
    // The forms go first, while the board and the services they call in their destructors still
    // exist.
    m_forms.clear();
    if (m_registered && m_gui)
        m_gui->RemoveControl(this);
}

bool AvataForms::Load(const char* layout)
{
    if (!LoadFromXml(layout))
    {
        if (m_engine)
            m_engine->WriteLog("%s", Gbk("秀窗口初始化失败，请检查XML文件"));
        return false;
    }
    if (m_gui)
    {
        // A layout that leaves the layer at 0 gets layer 7.
        m_gui->AddControl(this, GetLayer() == 0 ? 7u : static_cast<unsigned>(GetLayer()));
        m_registered = true;
    }
    return true;
}

bool AvataForms::CreateCustomChild(XmlElement* e)
{
    if (e->GetType() != kSeatFormType)
        return false;
    auto form = std::make_unique<AvataForm>(*this, m_gui);
    // The count before AddSeat is the index the new seat will get: with two seats present the form
    // gets 2. A form that fails to load returns before AddSeat, so forms and seats stay equal in
    // number.
    form->seatIndex = m_board.Count();
    if (!form->LoadFromElement(e))
        return false;
    int chair = kNoViewSeat;
    (void)e->GetInt("ChairID", &chair);
    m_board.AddSeat(static_cast<WORD>(chair), form->GetX(), form->GetY(), form->GetWidth(), form->GetHeight(),
                    form->phoneSwitch, form->levelSwitch);
    m_forms.push_back(std::move(form));
    return true;
}

// Null for an index out of range, including -1, so callers check the pointer and not the number.
AvataForm* AvataForms::Form(int seat) const
{
    return seat >= 0 && seat < static_cast<int>(m_forms.size()) ? m_forms[static_cast<std::size_t>(seat)].get()
                                                                 : nullptr;
}

// LoadAvatar must come before the icons: it writes hasAvatar into the seat before the board works
// out the icon changes.
void AvataForms::AttachUser(tagUserData* user)
{
    const WORD own = m_services.ownChair ? m_services.ownChair() : kNoViewSeat;
    for (int seat : m_board.Attach(user, own))
    {
        m_forms[static_cast<std::size_t>(seat)]->LoadAvatar();
        m_forms[static_cast<std::size_t>(seat)]->UpdateIcons(m_board.UpdateIcons(seat));
    }
}

void AvataForms::RefreshUser(tagUserData* user)
{
    // The seats already have their user, so no own chair is needed, and LoadAvatar loads into the
    // avatar that is there.
    for (int seat : m_board.Refresh(user))
    {
        m_forms[static_cast<std::size_t>(seat)]->LoadAvatar();
        m_forms[static_cast<std::size_t>(seat)]->UpdateIcons(m_board.UpdateIcons(seat));
    }
}

void AvataForms::DetachUser(tagUserData* user)
{
    for (int seat : m_board.Detach(user))
        m_forms[static_cast<std::size_t>(seat)]->DropAvatar();
}

// Takes at most 1023 bytes and acts at the next LoadAvatar. With null the text is empty and
// LoadAvatar skips the call, so an existing avatar keeps the address it was given earlier.
void AvataForms::SetAvatarUrl(const char* url)
{
    const std::string text = url ? std::string(url, strnlen(url, 1023)) : std::string();
    for (auto& f : m_forms)
        f->downloadUrl = text;
}

void AvataForms::ShowMagicFace(int faceId, DWORD senderId, DWORD targetId, const char* propName)
{
    // Refreshed on each call because the board keeps the value and ShowMagicFace runs right after
    // it.
    m_board.SetHasChat(m_services.hasChat && m_services.hasChat());
    m_board.ShowMagicFace(faceId, senderId, targetId, propName);
}

void AvataForms::AttachSeatForms(GVNWinContainer* parent, int first, int last)
{
    if (!parent)
        return;
    // Both ends count and are clamped: -1 to 9 with four forms attaches 0 to 3. The parent gets
    // plain pointers while m_forms still owns the forms.
    for (int i = std::max(first, 0); i <= last && i < static_cast<int>(m_forms.size()); ++i)
        parent->AddChild(m_forms[static_cast<std::size_t>(i)].get());
}

void AvataForms::RemoveSeatForms(int first, int last)
{
    // Runs downwards so that erasing does not shift the indexes still to come. With five forms,
    // removing 1 to 2 erases 2 and then 1, and the old 3 and 4 become 1 and 2.
    for (int i = std::min(last, static_cast<int>(m_forms.size()) - 1); i >= std::max(first, 0); --i)
    {
        AvataForm* f = m_forms[static_cast<std::size_t>(i)].get();
        // The parent has to let go before the erase destroys the form, or it would keep a dangling
        // pointer.
        if (auto* parent = dynamic_cast<GVNWinContainer*>(f->GetParent()))
            parent->RemoveChild(f);
        m_forms.erase(m_forms.begin() + i);
        m_board.RemoveSeat(i);
    }
    // The forms that moved up need their new index, since Seat() finds their board seat by it.
    for (std::size_t i = 0; i < m_forms.size(); ++i)
        m_forms[i]->seatIndex = static_cast<int>(i);
}

// Seat -1 means all seats. SetVisible is called only where the state really changes.
void AvataForms::ShowSeat(int seat, bool show)
{
    for (int i = 0; i < static_cast<int>(m_forms.size()); ++i)
        if ((seat == -1 || seat == i) && m_forms[static_cast<std::size_t>(i)]->IsVisible() != show)
            m_forms[static_cast<std::size_t>(i)]->SetVisible(show);
}

bool AvataForms::IsSeatVisible(int seat)
{
    AvataForm* f = Form(seat);
    return f && f->IsVisible();
}

void AvataForms::MoveSeat(int seat, int x, int y)
{
    if (AvataForm* f = Form(seat))
        f->SetPosition(x, y);
}

void AvataForms::GetSeatPos(int seat, int* x, int* y)
{
    if (AvataForm* f = Form(seat))
    {
        if (x)
            *x = f->GetX();
        if (y)
            *y = f->GetY();
    }
}

// Seat -1 means all seats. The mode is handed to the avatar at the next LoadAvatar, so an avatar
// already loaded does not change at once.
void AvataForms::SetShowMode(int seat, int mode)
{
    for (int i = 0; i < static_cast<int>(m_forms.size()); ++i)
        if (seat == -1 || seat == i)
            m_forms[static_cast<std::size_t>(i)]->showMode = mode;
}

void AvataForms::SwapSeatLayout(bool swapped)
{
    for (int i = 0; i < static_cast<int>(m_forms.size()); ++i)
    {
        SeatBoard::Seat* s = m_board.At(i);
        // The board may hold screen positions from SyncGeometry or ones from before a MoveSeat.
        // The swap needs the forms' own positions, which are written back to the forms afterwards.
        s->x = m_forms[static_cast<std::size_t>(i)]->GetX();
        s->y = m_forms[static_cast<std::size_t>(i)]->GetY();
    }
    m_board.SwapSeatLayout(swapped);
    for (int i = 0; i < static_cast<int>(m_forms.size()); ++i)
        m_forms[static_cast<std::size_t>(i)]->SetPosition(m_board.At(i)->x, m_board.At(i)->y);
}

void AvataForms::SetSeatSize(int seat, float size)
{
    if (AvataForm* f = Form(seat))
        f->size = size;
}

void AvataForms::SetSeatStandIn(int seat, int x, int y, int width, int height)
{
    AvataForm* f = Form(seat);
    if (!f)
        return;
    const bool some = width > 0 && height > 0;
    f->standX = some ? x : 0;
    f->standY = some ? y : 0;
    f->standWidth = some ? width : 0;
    f->standHeight = some ? height : 0;
}

bool AvataForms::SeatBox(int seat, int* x, int* y, int* width, int* height)
{
    AvataForm* f = Form(seat);
    if (!f)
        return false;
    if (!f->IsVisible() && f->standWidth > 0)
    {
        *x = f->standX;
        *y = f->standY;
        *width = f->standWidth;
        *height = f->standHeight;
        return true;
    }
    *x = static_cast<int>(f->GetAbsX());
    *y = static_cast<int>(f->GetAbsY());
    *width = f->GetWidth();
    *height = f->GetHeight();
    return true;
}

void AvataForms::SyncGeometry(int seat)
{
    SeatBoard::Seat* s = m_board.At(seat);
    if (s)
        (void)SeatBox(seat, &s->x, &s->y, &s->width, &s->height);
}

void AvataForms::Render(float scaleX, float scaleY)
{
    GVNForm::Render(scaleX, scaleY);
    // A seat hidden for what the game shows in its place still shows the magic face it plays:
    // while a face runs the avatar draws only the face, where it was started.
    for (int i = 0; i < static_cast<int>(m_forms.size()); ++i)
    {
        AvataForm* f = m_forms[static_cast<std::size_t>(i)].get();
        const SeatBoard::Seat* s = m_board.At(i);
        // AvataForm::Render returns early for a hidden form, so this draws nothing twice. Both the
        // board and the avatar must say that a face is running.
        if (!f->IsVisible() && f->Avatar() && s && s->user && s->playing && f->Avatar()->IsPlaying())
            f->Avatar()->Draw(0, 0);
    }
}

void AvataForms::Update()
{
    GVNForm::Update();
    // Targeting needs a chosen face; without one the positions are not refreshed.
    if (!m_engine || m_board.ChosenFace() < 0 || m_board.TargetingState() == Targeting::Off)
        return;
    // Done every frame before the test against the pointer, because forms can move or be hidden
    // while the player is choosing.
    for (int i = 0; i < m_board.Count(); ++i)
        SyncGeometry(i);
    float px = 0, py = 0;
    m_engine->GetMousePosition(&px, &py);
    const tagUserData* own = m_services.ownUser ? m_services.ownUser() : nullptr;
    m_board.UpdateTargeting(px, py, m_engine->WasKeyPressed(VK_LBUTTON), m_engine->WasKeyPressed(VK_RBUTTON), own);
}

// Magic face messages are consumed here: a choice carries the face id in wParam, and the end
// message comes from AvataForm::Update.
bool AvataForms::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y)
{
    if (msg == MSG_MAGIC_FACE_CHOSEN)
    {
        m_board.ChooseFace(static_cast<int>(wParam));
        return true;
    }
    if (msg == MSG_MAGIC_FACE_DONE)
    {
        m_board.OnMagicDone();
        return true;
    }
    return GVNForm::HandleMessage(msg, wParam, lParam, x, y);
}

namespace
{

std::function<void(DWORD, int, int)>& MagicPlayProbe()
{
    static std::function<void(DWORD, int, int)> probe; // set by test runs only
    return probe;
}

} // namespace

void SetMagicPlayProbe(std::function<void(DWORD userId, int faceId, int started)> probe)
{
    MagicPlayProbe() = std::move(probe);
}

// Does nothing for a seat without an avatar, so the probe is not called then either.
void AvataForms::PlayMagicFace(int seat, int faceId)
{
    AvataForm* f = Form(seat);
    if (!f || !f->Avatar())
        return;
    // The face plays centred over what stands at the seat: the avatar's form, or what the game
    // shows in place of a hidden one.
    int x = 0, y = 0, width = 0, height = 0;
    (void)SeatBox(seat, &x, &y, &width, &height);
    // The centre of the box: at 100, 50 with size 80 by 120 the face starts at 140, 110. Halving
    // as float keeps the half pixel of an odd size.
    const int started = f->Avatar()->PlayMagicFace(faceId, float(x) + float(width) / 2, float(y) + float(height) / 2);
    const SeatBoard::Seat* s = m_board.At(seat);
    if (MagicPlayProbe() && s && s->user)
        MagicPlayProbe()(s->user->userId, faceId, started);
}

void AvataForms::SetCursorFile(const char* file)
{
    if (m_engine)
        m_engine->SetStringState(ES_CURSOR_FILE, file ? file : "");
}

void AvataForms::Log(const char* line)
{
    // Lines arrive as UTF-8 and the log takes GBK. The text goes in as an argument, so a percent
    // sign in it is not read as a format.
    if (m_engine)
        m_engine->WriteLog("%s", platform::Utf8ToGbk(line, platform::Conversion::Lossy).value_or("").c_str());
}

void AvataForms::SendServerPacket(WORD main, WORD sub, const void* data, WORD size)
{
    // Without a send service the packet is dropped silently; chat lines below are treated the same
    // way.
    if (m_services.sendServer)
        m_services.sendServer(main, sub, data, size);
}

void AvataForms::ChatSystemLine(const char* text)
{
    if (m_services.chatSystemLine)
        m_services.chatSystemLine(text);
}

} // namespace TXR

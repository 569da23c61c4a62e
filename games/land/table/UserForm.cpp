// Seat panels: layout, labels by room kind, role figures and their idle animations.
#include "games/land/table/UserForm.h"

#include "games/land/resource/ResCenter.h"
#include "games/land/table/TableHost.h"
#include "gui/SpriteAnimation.h"
#include "widgets/FontDesc.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
namespace userform
{

// Texts in code page 936.
constexpr const char kSongFace[] = "\xCB\xCE\xCC\xE5";                            // the Song face
constexpr const char kProvince[] = "\xCA\xA1\xB7\xDD\xA3\xBA";                    // "province:"
constexpr const char kLevel[] = "\xB5\xC8\xBC\xB6\xA3\xBA";                       // "level:"
constexpr const char kScore[] = "\xBB\xFD\xB7\xD6\xA3\xBA";                       // "score:"
constexpr const char kBeans[] = "\xBD\xF0\xB6\xB9\xA3\xBA";                       // "beans:"
constexpr const char kPistachios[] = "\xBF\xAA\xD0\xC4\xB9\xFB\xA3\xBA";          // the other bean kind
constexpr const char kSmallFlags[] = "\xD0\xA1\x20\x20\xC6\xEC\xA3\xBA";          // "small flags:"
constexpr const char kColon[] = "\xA3\xBA";                                       // full-width colon

constexpr DWORD kNameColour = 0xFFFCFF00;
constexpr DWORD kTextColour = 0xFFFFF3DF;

// Formats into a fixed buffer; longer texts are cut, as every panel text has its fixed size.
__attribute__((format(printf, 3, 4))) void Format(char* out, std::size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(out, size, format, args);
    va_end(args);
}

Font_Desc PanelFont(DWORD colour)
{
    Font_Desc font;
    font.SetFace(kSongFace);
    font.size = 12;
    font.color = colour;
    font.bold = false;
    font.italic = false;
    font.antialias = false;
    return font;
}

} // namespace userform
} // namespace

using namespace userform;

UserForm::UserForm(const TableServices& services) : m_services(services) {}

UserForm::~UserForm()
{
    // The labels are members: take them out of the child list before they go.
    ClearChildren();
}

int UserForm::Random() const
{
    const int r = m_services.random ? m_services.random() : std::rand();
    return r < 0 ? -r : r;
}

void UserForm::ScheduleIdle()
{
    m_nextIdle = m_idleBase + Random() % m_idleBase;
}

WORD UserForm::MyChair() const
{
    const WORD own = m_services.frame ? m_services.frame->GetMeChairID() : LAND_NO_SEAT;
    return LandChairTable::ViewToChair(m_viewSeat, own);
}

const tagUserData* UserForm::SeatUser() const
{
    const WORD chair = MyChair();
    if (m_services.frame && m_services.frame->IsWatcher())
        return m_services.frame->GetUserByChair(chair);
    return m_services.chairs ? m_services.chairs->GetUser(chair) : nullptr;
}

void UserForm::ReadPos(const char* name, float* x, float* y, bool toScreen) const
{
    int ix = 0;
    int iy = 0;
    if (m_services.resources)
        (void)m_services.resources->GetPos(name, &ix, &iy);
    *x = static_cast<float>(ix);
    *y = static_cast<float>(iy);
    if (toScreen)
        ToScreen(x, y);
}

void UserForm::Init(WORD viewSeat)
{
    m_viewSeat = viewSeat;
    m_role = RoleNone;
    ResCenter* res = m_services.resources;

    // Idle animations every t to 2t - 1 seconds of role time; a missing or tiny base still gives
    // a period of at least one second.
    int base = 0;
    int unused = 0;
    if (res)
        (void)res->GetPos("PlayRoleTime", &base, &unused);
    m_idleBase = (2 * base) / 3;
    if (m_idleBase < 1)
        m_idleBase = 1;
    m_roleTime = 0;
    ScheduleIdle();

    static const char* const kForms[3] = {"UserFormC", "UserFormR", "UserFormL"};
    int x = 0, y = 0, w = 0, h = 0;
    if (res && viewSeat < 3)
        (void)res->GetRect(kForms[viewSeat], &w, &h, &x, &y);
    (void)Create(x, y, w, h, false);

    const bool own = viewSeat == 0;
    const auto rect = [res](const char* name, int* rx, int* ry, int* rw, int* rh)
    {
        *rx = *ry = *rw = *rh = 0;
        if (res)
            (void)res->GetRect(name, rw, rh, rx, ry);
    };
    const auto make = [&](GVNLabel& label, const char* name, const char* sizeFrom, DWORD colour, const char* text)
    {
        int lx, ly, lw, lh;
        rect(name, &lx, &ly, &lw, &lh);
        if (sizeFrom)
        {
            int sx, sy;
            rect(sizeFrom, &sx, &sy, &lw, &lh);
        }
        (void)label.Create(lx, ly, lw, lh, PanelFont(colour), text, false);
    };
    // The labels start empty and hidden: an empty seat shows no texts, a player the ones he has.
    make(m_name, own ? "MyUserName" : "UserName", nullptr, kNameColour, "");
    make(m_level, own ? "MyUserLevel" : "UserLevel", nullptr, kTextColour, "");
    make(m_score, own ? "MyUserScore" : "UserScore", nullptr, kTextColour, "");
    make(m_bean, own ? "MyUserBean" : "UserBean", nullptr, kTextColour, "");
    make(m_province, own ? "MyUserProvince" : "UserProvince", own ? "MyUserBean" : nullptr, kTextColour, "");
    for (GVNLabel* label : {&m_name, &m_level, &m_score, &m_bean, &m_province})
        label->SetVisible(false);
    ClearChildren();
    AddChild(&m_bean);
    AddChild(&m_name);
    AddChild(&m_level);
    AddChild(&m_score);
    AddChild(&m_province);
    ReadPos(own ? "MyUserBigFlag" : "UserBigFlag", &m_bigFlagX, &m_bigFlagY, true);
    ReadPos(own ? "MyUserSmallFlag" : "UserSmallFlag", &m_smallFlagX, &m_smallFlagY, true);

    if (res)
    {
        m_offLine = res->FindAnimation("Ani_OffLine");
        if (m_offLine)
            m_offLine->Play();
        m_bigFlag = res->FindAnimation("Ani_Flag_Big");
        m_smallFlag = res->FindSprite("Spr_Flag_Small");
        m_shadow = res->FindSprite("Spr_Shadow");
    }
}

void UserForm::SetUser(const char* levelText, const tagUserData* user)
{
    char text[260];
    if (user)
    {
        char field[260];
        CopyField(field, sizeof field, user->nickname, sizeof user->nickname);
        m_name.SetText(field);
        m_name.SetVisible(true);
        CopyField(field, sizeof field, user->province, sizeof user->province);
        Format(text, sizeof text, "%s%s", kProvince, field);
        m_province.SetText(field[0] ? text : "");
        m_province.SetVisible(field[0] != '\0');

        const WORD genre = m_services.frame ? m_services.frame->GetGameGenre() : 0;
        const char* caption = nullptr;
        std::int64_t value = 0;
        if (genre & 0x01)
        {
            caption = kScore;
            value = user->score;
        }
        else if (genre & 0x10)
        {
            caption = kBeans;
            value = user->beans;
        }
        else if (genre & 0x02)
        {
            caption = kPistachios;
            value = user->beans;
        }
        else if (genre & 0x40)
        {
            caption = kBeans;
            value = user->beans;
        }
        if (caption)
        {
            Format(text, sizeof text, "%s%" PRId64, caption, value);
            m_score.SetText(text);
            m_score.SetVisible(true);
        }
        else
        {
            m_score.SetText("");
            m_score.SetVisible(false);
        }
        const bool match = m_services.frame && m_services.frame->GetServerMode() == 6;
        if (match)
        {
            Format(text, sizeof text, "%s%" PRId64, kBeans, user->beans);
            m_bean.SetText(text);
        }
        m_bean.SetVisible(match);
    }
    else
    {
        m_name.SetVisible(false);
        m_score.SetVisible(false);
        m_province.SetVisible(false);
        m_bean.SetVisible(false);
    }

    if (user && levelText && *levelText)
    {
        char level[260];
        CopyField(level, sizeof level, levelText, sizeof level - 1);
        Format(text, sizeof text, "%s%s", kLevel, level);
        m_level.SetText(text);
        m_level.SetVisible(true);
    }
    else
    {
        m_level.SetText("");
        m_level.SetVisible(false);
    }

    // The open chat box may cover the right-hand panel's texts; the game shows them again where
    // it leaves them clear.
    if (user && m_viewSeat == 1 && m_services.frame && m_services.frame->IsChatVisible())
        ShowInfoLabels(false);
}

void UserForm::SetFlagInfo(const char* title, WORD flagCount, WORD smallFlagCount)
{
    char text[32];
    CopyField(text, sizeof text, title, sizeof text);
    m_name.SetText(text);
    // Level 0 (or below) is no level: no flag frame stands for it, so no big flag is drawn.
    const int level = m_services.frame ? m_services.frame->GetFlagLevel() : 0;
    m_flagLevel = level > 0 ? level : 0;
    if (m_bigFlag && m_flagLevel > 0)
        m_bigFlag->SetFrame(m_flagLevel - 1);
    char flagName[32];
    CopyField(flagName, sizeof flagName, m_services.frame ? m_services.frame->GetFlagTitle() : nullptr,
              sizeof flagName);
    Format(text, sizeof text, "%s%s%d", flagName, kColon, flagCount);
    m_score.SetText(text);
    Format(text, sizeof text, "%s%d", kSmallFlags, smallFlagCount);
    m_level.SetText(text);
    for (GVNLabel* label : {&m_name, &m_score, &m_level})
        label->SetVisible(true);
}

void UserForm::SetRole(int role)
{
    if (role == m_role)
        return;
    m_role = role;
    IRoleAnimations* roles = m_services.roles;
    if (!roles)
        return;
    if (role == RoleNone)
        roles->StopRole(m_viewSeat, IRoleAnimations::kNoFollowUp);
    else
        (void)roles->ShowRoleFigure(m_viewSeat, role, m_avatarScreenX, m_avatarScreenY);
    TellStandIn();
}

void UserForm::TellStandIn()
{
    // The figure takes the place of the seat's avatar form: the frame aims magic faces at it and
    // plays them over it.
    float x = 0, y = 0, w = 0, h = 0;
    if (m_role == RoleNone || !m_services.roles || !m_services.roles->GetFigureBox(m_viewSeat, &x, &y, &w, &h))
        w = h = 0;
    if (m_services.frame)
        m_services.frame->SetAvatarStandIn(m_viewSeat, static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                                           static_cast<int>(h));
}

void UserForm::PlayRoleAnimation(int type)
{
    IRoleAnimations* roles = m_services.roles;
    if (m_role == RoleNone || !roles)
        return;
    if (roles->IsSeatBusy(m_viewSeat))
        roles->StopRole(m_viewSeat, 28);
    roles->PlayRole(IRoleAnimations::kNoFollowUp, type, m_viewSeat, m_avatarScreenX, m_avatarScreenY);
}

void UserForm::PlaceRows()
{
    ResCenter* res = m_services.resources;
    if (!res)
        return;
    const bool own = m_viewSeat == 0;
    const auto place = [res](GVNLabel& label, const char* name, const char* sizeFrom)
    {
        int x = 0, y = 0, w = 0, h = 0;
        if (!res->GetRect(name, &w, &h, &x, &y))
            return;
        if (sizeFrom)
        {
            int sx = 0, sy = 0;
            (void)res->GetRect(sizeFrom, &w, &h, &sx, &sy);
        }
        label.SetPosition(x, y);
        label.SetSize(w, h);
    };
    place(m_name, own ? "MyUserName" : "UserName", nullptr);
    place(m_level, own ? "MyUserLevel" : "UserLevel", nullptr);
    place(m_score, own ? "MyUserScore" : "UserScore", nullptr);
    place(m_bean, own ? "MyUserBean" : "UserBean", nullptr);
    place(m_province, own ? "MyUserProvince" : "UserProvince", own ? "MyUserBean" : nullptr);
}

void UserForm::ApplySeatLayout(bool swapped)
{
    // The rows are as wide as the layout's: the small table's side rows are narrower, so that
    // they end where the result form begins.
    PlaceRows();
    const bool left = (m_viewSeat == 1 && swapped) || (m_viewSeat == 2 && !swapped);
    const bool right = (m_viewSeat == 2 && swapped) || (m_viewSeat == 1 && !swapped);
    if (left || right)
    {
        ReadPos(left ? "LeftOffLine" : "RightOffLine", &m_offLineX, &m_offLineY, false);
        float fx = 0;
        float fy = 0;
        ReadPos(left ? "UserFormL" : "UserFormR", &fx, &fy, false);
        SetPosition(static_cast<int>(fx), static_cast<int>(fy));
    }
    else
    {
        ReadPos("MyOffLine", &m_offLineX, &m_offLineY, false);
    }
    ReadPos("UserAvata", &m_avatarX, &m_avatarY, false);
    m_avatarScreenX = m_avatarX;
    m_avatarScreenY = m_avatarY;
    ToScreen(&m_avatarScreenX, &m_avatarScreenY);
    if (m_services.roles)
        m_services.roles->MoveSeat(m_viewSeat, m_avatarScreenX, m_avatarScreenY);
    if (m_role != RoleNone)
        TellStandIn();
    ReadPos("UserArrow", &m_arrowX, &m_arrowY, true);
    ReadPos("UserShadow", &m_shadowX, &m_shadowY, true);
}

void UserForm::ShowInfoLabels(bool show)
{
    // A seat without a level (a queue or match room's) keeps its level line hidden.
    const char* level = m_level.GetText();
    m_level.SetVisible(show && level && *level);
    m_name.SetVisible(show);
    m_score.SetVisible(show);
}

void UserForm::Update()
{
    GVNWinContainer::Update();
    Advance(GVNControl::m_engine ? GVNControl::m_engine->GetFrameDelta() : 0.0f);
}

void UserForm::Advance(float dt)
{
    m_roleBusy = m_services.roles && m_services.roles->IsSeatBusy(m_viewSeat);
    if (m_role != RoleNone)
    {
        m_roleTime += dt;
        if (!m_roleBusy && m_roleTime > static_cast<float>(m_nextIdle) && m_services.roles)
        {
            IRoleAnimations* roles = m_services.roles;
            const float x = m_avatarScreenX;
            const float y = m_avatarScreenY;
            switch (m_role)
            {
            case RoleLandlordMale:
            {
                const int r = Random() % 5;
                if (r == 1 || r == 2)
                    roles->PlayRole(r + 6, 3, m_viewSeat, x, y);
                else
                    roles->PlayRole(IRoleAnimations::kNoFollowUp, r + 6, m_viewSeat, x, y);
                break;
            }
            case RoleFarmerMale:
                roles->PlayRole(IRoleAnimations::kNoFollowUp, 14 + Random() % 3, m_viewSeat, x, y);
                break;
            case RoleLandlordFemale:
                roles->PlayRole(IRoleAnimations::kNoFollowUp, 21 + Random() % 2, m_viewSeat, x, y);
                break;
            case RoleFarmerFemale:
                roles->PlayRole(IRoleAnimations::kNoFollowUp, 25, m_viewSeat, x, y);
                break;
            default:
                break;
            }
            m_roleTime = 0;
            ScheduleIdle();
        }
    }
    const tagUserData* user = SeatUser();
    if (user && user->status == USER_OFFLINE && m_offLine)
        m_offLine->Update(dt);
}

void UserForm::Render(float scaleX, float scaleY)
{
    GVNForm::Render(scaleX, scaleY);
    if (!m_services.chairs || !m_services.chairs->GetUser(MyChair()))
        return;
    if (m_role != RoleNone && m_shadow)
        m_shadow->Draw(m_shadowX, m_shadowY);
    const tagUserData* user = SeatUser();
    if (user && user->status == USER_OFFLINE && m_viewSeat == 0 && m_offLine)
        m_offLine->Draw(m_offLineX, m_offLineY);
    if (m_services.frame && m_services.frame->GetGameGenre() == 128)
    {
        if (m_bigFlag && m_flagLevel > 0)
            m_bigFlag->Draw(m_bigFlagX, m_bigFlagY);
        if (m_smallFlag)
            m_smallFlag->Draw(m_smallFlagX, m_smallFlagY);
    }
}

void UserForm::GetArrowPos(float* x, float* y) const
{
    *x = m_arrowX;
    *y = m_arrowY;
}

void UserForm::GetAvatarScreenPos(float* x, float* y) const
{
    *x = m_avatarScreenX;
    *y = m_avatarScreenY;
}

void UserForm::GetOffLinePos(float* x, float* y) const
{
    *x = m_offLineX;
    *y = m_offLineY;
}

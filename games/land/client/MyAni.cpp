/*
 * Draws and times three sorts of moving pictures: marks that fade out, effects for bomb, rocket
 * and double, and the role figures of the three seats. ShowMark, PlayEffect and StartRole add
 * entries to lists; Update passes the frame time to Advance, which moves and ages them, and Render
 * draws them. Finished figures are removed and followed up in RoleStep, which runs inside Render.
 * Roles and effects own the ResManager their script was loaded into, and their sprite and
 * animation pointers lead into it, so it must live as long as they are used. The particle systems
 * are borrowed from the resource centre and shared.
 */
#include "games/land/client/MyAni.h"

#include "games/land/resource/ResCenter.h"
#include "games/land/resource/SoundManager.h"
#include "gui/ParticleEmitter.h"
#include "gui/Plessor.h"
#include "gui/ResManager.h"
#include "gui/SkorvSprite.h"
#include "gui/SpriteAnimation.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace land_client
{

namespace
{

// Indexed by mark number, so the order is fixed. ShowMark checks the range 0 to 7.
constexpr const char* kMarkSprites[8] = {"Spr_AgainstRule", "Spr_MostCard",  "Spr_SingleLine",     "Spr_DoubleLine",
                                         "Spr_Plane",       "Spr_PlaneWing", "Spr_CantDoubleBean", "Spr_CantDoubleFruit"};

// One figure animation: how many times it plays, which type follows it, and whether it is drawn
// flipped on the right half of the screen. A next of kAll leaves the follow-up to the caller of
// StartRole.
struct RoleRow
{
    const char* script;
    int loops;
    int next;
    bool mirrored;
};

// The row number is the role type. Row 10 plays once and goes on to type 5; row 15 plays three
// times and goes on to type 13. StartRole takes another animation name from row 19 on.
constexpr RoleRow kRoleRows[28] = {
    {"Land.ini", 1, 29, true},        {"Farmer.ini", 1, 29, false},      {"SmokeToRole.ini", 1, 29, false},
    {"tocage.ini", 1, 29, true},      {"topipe.ini", 1, 29, true},       {"land5_2.ini", 1, 29, true},
    {"land1.ini", 2, 29, true},       {"land2.ini", 1, 29, true},        {"land3.ini", 2, 29, true},
    {"land4.ini", 1, 29, true},       {"land5.ini", 1, 5, true},         {"landGuan.ini", 1, 29, true},
    {"landlaugh.ini", 1, 29, true},   {"wakeup.ini", 1, 29, false},      {"farmer1.ini", 1, 29, false},
    {"farmer2.ini", 3, 13, false},    {"farmer3.ini", 1, 29, false},     {"farmerGuan.ini", 1, 29, false},
    {"farmerlaugh.ini", 1, 29, false}, {"Land.ini", 1, 29, true},        {"Farmer.ini", 1, 29, false},
    {"land1.ini", 1, 29, true},       {"land2.ini", 1, 29, true},        {"landGuan.ini", 1, 29, true},
    {"landlaugh.ini", 1, 29, true},   {"farmer1.ini", 1, 29, false},     {"farmerGuan.ini", 1, 29, false},
    {"farmerlaugh.ini", 1, 29, false},
};

// The speed is the one at the start, in screen units per unit of frame time; Advance decides the
// direction and changes it on the way.
struct EffectRow
{
    const char* script;
    const char* sound;
    float speed;
};

// Indexed by effect kind, so the rows must keep the order of the effect constants.
constexpr EffectRow kEffectRows[3] = {
    {"bomb.ini", "bomb", 1000.0f}, {"rocket.ini", "rocket", 800.0f}, {"doublescore.ini", "DoubleScore", 600.0f}};

// Sprites and animations found in the manager must not be used after this. An empty pointer is
// accepted, so a second call does nothing.
void PurgeResources(std::unique_ptr<ResManager>& resources)
{
    if (resources)
    {
        resources->FreeAll();
        resources.reset();
    }
}

} // namespace

// Built on the first call and kept until the program ends, when the destructor runs Clear.
MyAni* MyAni::Instance()
{
    static MyAni form(ResCenter::Instance(), SoundManager::Instance());
    return &form;
}

MyAni::MyAni(ResCenter* resources, SoundManager* sounds) : m_resources(resources), m_sounds(sounds) {}

MyAni::~MyAni()
{
    Clear();
}

// A type outside the table gives null, so callers have to check the result.
const char* MyAni::RoleScript(int type)
{
    return type >= 0 && type <= 27 ? kRoleRows[type].script : nullptr;
}

bool MyAni::IsMirrored(int type)
{
    return type >= 0 && type <= 27 && kRoleRows[type].mirrored;
}

// May be called again, also after Clear: it looks up the particle systems anew and adds the form
// to the GUI if it is not there yet.
void MyAni::Init(bool addToGui)
{
    for (bool& shown : m_seatIdleShown)
        shown = false;
    int x = 0;
    int y = 0;
    if (m_resources)
        (void)m_resources->GetPos("PlayEyesTime", &x, &y);
    // The x of this entry is used as a time, the pause between two plays of a base figure's
    // animation in Advance.
    m_eyesInterval = x;
    if (m_resources)
    {
        m_specialParticles = m_resources->FindParticles("Par_SpecialCard");
        m_bombParticles = m_resources->FindParticles("Par_Bomb");
        m_rocketParticles = m_resources->FindParticles("Par_Rocket");
    }
    if (addToGui && !m_added)
    {
        if (Plessor* gui = CreateGUI())
        {
            gui->AddControl(this, 0);
            // Set when a GUI was there to take the form, so a later Init tries again if there was
            // none.
            m_added = true;
        }
    }
    ApplyLayout();
}

// Reads the start points of the effects again. Effects already under way keep their course, as
// PlayEffect copied its point.
void MyAni::ApplyLayout()
{
    const auto pos = [this](const char* name, int* out)
    {
        out[0] = 0;
        out[1] = 0;
        if (m_resources)
            (void)m_resources->GetPos(name, &out[0], &out[1]);
    };
    pos("Bomb", m_bombPos);
    pos("Rocket", m_rocketPos);
    pos("Double", m_doublePos);
}

void MyAni::Clear()
{
    // The managers are freed while the entries still hold them; the lists are emptied afterwards.
    for (Role& r : m_roles)
        PurgeResources(r.resources);
    for (Effect& e : m_effects)
        PurgeResources(e.resources);
    m_marks.clear();
    m_roles.clear();
    m_effects.clear();
    // The particle systems belong to the resource centre, which closes after this: a later start
    // (Init) finds them again.
    m_specialParticles = nullptr;
    m_bombParticles = nullptr;
    m_rocketParticles = nullptr;
    // The control to keep clear of has to be given again after a restart.
    m_keepClear = nullptr;
    if (m_added)
    {
        if (Plessor* gui = CreateGUI())
            gui->RemoveControl(this);
        m_added = false;
    }
}

// Builds a new manager per call, so two seats playing the same script do not share one animation's
// state. A folder that was set replaces the default one.
std::unique_ptr<ResManager> MyAni::LoadScript(const char* relative) const
{
    const std::string path = m_scriptFolder.empty() ? std::string("Data/Animations/") + relative
                                                    : m_scriptFolder + "/" + relative;
    return std::make_unique<ResManager>(path.c_str());
}

// ---- Marks and effects ----

void MyAni::ShowMark(int mark, float x, float y, int kind)
{
    // The kind selects sound and particles and the mark selects the picture, independently: a kind
    // from 2 to 5 sounds even if no picture is found below.
    if (kind >= 2 && kind <= 5)
    {
        if (m_sounds)
            m_sounds->Play(SoundManager::kNoChair, "SingleLine");
        if (m_specialParticles)
        {
            m_specialParticles->MoveTo(x, y, false);
            m_specialParticles->Fire();
        }
    }
    if (mark < 0 || mark > 7 || !m_resources)
        return;
    SkorvSprite* source = m_resources->FindSprite(kMarkSprites[mark]);
    if (!source)
        return;
    Mark m;
    m.index = mark;
    // A copy, because Advance fades the mark through the sprite's tint, which must not reach the
    // shared sprite or another mark with the same picture.
    m.sprite = std::make_unique<SkorvSprite>(*source);
    // Puts the anchor in the middle, so x and y mean the centre of the mark: a sprite of 100 by 40
    // is anchored at 50, 20.
    m.sprite->SetAnchor(m.sprite->GetWidth() * 0.5f, m.sprite->GetHeight() * 0.5f);
    m.x = x;
    m.y = y;
    m_marks.push_back(std::move(m));
}

void MyAni::PlayEffect(int kind)
{
    if (kind < 0 || kind > 2)
        return;
    const EffectRow& row = kEffectRows[kind];
    // Played before the script is loaded, so the sound comes even when there is nothing to draw.
    if (m_sounds)
        m_sounds->Play(SoundManager::kNoChair, row.sound);
    std::unique_ptr<ResManager> resources = LoadScript(row.script);
    SpriteAnimation* animation = nullptr;
    if (kind == EffectDouble)
    {
        char name[32];
        std::snprintf(name, sizeof name, "Ani_Special%d", 0);
        animation = resources->FindAnimation(name);
        if (animation)
            animation->Play();
    }
    SkorvSprite* sprite = resources->FindSprite("Spr_Special");
    // One of the two is enough to show something; with neither, the manager is given up at once.
    if (!sprite && !animation)
    {
        PurgeResources(resources);
        return;
    }
    const int* start = kind == EffectBomb ? m_bombPos : kind == EffectRocket ? m_rocketPos : m_doublePos;
    Effect e;
    e.kind = kind;
    e.sprite = sprite;
    e.animation = animation;
    // Moving the pointer leaves the manager itself in place, so the sprite and animation found in
    // it stay valid.
    e.resources = std::move(resources);
    e.x = static_cast<float>(start[0]);
    e.y = static_cast<float>(start[1]);
    e.speed = row.speed;
    m_effects.push_back(std::move(e));
}

// Ends marks, effects and particles at once; the role figures carry on.
void MyAni::StopEffects()
{
    for (Effect& e : m_effects)
        PurgeResources(e.resources);
    m_effects.clear();
    m_marks.clear();
    for (ParticleEmitter* particles : {m_specialParticles, m_bombParticles, m_rocketParticles})
    {
        if (particles)
            particles->Stop(true);
    }
}

// ---- Role figures ----

bool MyAni::StartRole(int next, int type, WORD seat, float x, float y)
{
    // The seat check also protects m_seatIdleShown, which is indexed by seat.
    if (type < 0 || type > 27 || seat > 2)
        return false;
    std::unique_ptr<ResManager> resources = LoadScript(kRoleRows[type].script);
    SpriteAnimation* animation = resources->FindAnimation(type >= 19 ? "Ani_RoleF" : "Ani_Role");
    if (!animation)
    {
        PurgeResources(resources);
        return false;
    }
    Role r;
    r.type = type;
    r.seat = seat;
    r.animation = animation;
    r.resources = std::move(resources);
    r.x = x;
    // Type 2 starts 80 lower and rises by 200 per unit of time in Advance, so it reaches the given
    // height after 0.4.
    r.y = type == 2 ? y + 80 : y;
    r.playing = true;
    r.loopsLeft = kRoleRows[type].loops;
    // The table's own follow-up goes before the one the caller asked for.
    r.next = kRoleRows[type].next != kAll ? kRoleRows[type].next : next;
    // Hides the seat's base figure until RoleStep removes an entry of this seat.
    m_seatIdleShown[seat] = false;
    animation->Play();
    m_roles.push_back(std::move(r));
    return true;
}

void MyAni::PlayRole(int next, int type, WORD seat, float x, float y)
{
    (void)StartRole(next, type, seat, x, y);
}

// Starts smoke and the base figure together. The figure stays hidden until the smoke is removed,
// so it seems to step out of it.
bool MyAni::ShowRoleFigure(WORD seat, int role, float x, float y)
{
    // Roles 1 to 4 become types 0, 1, 19 and 20; the first entry just fills place 0.
    static constexpr int kBase[5] = {-1, 0, 1, 19, 20};
    if (role < 1 || role > 4)
        return false;
    const bool smoke = StartRole(kAll, 2, seat, x, y);
    const bool figure = StartRole(kAll, kBase[role], seat, x, y);
    return smoke && figure;
}

// Marks the entries as finished but leaves them in the list, so it does not disturb a loop over
// it; the next RoleStep removes them.
void MyAni::StopRole(WORD seat, int type)
{
    for (Role& r : m_roles)
    {
        if (r.seat != seat)
            continue;
        const bool selected = type == kAll || (type == kAllButBase && !IsBaseType(r.type)) || r.type == type;
        if (!selected)
            continue;
        // Drops the follow-up, which RoleStep would otherwise start. Types 7 and 8 are still
        // followed by type 4 there.
        r.next = kAll;
        r.loopsLeft = 0;
        r.playing = false;
        if (r.animation)
            r.animation->Stop();
    }
}

// Base figures do not count, since they stand at the seat between animations.
bool MyAni::IsSeatBusy(WORD seat)
{
    for (const Role& r : m_roles)
    {
        if (r.seat == seat && !IsBaseType(r.type) && r.animation && r.animation->IsPlaying())
            return true;
    }
    return false;
}

void MyAni::MoveSeat(WORD seat, float x, float y)
{
    for (Role& r : m_roles)
    {
        if (r.seat == seat)
        {
            r.x = x;
            r.y = y;
        }
    }
}

// Describes the first base figure found for the seat. When it returns false the outputs are left
// untouched.
bool MyAni::GetFigureBox(WORD seat, float* x, float* y, float* width, float* height)
{
    for (const Role& r : m_roles)
    {
        if (r.seat != seat || !IsBaseType(r.type) || !r.animation)
            continue;
        // Example: x 800, anchor 30 and width 100 put the left edge at 730 when mirrored, and at
        // 770 when not.
        float hx = 0;
        float hy = 0;
        r.animation->GetAnchor(&hx, &hy);
        const float w = r.animation->GetWidth();
        // Drawn mirrored on the right half, the figure's anchor is counted from its right edge.
        *x = r.x > 512 && IsMirrored(r.type) ? r.x + hx - w : r.x - hx;
        *y = r.y - hy;
        *width = w;
        *height = r.animation->GetHeight();
        return true;
    }
    return false;
}

// ---- Frame ----

void MyAni::RoleStep(bool draw)
{
    bool rescan = true;
    // Removing or starting a figure invalidates the iterators, so the scan begins again after each
    // removal. The limit of 64 passes keeps a chain of follow-ups from holding up the frame.
    for (int guard = 0; rescan && guard < 64; ++guard)
    {
        rescan = false;
        for (auto it = m_roles.begin(); it != m_roles.end(); ++it)
        {
            Role& r = *it;
            // Base figures are left out: they do not end by themselves and go away through
            // StopRole.
            if (!IsBaseType(r.type) && r.playing && r.animation && !r.animation->IsPlaying())
            {
                // StartRole has already played the animation once, so a count of 3 gives two
                // restarts here, three plays in total.
                if (--r.loopsLeft > 0)
                    r.animation->Play();
                else
                    r.playing = false;
            }
            if (r.playing)
                continue;
            // Copied out first, because the entry is gone after the erase and the follow-up still
            // needs these values.
            const WORD seat = r.seat;
            const int next = r.next;
            const int type = r.type;
            const float x = r.x;
            const float y = r.y;
            // Lets the base figure show again. If a follow-up starts below, StartRole hides it
            // once more.
            m_seatIdleShown[seat] = true;
            PurgeResources(r.resources);
            m_roles.erase(it);
            if (next != kAll)
                (void)StartRole(kAll, next, seat, x, y);
            else if (type == 7 || type == 8)
            {
                if (!StartRole(kAll, 4, seat, x, y))
                    return;
            }
            rescan = true;
            break;
        }
    }
    if (!draw)
        return;
    for (Role& r : m_roles)
    {
        if (!r.animation)
            continue;
        if (IsBaseType(r.type))
        {
            if (!m_seatIdleShown[r.seat])
                continue;
        }
        else
        {
            // While another figure is being drawn the base figure has to stay hidden, even if the
            // removal of a third one has just released it.
            m_seatIdleShown[r.seat] = false;
        }
        if (r.x > 512 && IsMirrored(r.type))
        {
            float hx = 0;
            float hy = 0;
            r.animation->GetAnchor(&hx, &hy);
            const float w = r.animation->GetWidth();
            const float h = r.animation->GetHeight();
            // The left and right corners are swapped to flip the picture. With x 800, anchor 30
            // and width 100, the picture's left edge lands at 830 and its right edge at 730.
            const float left = r.x + hx;
            const float right = r.x + hx - w;
            const float top = r.y - hy;
            const float bottom = r.y - hy + h;
            r.animation->DrawCorners(left, top, right, top, right, bottom, left, bottom);
        }
        else
        {
            r.animation->Draw(r.x, r.y);
        }
    }
}

// The order sets what covers what: marks lie under the figures, and the effects come on top.
void MyAni::Render(float scaleX, float scaleY)
{
    GVNForm::Render(scaleX, scaleY);
    for (Mark& m : m_marks)
    {
        m.sprite->Draw(m.x, m.y);
        if (m.index >= 2 && m.index <= 5 && m_specialParticles)
            m_specialParticles->Render();
    }
    RoleStep(true);
    RenderEffects();
}

// RenderEffects may call this up to four times in a frame, so it must draw without changing any
// state.
void MyAni::DrawEffects()
{
    for (Effect& e : m_effects)
    {
        if (e.sprite)
            e.sprite->DrawEx(e.x, e.y, e.rotation, 1.0f);
        if (e.animation)
            e.animation->Draw(e.x, e.y);
        if (e.kind == EffectBomb && m_bombParticles)
            m_bombParticles->Render();
        if (e.kind == EffectRocket && m_rocketParticles)
            m_rocketParticles->Render();
    }
}

void MyAni::RenderEffects()
{
    if (m_effects.empty())
        return;
    // Clipping pays off while the control is really on screen, which takes every parent to be
    // visible too. Otherwise the effects are drawn once, unclipped.
    bool shown = m_keepClear != nullptr && GVNControl::m_engine;
    for (GVNControl* c = m_keepClear; shown && c; c = c->GetParent())
        shown = c->IsVisible();
    if (!shown)
    {
        DrawEffects();
        return;
    }
    // The effects are drawn four times, each clipped to one band around the control: above it,
    // below it, and left and right of it; the control's own pixels are never touched.
    constexpr int kFar = 1 << 14;
    const int x = static_cast<int>(m_keepClear->GetAbsX());
    const int y = static_cast<int>(m_keepClear->GetAbsY());
    const int w = m_keepClear->GetWidth();
    const int h = m_keepClear->GetHeight();
    // Left, top, width and height. For a control at y 500 with height 40, the first band runs from
    // -16384 for 16884 units and so ends at 500; the second begins at 540.
    const int bands[4][4] = {{-kFar, -kFar, 2 * kFar, y + kFar},
                             {-kFar, y + h, 2 * kFar, kFar},
                             {-kFar, y, x + kFar, h},
                             {x + w, y, kFar, h}};
    for (const auto& band : bands)
    {
        // A zero width would lift the clip altogether: an empty band is skipped.
        if (band[2] <= 0 || band[3] <= 0)
            continue;
        GVNControl::m_engine->SetClipRect(band[0], band[1], band[2], band[3]);
        DrawEffects();
    }
    // A zero rectangle lifts the clip, so whatever is drawn next is not cut to the last band.
    GVNControl::m_engine->SetClipRect(0, 0, 0, 0);
}

void MyAni::Update()
{
    // Without an engine no time passes, and everything stands still.
    Advance(GVNControl::m_engine ? GVNControl::m_engine->GetFrameDelta() : 0.0f);
}

void MyAni::Advance(float dt)
{
    for (auto it = m_marks.begin(); it != m_marks.end();)
    {
        if (it->index >= 2 && it->index <= 5 && m_specialParticles)
            m_specialParticles->Update(dt);
        // Takes 0.3 per unit of time, so going from 1 to 0 lasts about 3.3.
        it->alpha -= 0.3f * dt;
        if (it->alpha <= 0)
        {
            it = m_marks.erase(it);
            continue;
        }
        // The alpha goes into the top byte above plain white, which leaves the picture's colours
        // alone: 0.5 becomes 127.
        const DWORD a = static_cast<DWORD>(it->alpha * 255.0f) & 0xFF;
        it->sprite->SetTint((a << 24) | 0xFFFFFF);
        ++it;
    }

    bool basePlayed = false;
    for (Role& r : m_roles)
    {
        if (!IsBaseType(r.type) || !r.animation)
            continue;
        // The timer grows by dt once per call, however many base figures there are.
        if (!basePlayed)
        {
            m_eyesTimer += dt;
            basePlayed = true;
        }
        if (m_eyesTimer > static_cast<float>(m_eyesInterval))
        {
            r.animation->Play();
            m_eyesTimer = 0;
        }
        else if (!r.animation->IsPlaying())
        {
            // Between two plays the figure rests on its first frame.
            r.animation->SetFrame(0);
        }
    }
    for (Role& r : m_roles)
    {
        if (r.animation && r.animation->IsPlaying())
            r.animation->Update(dt);
        if (r.type == 2)
            r.y -= 200.0f * dt;
    }

    for (auto it = m_effects.begin(); it != m_effects.end();)
    {
        Effect& e = *it;
        e.age += dt;
        const float t = e.age;
        if (e.kind == EffectBomb)
        {
            if (m_bombParticles)
                m_bombParticles->Update(dt);
            // The bomb falls for 0.1, speeding up from 1000, which covers about 110 units, and
            // then rests until 0.2.
            if (t < 0.1f)
            {
                e.y += e.speed * dt;
                e.speed += 2000.0f * dt;
            }
            else if (t >= 0.2f && t < 0.3f)
            {
                if (e.sprite && m_bombParticles)
                    m_bombParticles->FireAt(e.x, e.y);
                // Clearing the sprite removes the bomb picture and also keeps the burst from being
                // fired again in the next frame.
                e.sprite = nullptr;
            }
            else if (t >= 0.3f)
            {
                const int alive = m_bombParticles ? m_bombParticles->GetParticlesAlive() : 0;
                // The number of living particles is used as extra time: with 5 alive the age would
                // have to pass 5.3, with none 0.3 is enough. So the effect lasts until the burst
                // has nearly died out.
                if (t > static_cast<float>(alive) + 0.3f)
                {
                    if (m_bombParticles)
                        m_bombParticles->Stop(true);
                    e.active = false;
                }
            }
        }
        else if (e.kind == EffectRocket)
        {
            if (m_rocketParticles)
                m_rocketParticles->Update(dt);
            // The rocket climbs until 0.8, about 672 units from a start speed of 800, while still
            // speeding up.
            if (t < 0.8f)
            {
                e.y -= e.speed * dt;
                e.speed += 100.0f * dt;
            }
            else if (t < 1.4f)
            {
                // Turned by half a circle it comes down until 1.4, about 546 units, and so bursts
                // some 126 above its start.
                e.rotation = std::numbers::pi_v<float>;
                e.y += e.speed * dt;
                e.speed += 100.0f * dt;
            }
            else if (t < 1.5f)
            {
                if (e.sprite && m_rocketParticles)
                    m_rocketParticles->FireAt(e.x, e.y);
                e.sprite = nullptr;
            }
            else
            {
                const int alive = m_rocketParticles ? m_rocketParticles->GetParticlesAlive() : 0;
                if (t > static_cast<float>(alive) + 1.5f)
                {
                    if (m_rocketParticles)
                        m_rocketParticles->Stop(true);
                    e.active = false;
                }
            }
        }
        else if (e.animation)
        {
            e.animation->Update(dt);
            if (e.animation->IsPlaying())
            {
                e.y -= e.speed * dt;
                // The double picture rises ever more slowly: from 600 the speed reaches zero after
                // 1, some 300 units up, and it sinks if the animation lasts longer.
                e.speed -= 600.0f * dt;
            }
            else if (t < static_cast<float>(e.animation->GetFrames()) * e.animation->GetFrameTime() + 0.5f)
            {
                e.animation->SetFrame(0);
            }
            else
            {
                e.active = false;
            }
        }
        else
        {
            // Reached by a double effect that found a sprite but no animation; it ends at its
            // first update.
            e.active = false;
        }
        if (!e.active)
        {
            PurgeResources(e.resources);
            it = m_effects.erase(it);
            continue;
        }
        ++it;
    }
}

} // namespace land_client

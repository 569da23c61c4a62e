// MyAni: the form that draws the animated extras over the table: the seats' role figures, the
// table marks that flash up and fade, and the flying bomb, rocket and double effects. Every
// animation loads its own small resource script when it starts and frees it when it ends.
#pragma once

#include "games/land/client/LandHost.h"
#include "widgets/GVNForm.h"

#include <list>
#include <string>
#include <memory>

class ParticleEmitter;
class ResCenter;
class ResManager;
class SkorvSprite;
class SoundManager;
class SpriteAnimation;

namespace land_client
{

class MyAni final : public GVNForm, public ILandEffects, public IRoleAnimations
{
public:
    // Role types selected by StopRole besides a single type.
    static constexpr int kAllButBase = 28;
    static constexpr int kAll = 29;

    struct Mark
    {
        int index = 0;
        std::unique_ptr<SkorvSprite> sprite;
        float x = 0, y = 0;
        float alpha = 1.0f;
    };
    struct Role
    {
        int type = 0;
        WORD seat = 0;
        SpriteAnimation* animation = nullptr; // owned by resources
        std::unique_ptr<ResManager> resources;
        float x = 0, y = 0;
        bool playing = false;
        int loopsLeft = 1;
        int next = kAll;
    };
    struct Effect
    {
        int kind = 0;
        SkorvSprite* sprite = nullptr;        // owned by resources; cleared when it bursts
        SpriteAnimation* animation = nullptr; // the double's
        std::unique_ptr<ResManager> resources;
        float x = 0, y = 0;
        float rotation = 0;
        float speed = 0;
        bool active = true;
        float age = 0;
    };

    // The program's form, made on first use.
    static MyAni* Instance();
    // A separate form (tests); resources and sounds are borrowed.
    MyAni(ResCenter* resources, SoundManager* sounds);
    ~MyAni() override;

    // Reads the layout values and the particle systems and adds the form to the GUI manager at
    // layer 0 (when addToGui).
    void Init(bool addToGui = true);
    void ApplyLayout() override;
    // Frees every record and leaves the GUI manager (shut-down).
    void Clear();
    // The folder the "Data/Animations/" scripts are looked up in (default: as the engine finds them).
    void SetScriptFolder(std::string folder) { m_scriptFolder = std::move(folder); }

    // ---- ILandEffects ----
    void ShowMark(int mark, float x, float y, int kind) override;
    void PlayEffect(int kind) override;
    void StopEffects() override;
    void KeepClearOf(GVNControl* control) override { m_keepClear = control; }

    // ---- IRoleAnimations ----
    [[nodiscard]] bool IsSeatBusy(WORD seat) override;
    // type: kAll every animation of the seat, kAllButBase all but the base figures, else that type.
    void StopRole(WORD seat, int type) override;
    void PlayRole(int next, int type, WORD seat, float x, float y) override;
    bool ShowRoleFigure(WORD seat, int role, float x, float y) override;
    void MoveSeat(WORD seat, float x, float y) override;
    bool GetFigureBox(WORD seat, float* x, float* y, float* width, float* height) override;

    // ---- Frame ----
    void Render(float scaleX, float scaleY) override;
    void Update() override;
    // One frame of dt seconds.
    void Advance(float dt);
    // The role bookkeeping and drawing of Render, without drawing when draw is false.
    void RoleStep(bool draw);

    [[nodiscard]] const std::list<Mark>& Marks() const { return m_marks; }
    [[nodiscard]] const std::list<Role>& Roles() const { return m_roles; }
    [[nodiscard]] const std::list<Effect>& Effects() const { return m_effects; }
    [[nodiscard]] bool IsBaseShown(WORD seat) const { return seat < 3 && m_seatIdleShown[seat]; }
    // The script of a role type, null above 27.
    [[nodiscard]] static const char* RoleScript(int type);
    [[nodiscard]] static bool IsBaseType(int type) { return type == 0 || type == 1 || type == 19 || type == 20; }
    [[nodiscard]] static bool IsMirrored(int type);

private:
    bool StartRole(int next, int type, WORD seat, float x, float y);
    std::unique_ptr<ResManager> LoadScript(const char* relative) const;
    // Draws the flying effects, around the kept-clear control while it shows.
    void RenderEffects();
    void DrawEffects();

    ResCenter* m_resources;
    SoundManager* m_sounds;
    std::list<Mark> m_marks;
    std::list<Role> m_roles;
    std::list<Effect> m_effects;
    ParticleEmitter* m_specialParticles = nullptr;
    ParticleEmitter* m_bombParticles = nullptr;
    ParticleEmitter* m_rocketParticles = nullptr;
    bool m_seatIdleShown[3] = {};
    int m_eyesInterval = 5;
    float m_eyesTimer = 0;
    int m_bombPos[2] = {};
    int m_rocketPos[2] = {};
    int m_doublePos[2] = {};
    std::string m_scriptFolder;
    GVNControl* m_keepClear = nullptr; // borrowed; see KeepClearOf
    bool m_added = false;
};

} // namespace land_client

// Particle emission, movement and drawing.
#include "gui/ParticleEmitter.h"

#include "gui/SkorvSprite.h"

#include <cmath>

namespace
{
// Quarter turn between the description's angles (0 = up) and those of cos and sin (0 = right).
constexpr float kHalfPi = 1.5707964f;
} // namespace

ParticleEmitter::ParticleEmitter(const char* descriptionFile, SkorvSprite* sprite)
{
    if (m_engine && descriptionFile)
    {
        DWORD size = 0;
        void* data = m_engine->ReadResource(descriptionFile, &size);
        if (data)
        {
            if (!ReadParticleDesc(data, size, m_desc))
                m_engine->WriteLog("Particle description %s is shorter than %d bytes.", descriptionFile,
                                   static_cast<int>(kParticleDescFileSize));
            m_engine->FreeResourceBuffer(data);
        }
    }
    // Set after the read and outside the condition, so the emitter has its sprite even when no
    // description was loaded.
    m_desc.sprite = sprite;
}

ParticleEmitter::ParticleEmitter(const ParticleDesc* desc)
{
    if (desc)
        m_desc = *desc;
}

void ParticleEmitter::Fire()
{
    // The -1 keeps Update from counting the age, so emission has no end. Live particles and the
    // emission residue stay as they are.
    m_age = m_desc.lifetime == -1.0f ? -1.0f : 0.0f;
}

void ParticleEmitter::Stop(bool killParticles)
{
    // Only emission ends here: Update goes on ageing and moving the live particles until each
    // reaches its terminal age.
    m_age = -2;
    if (killParticles)
    {
        m_particlesAlive = 0;
        m_box.Clear();
    }
}

void ParticleEmitter::FireAt(float x, float y)
{
    // Stopping first makes MoveTo set the previous location to the new point too; otherwise the
    // next particles would be strewn along the line from the old position.
    Stop(false);
    MoveTo(x, y, false);
    Fire();
}

void ParticleEmitter::MoveTo(float x, float y, bool moveParticles)
{
    if (moveParticles)
    {
        const Vec2 d = Vec2(x, y) - m_location;
        for (int i = 0; i < m_particlesAlive; ++i)
            m_particles[static_cast<std::size_t>(i)].location += d;
        m_prevLocation += d;
    }
    else
    {
        // While emitting, the old position is kept as the start of the path that Emit fills. A
        // second move before Update shortens that path: from x 0 to 10 and then 20, it runs from
        // 10 to 20.
        m_prevLocation = m_age == -2 ? Vec2(x, y) : m_location;
    }
    m_location = Vec2(x, y);
}

BoundRect* ParticleEmitter::GetBoundingBox(BoundRect* out) const
{
    if (!out)
        return nullptr;
    *out = m_box;
    out->x1 *= m_scale;
    out->y1 *= m_scale;
    out->x2 *= m_scale;
    out->y2 *= m_scale;
    return out;
}

void ParticleEmitter::Update(float dt)
{
    if (m_age >= 0)
    {
        m_age += dt;
        // Runs before emission, so the frame that reaches the lifetime emits nothing: with
        // lifetime 1 and dt 0.25, three frames emit and the fourth stops.
        if (m_age >= m_desc.lifetime)
            m_age = -2;
    }
    if (m_trackBox)
        m_box.Clear();

    int i = 0;
    while (i < m_particlesAlive)
    {
        Particle& p = m_particles[static_cast<std::size_t>(i)];
        p.age += dt;
        if (p.age >= p.terminalAge)
        {
            // The last live particle fills the gap, keeping the live ones at the front. The index
            // stays put because the moved particle has not been updated this frame.
            p = m_particles[static_cast<std::size_t>(m_particlesAlive - 1)];
            --m_particlesAlive;
            continue;
        }
        // Unit vector from the emitter's current position to the particle: positive radial
        // acceleration pushes outwards, and the tangential one acts at right angles to it.
        Vec2 a = p.location - m_location;
        a.Normalize();
        const Vec2 radial = a * p.radialAccel;
        const Vec2 tangential = Vec2(-a.y, a.x) * p.tangentialAccel;
        p.velocity += (radial + tangential) * dt;
        p.velocity.y += p.gravity * dt;
        p.location += p.velocity * dt;
        p.spin += p.spinDelta * dt;
        p.size += p.sizeDelta * dt;
        p.color += p.colorDelta * dt;
        if (m_trackBox)
            m_box.Encapsulate(p.location.x, p.location.y);
        ++i;
    }

    if (m_age != -2)
    {
        const float needed = static_cast<float>(m_desc.emission) * dt + m_emissionResidue;
        // Bounded before the conversion so that absurd rates or frame times stay defined.
        const float bounded = std::isfinite(needed) ? std::fmax(std::fmin(needed, 1e6f), -1e6f) : 0.0f;
        const int created = RoundEven(bounded);
        // The residue can be negative, since the count is rounded, not cut off. At 25 per second
        // and dt 0.016, 0.4 creates none and carries 0.4; then 0.8 creates one and carries -0.2.
        m_emissionResidue = bounded - static_cast<float>(created);
        Emit(created);
    }
    // Must follow Emit, which needs the path travelled since the last Update.
    m_prevLocation = m_location;
}

void ParticleEmitter::Emit(int count)
{
    if (!m_engine)
        return;
    Skorv* e = m_engine.Get();
    const ParticleDesc& d = m_desc;
    // Particles beyond the limit are dropped, not postponed: Update has already taken them out of
    // the residue.
    for (int n = 0; n < count && m_particlesAlive < kMaxParticles; ++n)
    {
        Particle& p = m_particles[static_cast<std::size_t>(m_particlesAlive)];
        p.age = 0;
        p.terminalAge = e->RandomFloat(d.particleLifeMin, d.particleLifeMax);
        const float t = e->RandomFloat(0, 1);
        // A random point on the path since the last Update, so a fast emitter leaves a continuous
        // trail instead of clumps.
        p.location = m_prevLocation + (m_location - m_prevLocation) * t;
        p.location.x += e->RandomFloat(-2, 2);
        p.location.y += e->RandomFloat(-2, 2);

        // Direction 0 becomes an angle of -pi/2, which points up because y grows downwards. The
        // spread is centred on the direction: a spread of 1 gives up to 0.5 either way.
        float angle = d.direction - kHalfPi + e->RandomFloat(0, d.spread) - d.spread / 2;
        if (d.relative)
        {
            const Vec2 back = m_prevLocation - m_location;
            // Adding the quarter turn cancels the one subtracted above, so direction 0 sprays
            // opposite to the movement: an emitter moving right gives pi, which is left.
            angle += std::atan2(back.y, back.x) + kHalfPi;
        }
        p.velocity = Vec2(std::cos(angle), std::sin(angle));
        p.velocity *= e->RandomFloat(d.speedMin, d.speedMax);

        p.gravity = e->RandomFloat(d.gravityMin, d.gravityMax);
        p.radialAccel = e->RandomFloat(d.radialAccelMin, d.radialAccelMax);
        p.tangentialAccel = e->RandomFloat(d.tangentialAccelMin, d.tangentialAccelMax);

        // The variation widens the starting range towards the end value: start 1, end 3 and
        // variation 0.5 pick from 1 to 2. The delta then brings any pick to 3 at the terminal age.
        p.size = e->RandomFloat(d.sizeStart, d.sizeStart + (d.sizeEnd - d.sizeStart) * d.sizeVar);
        p.sizeDelta = (d.sizeEnd - p.size) / p.terminalAge;
        p.spin = e->RandomFloat(d.spinStart, d.spinStart + (d.spinEnd - d.spinStart) * d.spinVar);
        p.spinDelta = (d.spinEnd - p.spin) / p.terminalAge;

        const auto pick = [&](float start, float end, float var)
        { return e->RandomFloat(start, start + (end - start) * var); };
        p.color.r = pick(d.colorStart.r, d.colorEnd.r, d.colorVar);
        p.color.g = pick(d.colorStart.g, d.colorEnd.g, d.colorVar);
        p.color.b = pick(d.colorStart.b, d.colorEnd.b, d.colorVar);
        p.color.a = pick(d.colorStart.a, d.colorEnd.a, d.alphaVar);
        p.colorDelta.r = (d.colorEnd.r - p.color.r) / p.terminalAge;
        p.colorDelta.g = (d.colorEnd.g - p.color.g) / p.terminalAge;
        p.colorDelta.b = (d.colorEnd.b - p.color.b) / p.terminalAge;
        p.colorDelta.a = (d.colorEnd.a - p.color.a) / p.terminalAge;
        if (m_trackBox)
            m_box.Encapsulate(p.location.x, p.location.y);
        ++m_particlesAlive;
    }
}

void ParticleEmitter::Render()
{
    SkorvSprite* sprite = m_desc.sprite;
    if (!sprite)
        return;
    const DWORD saved = sprite->GetTint(0);
    for (int i = 0; i < m_particlesAlive; ++i)
    {
        const Particle& p = m_particles[static_cast<std::size_t>(i)];
        // Tests the description, not the particle, whose own red changes with age. The sprite's
        // low 24 bits survive every pass, and alpha 0.5 becomes 128 in the top byte.
        if (m_desc.colorStart.r < 0)
        {
            const auto alpha = static_cast<DWORD>(RoundEven(p.color.a * 255.0f));
            sprite->SetTint((sprite->GetTint(0) & 0x00FFFFFF) | (alpha << 24));
        }
        else
        {
            sprite->SetTint(p.color.ToARGB());
        }
        // Positions are scaled before the offset is added, so the offset is in unscaled drawing
        // units. The rotation is spin times age, not a running sum.
        sprite->DrawEx(p.location.x * m_scale + m_transX, p.location.y * m_scale + m_transY, p.spin * p.age,
                       p.size * m_scale);
    }
    sprite->SetTint(saved);
}

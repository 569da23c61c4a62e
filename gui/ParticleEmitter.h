// Particle system: up to 500 particles emitted from a moving point and drawn with one sprite.
#pragma once

#include "gui/EngineRef.h"
#include "gui/Geometry.h"
#include "gui/ParticleDesc.h"

#include <array>

// One live particle (in memory only).
struct Particle
{
    Vec2 location;     // position in emitter coordinates
    Vec2 velocity;     // pixels per second
    float gravity = 0; // pixels per second squared
    float radialAccel = 0;
    float tangentialAccel = 0;
    float spin = 0;
    float spinDelta = 0;
    float size = 0;
    float sizeDelta = 0;
    ColorRGBA color;
    ColorRGBA colorDelta;
    float age = 0;         // seconds
    float terminalAge = 0; // seconds of life
};

class ParticleEmitter
{
public:
    static constexpr int kMaxParticles = 500;

    // Reads the 128-byte description from a resource file; the sprite is borrowed. A missing or
    // short file leaves an emitter with an unset (all-zero) description that emits nothing.
    ParticleEmitter(const char* descriptionFile, SkorvSprite* sprite);
    // Copies the description (sprite included) from memory.
    explicit ParticleEmitter(const ParticleDesc* desc);
    ParticleEmitter(const ParticleEmitter& other) = default;
    ParticleEmitter& operator=(const ParticleEmitter& other) = default;

    void Update(float dt);
    void Render();
    // Starts (or restarts) emission.
    void Fire();
    // Ends emission; with killParticles the live particles vanish at once.
    void Stop(bool killParticles = false);
    void FireAt(float x, float y);
    void MoveTo(float x, float y, bool moveParticles = false);
    // The tracked box times the scale (transposition not added).
    BoundRect* GetBoundingBox(BoundRect* out) const;

    // Number of live particles.
    [[nodiscard]] int GetParticlesAlive() const { return m_particlesAlive; }
    [[nodiscard]] const Particle& GetParticle(int i) const
    {
        return m_particles[static_cast<std::size_t>(i)];
    }
    [[nodiscard]] float GetAge() const { return m_age; }
    [[nodiscard]] float GetEmissionResidue() const { return m_emissionResidue; }
    [[nodiscard]] const ParticleDesc& GetDesc() const { return m_desc; }
    ParticleDesc& GetDesc() { return m_desc; }

    // Set directly by the owner.
    float m_transX = 0;      // added to every drawn x
    float m_transY = 0;      // added to every drawn y
    float m_scale = 1;       // drawing scale
    bool m_trackBox = false; // keep the bounding box up to date

private:
    void Emit(int count);

    EngineRef m_engine;          // engine reference held by the emitter
    ParticleDesc m_desc;         // what to emit (sprite borrowed)
    float m_age = -2;            // -2 stopped, -1 emitting without end, else seconds since Fire
    float m_emissionResidue = 0; // fraction of a particle carried to the next frame
    Vec2 m_prevLocation;         // location at the previous Update
    Vec2 m_location;             // emitter position
    int m_particlesAlive = 0;    // live particles at the front of m_particles
    BoundRect m_box;             // box of the live particles (when tracked)
    std::array<Particle, kMaxParticles> m_particles{}; // all particle records, no allocation while running
};

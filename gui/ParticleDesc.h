// The particle description: what a particle emitter emits and how its particles move and change.
#pragma once

#include "gui/Geometry.h"

#include <cstddef>
#include <cstdint>

class SkorvSprite;

// In memory the description keeps the field order of its 128-byte file record, with a real
// sprite pointer in place of the file's 32-bit slot.
struct ParticleDesc
{
    SkorvSprite* sprite = nullptr; // drawn for every particle (borrowed)
    int emission = 0;              // particles per second
    float lifetime = 0;            // seconds of emission; -1 = until stopped
    float particleLifeMin = 0;     // seconds
    float particleLifeMax = 0;
    float direction = 0;   // radians, 0 = up
    float spread = 0;      // radians
    bool relative = false; // direction relative to the emitter's movement
    float speedMin = 0;    // pixels per second
    float speedMax = 0;
    float gravityMin = 0; // pixels per second squared, positive = down
    float gravityMax = 0;
    float radialAccelMin = 0;
    float radialAccelMax = 0;
    float tangentialAccelMin = 0;
    float tangentialAccelMax = 0;
    float sizeStart = 0; // scale of the sprite
    float sizeEnd = 0;
    float sizeVar = 0;   // 0-1
    float spinStart = 0; // radians per second of age
    float spinEnd = 0;
    float spinVar = 0;
    ColorRGBA colorStart; // negative red: keep the sprite's colour, animate alpha only
    ColorRGBA colorEnd;
    float colorVar = 0;
    float alphaVar = 0;
};

// Size of the description record in a file.
inline constexpr std::size_t kParticleDescFileSize = 128;

// Reads the 128-byte little-endian file record field by field (the sprite slot at 0 is skipped and
// out.sprite left as it is). False, with out untouched, when fewer than 128 bytes are given.
[[nodiscard]] bool ReadParticleDesc(const void* data, std::size_t size, ParticleDesc& out);

// Particle description record reader.
#include "gui/ParticleDesc.h"

#include "platform/ByteReader.h"

#include <bit>

namespace
{

// Takes the four bytes as an integer and then reinterprets the bits, so ReadU32LE alone settles
// the byte order. A failed read leaves out as it was.
bool ReadFloat(platform::ByteReader& r, float& out)
{
    std::uint32_t bits = 0;
    if (!r.ReadU32LE(bits))
        return false;
    out = std::bit_cast<float>(bits);
    return true;
}

bool ReadColor(platform::ByteReader& r, ColorRGBA& c)
{
    return ReadFloat(r, c.r) && ReadFloat(r, c.g) && ReadFloat(r, c.b) && ReadFloat(r, c.a);
}

} // namespace

// Fills a local record and copies it to out as the last step, so no failure leaves the caller with
// a half-read description.
bool ReadParticleDesc(const void* data, std::size_t size, ParticleDesc& out)
{
    if (!data || size < kParticleDescFileSize)
        return false;
    platform::ByteReader r(data, kParticleDescFileSize);
    ParticleDesc d;
    // Carried over because the final copy replaces the whole record, sprite pointer included.
    d.sprite = out.sprite;
    std::int32_t emission = 0;
    std::uint8_t relative = 0;
    r.Skip(4); // sprite slot of the file, meaningless outside the writing process
    r.ReadI32LE(emission);
    d.emission = emission;
    ReadFloat(r, d.lifetime);
    ReadFloat(r, d.particleLifeMin);
    ReadFloat(r, d.particleLifeMax);
    ReadFloat(r, d.direction);
    ReadFloat(r, d.spread);
    r.ReadU8(relative);
    d.relative = relative != 0;
    // Padding after the one-byte flag, which ends at offset 29; the next float starts at 32.
    r.Skip(3);
    ReadFloat(r, d.speedMin);
    ReadFloat(r, d.speedMax);
    ReadFloat(r, d.gravityMin);
    ReadFloat(r, d.gravityMax);
    ReadFloat(r, d.radialAccelMin);
    ReadFloat(r, d.radialAccelMax);
    ReadFloat(r, d.tangentialAccelMin);
    ReadFloat(r, d.tangentialAccelMax);
    ReadFloat(r, d.sizeStart);
    ReadFloat(r, d.sizeEnd);
    ReadFloat(r, d.sizeVar);
    ReadFloat(r, d.spinStart);
    ReadFloat(r, d.spinEnd);
    ReadFloat(r, d.spinVar);
    ReadColor(r, d.colorStart);
    ReadColor(r, d.colorEnd);
    ReadFloat(r, d.colorVar);
    ReadFloat(r, d.alphaVar);
    // Results of the single reads above are dropped, so this test covers them all; the position
    // part catches a field list that no longer adds up to 128.
    if (!r.Ok() || r.Position() != kParticleDescFileSize)
        return false;
    out = d;
    return true;
}

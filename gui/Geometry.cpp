// Vector, colour and bounding-box helpers.
#include "gui/Geometry.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// Supplies the arithmetic behind vectors, colours and boxes. FastInvSqrt takes a first guess from
// the float's bits and refines it once, so Normalize gives a length near 1, not exactly 1, and
// Angle has to clamp. ToARGB relies on RoundEven for each channel.
float FastInvSqrt(float x)
{
    std::int32_t i;
    std::memcpy(&i, &x, sizeof i);
    i = 0x5f3759df - (i >> 1);
    float y;
    std::memcpy(&y, &i, sizeof y);
    return y * (1.5f - 0.4999f * x * y * y);
}

int RoundEven(float v)
{
    // Saturates instead of overflowing for values no int can hold (NaN gives 0).
    const float r = std::nearbyint(v);
    if (!(r == r))
        return 0;
    // As a float this limit is 2147483648, the first value too large for an int.
    if (r >= 2147483647.0f)
        return 2147483647;
    if (r <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<int>(r);
}

Vec2* Vec2::Normalize()
{
    const float len2 = Dot(*this);
    if (len2 == 0.0f)
        return this;
    const float inv = FastInvSqrt(len2);
    x *= inv;
    y *= inv;
    return this;
}

float Vec2::Angle(const Vec2* other) const
{
    if (!other)
        return std::atan2(y, x);
    Vec2 a = *this;
    Vec2 b = *other;
    a.Normalize();
    b.Normalize();
    float d = a.Dot(b);
    // The approximate normalisation may overshoot 1 slightly; keep acos defined.
    if (d > 1.0f)
        d = 1.0f;
    if (d < -1.0f)
        d = -1.0f;
    return std::acos(d);
}

Vec2* Vec2::Rotate(float a)
{
    const float c = std::cos(a);
    const float s = std::sin(a);
    // Both results are computed from the old x and y before either is overwritten.
    const float nx = x * c - y * s;
    const float ny = x * s + y * c;
    x = nx;
    y = ny;
    return this;
}

DWORD ColorRGBA::ToARGB() const
{
    const auto part = [](float v, int shift)
    { return static_cast<std::uint32_t>(RoundEven(v * 255.0f)) << shift; };
    // Alpha 1 with red 0.5 gives 0xFF800000, since 127.5 rounds to the even 128.
    return static_cast<DWORD>(part(a, 24) + part(r, 16) + part(g, 8) + part(b, 0));
}

void BoundRect::Encapsulate(float x, float y)
{
    // The first point makes a box of zero size, for which TestPoint is false everywhere.
    if (clean)
    {
        x1 = x2 = x;
        y1 = y2 = y;
        clean = false;
        return;
    }
    if (x < x1)
        x1 = x;
    if (x > x2)
        x2 = x;
    if (y < y1)
        y1 = y;
    if (y > y2)
        y2 = y;
}

bool BoundRect::TestPoint(float x, float y) const
{
    return x >= x1 && x < x2 && y >= y1 && y < y2;
}

bool BoundRect::Intersect(const BoundRect* other) const
{
    if (!other)
        return false;
    // Compares twice the distance between centres with the summed widths: spans 0-10 and 10-20
    // give 20 < 20, so no overlap.
    return std::fabs(x1 + x2 - other->x1 - other->x2) < (x2 - x1 + other->x2 - other->x1) &&
           std::fabs(y1 + y2 - other->y1 - other->y2) < (y2 - y1 + other->y2 - other->y1);
}

// Small value types of the sprite and particle classes: 2-D vector, float colour, bounding box.
#pragma once

#include "platform/WinTypes.h"

// Fast inverse square root with one Newton step (0.4999 in place of 0.5), as the particle paths use.
[[nodiscard]] float FastInvSqrt(float x);

// Rounds to the nearest integer, ties to even (the sprite and resource classes' conversion).
[[nodiscard]] int RoundEven(float v);

struct Vec2
{
    float x = 0; // horizontal component
    float y = 0; // vertical component (grows downwards on screen)

    Vec2() = default;
    Vec2(float vx, float vy) : x(vx), y(vy) {}

    Vec2 operator-(const Vec2& o) const { return {x - o.x, y - o.y}; }
    Vec2 operator+(const Vec2& o) const { return {x + o.x, y + o.y}; }
    Vec2& operator+=(const Vec2& o)
    {
        x += o.x;
        y += o.y;
        return *this;
    }
    Vec2 operator*(float s) const { return {x * s, y * s}; }
    Vec2& operator*=(float s)
    {
        x *= s;
        y *= s;
        return *this;
    }
    [[nodiscard]] float Dot(const Vec2& o) const { return x * o.x + y * o.y; }
    // Scales to unit length with the fast inverse square root; a zero vector stays zero.
    Vec2* Normalize();
    // With other: the angle between both vectors; without: atan2(y, x).
    [[nodiscard]] float Angle(const Vec2* other = nullptr) const;
    Vec2* Rotate(float a);
};

struct ColorRGBA
{
    float r = 0; // red, 0-1
    float g = 0; // green, 0-1
    float b = 0; // blue, 0-1
    float a = 0; // alpha, 0-1

    ColorRGBA() = default;
    ColorRGBA(float cr, float cg, float cb, float ca) : r(cr), g(cg), b(cb), a(ca) {}

    ColorRGBA& operator+=(const ColorRGBA& o)
    {
        r += o.r;
        g += o.g;
        b += o.b;
        a += o.a;
        return *this;
    }
    ColorRGBA operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
    // Each component times 255 rounded (ties to even) and added at bits 24/16/8/0, so values
    // outside 0-1 carry into their neighbours.
    [[nodiscard]] DWORD ToARGB() const;
};

struct BoundRect
{
    float x1 = 0;      // left
    float y1 = 0;      // top
    float x2 = 0;      // right (outside)
    float y2 = 0;      // bottom (outside)
    bool clean = true; // true: empty, the next point defines the box

    void Clear() { clean = true; }
    void Encapsulate(float x, float y);
    // x1 <= x < x2 and y1 <= y < y2.
    [[nodiscard]] bool TestPoint(float x, float y) const;
    // Strict overlap: touching boxes do not intersect.
    [[nodiscard]] bool Intersect(const BoundRect* other) const;
};

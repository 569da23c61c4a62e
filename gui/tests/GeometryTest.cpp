// Vector, colour and bounding-box behaviour.
#include "gui/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

TEST(GeometryTest, NormalizeUsesTheFastInverseSquareRoot)
{
    Vec2 v(3, 4);
    v.Normalize();
    // The length is 5, so the exact result is (0.6, 0.8); the approximation may be off by 0.2
    // percent of each component.
    EXPECT_NEAR(v.x, 0.6f, 0.6f * 0.002f);
    EXPECT_NEAR(v.y, 0.8f, 0.8f * 0.002f);
    EXPECT_NE(v.x, 0.6f); // the approximation, not the exact root
    Vec2 zero;
    // An exact 1/sqrt(0) is infinite and would turn the components into NaN; a zero vector has to
    // stay zero.
    zero.Normalize();
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
}

TEST(GeometryTest, VectorOperations)
{
    Vec2 a(1, 2);
    Vec2 b(3, -1);
    EXPECT_FLOAT_EQ(a.Dot(b), 1.0f);
    EXPECT_FLOAT_EQ((a + b).x, 4.0f);
    EXPECT_FLOAT_EQ((a - b).y, 3.0f);
    EXPECT_FLOAT_EQ((a * 2).y, 4.0f);
    EXPECT_FLOAT_EQ(Vec2(0, 1).Angle(), static_cast<float>(M_PI / 2));
    const Vec2 right(1, 0);
    // With an argument, Angle measures between the two vectors, and the length of 5 must not
    // matter.
    EXPECT_NEAR(Vec2(0, 5).Angle(&right), M_PI / 2, 1e-3);
    Vec2 r(1, 0);
    r.Rotate(static_cast<float>(M_PI / 2));
    EXPECT_NEAR(r.x, 0.0f, 1e-6);
    EXPECT_NEAR(r.y, 1.0f, 1e-6);
}

TEST(GeometryTest, ToArgbRoundsAndCarries)
{
    EXPECT_EQ(ColorRGBA(1, 0, 0, 1).ToARGB(), 0xFFFF0000u);
    EXPECT_EQ(ColorRGBA(0, 0, 0.5f, 0).ToARGB(), 0x00000080u); // 127.5 rounds to even 128
    // 1.5 * 255 = 382.5 rounds to even 382, or 0x17E. Its ninth bit is added to alpha 0xFF, which
    // wraps to 0 and leaves 0x007E0000.
    EXPECT_EQ(ColorRGBA(1.5f, 0, 0, 1).ToARGB(),
              static_cast<DWORD>(0xFF000000u + (382u << 16))); // carries into alpha
}

TEST(GeometryTest, BoundRect)
{
    BoundRect box;
    box.Encapsulate(5, 5);
    EXPECT_FALSE(box.clean);
    EXPECT_EQ(box.x1, 5);
    EXPECT_EQ(box.x2, 5);
    EXPECT_FALSE(box.TestPoint(5, 5)); // right edge outside
    // The box now spans x 5 to 10 and y 2 to 5; left and top edges belong to it.
    box.Encapsulate(10, 2);
    EXPECT_TRUE(box.TestPoint(5, 2));
    EXPECT_FALSE(box.TestPoint(10, 3));

    const BoundRect a{0, 0, 10, 10, false};
    const BoundRect touching{10, 0, 20, 10, false};
    const BoundRect overlapping{9, 0, 20, 10, false};
    // Sharing only the edge x = 10 is no overlap; starting at 9 is.
    EXPECT_FALSE(a.Intersect(&touching));
    EXPECT_TRUE(a.Intersect(&overlapping));
}

} // namespace

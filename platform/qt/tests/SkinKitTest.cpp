#include "platform/qt/SkinKit.h"
#include "platform/qt/testing/QtTestSupport.h"

#include <gtest/gtest.h>

TEST(SkinKit, Placeholder)
{
    platform::SkinKit kit;
    EXPECT_FALSE(kit.Load("/nonexistent"));
}

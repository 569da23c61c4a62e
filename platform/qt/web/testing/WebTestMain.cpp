// main() of the tests that show web views: the private schemes (before any QApplication, as the
// web engine requires), then a QApplication on the offscreen platform with the skin's font, then
// every GoogleTest case.
#include "platform/qt/SkinKit.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "platform/qt/web/WebSchemes.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    platform::RegisterWebSchemes();
    int result = 0;
    {
        QApplication app(argc, argv);
        platform::SkinKit::Instance().ApplyApplicationFont();
        result = RUN_ALL_TESTS();
    }
    // As in the plain Qt tests' main: a pool thread of Qt's that leaves after its per-thread
    // key is gone would keep its thread data, which the leak check counts.
    (void)platform::qttest::WaitForPoolThreadsToLeave(std::chrono::seconds(10));
    return result;
}

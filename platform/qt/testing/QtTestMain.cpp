// main() of the Qt tests: a QApplication on the offscreen platform, then every GoogleTest case.
#include "platform/qt/SkinKit.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv)
{
    // land_test sets the offscreen platform; a test run by hand gets it too.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    platform::SkinKit::Instance().ApplyApplicationFont();
    return RUN_ALL_TESTS();
}

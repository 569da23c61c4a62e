// main() of the room's web view tests: the private schemes, then a QApplication on the
// offscreen platform, then every GoogleTest case.
#include "platform/qt/web/WebSchemes.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    platform::RegisterWebSchemes();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

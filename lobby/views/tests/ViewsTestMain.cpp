// main() of the lobby views' tests: the private schemes, then a QApplication offscreen, then
// every GoogleTest case.
#include "platform/qt/SkinKit.h"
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
    platform::SkinKit::Instance().ApplyApplicationFont();
    return RUN_ALL_TESTS();
}

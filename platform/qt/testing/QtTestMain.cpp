// main() of the Qt tests: a QApplication on the offscreen platform, then every GoogleTest case.
#include "platform/qt/SkinKit.h"
#include "platform/qt/testing/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv)
{
    // land_test sets the offscreen platform; a test run by hand gets it too.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        QApplication app(argc, argv);
        platform::SkinKit::Instance().ApplyApplicationFont();
        result = RUN_ALL_TESTS();
    }
    // Painting hands big image work to Qt's global thread pool. The application object joins
    // those threads, but only until their work has ended; the leak check at exit would count
    // the thread data of one that leaves after Qt has dropped its per-thread key.
    (void)platform::qttest::WaitForPoolThreadsToLeave(std::chrono::seconds(10));
    return result;
}

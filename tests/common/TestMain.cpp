// The main of every test executable. The build tells it which Qt application
// object the tests of that executable need; GUI tests run on the offscreen platform.
#include "common/TestTimeScale.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // A bad time-out factor fails the run before any test, with the reason.
    (void)telvo_test::TimeScale();
#if defined(TELVO_TEST_APP_GUI)
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
#elif defined(TELVO_TEST_APP_CORE)
    QCoreApplication app(argc, argv);
#endif
    const int result = RUN_ALL_TESTS();
    // CTest runs one suite per process and reports a suite as skipped only on this marker, so that
    // a suite whose every case skipped (an emulator or tool missing) is not counted as passed.
    const ::testing::UnitTest &unit = *::testing::UnitTest::GetInstance();
    if (result == 0 && unit.skipped_test_count() > 0 && unit.successful_test_count() == 0 &&
        unit.failed_test_count() == 0)
        std::printf("TELVO_EVERY_CASE_SKIPPED\n");
    return result;
}

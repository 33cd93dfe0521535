// The main of every test executable. The build tells it which Qt application
// object the tests of that executable need; GUI tests run on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>

#include <cstdlib>
#include <memory>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#if defined(TELVO_TEST_APP_GUI)
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
#elif defined(TELVO_TEST_APP_CORE)
    QCoreApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}

// The widget tests' entry: one application on the offscreen platform and one interpreter.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "core/init.h"

int main(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("tessaly");
    // Each test closes its windows; that must not end the (never running) event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    init();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

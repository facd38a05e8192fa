#include <gtest/gtest.h>
#include <QApplication>

#include "TestFiles.h"

int main(int argc, char** argv) {
    // Before Qt starts: it reads and writes the home folder (QtProject.conf,
    // the font cache).
    const kvtest::PrivateHome home;
    // Test discovery runs the program without the tests' environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

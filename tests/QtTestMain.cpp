#include <gtest/gtest.h>
#include <QApplication>

#include "TestFiles.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_LEAK_CHECKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(KV_LEAK_CHECKS)
// fontconfig keeps two small blocks it never frees once the home folder's
// path is long, as a test's own folder in the build tree often is: not ours.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
    return "leak:libfontconfig.so\n";
}
#endif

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

// The shared main() of every test program: Qt needs a platform even when gtest_discover_tests runs
// the binary at build time outside ctest's environment, and no test may need a display.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir runtimeDir(QDir::tempPath() + "/kelsom-test-runtime-XXXXXX");
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
    // Configuration and cache files of the machine's user stay out of the tests, and the tests' own
    // (a private directory made in the cache) out of the user's home.
    qputenv("XDG_CONFIG_HOME", (runtimeDir.path() + "/config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (runtimeDir.path() + "/cache").toLocal8Bit());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The main of every test executable: one QApplication (offscreen unless a test says otherwise) so that
// code using timers, queued calls or widgets runs inside a real event loop.
#include <QApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// The sanitizer settings of tests/CMakeLists.txt do not reach the tests that ctest runs (gtest_discover_tests
// passes only the first entry of a list-valued ENVIRONMENT), so the leak suppressions are compiled in here;
// keep them in step with tests/lsan.supp.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libdbus-1\nleak:libX11\nleak:libxcb\nleak:libglib-2.0\nleak:libgobject-2.0\n"
           "leak:libatspi\n";
}
#endif

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}

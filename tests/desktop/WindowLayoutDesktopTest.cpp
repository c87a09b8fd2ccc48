#include "desktop/DesktopSession.h"

#include <QImage>

#include <gtest/gtest.h>

#ifdef QUILLMARK_WINDOWS_HOST

namespace quillmark::test {
namespace {

// The program's windows as a fresh copy without a service shows them, at the default font sizes people use: no
// text may overlap other text or be cut off, the Data tab's report and status included, and every window is
// saved for a person to look at.
TEST(WindowLayoutDesktopTest, NoTextOverlapsOrIsCutAtNineTenAndElevenPoints) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.start()) << desktop.errorString().toStdString();
    const QString folder = QStringLiteral(QUILLMARK_BINARY_DIR "/screenshots");
    const QStringList expected = {
        "library",          "settings-general",   "settings-updates",           "settings-data",
        "settings-account", "settings-scripting", "settings-data-after-export", "settings-data-after-failed-import",
        "statistics"};
    for (const int points : {9, 10, 11}) {
        SCOPED_TRACE(points);
        ChildProcess::Options options;
        options.extraEnvironment = {QStringLiteral("QT_QPA_PLATFORM=xcb"),
                                    QStringLiteral("ASAN_OPTIONS=detect_leaks=0")};
        ChildProcess* host =
            desktop.spawn(QStringLiteral(QUILLMARK_WINDOWS_HOST), {QString::number(points), folder}, options);
        ASSERT_NE(host, nullptr);
        ASSERT_TRUE(host->waitForExit(120s)) << host->output().toStdString();
        EXPECT_EQ(host->exitStatus(), 0) << host->output().toStdString();

        QStringList saved;
        QStringList problems;
        bool done = false;
        for (const QByteArray& line : host->lines()) {
            if (line.startsWith("PROBLEM "))
                problems << QString::fromUtf8(line.mid(8));
            if (line == "DONE")
                done = true;
            if (!line.startsWith("SCREENSHOT "))
                continue;
            const QList<QByteArray> parts = line.split(' ');
            ASSERT_EQ(parts.size(), 3);
            saved << QString::fromUtf8(parts[1]);
            EXPECT_FALSE(QImage(QString::fromUtf8(parts[2])).isNull()) << parts[1].constData();
        }
        EXPECT_TRUE(done) << host->output().toStdString();
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
        QStringList named;
        for (const QString& name : expected)
            named << name + QStringLiteral("-%1pt").arg(points);
        EXPECT_EQ(saved, named);
    }
}

} // namespace
} // namespace quillmark::test

#endif

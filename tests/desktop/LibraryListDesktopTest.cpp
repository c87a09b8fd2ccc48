#include "desktop/DesktopSession.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#ifdef QUILLMARK_LIBRARY_HOST

namespace quillmark::test {
namespace {

// The snippet list under the readiness banner on a private display: the host shows a small library and saves
// the window in each readiness that shows the banner.
TEST(LibraryListDesktopTest, ListAndBannerArePaintedInEveryShownState) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.start()) << desktop.errorString().toStdString();
    const QString folder = QStringLiteral(QUILLMARK_BINARY_DIR "/screenshots");
    ChildProcess::Options options;
    options.extraEnvironment = {QStringLiteral("QT_QPA_PLATFORM=xcb")};
    ChildProcess* host = desktop.spawn(QStringLiteral(QUILLMARK_LIBRARY_HOST), {folder}, options);
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->waitForExit(60s)) << host->output().toStdString();
    EXPECT_EQ(host->exitStatus(), 0);

    QStringList saved;
    for (const QByteArray& line : host->lines()) {
        if (line.startsWith("ROWS ")) {
            EXPECT_EQ(line, "ROWS 7");
        }
        if (!line.startsWith("SCREENSHOT "))
            continue;
        const QList<QByteArray> parts = line.split(' ');
        ASSERT_EQ(parts.size(), 3);
        saved << QString::fromUtf8(parts[1]);
        const QImage image(QString::fromUtf8(parts[2]));
        EXPECT_EQ(image.size(), QSize(420, 560)) << parts[1].constData();
    }
    EXPECT_EQ(saved, (QStringList{"accessibilityRequired", "paused", "secureInput", "monitorUnavailable"}));
}

} // namespace
} // namespace quillmark::test

#endif

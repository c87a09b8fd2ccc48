#include "platform/x11/XdgLoginItem.h"

#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillmark;
using namespace quillmark::test;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

class XdgLoginItemTest : public ::testing::Test {
protected:
    QTemporaryDir config;
    QString entryPath() const { return config.filePath(QStringLiteral("autostart/quillmark.desktop")); }
};

TEST_F(XdgLoginItemTest, RegisterWritesTheEntryAndUnregisterRemovesIt) {
    XdgLoginItem item(QStringLiteral("/usr/bin/quillmark"), entryPath());
    EXPECT_FALSE(item.isEnabled());
    QString error;
    ASSERT_TRUE(item.setEnabled(true, error)) << error.toStdString();
    EXPECT_EQ(readAll(entryPath()), QByteArray("[Desktop Entry]\nType=Application\nName=Quillmark\n"
                                               "Exec=\"/usr/bin/quillmark\" --login\nIcon=quillmark\n"
                                               "X-GNOME-Autostart-enabled=true\nNoDisplay=true\n"));
    EXPECT_TRUE(item.isEnabled());
    ASSERT_TRUE(item.setEnabled(false, error));
    EXPECT_FALSE(QFile::exists(entryPath()));
    EXPECT_FALSE(item.isEnabled());
    EXPECT_TRUE(item.setEnabled(false, error)); // nothing to remove is no failure
}

TEST_F(XdgLoginItemTest, AnEntrySwitchedOffByTheDesktopReadsOff) {
    XdgLoginItem item(QStringLiteral("/usr/bin/quillmark"), entryPath());
    QString error;
    ASSERT_TRUE(item.setEnabled(true, error));
    ASSERT_TRUE(writeFile(entryPath(), readAll(entryPath()) + "Hidden=true\n"));
    EXPECT_FALSE(item.isEnabled());
}

TEST_F(XdgLoginItemTest, AFailedRegisterLeavesNoEntryAndSaysWhy) {
    // A plain file where the autostart folder belongs: no permission check involved, so it fails as root too.
    ASSERT_TRUE(writeFile(config.filePath(QStringLiteral("autostart")), "not a folder"));
    XdgLoginItem item(QStringLiteral("/usr/bin/quillmark"), entryPath());
    QString error;
    EXPECT_FALSE(item.setEnabled(true, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(entryPath()));
    EXPECT_FALSE(item.isEnabled());
}

TEST_F(XdgLoginItemTest, ExecQuotesThePathAtBothLevels) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"/opt/my apps/quillmark", R"("/opt/my apps/quillmark" --login)"},
        {R"(/opt/a"b)", R"("/opt/a\\"b" --login)"},
        {"/opt/a$HOME", R"("/opt/a\\$HOME" --login)"},
        {"/opt/a`id`", R"("/opt/a\\`id\\`" --login)"},
        {R"(/opt/a\b)", R"("/opt/a\\\\b" --login)"},
        {"/opt/100%u", R"("/opt/100%%u" --login)"},
    };
    for (const auto& [path, exec] : cases)
        EXPECT_EQ(XdgLoginItem::execValue(path), exec) << path.toStdString();

    // No Exec line can carry a line break: the entry is refused, and nothing is written.
    EXPECT_FALSE(XdgLoginItem::entryText(QStringLiteral("/opt/a\nExec=/bin/evil")));
    XdgLoginItem item(QStringLiteral("/opt/a\nb"), entryPath());
    QString error;
    EXPECT_FALSE(item.setEnabled(true, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(entryPath()));
}

TEST_F(XdgLoginItemTest, TheDesktopLauncherStartsExactlyThatProgramWithLogin) {
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    ASSERT_FALSE(gio.isEmpty()) << "gio (libglib2.0-bin) is needed";
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral(R"(my "odd" $HOME `id` back\slash apps)"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/quillmark");
    const QString output = root.filePath(QStringLiteral("arguments.txt"));
    ASSERT_TRUE(writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$QM_ARGUMENTS.part\"\n"
                                   "mv \"$QM_ARGUMENTS.part\" \"$QM_ARGUMENTS\"\n"));
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    XdgLoginItem item(program, entryPath());
    QString error;
    ASSERT_TRUE(item.setEnabled(true, error)) << error.toStdString();
    QProcess launcher;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QM_ARGUMENTS"), output);
    launcher.setProcessEnvironment(environment);
    launcher.start(gio, {QStringLiteral("launch"), entryPath()});
    ASSERT_TRUE(launcher.waitForFinished(10000));
    EXPECT_EQ(launcher.exitCode(), 0) << launcher.readAllStandardError().toStdString();
    ASSERT_TRUE(waitUntil([&] { return readAll(output).endsWith('\n'); }, 10s));
    EXPECT_EQ(QString::fromUtf8(readAll(output)), program + QStringLiteral("\n--login\n"));
}

} // namespace

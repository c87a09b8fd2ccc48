// A typed abbreviation expands end to end: xdotool types into a Qt window, and the capture, the coordinator,
// the expansion run and the insertion of qm_expander_host (the application's wiring, on the test display) put
// the snippet there through the real clipboard, which the user gets back unchanged.
#include "AccessibleDesktopFixture.h"

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace quillmark::test {
namespace {

class ExpansionDesktopTest : public AccessibleDesktopFixture {
protected:
    // Another client owns the clipboard with this text, as a user's copy in some application would.
    void ownClipboard(const QByteArray& text) {
        const QString items = dir.filePath(QStringLiteral("clipboard.json"));
        writeJson(items, QJsonObject{{QStringLiteral("text/plain"), QString::fromLatin1(text.toBase64())}});
        ChildProcess* owner =
            desktop->spawn(QStringLiteral(QUILLMARK_INSERTION_DRIVER), {QStringLiteral("--own"), items}, xcbClient());
        ASSERT_TRUE(owner);
        ASSERT_TRUE(waitUntil([&] { return owner->lines().contains("OWNED"); }, 20s));
        ASSERT_EQ(clipboardText(), text);
    }

    QByteArray clipboardText() {
        QByteArray out;
        desktop->run(QStringLiteral("xclip"),
                     {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}, &out);
        return out;
    }

    // Starts the expansion road over a fresh library holding `snippets`; waits until capture runs.
    void startHost(const QJsonArray& snippets) {
        const QString job = dir.filePath(QStringLiteral("job.json"));
        writeJson(job, QJsonObject{{QStringLiteral("database"), dir.filePath(QStringLiteral("quillmark.sqlite"))},
                                   {QStringLiteral("snippets"), snippets}});
        host = desktop->spawn(QStringLiteral(QUILLMARK_EXPANDER_HOST), {job}, xcbClient());
        ASSERT_TRUE(host);
        ASSERT_TRUE(waitUntil([&] { return !host->lines().isEmpty() || !host->isRunning(); }, 30s))
            << host->output().toStdString();
        ASSERT_TRUE(host->lines().contains("READY")) << host->output().toStdString();
    }

    // The RUN lines so far: "1" for each run that inserted, "0" for each that did not.
    QByteArray runs() {
        QByteArray result;
        for (const QByteArray& line : host->lines())
            if (line.startsWith("RUN "))
                result += line.mid(4, 1);
        return result;
    }

    void type(const QString& text) {
        ASSERT_TRUE(desktop->run(QStringLiteral("xdotool"),
                                 {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text}));
    }

    static ChildProcess::Options xcbClient() {
        ChildProcess::Options options;
        options.extraEnvironment = {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("QT_ACCESSIBILITY=1"),
                                    QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1")};
        return options;
    }

    static void writeJson(const QString& path, const QJsonObject& object) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(object).toJson());
    }

    static QJsonObject snippet(const QString& abbreviation, const QString& content) {
        return QJsonObject{{QStringLiteral("abbreviation"), abbreviation}, {QStringLiteral("content"), content}};
    }

    QTemporaryDir dir;
    ChildProcess* host = nullptr;
};

TEST_F(ExpansionDesktopTest, TodayExpandsInTheWindowAndTheClipboardComesBack) {
    auto window = desktop->startTargetWindow();
    ASSERT_TRUE(window && window->waitForReady());
    ASSERT_NO_FATAL_FAILURE(ownClipboard("the user's own copy"));
    ASSERT_NO_FATAL_FAILURE(startHost({snippet(QStringLiteral(";today"), QStringLiteral("Today is %Y-%m-%d."))}));
    ASSERT_TRUE(focusWindowOf(window->pid()));

    type(QStringLiteral("hello ;today"));
    const QString expected =
        QStringLiteral("hello Today is %1.").arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_TRUE(window->waitForText(expected, 20s)) << window->text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return runs() == "1"; }, 20s)) << host->output().toStdString();
    // The clipboard is given back once the window has read the paste.
    EXPECT_TRUE(waitUntil([&] { return clipboardText() == "the user's own copy"; }, 10s))
        << clipboardText().toStdString();
}

TEST_F(ExpansionDesktopTest, KeyTokenMovesToTheNextField) {
    auto window = desktop->startTargetWindow(false, {QStringLiteral("--two-fields")});
    ASSERT_TRUE(window && window->waitForReady());
    ASSERT_NO_FATAL_FAILURE(
        startHost({snippet(QStringLiteral(";two"), QStringLiteral("first line%key:tab%second line"))}));
    ASSERT_TRUE(focusWindowOf(window->pid()));

    type(QStringLiteral(";two"));
    EXPECT_TRUE(window->waitForText(QStringLiteral("first line"), 20s)) << window->text().toStdString();
    const auto secondField = [&] {
        QString text;
        for (const QByteArray& line : window->process().lines())
            if (line.startsWith("TEXT2 "))
                text = QJsonDocument::fromJson("[" + line.mid(6) + "]").array().at(0).toString();
        return text;
    };
    EXPECT_TRUE(waitUntil([&] { return secondField() == QStringLiteral("second line"); }, 20s))
        << secondField().toStdString();
    EXPECT_TRUE(waitUntil([&] { return runs() == "1"; }, 20s));
}

TEST_F(ExpansionDesktopTest, BlockedApplicationGetsNothing) {
    // Launched from a desktop entry, so the workspace names it "org.example.Blocked".
    auto window = desktop->startTargetWindow(
        false, {}, {QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/org.example.Blocked.desktop")});
    ASSERT_TRUE(window && window->waitForReady());
    QJsonObject blocked = snippet(QStringLiteral(";blk"), QStringLiteral("must not appear"));
    blocked.insert(QStringLiteral("blockedApps"), QStringLiteral("com.other, org.example.Blocked"));
    ASSERT_NO_FATAL_FAILURE(startHost({blocked}));
    ASSERT_TRUE(focusWindowOf(window->pid()));

    type(QStringLiteral("x;blk"));
    ASSERT_TRUE(waitUntil([&] { return runs() == "0"; }, 20s)) << host->output().toStdString();
    EXPECT_TRUE(window->waitForText(QStringLiteral("x;blk"), 5s)) << window->text().toStdString();
}

} // namespace
} // namespace quillmark::test

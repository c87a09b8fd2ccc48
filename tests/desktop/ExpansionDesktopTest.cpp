// A typed abbreviation expands end to end: xdotool types into real applications, and the program's expansion
// road (ExpansionComposition, run by qm_expander_host on the test display) puts the snippet there through the
// real clipboard, which the user gets back unchanged, and shows its panels at the caret.
#include "AccessibleDesktopFixture.h"
#include "ProgramWindows.h"
#include "WriterProfile.h"
#include "X11TestClient.h"

#include "capture/CaretAnchor.h"
#include "support/FakeScreens.h"
#include "support/FakeWorkspace.h"

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>

namespace quillmark::test {
namespace {

class ExpansionDesktopTest : public AccessibleDesktopFixture {
protected:
    using Formats = QList<std::pair<QString, QByteArray>>;

    // The road goes with its test: the tests share the desktop, and a road left running would expand the next
    // test's abbreviations as well (two insertions of one ";img").
    void TearDown() override {
        if (host)
            host->stop();
    }

    // Another client owns the clipboard with this text, as a user's copy in some application would; with
    // `primary`, the primary selection too, as text the user selected would.
    void ownClipboard(const QByteArray& text) { ownClipboard({{QStringLiteral("text/plain"), text}}); }
    void ownClipboard(const Formats& formats, const Formats& primary = {}) {
        const auto writeItems = [&](const QString& name, const Formats& items) {
            const QString path = dir.filePath(name);
            QJsonObject object;
            for (const auto& [format, bytes] : items)
                object.insert(format, QString::fromLatin1(bytes.toBase64()));
            writeJson(path, object);
            return path;
        };
        QStringList arguments{QStringLiteral("--own"), writeItems(QStringLiteral("clipboard.json"), formats)};
        if (!primary.isEmpty())
            arguments << writeItems(QStringLiteral("primary.json"), primary);
        ChildProcess* owner = desktop->spawn(QStringLiteral(QUILLMARK_INSERTION_DRIVER), arguments, xcbClient());
        ASSERT_TRUE(owner);
        ASSERT_TRUE(waitUntil([&] { return owner->lines().contains("OWNED"); }, 20s));
        for (const auto& [format, bytes] : formats)
            ASSERT_EQ(clipboardText(format), bytes);
        for (const auto& [format, bytes] : primary)
            ASSERT_EQ(clipboardText(format, QStringLiteral("primary")), bytes);
    }

    // `selection`: "clipboard" or "primary".
    QByteArray clipboardText(const QString& format = QStringLiteral("text/plain"),
                             const QString& selection = QStringLiteral("clipboard")) {
        QByteArray out;
        desktop->run(QStringLiteral("xclip"),
                     {QStringLiteral("-o"), QStringLiteral("-selection"), selection, QStringLiteral("-t"), format},
                     &out);
        return out;
    }

    // Starts the expansion road over a fresh library holding `snippets`; waits until capture runs.
    void startHost(const QJsonArray& snippets, const QString& screenshots = {}) {
        const QString job = dir.filePath(QStringLiteral("job.json"));
        QFile::remove(dir.filePath(QStringLiteral("quillmark.sqlite")));
        writeJson(job, QJsonObject{{QStringLiteral("database"), dir.filePath(QStringLiteral("quillmark.sqlite"))},
                                   {QStringLiteral("snippets"), snippets},
                                   {QStringLiteral("screenshots"), screenshots}});
        host = desktop->spawn(QStringLiteral(QUILLMARK_EXPANDER_HOST), {job}, xcbClient());
        ASSERT_TRUE(host);
        ASSERT_TRUE(waitUntil(
            [&] {
                const QList<QByteArray> lines = host->lines();
                return lines.contains("READY") ||
                       std::any_of(lines.begin(), lines.end(),
                                   [](const QByteArray& l) { return l.startsWith("ERROR"); }) ||
                       !host->isRunning();
            },
            30s))
            << host->output().toStdString();
        ASSERT_TRUE(host->lines().contains("READY")) << host->output().toStdString();
    }

    // Focuses the window of `pid` and waits until the road has taken in that its application is in front. It
    // forgets what was typed when it learns of that, which without a window manager is by polling, a while
    // after the focus moved: keys typed before then would be lost.
    bool focusForHost(pid_t pid) { return focusWindowOf(pid) && hostSeesInFront(pid); }

    // Waits until the road has taken in that the application of `pid` is in front.
    bool hostSeesInFront(pid_t pid) {
        const QByteArray front = "FRONT " + QByteArray::number(pid);
        return waitUntil(
            [&] {
                QByteArray last;
                for (const QByteArray& line : host->lines())
                    if (line.startsWith("FRONT "))
                        last = line;
                return last == front;
            },
            20s);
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

    // ";img", an image snippet whose picture is the file at `tiffPath`.
    static QJsonObject imageSnippet(const QString& tiffPath) {
        QJsonObject image = snippet(QStringLiteral(";img"), QString());
        image.insert(QStringLiteral("contentType"), QStringLiteral("image"));
        image.insert(QStringLiteral("imageFile"), tiffPath);
        return image;
    }

    // The image snippet's picture, 40 by 30, #c81e5a with a #1e5ac8 bottom-right quarter, stored as the snippet
    // editor stores it (TIFF); its path, empty when it cannot be written.
    QString writeSnippetPicture() {
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(QColor(0xc8, 0x1e, 0x5a));
        for (int y = 15; y < 30; ++y)
            for (int x = 20; x < 40; ++x)
                picture.setPixelColor(x, y, QColor(0x1e, 0x5a, 0xc8));
        const QString path = dir.filePath(QStringLiteral("picture.tiff"));
        QImageWriter writer(path, QByteArrayLiteral("tiff"));
        writer.setCompression(1);
        return writer.write(picture) ? path : QString();
    }

    // A user's clipboard with a picture of his own (8 by 8, half transparent) beside its text.
    static Formats usersClipboardWithPicture() {
        QImage users(8, 8, QImage::Format_ARGB32);
        users.fill(QColor(10, 200, 30, 128));
        QByteArray usersPng;
        QBuffer buffer(&usersPng);
        buffer.open(QIODevice::WriteOnly);
        users.save(&buffer, "PNG");
        return {{QStringLiteral("text/plain"), QByteArrayLiteral("the user's own copy")},
                {QStringLiteral("image/png"), usersPng}};
    }

    QTemporaryDir dir;
    ChildProcess* host = nullptr;
};

TEST_F(ExpansionDesktopTest, TodayExpandsInTheWindowAndTheClipboardComesBack) {
    auto window = desktop->startTargetWindow();
    ASSERT_TRUE(window && window->waitForReady());
    ASSERT_NO_FATAL_FAILURE(ownClipboard("the user's own copy"));
    ASSERT_NO_FATAL_FAILURE(startHost({snippet(QStringLiteral(";today"), QStringLiteral("Today is %Y-%m-%d."))}));
    ASSERT_TRUE(focusForHost(window->pid())) << host->output().toStdString();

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
    ASSERT_TRUE(focusForHost(window->pid())) << host->output().toStdString();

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
    ASSERT_TRUE(focusForHost(window->pid())) << host->output().toStdString();

    type(QStringLiteral("x;blk"));
    ASSERT_TRUE(waitUntil([&] { return runs() == "0"; }, 20s)) << host->output().toStdString();
    EXPECT_TRUE(window->waitForText(QStringLiteral("x;blk"), 5s)) << window->text().toStdString();
}

// An image snippet holds its picture as TIFF, which GTK's image paste never asks for (it asks for PNG, JPEG,
// GIF or BMP): the picture must arrive all the same, and the user's clipboard, a picture among its formats,
// must come back byte for byte.
TEST_F(ExpansionDesktopTest, AnImageSnippetPastesThePictureIntoAGtkTextViewAndTheClipboardComesBack) {
    const QString tiffPath = writeSnippetPicture();
    ASSERT_FALSE(tiffPath.isEmpty());
    const Formats userClipboard = usersClipboardWithPicture();
    ASSERT_NO_FATAL_FAILURE(ownClipboard(userClipboard));
    ASSERT_NO_FATAL_FAILURE(startHost({imageSnippet(tiffPath)}));

    ChildProcess* view = desktop->spawn(QStringLiteral("/usr/bin/python3"),
                                        {QStringLiteral(QUILLMARK_GTK_IMAGE_VIEW), QStringLiteral("pictures")},
                                        ChildProcess::Options{true, true, {}});
    ASSERT_TRUE(view);
    ASSERT_TRUE(focusForHost(view->pid())) << host->output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return view->lines().contains("READY"); }, 20s)) << view->output().toStdString();

    type(QStringLiteral(";img"));
    const auto pasted = [&] {
        const QList<QByteArray> lines = view->lines();
        return std::any_of(lines.begin(), lines.end(),
                           [](const QByteArray& l) { return l.startsWith("IMAGE") || l == "NO-IMAGE"; });
    };
    ASSERT_TRUE(waitUntil(pasted, 20s)) << view->output().toStdString() << host->output().toStdString();
    EXPECT_TRUE(view->lines().contains("IMAGE 40 30 #c81e5a #1e5ac8")) << view->output().toStdString();
    // Both pictures under the one ownership the paste read, the PNG first: applications take the first image
    // type they know, and some that name TIFF never read it.
    QList<QByteArray> offered;
    for (const QByteArray& line : view->lines())
        if (line.startsWith("OFFERED "))
            offered = line.mid(8).split(' ');
    const qsizetype png = offered.indexOf("image/png");
    const qsizetype tiff = offered.indexOf("image/tiff");
    EXPECT_TRUE(png >= 0 && tiff > png) << view->output().toStdString();
    QByteArray text;
    for (const QByteArray& line : view->lines())
        if (line.startsWith("TEXT "))
            text = line.mid(5);
    EXPECT_EQ(text, "\"\"") << "the abbreviation is erased";
    ASSERT_TRUE(waitUntil([&] { return runs() == "1"; }, 20s)) << host->output().toStdString();
    for (const auto& [format, bytes] : userClipboard)
        EXPECT_TRUE(waitUntil([&] { return clipboardText(format) == bytes; }, 10s)) << format.toStdString();
}

// The picture Writer put in a document, as it writes it into the RTF of a copy: the PNG after "\pngblip", in
// hexadecimal digits up to the end of the group. Null when there is none.
QImage pictureInRtf(const QByteArray& rtf) {
    qsizetype at = rtf.indexOf("\\pngblip");
    if (at < 0)
        return {};
    at = rtf.indexOf("89504e470d0a1a0a", at);
    if (at < 0)
        return {};
    const qsizetype end = rtf.indexOf('}', at);
    QByteArray hex = rtf.mid(at, end < 0 ? -1 : end - at);
    hex.removeIf([](char c) { return c == '\n' || c == '\r' || c == ' '; });
    return QImage::fromData(QByteArray::fromHex(hex), "PNG");
}

// LibreOffice Writer takes a pasted picture only in a type it reads (not TIFF), and asks for it when its own
// paste runs, after the paste key: the document must end up holding the snippet's picture (not the user's,
// which is back on the clipboard by then) in the abbreviation's place, and the user's clipboard must come back
// byte for byte.
TEST_F(ExpansionDesktopTest, AnImageSnippetPastesThePictureIntoLibreOfficeWriterAndTheClipboardComesBack) {
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        GTEST_SKIP() << "LibreOffice Writer is not installed";
    const QString tiffPath = writeSnippetPicture();
    ASSERT_FALSE(tiffPath.isEmpty());
    const QStringList arguments = writerArguments(dir.filePath(QStringLiteral("office")));
    ASSERT_FALSE(arguments.isEmpty());
    ASSERT_TRUE(desktop->spawn(QStringLiteral("soffice"), arguments, ChildProcess::Options{true, true, {}}));
    const QString window = waitForWindow(*desktop, QStringLiteral("LibreOffice Writer$"), 90s);
    ASSERT_FALSE(window.isEmpty());
    // Its window belongs to the office suite's own process, not to the one started. It goes with the test: the
    // other tests of the suite share the desktop.
    QByteArray pidText;
    ASSERT_TRUE(desktop->run(QStringLiteral("xdotool"), {QStringLiteral("getwindowpid"), window}, &pidText));
    const pid_t pid = pid_t(pidText.trimmed().toLongLong());
    ASSERT_GT(pid, 0);
    const auto quitWriter = qScopeGuard([pid] { ::kill(pid, SIGTERM); });
    const auto focus = [&] { return desktop->run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), window}); };
    const auto key = [&](const QString& keys) {
        return desktop->run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
    };
    // The text copied from Writer (which may end it with a null).
    const auto copiedText = [&] {
        QByteArray text = clipboardText();
        text.removeIf([](char c) { return c == '\0'; });
        return text.trimmed();
    };
    // The document takes keys once it is shown: a mark typed into it and copied comes out of the clipboard.
    ASSERT_TRUE(waitUntil(
        [&] {
            focus();
            key(QStringLiteral("ctrl+a"));
            key(QStringLiteral("BackSpace"));
            desktop->run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("#")});
            key(QStringLiteral("ctrl+a"));
            key(QStringLiteral("ctrl+c"));
            return waitUntil([&] { return copiedText() == "#"; }, 3s);
        },
        60s))
        << copiedText().toStdString();
    ASSERT_TRUE(key(QStringLiteral("BackSpace")));

    const Formats userClipboard = usersClipboardWithPicture();
    ASSERT_NO_FATAL_FAILURE(ownClipboard(userClipboard));
    ASSERT_NO_FATAL_FAILURE(startHost({imageSnippet(tiffPath)}));
    ASSERT_TRUE(focus());
    ASSERT_TRUE(hostSeesInFront(pid)) << host->output().toStdString();

    type(QStringLiteral(";img"));
    ASSERT_TRUE(waitUntil([&] { return runs() == "1"; }, 20s)) << host->output().toStdString();
    for (const auto& [format, bytes] : userClipboard)
        EXPECT_TRUE(waitUntil([&] { return clipboardText(format) == bytes; }, 10s)) << format.toStdString();

    // The whole document copied: its text and its picture. The pasted picture is selected at first.
    ASSERT_TRUE(key(QStringLiteral("Escape")));
    ASSERT_TRUE(key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(key(QStringLiteral("ctrl+c")));
    QByteArray rtf;
    waitUntil(
        [&] {
            rtf = clipboardText(QStringLiteral("text/rtf"));
            return rtf.contains("\\rtf");
        },
        10s);
    const QImage picture = pictureInRtf(rtf);
    ASSERT_FALSE(picture.isNull()) << "no picture in the document: " << rtf.left(2000).toStdString();
    EXPECT_EQ(picture.size(), QSize(40, 30));
    EXPECT_EQ(picture.pixelColor(0, 0).name(), QStringLiteral("#c81e5a"));
    EXPECT_EQ(picture.pixelColor(39, 29).name(), QStringLiteral("#1e5ac8"));
    EXPECT_EQ(copiedText(), QByteArray()) << "the abbreviation is erased";
}

// One program, four kinds of text field: a Qt line edit (also a tall one), a GTK entry, terminals (one that
// pastes the clipboard, and xterm, which pastes only the primary selection; neither tells anyone where its
// cursor is) and a textarea in Chromium as Debian installs it (no flags), started before the program and after
// it, and typed into as soon as it is in front. Each gets the plain snippet with the user's
// clipboard and primary selection given back byte for byte; the suggestion panel appears next to the caret or the
// terminal's cursor, and the fill-in form opens beside it and its answer goes in. Standard output carries nothing
// but the host's own report lines all along.
class ExpansionRoadDesktopTest : public ExpansionDesktopTest {
protected:
    enum class Kind { qt, gtk, terminal, chromium };

    // A field to type into.
    struct Field {
        Kind kind = Kind::qt;
        ChildProcess* process = nullptr;
        std::unique_ptr<TargetWindow> window; // the Qt row
        QString output;                       // the terminal row: the file its shell writes each line to
    };

    // `terminal`: the terminal program of the terminal row.
    // `tall`: the Qt line edit 120 pixels high.
    Field startField(Kind kind, const QString& terminal = {}, bool tall = false) {
        Field field;
        field.kind = kind;
        if (kind == Kind::qt) {
            field.window =
                desktop->startTargetWindow(false, tall ? QStringList{QStringLiteral("--tall")} : QStringList{});
            if (field.window && field.window->waitForReady())
                field.process = &field.window->process();
        } else if (kind == Kind::gtk) {
            field.process =
                desktop->spawn(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--title=road")},
                               ChildProcess::Options{true, true, {}});
        } else if (kind == Kind::terminal) {
            // The shell's line editing (the erasing BackSpaces) and the pasted text end up in the file.
            field.output = dir.filePath(QStringLiteral("terminal-%1.txt").arg(++terminalCount));
            field.process = desktop->spawn(
                terminal,
                {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("while IFS= read -r line; do printf '%s\\n' \"$line\" >> \"$0\"; done"), field.output},
                ChildProcess::Options{true, true, {}});
        } else {
            QFile page(dir.filePath(QStringLiteral("page.html")));
            if (!page.open(QIODevice::WriteOnly))
                return field;
            page.write("<html><head><title>road</title></head><body style='margin:0'><div style='height:200px'></div>"
                       "<textarea autofocus style='margin-left:150px;width:500px;height:250px'></textarea>"
                       "</body></html>");
            page.close();
            // What a sandbox-less run as root needs, and a profile of its own; nothing about accessibility.
            field.process = desktop->spawn(
                QStringLiteral("chromium"),
                {QStringLiteral("--no-sandbox"), QStringLiteral("--no-first-run"),
                 QStringLiteral("--disable-background-networking"), QStringLiteral("--password-store=basic"),
                 QStringLiteral("--user-data-dir=") + dir.filePath(QStringLiteral("chromium-%1").arg(++chromiumCount)),
                 QStringLiteral("--window-position=200,150"), QStringLiteral("--window-size=900,650"),
                 QUrl::fromLocalFile(page.fileName()).toString()},
                ChildProcess::Options{true, true, {}});
            // The page is read (its title names the window) before anyone types into it, as a user waits for it.
            if (field.process && waitForWindow(*desktop, QStringLiteral("^road"), 60s).isEmpty())
                field.process = nullptr;
        }
        return field;
    }

    // The text of the focused field of `pid`, as its application tells it.
    QString focusedText(qint64 pid) {
        const auto focused =
            accessibility->copyAttributeValue(accessibility->systemWideElement(), ax::focusedUIElement).toElement();
        if (!focused || accessibility->processIdentifier(*focused) != pid)
            return QStringLiteral("<no focus>");
        return accessibility->copyAttributeValue(*focused, ax::value).toString().value_or(QString());
    }

    // What the browser's field holds, for a failure's message.
    QString shownText(Field& field) {
        return field.kind == Kind::chromium ? QStringLiteral("the field holds: ") + focusedText(field.process->pid())
                                            : QString();
    }

    // Empties the textarea for the next check (the browser is started once per row).
    void clearField(Field& field) {
        if (field.kind != Kind::chromium)
            return;
        key(QStringLiteral("ctrl+a"));
        key(QStringLiteral("BackSpace"));
        waitUntil([&] { return focusedText(field.process->pid()).isEmpty(); }, 10s);
    }

    // Waits for the run after the first `runsBefore`, ends the line where needed and waits until the field
    // holds `expected`.
    bool fieldHolds(Field& field, const QString& expected, qsizetype runsBefore) {
        if (!waitUntil([&] { return runs().size() > runsBefore; }, 20s))
            return false;
        if (field.kind == Kind::qt)
            return field.window->waitForText(expected, 20s);
        if (field.kind == Kind::chromium)
            return waitUntil([&] { return focusedText(field.process->pid()) == expected; }, 20s);
        // The GTK entry prints its text when answered with Return, and so does the terminal's shell.
        desktop->run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
        if (field.kind == Kind::gtk)
            return waitUntil([&] { return field.process->lines().contains(expected.toUtf8()); }, 20s);
        return waitUntil(
            [&] {
                QFile file(field.output);
                return file.open(QIODevice::ReadOnly) && file.readAll() == expected.toUtf8() + '\n';
            },
            20s);
    }

    // The caret of the focused field of `pid`, in X root coordinates, as the field itself reports it.
    std::optional<QRectF> caretOf(qint64 pid) {
        std::optional<QRectF> caret;
        waitUntil(
            [&] {
                const auto focused =
                    accessibility->copyAttributeValue(accessibility->systemWideElement(), ax::focusedUIElement)
                        .toElement();
                if (!focused || accessibility->processIdentifier(*focused) != pid)
                    return false;
                caret = CaretAnchor::exactCaretRect(*focused);
                return caret.has_value();
            },
            10s);
        return caret;
    }

    // Where a terminal that has printed nothing draws its cursor after `column` typed characters, from what its
    // window tells the window manager: where the window is, the cell it steps its size by and the border
    // around the cells (its base size).
    std::optional<QRectF> terminalCursor(pid_t pid, int column) {
        QByteArray ids;
        if (!desktop->run(QStringLiteral("xdotool"),
                          {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                           QString::number(pid)},
                          &ids) ||
            ids.trimmed().isEmpty())
            return std::nullopt;
        const QString window = QString::fromUtf8(ids.trimmed().split('\n').last());
        const QRect frame = windowGeometry(*desktop, window);
        QByteArray hints;
        desktop->run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_NORMAL_HINTS")},
                     &hints);
        const auto pair = [&](const QByteArray& label) -> std::optional<QSize> {
            for (const QByteArray& line : hints.split('\n'))
                if (const qsizetype at = line.indexOf(label); at >= 0) {
                    const QList<QByteArray> words = line.mid(at + label.size()).trimmed().split(' ');
                    if (words.size() >= 3)
                        return QSize(words[0].toInt(), words[2].toInt());
                }
            return std::nullopt;
        };
        const auto cell = pair("resize increment:");
        const auto base = pair("base size:");
        if (frame.isEmpty() || !cell || !base)
            return std::nullopt;
        return QRectF(frame.x() + base->width() / 2 + column * cell->width(), frame.y() + base->height() / 2, 1,
                      cell->height());
    }

    // Where the user types in `field` now: the caret it tells, or the terminal's cursor after `column` keys.
    std::optional<QRectF> typingPoint(Field& field, int column) {
        if (field.kind == Kind::terminal)
            return terminalCursor(field.process->pid(), column);
        return caretOf(field.process->pid());
    }

    // The SHOWN and HIDDEN lines of one panel from `since` (monotonic nanoseconds) on.
    struct PanelEvent {
        bool shown = false;
        QRect frame;
        qint64 at = 0;
    };
    std::vector<PanelEvent> panelEvents(const QByteArray& panel, qint64 since) {
        std::vector<PanelEvent> events;
        for (const QByteArray& line : host->lines()) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() < 3 || words[1] != panel)
                continue;
            PanelEvent event;
            if (words[0] == "SHOWN" && words.size() == 7) {
                event.shown = true;
                event.frame = QRect(words[2].toInt(), words[3].toInt(), words[4].toInt(), words[5].toInt());
                event.at = words[6].toLongLong();
            } else if (words[0] == "HIDDEN") {
                event.at = words[2].toLongLong();
            } else {
                continue;
            }
            if (event.at >= since)
                events.push_back(event);
        }
        return events;
    }

    std::optional<PanelEvent> firstShown(const QByteArray& panel, qint64 since) {
        for (const PanelEvent& event : panelEvents(panel, since))
            if (event.shown)
                return event;
        return std::nullopt;
    }

    static qint64 monotonicNs() {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    static double distance(const QRectF& a, const QRectF& b) {
        const double dx = std::max({0.0, a.left() - b.right(), b.left() - a.right()});
        const double dy = std::max({0.0, a.top() - b.bottom(), b.top() - a.bottom()});
        return std::hypot(dx, dy);
    }

    void key(const QString& keys) {
        ASSERT_TRUE(desktop->run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}));
    }

    // Types `text` until `answered` holds; should a key still be lost on the way, it is typed again (after
    // erasing it).
    bool typeUntil(const QString& text, const std::function<bool()>& answered) {
        return waitUntil(
            [&] {
                type(text);
                if (waitUntil(answered, 5s))
                    return true;
                for (qsizetype i = 0; i < text.size(); ++i)
                    key(QStringLiteral("BackSpace"));
                return false;
            },
            40s);
    }

    bool panelShownSince(const QByteArray& panel, qint64 since) { return firstShown(panel, since).has_value(); }

    // Says on the accessibility bus that the desktop's accessibility is on, as it is wherever a screen reader or
    // the program ran before: applications started from now on join the bus.
    void accessibilityOnInTheDesktop() {
        ASSERT_TRUE(desktop->run(QStringLiteral("dbus-send"),
                                 {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                  QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                  QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                                  QStringLiteral("string:org.a11y.Status"), QStringLiteral("string:IsEnabled"),
                                  QStringLiteral("variant:boolean:true")}));
    }

    int terminalCount = 0;
    int chromiumCount = 0;
};

TEST_F(ExpansionRoadDesktopTest, HelloSuggestionsAndFillInFormInQtGtkTerminalsAndChromium) {
    // The caret as the field reports it, read from this process.
    FakeWorkspace workspace;
    FakeScreens screens;
    screens.addScreen(QRectF(0, 0, screenWidth, screenHeight));
    CaretAnchor::Services services;
    services.accessibility = accessibility;
    services.workspace = &workspace;
    services.screens = &screens;
    services.printLine = [](const QString&) {};
    ScopedCaretAnchorServices scoped(services);

    const QByteArray html = QByteArrayLiteral("<b>the user's</b> own copy \xc3\xa9\x00\xff");
    const Formats userClipboard{{QStringLiteral("text/plain"), QByteArrayLiteral("the user's own copy \xc3\xa9")},
                                {QStringLiteral("text/html"), html}};
    const Formats userSelection{{QStringLiteral("text/plain"), QByteArrayLiteral("text the user selected \xc3\xb1")}};
    const QJsonArray snippets{snippet(QStringLiteral(";hello"), QStringLiteral("Hello, world!")),
                              snippet(QStringLiteral(";sig"), QStringLiteral("Regards, %filltext:name=Name%"))};
    QDir().mkpath(QStringLiteral(QUILLMARK_SCREENSHOT_DIR));

    const struct {
        const char* name;
        Kind kind;
        const char* program;    // the terminal program
        bool startedBeforeHost; // the field's application runs before the program starts
        bool tall = false;      // a single-line field much higher than its text
    } rows[] = {{"qt", Kind::qt, "", false},
                {"qt-tall", Kind::qt, "", false, true},
                {"gtk", Kind::gtk, "", false},
                {"stterm", Kind::terminal, "stterm", false},
                {"xterm", Kind::terminal, "xterm", false},
                {"chromium-before", Kind::chromium, "", true},
                {"chromium-after", Kind::chromium, "", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.kind == Kind::chromium && QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty()) {
            std::printf("[ SKIPPED  ] the %s row: chromium is not installed\n", row.name);
            continue;
        }
        const QString program = QString::fromLatin1(row.program);
        const bool reused = row.kind == Kind::chromium; // one browser for the whole row: it starts slowly
        ASSERT_NO_FATAL_FAILURE(ownClipboard(userClipboard, userSelection));
        Field kept;
        if (row.startedBeforeHost) {
            ASSERT_NO_FATAL_FAILURE(accessibilityOnInTheDesktop());
            kept = startField(row.kind, program);
            ASSERT_TRUE(kept.process);
        }
        ASSERT_NO_FATAL_FAILURE(startHost(snippets, QStringLiteral(QUILLMARK_SCREENSHOT_DIR "/") +
                                                        QString::fromLatin1(row.name) + QLatin1Char('-')));
        if (reused && !kept.process) {
            kept = startField(row.kind, program);
            ASSERT_TRUE(kept.process);
        }
        const auto takeField = [&]() -> Field {
            if (reused)
                return Field{kept.kind, kept.process, nullptr, {}};
            return startField(row.kind, program, row.tall);
        };
        const auto done = [&](Field& field) {
            if (reused)
                clearField(field);
            else
                field.process->stop();
        };

        // ";hello" expands; the clipboard and the primary selection come back byte for byte in every format.
        {
            Field field = takeField();
            ASSERT_TRUE(field.process);
            ASSERT_TRUE(focusForHost(field.process->pid())) << host->output().toStdString();
            // Typed at once: a browser is asked for its page's accessibility as it comes to the front, and builds
            // it while these keys, the erasing and the paste reach it. The snippet goes in, or (when the check
            // before the erasing finds the page's field only now) the abbreviation stays as typed; never is it
            // erased without the snippet arriving.
            ASSERT_TRUE(typeUntil(QStringLiteral(";hello"), [&] { return !runs().isEmpty(); }))
                << host->output().toStdString();
            if (field.kind == Kind::chromium && runs() == "0") {
                EXPECT_TRUE(
                    waitUntil([&] { return focusedText(field.process->pid()) == QStringLiteral(";hello"); }, 20s))
                    << host->output().toStdString() << shownText(field).toStdString();
                // Typed again a moment later, it expands.
                clearField(field);
                ASSERT_TRUE(typeUntil(QStringLiteral(";hello"), [&] { return runs().size() > 1; }))
                    << host->output().toStdString();
            }
            EXPECT_TRUE(fieldHolds(field, QStringLiteral("Hello, world!"), runs().size() - 1))
                << host->output().toStdString() << shownText(field).toStdString();
            EXPECT_TRUE(runs() == "1" || (field.kind == Kind::chromium && runs() == "01")) << runs().toStdString();
            for (const auto& [format, bytes] : userClipboard)
                EXPECT_TRUE(waitUntil([&] { return clipboardText(format) == bytes; }, 10s))
                    << format.toStdString() << ": " << clipboardText(format).toStdString();
            for (const auto& [format, bytes] : userSelection)
                EXPECT_TRUE(waitUntil([&] { return clipboardText(format, QStringLiteral("primary")) == bytes; }, 10s))
                    << "primary " << format.toStdString() << ": "
                    << clipboardText(format, QStringLiteral("primary")).toStdString();
            done(field);
        }

        // ";he": the panel beside the caret or the terminal's cursor, gone at the next key.
        {
            Field field = takeField();
            ASSERT_TRUE(field.process);
            ASSERT_TRUE(focusForHost(field.process->pid())) << host->output().toStdString();
            // The panel for ";h" first, so that the one looked at below is the next.
            const qint64 stepStart = monotonicNs();
            ASSERT_TRUE(typeUntil(QStringLiteral(";h"), [&] { return panelShownSince("suggestion", stepStart); }))
                << host->output().toStdString();
            const qint64 beforeKey = monotonicNs();
            if (row.kind == Kind::qt || row.kind == Kind::gtk) {
                ASSERT_TRUE(caretOf(field.process->pid())) << "the field never told its caret";
                // The key straight through XTEST from here: the time is taken as it goes, not before a helper
                // program starts.
                XDisplay display(desktop->displayNameUtf8());
                display.pressKey(26); // the E key
                display.sync();
            } else {
                key(QStringLiteral("e"));
            }
            ASSERT_TRUE(waitUntil([&] { return firstShown("suggestion", beforeKey).has_value(); }, 5s))
                << host->output().toStdString();
            const PanelEvent shown = *firstShown("suggestion", beforeKey);
            const std::optional<QRectF> caret = typingPoint(field, 3);
            ASSERT_TRUE(caret);
            EXPECT_LE(distance(shown.frame, *caret), 40.0) << "panel at " << shown.frame.x() << "," << shown.frame.y()
                                                           << " caret " << caret->x() << "," << caret->y();
            // Never over the typed line: its top edge is at or below the caret's bottom.
            EXPECT_GE(shown.frame.top(), caret->bottom() - 1) << shown.frame.top() << " caret " << caret->bottom();
            if (row.tall) {
                // The line edit draws its text in its middle, whatever it tells of its characters.
                const auto focused =
                    accessibility->copyAttributeValue(accessibility->systemWideElement(), ax::focusedUIElement)
                        .toElement();
                ASSERT_TRUE(focused);
                const auto position = accessibility->copyAttributeValue(*focused, ax::position).toPoint();
                const auto size = accessibility->copyAttributeValue(*focused, ax::size).toSize();
                ASSERT_TRUE(position && size);
                const double middle = position->y() + size->height() / 2;
                EXPECT_GE(shown.frame.top(), middle + 6) << shown.frame.top() << " field middle " << middle;
            }
            if (row.kind == Kind::qt || row.kind == Kind::gtk) {
                // The tall field's caret costs one more request; the time is the ordinary fields' measure.
                if (!row.tall) {
                    EXPECT_LT(shown.at - beforeKey, 200'000'000) << (shown.at - beforeKey) / 1000000 << " ms";
                }
                // Its top-left corner just right of the caret, a small gap below it. The caret is measured 50 ms
                // after the key: an application busy enough to draw the key later leaves it one character behind.
                EXPECT_NEAR(shown.frame.left(), caret->right() + 8, 12)
                    << shown.frame.left() << " caret " << caret->x();
                EXPECT_LE(shown.frame.top(), caret->bottom() + 20) << shown.frame.top() << " caret " << caret->bottom();
            }
            waitUntil([&] { return host->lines().contains("SCREENSHOT suggestion"); }, 5s);

            const qint64 beforeNextKey = monotonicNs();
            key(QStringLiteral("x"));
            EXPECT_TRUE(waitUntil(
                [&] {
                    const auto events = panelEvents("suggestion", beforeNextKey);
                    return !events.empty() && !events.back().shown;
                },
                5s))
                << host->output().toStdString();
            if (reused)
                for (int i = 0; i < 4; ++i)
                    key(QStringLiteral("BackSpace"));
            done(field);
        }

        // ";sig": the form opens at the caret or the terminal's cursor; its answer goes in, and the clipboard is
        // the user's again.
        {
            Field field = takeField();
            ASSERT_TRUE(field.process);
            ASSERT_TRUE(focusForHost(field.process->pid())) << host->output().toStdString();
            const qsizetype runsBefore = runs().size();
            const qint64 stepStart = monotonicNs();
            ASSERT_TRUE(typeUntil(QStringLiteral(";si"), [&] { return panelShownSince("suggestion", stepStart); }))
                << host->output().toStdString();
            // Measured before the form takes the keyboard: the field's own report is not asked while it is up.
            const std::optional<QRectF> caret = typingPoint(field, 3);
            ASSERT_TRUE(caret) << "no caret to compare with";
            const qint64 beforeKey = monotonicNs();
            key(QStringLiteral("g"));
            ASSERT_TRUE(waitUntil([&] { return firstShown("fillin", beforeKey).has_value(); }, 10s))
                << host->output().toStdString();
            const PanelEvent form = *firstShown("fillin", beforeKey);
            EXPECT_LE(distance(form.frame, *caret), 40.0) << "form at " << form.frame.x() << "," << form.frame.y()
                                                          << " caret " << caret->x() << "," << caret->y();
            waitUntil([&] { return host->lines().contains("SCREENSHOT fillin"); }, 5s);
            type(QStringLiteral("Ada"));
            key(QStringLiteral("Return"));
            EXPECT_TRUE(fieldHolds(field, QStringLiteral("Regards, Ada"), runsBefore))
                << host->output().toStdString() << shownText(field).toStdString();
            EXPECT_TRUE(runs().endsWith('1')) << runs().toStdString();
            for (const auto& [format, bytes] : userClipboard)
                EXPECT_TRUE(waitUntil([&] { return clipboardText(format) == bytes; }, 10s))
                    << format.toStdString() << ": " << clipboardText(format).toStdString();
            done(field);
        }
        if (reused)
            kept.process->stop();

        // Standard output held the host's report lines and nothing else while all this was typed.
        for (const QByteArray& line : host->lines()) {
            static const QList<QByteArray> reports{"READY", "RUN",        "SHOWN",           "HIDDEN",
                                                   "FRONT", "SCREENSHOT", "NO-ACCESSIBILITY"};
            EXPECT_TRUE(std::any_of(reports.begin(), reports.end(),
                                    [&](const QByteArray& r) { return line.split(' ').front() == r; }))
                << "stray output: " << line.toStdString();
        }
        host->stop();
    }
}

} // namespace
} // namespace quillmark::test

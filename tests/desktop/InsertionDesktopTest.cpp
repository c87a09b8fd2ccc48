// The insertion against real applications on a private X server: the driver program (a real X client, as
// the application is) erases the abbreviation and pastes through the CLIPBOARD selection, and the clipboard
// that other clients owned before comes back byte for byte.
#include "AccessibleDesktopFixture.h"
#include "X11TestClient.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <cstdlib>

namespace quillmark::test {
namespace {

class InsertionDesktopTest : public AccessibleDesktopFixture {
protected:
    void SetUp() override {
        AccessibleDesktopFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
    }

    void TearDown() override {
        if (desktop && setupError.isEmpty()) {
            EXPECT_EQ(pressedKeys(), QList<int>()) << "a key was left pressed";
        }
    }

    // X key codes that the server holds down now.
    static QList<int> pressedKeys() {
        XDisplay display(desktop->displayNameUtf8());
        xcb_connection_t* c = display.connection();
        QList<int> down;
        if (auto* reply = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr)) {
            for (int code = 8; code < 256; ++code)
                if (reply->keys[code / 8] & (1u << (code % 8)))
                    down.append(code);
            std::free(reply);
        }
        return down;
    }

    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    static ChildProcess::Options xcbClient() {
        return ChildProcess::Options{true, false, {QStringLiteral("QT_QPA_PLATFORM=xcb")}};
    }

    // Runs one insertion in the driver; returns its output lines once it reported its result. `trigger` runs
    // once the driver is up (it types the abbreviation's last key), then the driver captures and inserts. The
    // driver keeps running (it owns the restored clipboard) until the session ends.
    QList<QByteArray> insert(
        QJsonObject job, const std::function<bool()>& trigger = [] { return true; }) {
        const QString go = dir.filePath(QStringLiteral("go%1").arg(++jobs));
        job["goFile"] = go;
        const QString path = writeFile(QStringLiteral("job%1.json").arg(jobs), QJsonDocument(job).toJson());
        ChildProcess* driver = desktop->spawn(QStringLiteral(QUILLMARK_INSERTION_DRIVER), {path}, xcbClient());
        if (!driver || !waitUntil([&] { return driver->lines().contains("READY"); }, 30s))
            return {"ERROR the driver did not start"};
        if (!trigger())
            return {"ERROR the trigger did not arrive"};
        writeFile(QStringLiteral("go%1").arg(jobs), "go");
        waitUntil(
            [&] {
                const auto lines = driver->lines();
                return !lines.isEmpty() && (lines.last().startsWith("RESULT") || lines.last().startsWith("ERROR"));
            },
            30s);
        return driver->lines();
    }

    // Types the abbreviation's last key into the Qt target and waits until it shows `expected`.
    std::function<bool()> typeInto(TargetWindow& target, const QString& key, const QString& expected) {
        return [this, &target, key, expected] { return type(key) && target.waitForText(expected, 10s); };
    }

    // The clipboard as another client reads it, for one target.
    static QByteArray clipboard(const QString& target) {
        QByteArray out;
        desktop->run(QStringLiteral("xclip"),
                     {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"),
                      QStringLiteral("-t"), target},
                     &out);
        return out;
    }

    // Starts xclip owning the clipboard with the file's bytes under `target` (in the foreground, so the session
    // can stop it by pid) and waits until the server says so.
    static ChildProcess* ownWithXclip(const QString& target, const QString& file) {
        ChildProcess* xclip =
            desktop->spawn(QStringLiteral("xclip"),
                           {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                            QStringLiteral("-t"), target, QStringLiteral("-i"), file},
                           ChildProcess::Options{true, true, {}});
        waitUntil([&] { return clipboard(QStringLiteral("TARGETS")).contains(target.toUtf8()); }, 10s);
        return xclip;
    }

    bool type(const QString& text) {
        return desktop->run(QStringLiteral("xdotool"),
                            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    }

    std::unique_ptr<TargetWindow> qtTarget(bool multiline) {
        auto target = desktop->startTargetWindow(multiline);
        if (!target || !target->waitForReady(20s))
            return nullptr;
        return target;
    }

    QTemporaryDir dir;
    int jobs = 0;
};

QJsonObject job(const QString& text, int deleteCount, const QString& trigger) {
    return QJsonObject{{"text", text}, {"deleteCount", deleteCount}, {"trigger", trigger}};
}

TEST_F(InsertionDesktopTest, TextKeyAndTextArriveInAQtWindow) {
    auto target = qtTarget(true);
    ASSERT_TRUE(target);
    ASSERT_TRUE(type("hello qqsi"));
    ASSERT_TRUE(target->waitForText("hello qqsi", 10s));

    const auto lines = insert(job("Dear%key:enter%Sir,", 5, "g"), typeInto(*target, "g", "hello qqsig"));
    ASSERT_TRUE(lines.contains("RESULT true")) << lines.join('|').toStdString();
    EXPECT_TRUE(lines.contains("CAPTURED " + QByteArray::number(target->pid()) + " 1")) << lines.join('|').data();
    EXPECT_TRUE(target->waitForText("hello Dear\nSir,", 10s)) << target->text().toStdString();
}

TEST_F(InsertionDesktopTest, TextKeyAndTextArriveInAGtkEntry) {
    auto* zenity = desktop->spawn(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--title=in")},
                                  ChildProcess::Options{true, true, {}});
    ASSERT_TRUE(zenity);
    ASSERT_TRUE(focusWindowOf(zenity->pid()));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto focused =
                accessibility->copyAttributeValue(accessibility->systemWideElement(), ax::focusedUIElement).toElement();
            return focused && accessibility->processIdentifier(*focused) == zenity->pid();
        },
        15s));
    const auto shows = [&](const QString& text) {
        return waitUntil(
            [&] {
                const auto focused =
                    accessibility->copyAttributeValue(accessibility->systemWideElement(), ax::focusedUIElement)
                        .toElement();
                return focused && accessibility->copyAttributeValue(*focused, ax::value).toString() == text;
            },
            10s);
    };
    ASSERT_TRUE(type("hi qqsi"));
    ASSERT_TRUE(shows("hi qqsi"));

    // Left arrow between the parts: the second part lands before the last letter of the first.
    const auto lines = insert(job("Best%key:left%Z", 5, "g"), [&] { return type("g") && shows("hi qqsig"); });
    ASSERT_TRUE(lines.contains("RESULT true")) << lines.join('|').toStdString();
    EXPECT_TRUE(lines.contains("CAPTURED " + QByteArray::number(zenity->pid()) + " 1")) << lines.join('|').data();
    // Enter ends the dialog, which prints the entry's text.
    ASSERT_TRUE(desktop->run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(zenity->waitForExit(10s));
    EXPECT_EQ(zenity->output().trimmed(), QByteArray("hi BesZt"));
}

TEST_F(InsertionDesktopTest, AnImageOnTheClipboardOfAnotherClientComesBackByteForByte) {
    QImage image(64, 48, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 4, y * 5, (x * y) % 256, 200));
    QFile pngFile(dir.filePath("picture.png"));
    ASSERT_TRUE(pngFile.open(QIODevice::WriteOnly) && image.save(&pngFile, "PNG"));
    pngFile.close();
    ASSERT_TRUE(pngFile.open(QIODevice::ReadOnly));
    const QByteArray png = pngFile.readAll();
    ASSERT_TRUE(ownWithXclip(QStringLiteral("image/png"), pngFile.fileName()));

    auto target = qtTarget(false);
    ASSERT_TRUE(target);
    ASSERT_TRUE(type("x qqsi"));
    ASSERT_TRUE(target->waitForText("x qqsi", 10s));
    const auto lines = insert(job("Best regards,", 5, "g"), typeInto(*target, "g", "x qqsig"));
    ASSERT_TRUE(lines.contains("RESULT true")) << lines.join('|').toStdString();
    EXPECT_TRUE(target->waitForText("x Best regards,", 10s)) << target->text().toStdString();
    EXPECT_EQ(clipboard(QStringLiteral("image/png")), png);
}

TEST_F(InsertionDesktopTest, TextInThreeFormatsComesBackByteForByte) {
    const QByteArray plain = "plain \xC3\xA9t\xC3\xA9";
    const QByteArray html = "<p>rich <b>text</b></p>";
    const QByteArray custom = QByteArray("\x00\x01\xFF", 3) + "custom\n";
    const QJsonObject items{{"text/plain", QString::fromLatin1(plain.toBase64())},
                            {"text/html", QString::fromLatin1(html.toBase64())},
                            {"application/x-quillmark-test", QString::fromLatin1(custom.toBase64())}};
    ChildProcess* owner =
        desktop->spawn(QStringLiteral(QUILLMARK_INSERTION_DRIVER),
                       {QStringLiteral("--own"), writeFile("items.json", QJsonDocument(items).toJson())}, xcbClient());
    ASSERT_TRUE(owner);
    ASSERT_TRUE(waitUntil([&] { return owner->lines().contains("OWNED"); }, 20s));
    ASSERT_TRUE(waitUntil([&] { return clipboard(QStringLiteral("text/html")) == html; }, 10s));

    auto target = qtTarget(false);
    ASSERT_TRUE(target);
    ASSERT_TRUE(type("x qqsi"));
    ASSERT_TRUE(target->waitForText("x qqsi", 10s));
    const auto lines = insert(job("Best regards,", 5, "g"), typeInto(*target, "g", "x qqsig"));
    ASSERT_TRUE(lines.contains("RESULT true")) << lines.join('|').toStdString();
    EXPECT_TRUE(target->waitForText("x Best regards,", 10s)) << target->text().toStdString();
    owner->stop(); // the restored copy must not depend on the old owner
    EXPECT_EQ(clipboard(QStringLiteral("text/plain")), plain);
    EXPECT_EQ(clipboard(QStringLiteral("UTF8_STRING")), plain);
    EXPECT_EQ(clipboard(QStringLiteral("text/html")), html);
    EXPECT_EQ(clipboard(QStringLiteral("application/x-quillmark-test")), custom);
}

TEST_F(InsertionDesktopTest, OnlyRequestsTheWrittenContentAnswersCountAsFetchesOfIt) {
    // The clipboard comes back once the target has fetched the content: a question for the formats, or a request
    // for one the content does not hold (Writer made one as we took the clipboard), is no fetch.
    const QJsonObject items{{"text/plain", QString::fromLatin1(QByteArray("Best regards,").toBase64())}};
    ChildProcess* writer = desktop->spawn(
        QStringLiteral(QUILLMARK_INSERTION_DRIVER),
        {QStringLiteral("--write"), writeFile("written.json", QJsonDocument(items).toJson())}, xcbClient());
    ASSERT_TRUE(writer);
    ASSERT_TRUE(waitUntil([&] { return writer->lines().contains("OWNED"); }, 20s));
    EXPECT_TRUE(clipboard(QStringLiteral("TARGETS")).size() > 0);
    EXPECT_FALSE(clipboard(QStringLiteral("TIMESTAMP")).isEmpty());
    EXPECT_TRUE(clipboard(QStringLiteral("text/html")).isEmpty());
    EXPECT_TRUE(clipboard(QStringLiteral("image/png")).isEmpty());
    // Those two asked for what it lacks (LibreOffice does so from a list of formats it read before our write).
    ASSERT_TRUE(waitUntil([&] { return writer->lines().contains("REFUSALS 2"); }, 10s))
        << writer->lines().join('|').toStdString();
    EXPECT_EQ(clipboard(QStringLiteral("UTF8_STRING")), "Best regards,");
    ASSERT_TRUE(waitUntil([&] { return writer->lines().contains("FETCHES 1"); }, 10s))
        << writer->lines().join('|').toStdString();
    EXPECT_EQ(clipboard(QStringLiteral("text/plain")), "Best regards,");
    ASSERT_TRUE(waitUntil([&] { return writer->lines().contains("FETCHES 2"); }, 10s))
        << writer->lines().join('|').toStdString();
    // Nothing before the first fetch counted; neither the list of formats nor the time of ownership was refused.
    QList<QByteArray> counts;
    QList<QByteArray> refusals;
    for (const QByteArray& line : writer->lines()) {
        if (line.startsWith("FETCHES"))
            counts.append(line);
        if (line.startsWith("REFUSALS"))
            refusals.append(line);
    }
    EXPECT_EQ(counts, (QList<QByteArray>{"FETCHES 1", "FETCHES 2"}));
    EXPECT_EQ(refusals, (QList<QByteArray>{"REFUSALS 1", "REFUSALS 2"}));
}

TEST_F(InsertionDesktopTest, WrittenTextIsOfferedAndServedInEveryTextFormat) {
    // Plain text is answered without Qt, with the text's atoms alone in the list; text/plain is still served when
    // asked for, and the formats it leaves to Qt (Latin-1, the time of ownership) and a text too large for one
    // transfer must still arrive as Qt sends them.
    const QByteArray text = "Gr\xC3\xBC\xC3\x9F"
                            "e, Best regards";
    QByteArray large;
    for (int i = 0; large.size() < 200 * 1024; ++i)
        large += "line " + QByteArray::number(i) + " \xE2\x80\x94 of a large snippet\n";
    for (const QByteArray& written : {text, large}) {
        SCOPED_TRACE(written.size());
        const QJsonObject items{{"text/plain", QString::fromLatin1(written.toBase64())}};
        ChildProcess* writer = desktop->spawn(
            QStringLiteral(QUILLMARK_INSERTION_DRIVER),
            {QStringLiteral("--write"), writeFile("written.json", QJsonDocument(items).toJson())}, xcbClient());
        ASSERT_TRUE(writer);
        ASSERT_TRUE(waitUntil([&] { return writer->lines().contains("OWNED"); }, 20s));
        const QList<QByteArray> offered = clipboard(QStringLiteral("TARGETS")).split('\n');
        for (const char* format : {"UTF8_STRING", "STRING", "TEXT"})
            EXPECT_TRUE(offered.contains(format)) << format;
        // Each name a pasting Qt application does not know costs it a round trip before it asks for the text.
        if (written == text) {
            for (const char* unnamed : {"TARGETS", "text/plain", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS"})
                EXPECT_FALSE(offered.contains(unnamed)) << unnamed;
        }
        EXPECT_EQ(clipboard(QStringLiteral("UTF8_STRING")), written);
        EXPECT_EQ(clipboard(QStringLiteral("text/plain")), written);
        EXPECT_EQ(clipboard(QStringLiteral("STRING")), QString::fromUtf8(written).toLatin1());
        EXPECT_FALSE(clipboard(QStringLiteral("TIMESTAMP")).isEmpty());
        ASSERT_TRUE(waitUntil([&] { return writer->lines().contains("FETCHES 3"); }, 10s))
            << writer->lines().join('|').toStdString();
        writer->stop();
    }
}

TEST_F(InsertionDesktopTest, AClipboardTooLargeForOneTransferComesBackWhole) {
    QByteArray large;
    for (int i = 0; large.size() < 3 * 1024 * 1024; ++i)
        large += "line " + QByteArray::number(i) + " of a large clipboard \xE2\x80\x94 \xC3\xA9\n";
    ASSERT_TRUE(ownWithXclip(QStringLiteral("UTF8_STRING"), writeFile("large.txt", large)));

    auto target = qtTarget(false);
    ASSERT_TRUE(target);
    ASSERT_TRUE(type("x qqsi"));
    ASSERT_TRUE(target->waitForText("x qqsi", 10s));
    const auto lines = insert(job("Best regards,", 5, "g"), typeInto(*target, "g", "x qqsig"));
    ASSERT_TRUE(lines.contains("RESULT true")) << lines.join('|').toStdString();
    EXPECT_TRUE(target->waitForText("x Best regards,", 10s)) << target->text().toStdString();
    EXPECT_TRUE(clipboard(QStringLiteral("UTF8_STRING")) == large);
}

TEST_F(InsertionDesktopTest, AClipboardOwnerThatNeverAnswersDelaysThePasteOnlyByTheClipboardTimeOut) {
    // Owns the clipboard and never reads its requests.
    XDisplay hung(desktop->displayNameUtf8());
    xcb_connection_t* c = hung.connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
    ASSERT_TRUE(atom);
    xcb_set_selection_owner(c, window, atom->atom, XCB_CURRENT_TIME);
    std::free(atom);
    hung.sync();

    auto target = qtTarget(false);
    ASSERT_TRUE(target);
    ASSERT_TRUE(type("x qqsi"));
    ASSERT_TRUE(target->waitForText("x qqsi", 10s));
    QElapsedTimer elapsed;
    const auto lines = insert(job("Best regards,", 5, "g"), [&] {
        const bool typed = typeInto(*target, "g", "x qqsig")();
        elapsed.start();
        return typed;
    });
    ASSERT_TRUE(lines.contains("RESULT true")) << lines.join('|').toStdString();
    EXPECT_TRUE(target->waitForText("x Best regards,", 10s)) << target->text().toStdString();
    // Qt gives up on an owner after 5 s; the rest of the insertion takes well under a second (generous here).
    EXPECT_LT(elapsed.elapsed(), 12000);
}

TEST_F(InsertionDesktopTest, ACopyByAnotherClientDuringTheWaitIsKept) {
    const QString before = writeFile("before.txt", "before");
    const QString later = writeFile("later.txt", "copied meanwhile");
    ASSERT_TRUE(ownWithXclip(QStringLiteral("UTF8_STRING"), before));

    auto target = qtTarget(false);
    ASSERT_TRUE(target);
    ASSERT_TRUE(type("x qqsi"));
    ASSERT_TRUE(target->waitForText("x qqsi", 10s));
    QJsonObject request = job("Best regards,", 5, "g");
    request["afterPaste"] =
        QJsonObject{{"delayMs", 50},
                    {"program", "xclip"},
                    {"arguments", QJsonArray{"-quiet", "-selection", "clipboard", "-t", "UTF8_STRING", "-i", later}}};
    const auto lines = insert(request, typeInto(*target, "g", "x qqsig"));
    ASSERT_TRUE(lines.contains("RESULT true")) << lines.join('|').toStdString();
    EXPECT_TRUE(target->waitForText("x Best regards,", 10s)) << target->text().toStdString();
    // On a busy machine the other client may take the clipboard only after our wait; a restore made over its
    // copy would keep "before" there for good.
    EXPECT_TRUE(waitUntil([&] { return clipboard(QStringLiteral("UTF8_STRING")) == "copied meanwhile"; }, 10s))
        << clipboard(QStringLiteral("UTF8_STRING")).toStdString();
}

TEST_F(InsertionDesktopTest, ATerminalPastesWithControlShiftV) {
    const QString out = dir.filePath("terminal.txt");
    auto* terminal = desktop->spawn(
        QStringLiteral("stterm"),
        {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("stty -echo; echo ready > '%1.ready'; read line; printf '%s' \"$line\" > '%1'").arg(out)},
        ChildProcess::Options{true, true, {}});
    ASSERT_TRUE(terminal);
    ASSERT_TRUE(focusWindowOf(terminal->pid()));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(out + ".ready"); }, 15s));

    const auto lines =
        insert(QJsonObject{{"text", "Best regards,%key:return%"}, {"deleteCount", 0}, {"focusWaitMs", 0}});
    ASSERT_TRUE(lines.contains("RESULT true")) << lines.join('|').toStdString();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(out); }, 10s));
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("Best regards,"));
}

} // namespace
} // namespace quillmark::test

#include "desktop/DesktopSession.h"

#include "platform/x11/X11Workspace.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>
#include <QSize>

#include <gtest/gtest.h>

namespace quillmark::test {
namespace {

// Our fill-in form and search panel on a private desktop, with a window manager that honours activation
// requests (openbox) and with none: the panel takes the typed keys, and whatever it hands back is typed by
// the host program at the moment the caller would insert it, so it lands in whichever window has the
// keyboard then.
class PanelsDesktopTest : public ::testing::TestWithParam<bool> {
protected:
    bool withWindowManager() const { return GetParam(); }
    QString variant() const { return withWindowManager() ? QStringLiteral("wm-light") : QStringLiteral("nowm-dark"); }

    void SetUp() override {
        ASSERT_TRUE(desktop.start()) << desktop.errorString().toStdString();
        if (withWindowManager()) {
            ASSERT_TRUE(desktop.startOpenbox()) << desktop.errorString().toStdString();
        }
    }

    // The pointer well away from every window: keys that go nowhere in particular must not land anywhere.
    void parkPointer(int x = 1270, int y = 1010) {
        ASSERT_TRUE(desktop.run(QStringLiteral("xdotool"),
                                {QStringLiteral("mousemove"), QString::number(x), QString::number(y)}));
    }

    ChildProcess* startHost(const QStringList& arguments) {
        ChildProcess::Options options;
        options.extraEnvironment = {QStringLiteral("QT_QPA_PLATFORM=xcb")};
        // One variant shows the panels over a dark palette, the other over the default light one.
        if (!withWindowManager())
            options.extraEnvironment << QStringLiteral("QM_PANEL_PALETTE=dark");
        return desktop.spawn(QStringLiteral(QUILLMARK_PANEL_HOST), arguments, options);
    }

    static bool hasLine(ChildProcess* host, const QByteArray& prefix) {
        for (const QByteArray& line : host->lines())
            if (line.startsWith(prefix))
                return true;
        return false;
    }
    // The last line with that prefix.
    static QByteArray line(ChildProcess* host, const QByteArray& prefix) {
        QByteArray found;
        for (const QByteArray& line : host->lines())
            if (line.startsWith(prefix))
                found = line.mid(prefix.size());
        return found;
    }
    bool waitForLine(ChildProcess* host, const QByteArray& prefix, std::chrono::milliseconds timeout = 15s) {
        return waitUntil([&] { return hasLine(host, prefix) || !host->isRunning(); }, timeout) && hasLine(host, prefix);
    }

    // The frontmost process as the workspace had reported it when the caller got the answers: the target,
    // which was in front before the form opened, unless a later activation named another process.
    static qint64 frontmostWhenAnswered(ChildProcess* host, qint64 before = 0) {
        qint64 frontmost = before;
        for (const QByteArray& line : host->lines()) {
            if (line.startsWith("ACTIVATED "))
                frontmost = line.mid(10).toLongLong();
            if (line.startsWith("FOCUSED "))
                break;
        }
        return frontmost;
    }

    bool type(const QString& text) {
        return desktop.run(QStringLiteral("xdotool"),
                           {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    }
    bool key(const QString& name) { return desktop.run(QStringLiteral("xdotool"), {QStringLiteral("key"), name}); }

    // An exact caret anchor (panel coordinates) at the start of the target's text field: the field is centred
    // in the 80-point-high window, so its text line runs from about 31 to 49 points below the window's top.
    QString caretAnchorIn(TargetWindow& target) {
        QByteArray out;
        desktop.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(target.windowId())}, &out);
        int x = 0;
        int y = 0;
        for (const QByteArray& line : out.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.startsWith("Absolute upper-left X:"))
                x = trimmed.mid(22).trimmed().toInt();
            if (trimmed.startsWith("Absolute upper-left Y:"))
                y = trimmed.mid(22).trimmed().toInt();
        }
        const int top = y + 31;
        return QStringLiteral("%1,%2,2,18").arg(x + 14).arg(1024 - (top + 18));
    }

    QString screenshotPath(const QString& name) const {
        const QString folder = QStringLiteral(QUILLMARK_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        return folder + QLatin1Char('/') + name + QLatin1Char('-') + variant() + QStringLiteral(".png");
    }

    DesktopSession desktop;
};

TEST_P(PanelsDesktopTest, FillInAnswerIsInsertedIntoTheTargetWindow) {
    auto target = desktop.startTargetWindow();
    ASSERT_TRUE(target && target->waitForReady());
    parkPointer();
    const QString shot = screenshotPath(QStringLiteral("fillin"));
    QFile::remove(shot);
    ChildProcess* host =
        startHost({QStringLiteral("fillin"), QStringLiteral("--anchor"), caretAnchorIn(*target),
                   QStringLiteral("--screenshot"), shot, QStringLiteral("Name"), QStringLiteral("City")});
    ASSERT_TRUE(host);
    ASSERT_TRUE(waitForLine(host, "SHOWN")) << host->output().toStdString();
    ASSERT_TRUE(type(QStringLiteral("Ada")));
    ASSERT_TRUE(waitForLine(host, "SCREENSHOT")) << host->output().toStdString();
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(type(QStringLiteral("Oslo")));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(waitForLine(host, "INSERTED"))
        << host->output().toStdString() << " target: " << target->text().toStdString();
    EXPECT_EQ(line(host, "FOCUSED "), "1");
    EXPECT_EQ(frontmostWhenAnswered(host, target->pid()), target->pid());
    const QJsonObject answers = QJsonDocument::fromJson(line(host, "COMPLETE ")).object();
    EXPECT_EQ(answers.value("Name").toString(), "Ada");
    EXPECT_EQ(answers.value("City").toString(), "Oslo");
    // Nothing typed into the form reached the target; the answers arrive there once the form closed.
    EXPECT_TRUE(target->waitForText(QStringLiteral("Ada Oslo"))) << target->text().toStdString();
}

TEST_P(PanelsDesktopTest, EscapeGivesTheFocusBackAndInsertsNothing) {
    auto target = desktop.startTargetWindow();
    ASSERT_TRUE(target && target->waitForReady());
    parkPointer();
    ChildProcess* host = startHost({QStringLiteral("fillin"), QStringLiteral("Name")});
    ASSERT_TRUE(host);
    ASSERT_TRUE(waitForLine(host, "SHOWN")) << host->output().toStdString();
    ASSERT_TRUE(type(QStringLiteral("zz")));
    ASSERT_TRUE(key(QStringLiteral("Escape")));
    ASSERT_TRUE(waitForLine(host, "CANCEL")) << host->output().toStdString();
    EXPECT_EQ(line(host, "FOCUSED "), "1");
    // The next keys the user types go to the target again.
    ASSERT_TRUE(type(QStringLiteral("ok")));
    EXPECT_TRUE(target->waitForText(QStringLiteral("ok"))) << target->text().toStdString();
}

TEST_P(PanelsDesktopTest, DateStepAnswersTodayWhenLeftAlone) {
    auto target = desktop.startTargetWindow();
    ASSERT_TRUE(target && target->waitForReady());
    const QString shot = screenshotPath(QStringLiteral("fillin-date"));
    QFile::remove(shot);
    ChildProcess* host = startHost({QStringLiteral("fillin"), QStringLiteral("--anchor"), caretAnchorIn(*target),
                                    QStringLiteral("--screenshot"), shot, QStringLiteral("date:Due date")});
    ASSERT_TRUE(host);
    ASSERT_TRUE(waitForLine(host, "SCREENSHOT")) << host->output().toStdString();
    const QList<QByteArray> ok = line(host, "OK ").split(' ');
    ASSERT_EQ(ok.size(), 2);
    ASSERT_TRUE(desktop.run(QStringLiteral("xdotool"),
                            {QStringLiteral("mousemove"), QString::fromUtf8(ok[0]), QString::fromUtf8(ok[1]),
                             QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(waitForLine(host, "INSERTED")) << host->output().toStdString();
    EXPECT_EQ(line(host, "FOCUSED "), "1");
    const QString answer = QJsonDocument::fromJson(line(host, "COMPLETE ")).object().value("Due date").toString();
    EXPECT_TRUE(answer.contains(QString::number(QDate::currentDate().year()))) << answer.toStdString();
    EXPECT_TRUE(target->waitForText(answer)) << target->text().toStdString();
}

TEST_P(PanelsDesktopTest, SearchFindsASnippetByItsContentAndInsertsItIntoAGtkEntry) {
    ChildProcess::Options quiet;
    quiet.quietStderr = true;
    ChildProcess* entry = desktop.spawn(
        QStringLiteral("zenity"),
        {QStringLiteral("--entry"), QStringLiteral("--title=Target"), QStringLiteral("--text=Type here")}, quiet);
    ASSERT_TRUE(entry);
    QByteArray window;
    ASSERT_TRUE(waitUntil(
        [&] {
            window.clear();
            return desktop.run(QStringLiteral("xdotool"),
                               {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                QString::number(entry->pid())},
                               &window) &&
                   !window.trimmed().isEmpty();
        },
        20s));
    window = window.trimmed().split('\n').last();
    ASSERT_TRUE(desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QString::fromUtf8(window)}));
    ASSERT_TRUE(waitUntil([&] {
        QByteArray focus;
        return desktop.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}, &focus) &&
               focus.trimmed() == window;
    }));
    // The entry has the keyboard once typed text reaches it: type a prefix and keep it.
    ASSERT_TRUE(type(QStringLiteral("Hi ")));
    // The panel opens below the pointer; the dialog sits in the middle of the screen, left of the panel.
    parkPointer(960, 300);

    const QString shot = screenshotPath(QStringLiteral("search"));
    QFile::remove(shot);
    ChildProcess* host = startHost(
        {QStringLiteral("search"), QStringLiteral("--screenshot"), shot,
         QStringLiteral("Signature|sig;|Best regards from Quillmark"), QStringLiteral("Address|addr;|12 Long Road"),
         QStringLiteral("Regards, short|rg;|Regards"), QStringLiteral("<b>Meeting</b> notes|mtg;|Agenda")});
    ASSERT_TRUE(host);
    ASSERT_TRUE(waitForLine(host, "SHOWN")) << host->output().toStdString();
    ASSERT_TRUE(type(QStringLiteral("from quill")));
    ASSERT_TRUE(waitUntil([&] { return line(host, "RESULTS ") == "1" || !host->isRunning(); }))
        << host->output().toStdString();
    ASSERT_TRUE(waitForLine(host, "SCREENSHOT")) << host->output().toStdString();
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(waitForLine(host, "INSERTED")) << host->output().toStdString();
    EXPECT_EQ(line(host, "SELECT "), "Signature");
    EXPECT_EQ(line(host, "FOCUSED "), "1");

    // Return in the entry ends the dialog, which prints what the entry holds.
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(entry->waitForExit(15s));
    EXPECT_EQ(entry->output().trimmed(), QByteArray("Hi Best regards from Quillmark"));
}

TEST_P(PanelsDesktopTest, TheSearchPanelOpensWhollyOnTheScreenWithThePointerInAnyCorner) {
    const struct {
        const char* name;
        int x;
        int y;
    } corners[] = {{"top-left", 0, 0}, {"top-right", 1279, 0}, {"bottom-left", 0, 1023}, {"bottom-right", 1279, 1023}};
    for (const auto& corner : corners) {
        SCOPED_TRACE(corner.name);
        parkPointer(corner.x, corner.y);
        // The bottom-right corner, where the panel used to open wholly off the screen, is kept as a picture.
        const bool keepPicture = QByteArray(corner.name) == "bottom-right";
        const QString shot = screenshotPath(QStringLiteral("search-corner"));
        QStringList arguments{QStringLiteral("search")};
        if (keepPicture) {
            QFile::remove(shot);
            arguments << QStringLiteral("--screenshot") << shot;
        }
        arguments << QStringLiteral("Signature|sig;|Best regards from Quillmark")
                  << QStringLiteral("Address|addr;|12 Long Road") << QStringLiteral("Regards, short|rg;|Regards");
        ChildProcess* host = startHost(arguments);
        ASSERT_TRUE(host);
        ASSERT_TRUE(waitForLine(host, "SHOWN")) << host->output().toStdString();
        QByteArray windows;
        ASSERT_TRUE(desktop.run(QStringLiteral("xdotool"),
                                {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                 QString::number(host->pid())},
                                &windows));
        ASSERT_FALSE(windows.trimmed().isEmpty());
        QByteArray geometry;
        ASSERT_TRUE(desktop.run(QStringLiteral("xwininfo"),
                                {QStringLiteral("-id"), QString::fromUtf8(windows.trimmed().split('\n').last())},
                                &geometry));
        const auto field = [&](const QByteArray& name) {
            for (const QByteArray& line : geometry.split('\n'))
                if (line.trimmed().startsWith(name))
                    return line.trimmed().mid(name.size()).trimmed().toInt();
            return -1;
        };
        const QRect frame(field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
                          field("Height:"));
        EXPECT_EQ(frame.size(), QSize(400, 320));
        EXPECT_TRUE(QRect(0, 0, 1280, 1024).contains(frame)) << frame.x() << "," << frame.y();
        if (keepPicture) {
            ASSERT_TRUE(type(QStringLiteral("re")));
            ASSERT_TRUE(waitForLine(host, "SCREENSHOT")) << host->output().toStdString();
            EXPECT_TRUE(QFileInfo(shot).size() > 0);
        }
        host->stop();
    }
}

TEST_P(PanelsDesktopTest, WorkspaceGivesTheFocusBackToANotedWindow) {
    auto first = desktop.startTargetWindow();
    ASSERT_TRUE(first && first->waitForReady());
    auto session = std::make_shared<X11Session>(desktop.displayNameUtf8());
    X11Workspace workspace(session);
    const quint64 noted = workspace.focusedWindow();
    ASSERT_NE(noted, 0u);
    EXPECT_TRUE(workspace.isWindowFocused(noted));

    auto second = desktop.startTargetWindow();
    ASSERT_TRUE(second && second->waitForReady());
    ASSERT_TRUE(waitUntil([&] { return !workspace.isWindowFocused(noted); }));
    workspace.focusWindow(noted);
    ASSERT_TRUE(waitUntil([&] { return workspace.isWindowFocused(noted); }, 3s));
    ASSERT_TRUE(type(QStringLiteral("back")));
    EXPECT_TRUE(first->waitForText(QStringLiteral("back")));
    EXPECT_EQ(second->text(), QString());
}

INSTANTIATE_TEST_SUITE_P(WindowManager, PanelsDesktopTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Openbox") : std::string("None");
                         });

} // namespace
} // namespace quillmark::test

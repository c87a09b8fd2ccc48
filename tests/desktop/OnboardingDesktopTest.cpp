// The first start of the whole program on a private desktop (its own Xvfb, D-Bus session with its accessibility
// bus, and XDG folders): the onboarding is walked page by page to the library, with a picture of every page.

#include "AccessibleTree.h"
#include "DesktopSession.h"
#include "ProgramHome.h"
#include "ProgramWindows.h"

#include "support/UserDefaults.h"

#include <QDate>
#include <QRect>

#include <gtest/gtest.h>

#include <csignal>

#if defined(QUILLMARK_APP_PROGRAM) && defined(QUILLMARK_PANEL_HOST)

namespace quillmark::test {
namespace {

// The titles of the six pages, in order.
const QStringList pageTitles = {
    QStringLiteral("Type less. Do more."),      QStringLiteral("Everything You Need"),
    QStringLiteral("Accessibility Permission"), QStringLiteral("Try It Yourself"),
    QStringLiteral("Account is optional"),      QStringLiteral("You're all set!"),
};

class OnboardingDesktopTest : public ::testing::Test {
protected:
    // Each test starts its own desktop: some need one without an accessibility bus.
    void startDesktop(const DesktopSession::Options& options = {}) {
        qunsetenv("NO_AT_BRIDGE");
        ASSERT_TRUE(desktop.start(options)) << desktop.errorString().toStdString();
        ASSERT_TRUE(home.prepare()) << "the private home cannot be made";
    }

    // The program with its accessibility bridge on, read through AT-SPI.
    ChildProcess* startProgram() {
        return home.startProgram(desktop, {QStringLiteral("QT_QPA_PLATFORM=xcb"),
                                           QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"),
                                           QStringLiteral("QT_LOGGING_RULES=app.quillmark.*.info=true")});
    }

    // The id of the visible main window, once it is mapped.
    QString waitForMainWindow() { return waitForWindow(desktop, QStringLiteral("^Quillmark$")); }

    // The buttons stand in the navigation bar along the window's bottom edge (24 px margins, 20 px padding).
    void click(const QString& window, bool forward) {
        const QRect frame = windowGeometry(desktop, window);
        const int x = forward ? frame.right() - 24 - 12 : frame.left() + 24 + 12;
        const int y = frame.bottom() - 24 - 16;
        desktop.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                                                QStringLiteral("click"), QStringLiteral("1")});
    }

    // Waits until the page with `title` is the only page on show.
    bool onPage(pid_t pid, int index, std::chrono::milliseconds timeout = 20s) {
        return waitUntil(
            [&] {
                names = accessibleNames(pid);
                for (int other = 0; other < pageTitles.size(); ++other)
                    if (names.contains(pageTitles[other]) != (other == index))
                        return false;
                return true;
            },
            timeout);
    }

    // Clicks forward on page `from` until page `from + 1` shows (a click before the window took it is repeated).
    bool forwardFrom(pid_t pid, const QString& window, int from) {
        return waitUntil(
                   [&] {
                       click(window, true);
                       return onPage(pid, from + 1, 3s) || !names.contains(pageTitles[from]);
                   },
                   30s) &&
               onPage(pid, from + 1);
    }

    std::optional<bool> storedCompletion() const {
        FileUserDefaults defaults(home.filePath(QStringLiteral("config/quillmark/defaults.json")));
        if (!defaults.contains(QStringLiteral("hasCompletedOnboarding")))
            return std::nullopt;
        return defaults.boolean(QStringLiteral("hasCompletedOnboarding"));
    }

    bool showsAnyPage() const {
        for (const QString& title : pageTitles)
            if (names.contains(title))
                return true;
        return false;
    }

    ProgramHome home;
    DesktopSession desktop;
    QStringList names;
};

TEST_F(OnboardingDesktopTest, AFirstStartWalksTheOnboardingToTheLibraryAndTheNextStartOpensTheLibrary) {
    ASSERT_NO_FATAL_FAILURE(startDesktop());
    ChildProcess* program = startProgram();
    ASSERT_NE(program, nullptr);
    const QString window = waitForMainWindow();
    ASSERT_FALSE(window.isEmpty()) << program->output().toStdString();
    const pid_t pid = program->pid();

    // Page 0: the demo plays; the picture is taken while the expanded text stands.
    ASSERT_TRUE(onPage(pid, 0, 60s)) << names.join(QLatin1Char('|')).toStdString() << program->output().toStdString();
    EXPECT_TRUE(waitUntil(
        [&] {
            names = accessibleNames(pid);
            return names.contains(QStringLiteral("Hello! Thanks for reaching out. How can I help you today?"));
        },
        20s));
    EXPECT_FALSE(screenshot(desktop, window, QStringLiteral("onboarding-0-welcome")).isEmpty());
    const QRect onboardingFrame = windowGeometry(desktop, window);
    EXPECT_EQ(onboardingFrame.width(), 580);
    EXPECT_GE(onboardingFrame.height(), 620) << "the whole onboarding fits";

    ASSERT_TRUE(forwardFrom(pid, window, 0));
    EXPECT_TRUE(names.contains(QStringLiteral("Back")));
    EXPECT_FALSE(screenshot(desktop, window, QStringLiteral("onboarding-1-features")).isEmpty());

    // Page 2: the display offers RECORD and XTEST and the accessibility bus answers: granted.
    ASSERT_TRUE(forwardFrom(pid, window, 1));
    EXPECT_TRUE(waitUntil(
        [&] {
            names = accessibleNames(pid);
            return names.contains(QStringLiteral("Permission Granted"));
        },
        10s))
        << names.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(screenshot(desktop, window, QStringLiteral("onboarding-2-accessibility")).isEmpty());

    // Page 3: the practice box takes the keyboard half a second after it shows; ";hello" typed there expands.
    ASSERT_TRUE(forwardFrom(pid, window, 2));
    const bool practised = waitUntil(
        [&] {
            desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), window});
            desktop.run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral(";hello")});
            return waitUntil(
                [&] {
                    names = accessibleNames(pid);
                    return names.contains(QStringLiteral("That's how Quillmark works!"));
                },
                3s);
        },
        30s);
    EXPECT_TRUE(practised) << names.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(screenshot(desktop, window, QStringLiteral("onboarding-3-try-it")).isEmpty());

    // Page 4: passed without an account.
    ASSERT_TRUE(forwardFrom(pid, window, 3));
    EXPECT_TRUE(names.contains(QStringLiteral("Continue without an account")))
        << names.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(screenshot(desktop, window, QStringLiteral("onboarding-4-account")).isEmpty());

    ASSERT_TRUE(forwardFrom(pid, window, 4));
    EXPECT_TRUE(names.contains(QStringLiteral("Start Using Quillmark")));
    EXPECT_FALSE(screenshot(desktop, window, QStringLiteral("onboarding-5-ready")).isEmpty());

    // "Start Using Quillmark": the same window turns into the library.
    ASSERT_EQ(storedCompletion(), std::nullopt) << "nothing is written before the end";
    const bool finished = waitUntil(
        [&] {
            click(window, true);
            return waitUntil([&] { return storedCompletion() == std::optional<bool>(true); }, 3s);
        },
        30s);
    ASSERT_TRUE(finished) << program->output().toStdString();
    EXPECT_TRUE(waitUntil(
        [&] {
            names = accessibleNames(pid);
            return !showsAnyPage() && !names.contains(QStringLiteral("Start Using Quillmark")) &&
                   windowGeometry(desktop, window).width() >= 800;
        },
        20s))
        << names.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(waitForMainWindow(), window) << "the same window";
    // A copy without a service has no update policy to check: no notice of a check that failed or still runs.
    const QStringList shown = shownNames(pid);
    for (const char* notice : {"Required-update check unavailable", "Retry update check", "Checking required updates…"})
        EXPECT_FALSE(shown.contains(QString::fromUtf8(notice))) << notice;
    EXPECT_FALSE(screenshot(desktop, window, QStringLiteral("onboarding-6-library")).isEmpty());

    ::kill(program->pid(), SIGTERM);
    ASSERT_TRUE(program->waitForExit(30s));

    // The next start with the same folders opens the library.
    ChildProcess* again = startProgram();
    ASSERT_NE(again, nullptr);
    const QString libraryWindow = waitForMainWindow();
    ASSERT_FALSE(libraryWindow.isEmpty()) << again->output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return windowGeometry(desktop, libraryWindow).width() >= 800; }, 20s));
    EXPECT_TRUE(waitUntil(
        [&] {
            names = accessibleNames(again->pid());
            return !names.isEmpty();
        },
        20s));
    EXPECT_FALSE(showsAnyPage()) << names.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(names.contains(QStringLiteral("Next")));
    EXPECT_FALSE(screenshot(desktop, libraryWindow, QStringLiteral("onboarding-7-next-start")).isEmpty());
    again->stop();
}

// A desktop whose accessibility bus cannot be reached (nothing starts it): the keys can still be read and sent, so
// the onboarding lets the user through to the library and a plain snippet expands. Nothing of the windows can be
// read here either: the test walks on with Return, as a keyboard user would, and looks at the stored flag and the
// window's size.
TEST_F(OnboardingDesktopTest, WithoutAReachableAccessibilityBusReturnWalksTheOnboardingToTheLibrary) {
    DesktopSession::Options options;
    options.accessibilityBus = false;
    ASSERT_NO_FATAL_FAILURE(startDesktop(options));
    ChildProcess* program = startProgram();
    ASSERT_NE(program, nullptr);
    const QString window = waitForMainWindow();
    ASSERT_FALSE(window.isEmpty()) << program->output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return program->output().contains("Expansion readiness: ready"); }, 60s))
        << program->output().toStdString();

    // One Return per page; each page is photographed as it comes (the accessibility page says what will not work).
    int presses = 0;
    const bool completed = waitUntil(
        [&] {
            desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), window});
            screenshot(desktop, window, QStringLiteral("onboarding-no-bus-%1").arg(presses));
            desktop.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
            ++presses;
            return waitUntil([&] { return storedCompletion() == std::optional<bool>(true); }, 2s);
        },
        90s);
    ASSERT_TRUE(completed) << "after " << presses << " presses of Return\n" << program->output().toStdString();
    EXPECT_GE(presses, 6) << "every page was passed";
    EXPECT_TRUE(waitUntil([&] { return windowGeometry(desktop, window).width() >= 800; }, 20s))
        << "the same window turns into the library";
    EXPECT_FALSE(screenshot(desktop, window, QStringLiteral("onboarding-no-bus-library")).isEmpty());

    // A starter snippet expands in another application.
    auto target = desktop.startTargetWindow();
    ASSERT_TRUE(target && target->waitForReady(20s));
    const QString expected = QStringLiteral("Today is %1.").arg(QDate::currentDate().toString(Qt::ISODate));
    const bool expanded = waitUntil(
        [&] {
            desktop.run(QStringLiteral("xdotool"),
                        {QStringLiteral("windowfocus"), QString::number(target->windowId())});
            desktop.run(QStringLiteral("xdotool"),
                        {QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
            desktop.run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral(";today")});
            return target->waitForText(expected, 5s);
        },
        60s);
    EXPECT_TRUE(expanded) << "target shows: " << target->text().toStdString() << "\n"
                          << program->output().toStdString();
    program->stop();
}

} // namespace
} // namespace quillmark::test

#endif

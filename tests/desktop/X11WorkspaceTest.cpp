#include "desktop/DesktopSession.h"
#include "desktop/X11TestClient.h"

#include "platform/x11/X11Workspace.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <map>

#include <gtest/gtest.h>

#include <unistd.h>

namespace quillmark::test {
namespace {

class X11WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.start()) << desktop.errorString().toStdString();
        session = std::make_shared<X11Session>(desktop.displayNameUtf8());
    }

    DesktopSession desktop;
    std::shared_ptr<X11Session> session;
};

TEST_F(X11WorkspaceTest, TheFocusedWindowsProcessIsFrontmostWithItsDesktopEntryOrWindowClass) {
    auto plain = desktop.startTargetWindow();
    ASSERT_TRUE(plain && plain->waitForReady());
    X11Workspace workspace(session);
    std::optional<RunningApplication> app = workspace.frontmostApplication();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->processIdentifier, plain->pid());
    QByteArray wmClass;
    ASSERT_TRUE(desktop.run(QStringLiteral("xprop"),
                            {QStringLiteral("-id"), QString::number(plain->windowId()), QStringLiteral("WM_CLASS")},
                            &wmClass));
    // WM_CLASS(STRING) = "instance", "Class"
    const QString className = QString::fromUtf8(wmClass.split('"').value(3));
    ASSERT_FALSE(className.isEmpty()) << wmClass.toStdString();
    EXPECT_EQ(app->bundleIdentifier, className);
    EXPECT_EQ(app->localizedName, className);

    // Launched from a desktop entry: the entry's id is the bundle identifier.
    auto launched = desktop.startTargetWindow(
        false, {}, {QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/org.example.Notes.desktop")});
    ASSERT_TRUE(launched && launched->waitForReady());
    ASSERT_TRUE(waitUntil([&] {
        app = workspace.frontmostApplication();
        return app && app->processIdentifier == launched->pid();
    }));
    EXPECT_EQ(app->bundleIdentifier, QStringLiteral("org.example.Notes"));
}

TEST_F(X11WorkspaceTest, TheFrontmostApplicationKeptForAWindowFollowsAChangeOfItsClassAtOnce) {
    auto window = desktop.startTargetWindow();
    ASSERT_TRUE(window && window->waitForReady());
    X11Workspace workspace(session);
    const std::optional<RunningApplication> before = workspace.frontmostApplication();
    ASSERT_TRUE(before);
    ASSERT_NE(before->bundleIdentifier, QStringLiteral("Renamed"));
    ASSERT_TRUE(desktop.run(QStringLiteral("xprop"),
                            {QStringLiteral("-id"), QString::number(window->windowId()), QStringLiteral("-f"),
                             QStringLiteral("WM_CLASS"), QStringLiteral("8s"), QStringLiteral("-set"),
                             QStringLiteral("WM_CLASS"), QStringLiteral("Renamed")}));
    // No wait: the change was made before the question, so the answer knows of it.
    const std::optional<RunningApplication> after = workspace.frontmostApplication();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->bundleIdentifier, QStringLiteral("Renamed"));
    EXPECT_EQ(workspace.runningApplication(window->pid()), after);
}

TEST_F(X11WorkspaceTest, ActivationIsReportedOnceEachTimeAnotherProcessComesToTheFront) {
    auto first = desktop.startTargetWindow();
    ASSERT_TRUE(first && first->waitForReady());
    X11Workspace workspace(session);
    std::vector<RunningApplication> activations;
    workspace.addActivationObserver([&](const RunningApplication& app) { activations.push_back(app); });

    auto second = desktop.startTargetWindow();
    ASSERT_TRUE(second && second->waitForReady());
    ASSERT_TRUE(waitUntil([&] { return !activations.empty(); }));
    EXPECT_EQ(activations.back().processIdentifier, second->pid());

    ASSERT_TRUE(desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                                        QString::number(first->windowId())}));
    ASSERT_TRUE(waitUntil([&] { return activations.size() >= 2; }));
    EXPECT_EQ(activations.back().processIdentifier, first->pid());
    // Focusing within the same process (the same window again) reports nothing; a further switch does.
    ASSERT_TRUE(desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                                        QString::number(first->windowId())}));
    ASSERT_TRUE(desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                                        QString::number(second->windowId())}));
    ASSERT_TRUE(waitUntil([&] { return activations.size() >= 3; }));
    EXPECT_EQ(activations.size(), 3u);
    EXPECT_EQ(activations.back().processIdentifier, second->pid());
}

TEST_F(X11WorkspaceTest, TheApplicationAtATypedKeyIsTheOneInFrontWhenTheKeysCameIn) {
    auto first = desktop.startTargetWindow();
    ASSERT_TRUE(first && first->waitForReady());
    auto second = desktop.startTargetWindow();
    ASSERT_TRUE(second && second->waitForReady());
    const auto focus = [&](TargetWindow& window) {
        return desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                                       QString::number(window.windowId())});
    };
    const auto pidAtTypedKey = [](const X11Workspace& workspace) {
        const std::optional<RunningApplication> app = workspace.frontmostApplicationAtTypedKey();
        return app ? app->processIdentifier : -1;
    };
    ASSERT_TRUE(focus(*first));
    X11Workspace workspace(session);
    // No key typed yet: asked now.
    EXPECT_EQ(pidAtTypedKey(workspace), first->pid());
    workspace.noteTypedKey();
    // The display answers the question asked at the key only once it gets to this client, which under load may
    // be after it took another client's focus change sent later; a person's next click or window switch comes
    // long after. Asking now waits for an answer on the same connection, behind that question's.
    EXPECT_EQ(pidAtTypedKey(workspace), first->pid());
    // Another window takes the focus after the key: the key went to the first one.
    ASSERT_TRUE(focus(*second));
    EXPECT_EQ(pidAtTypedKey(workspace), first->pid());
    ASSERT_EQ(workspace.frontmostApplication()->processIdentifier, second->pid());
    // The next key went to the second window.
    workspace.noteTypedKey();
    EXPECT_TRUE(waitUntil([&] { return pidAtTypedKey(workspace) == second->pid(); }));
    // A window that went away since is not taken for the application at the key.
    const pid_t secondPid = second->pid();
    second.reset();
    EXPECT_TRUE(waitUntil([&] { return pidAtTypedKey(workspace) != secondPid; }));
}

TEST_F(X11WorkspaceTest, AWindowWithoutPidPropertyIsTracedToItsProcessThroughTheServer) {
    xcb_connection_t* c = xcb_connect(desktop.displayNameUtf8().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    const char wmClass[] = "bare\0Bare";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass,
                        wmClass);
    const xcb_window_t child = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, child, window, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    X11Workspace workspace(session);
    const std::optional<RunningApplication> app = workspace.applicationForWindow(child);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->processIdentifier, ::getpid());
    EXPECT_EQ(app->bundleIdentifier, QStringLiteral("Bare"));
    xcb_disconnect(c);
}

// A top-level window of a plain client with a WM_CLASS, mapped; an icon when `icon` has pixels.
xcb_window_t createClassWindow(xcb_connection_t* c, const QByteArray& wmClass,
                               const std::vector<std::uint32_t>& icon = {}) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        std::uint32_t(wmClass.size()), wmClass.constData());
    if (!icon.empty()) {
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 12, "_NET_WM_ICON"), nullptr);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_CARDINAL, 32,
                            std::uint32_t(icon.size()), icon.data());
        std::free(atom);
    }
    xcb_map_window(c, window);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // a round trip: all of it is done
    return window;
}

TEST_F(X11WorkspaceTest, RunningApplicationsAreNamedAsTheFrontmostOneAndMatchedToTheEntryThatClaimsThem) {
    QTemporaryDir home;
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("applications"))));
    const auto write = [&](const char* name, const QByteArray& text) {
        QFile file(home.filePath(QStringLiteral("applications/") + QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\n" + text);
    };
    write("org.example.Bare.desktop", "Name=Bare App\nStartupWMClass=Bare\n");
    write("lower.desktop", "Name=Lower App\n");
    const QByteArray savedHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home.path().toUtf8());

    xcb_connection_t* c = xcb_connect(desktop.displayNameUtf8().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t bare = createClassWindow(c, QByteArray("bare\0Bare\0", 10), {1, 2, 0xff0000ffu, 0xff00ff00u});
    const xcb_window_t lower = createClassWindow(c, QByteArray("lower\0LOWER\0", 12));
    const xcb_window_t plain = createClassWindow(c, QByteArray("plain\0Plain\0", 12));

    X11Workspace workspace(session);
    const auto bareApp = workspace.applicationForWindow(bare);
    ASSERT_TRUE(bareApp);
    EXPECT_EQ(bareApp->bundleIdentifier, QStringLiteral("org.example.Bare"));
    EXPECT_EQ(bareApp->localizedName, QStringLiteral("Bare App"));

    std::map<QString, ListedRunningApplication> listed;
    for (const ListedRunningApplication& app : workspace.runningApplications())
        listed.emplace(app.application.bundleIdentifier, app);
    ASSERT_EQ(listed.count(QStringLiteral("org.example.Bare")), 1u);
    EXPECT_EQ(listed[QStringLiteral("org.example.Bare")].icon.size(), QSize(1, 2));
    EXPECT_EQ(listed[QStringLiteral("org.example.Bare")].icon.pixel(0, 1), 0xff00ff00u);
    ASSERT_EQ(listed.count(QStringLiteral("lower")), 1u);
    EXPECT_EQ(listed[QStringLiteral("lower")].application.localizedName, QStringLiteral("Lower App"));
    ASSERT_EQ(listed.count(QStringLiteral("Plain")), 1u);
    EXPECT_TRUE(listed[QStringLiteral("Plain")].icon.isNull());

    // A window manager's client list is the list when there is one.
    xcb_intern_atom_reply_t* clientList =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 16, "_NET_CLIENT_LIST"), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, clientList->atom, XCB_ATOM_WINDOW, 32, 1, &plain);
    std::free(clientList);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    const std::vector<ListedRunningApplication> managed = workspace.runningApplications();
    ASSERT_EQ(managed.size(), 1u);
    EXPECT_EQ(managed[0].application.bundleIdentifier, QStringLiteral("Plain"));
    (void)lower;

    xcb_disconnect(c);
    qputenv("XDG_DATA_HOME", savedHome);
}

TEST_F(X11WorkspaceTest, ActivationsAreSeenAgainAfterTheDisplayDroppedTheConnection) {
    auto first = desktop.startTargetWindow();
    ASSERT_TRUE(first && first->waitForReady());
    X11Workspace workspace(session);
    std::vector<RunningApplication> activations;
    workspace.addActivationObserver([&](const RunningApplication& app) { activations.push_back(app); });

    XDisplay display(desktop.displayNameUtf8());
    ASSERT_GE(display.dropConnectionsOfThisProcess(), 1);
    auto second = desktop.startTargetWindow();
    ASSERT_TRUE(second && second->waitForReady());
    ASSERT_TRUE(waitUntil([&] { return !activations.empty(); }, 5s));
    EXPECT_EQ(activations.back().processIdentifier, second->pid());
    const std::optional<RunningApplication> front = workspace.frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->processIdentifier, second->pid());
}

TEST(X11WorkspaceNoDisplayTest, WithoutADisplayNothingIsFrontmost) {
    X11Workspace workspace(std::make_shared<X11Session>(QByteArrayLiteral(":987654")));
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
}

} // namespace
} // namespace quillmark::test

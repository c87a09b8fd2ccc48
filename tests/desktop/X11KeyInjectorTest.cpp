#include "desktop/DesktopSession.h"
#include "desktop/X11TestClient.h"

#include "platform/x11/X11KeyEventSource.h"
#include "platform/x11/X11KeyInjector.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <unistd.h>

namespace quillmark::test {
namespace {

class X11KeyInjectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.start()) << desktop.errorString().toStdString();
        session = std::make_shared<X11Session>(desktop.displayNameUtf8());
        source = std::make_unique<X11KeyEventSource>(session);
        injector = std::make_unique<X11KeyInjector>(session);
        window = desktop.startTargetWindow();
        ASSERT_TRUE(window && window->waitForReady());
        ASSERT_TRUE(source->start(recorder.callback()));
    }
    void TearDown() override {
        source.reset();
        injector.reset();
        window.reset();
        desktop.stop();
    }
    size_t ownCount() const {
        size_t n = 0;
        for (const InputEvent& e : recorder.events())
            n += e.sourceUserData == syntheticEventMarker;
        return n;
    }

    DesktopSession desktop;
    std::shared_ptr<X11Session> session;
    std::unique_ptr<X11KeyEventSource> source;
    std::unique_ptr<X11KeyInjector> injector;
    std::unique_ptr<TargetWindow> window;
    Recorder recorder;
};

TEST_F(X11KeyInjectorTest, ANewKeymapIsUsedForTheNextKey) {
    constexpr quint16 y = 16; // the Y key (keysym y)
    ASSERT_TRUE(injector->postKey(y));
    ASSERT_TRUE(window->waitForText(QStringLiteral("y")));
    // The German layout swaps Y and Z: a keymap kept from before would now type "z".
    ASSERT_TRUE(desktop.run(QStringLiteral("setxkbmap"), {QStringLiteral("de")}));
    ASSERT_TRUE(waitUntil([&] {
        QByteArray out;
        return desktop.run(QStringLiteral("setxkbmap"), {QStringLiteral("-query")}, &out) && out.contains("de");
    }));
    ASSERT_TRUE(injector->postKey(y));
    EXPECT_TRUE(window->waitForText(QStringLiteral("yy"))) << window->text().toStdString();
}

TEST_F(X11KeyInjectorTest, OurKeysAreMarkedWhileKeysXdotoolTypesAtTheSameMomentAreNot) {
    const QString typed = QStringLiteral("the lazy dog jumps over a fox");
    ChildProcess* xdotool = desktop.spawn(
        QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("8"), typed});
    ASSERT_TRUE(xdotool);
    // Post keys for as long as xdotool types (and at least a few), each once the previous one was seen.
    size_t posted = 0;
    while (posted < 5 || xdotool->isRunning()) {
        ASSERT_TRUE(injector->postKey(keycode::c)); // the C key: xdotool's text has no "c"
        ++posted;
        ASSERT_TRUE(waitUntil([&] { return ownCount() == posted; }));
        ASSERT_LT(posted, 2000u);
    }
    ASSERT_TRUE(waitUntil([&] { return recorder.foreignText() == typed; })) << recorder.foreignText().toStdString();
    for (const InputEvent& e : recorder.events()) {
        const bool ours = e.sourceUserData == syntheticEventMarker;
        EXPECT_EQ(ours, e.text == QStringLiteral("c")) << e.text.toStdString();
        if (ours) {
            EXPECT_EQ(e.keyCode, keycode::c);
        }
    }
    EXPECT_EQ(ownCount(), posted);
    // Both reached the window, interleaved.
    EXPECT_TRUE(waitUntil([&] { return window->text().size() == typed.size() + qsizetype(posted); }));
}

TEST_F(X11KeyInjectorTest, KeysTypedWhileTheSameChordIsPostedAgainAndAgainTakeNoneOfItsModifiers) {
    // A repeated key reaches the display a millisecond late; the modifiers of its chord must not be down in that
    // millisecond, or what the user types then comes out shifted.
    const QString typed = QStringLiteral("the lazy dog jumps over a fox and the quick hen");
    ChildProcess* xdotool = desktop.spawn(
        QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("3"), typed});
    ASSERT_TRUE(xdotool);
    size_t posted = 0;
    while (posted < 5 || xdotool->isRunning()) {
        ASSERT_TRUE(injector->postKey(keycode::leftArrow, modifier::shift));
        ++posted;
        ASSERT_TRUE(waitUntil([&] { return ownCount() == posted; }));
        ASSERT_LT(posted, 5000u);
    }
    ASSERT_TRUE(waitUntil([&] { return recorder.foreignText().size() == typed.size(); }))
        << recorder.foreignText().toStdString();
    EXPECT_EQ(recorder.foreignText().toStdString(), typed.toStdString());
}

// A window of the test's own that has the keyboard and reads the server's stamps of the keys it gets.
class StampReader {
public:
    explicit StampReader(const QByteArray& display) : c_(xcb_connect(display.constData(), nullptr)) {}
    ~StampReader() { xcb_disconnect(c_); }
    StampReader(const StampReader&) = delete;
    StampReader& operator=(const StampReader&) = delete;

    xcb_connection_t* connection() const { return c_; }

    bool focus() {
        if (xcb_connection_has_error(c_))
            return false;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        const std::uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_FOCUS_CHANGE;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
        xcb_map_window(c_, window_);
        return waitUntil([&] {
            xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
            xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
            const bool ours = reply && reply->focus == window_;
            std::free(reply);
            return ours;
        });
    }

    // The next `count` key events: press or release, and its time.
    std::vector<std::pair<bool, xcb_timestamp_t>> stamps(std::size_t count) {
        std::vector<std::pair<bool, xcb_timestamp_t>> read;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (read.size() < count && std::chrono::steady_clock::now() < deadline) {
            xcb_generic_event_t* event = xcb_poll_for_event(c_);
            if (!event) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            const int type = event->response_type & 0x7f;
            if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE)
                read.emplace_back(type == XCB_KEY_PRESS, reinterpret_cast<xcb_key_press_event_t*>(event)->time);
            std::free(event);
        }
        return read;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t window_ = 0;
};

TEST_F(X11KeyInjectorTest, RepeatedPressesAreStampedApartFromTheReleaseBeforeThemWhereAsked) {
    // LibreOffice takes a press stamped in the same millisecond as the release of the same key before it for a
    // held key's repeat. A window of our own reads the stamps of ten Deletes posted back to back.
    StampReader reader(desktop.displayNameUtf8());
    ASSERT_TRUE(reader.focus());
    const auto stampsOfTenDeletes = [&] {
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(injector->postKey(keycode::deleteKey));
        return reader.stamps(20);
    };

    injector->setRepeatsStampedApart(true);
    const auto apart = stampsOfTenDeletes();
    ASSERT_EQ(apart.size(), 20u);
    for (std::size_t i = 1; i < apart.size(); ++i) {
        if (apart[i].first && !apart[i - 1].first) {
            EXPECT_GT(apart[i].second, apart[i - 1].second) << "press " << i / 2 + 1;
        }
    }

    // Elsewhere they go out as they come: the ten take a few milliseconds at most, not one or two each.
    injector->setRepeatsStampedApart(false);
    std::this_thread::sleep_for(X11KeyInjector::sameKeyWindow);
    const auto asTheyCome = stampsOfTenDeletes();
    ASSERT_EQ(asTheyCome.size(), 20u);
    EXPECT_LT(asTheyCome.back().second - asTheyCome.front().second, apart.back().second - apart.front().second);
}

TEST_F(X11KeyInjectorTest, AKeyOfAnotherClientAfterAStretchOfOursIsStampedApartFromOurLastRelease) {
    // The last key typed again after a paste, then the same key of the user's, who waited behind our hold of the
    // display: an application that takes a press in the millisecond of the release before it for a repeat drops
    // his. The user's key here comes from another connection the moment the hold ends.
    StampReader reader(desktop.displayNameUtf8());
    ASSERT_TRUE(reader.focus());
    xcb_connection_t* user = reader.connection();
    constexpr std::uint8_t backSpace = 22;
    injector->setRepeatsStampedApart(true);
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(injector->beginExclusive(KeyInjector::Channel::injector));
        ASSERT_TRUE(injector->postKey(keycode::deleteKey));
        injector->endExclusive();
        xcb_test_fake_input(user, XCB_KEY_PRESS, backSpace, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(user, XCB_KEY_RELEASE, backSpace, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(user);
        const auto stamps = reader.stamps(4);
        ASSERT_EQ(stamps.size(), 4u);
        EXPECT_GT(stamps[2].second, stamps[1].second) << "round " << round;
    }
}

TEST_F(X11KeyInjectorTest, ChordsHoldTheirModifiersAroundTheKeyAndLeaveNoneStuck) {
    ASSERT_TRUE(desktop.run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("hello")}));
    ASSERT_TRUE(window->waitForText(QStringLiteral("hello")));
    // Select all, then delete: the window only empties if Control was down for the A key.
    ASSERT_TRUE(injector->postKey(keycode::a, modifier::control));
    ASSERT_TRUE(injector->postKey(keycode::deleteKey));
    ASSERT_TRUE(window->waitForText(QString()));
    // Plain keys afterwards: no modifier remained pressed.
    ASSERT_TRUE(injector->postKey(keycode::v));
    ASSERT_TRUE(injector->postKey(keycode::space));
    EXPECT_TRUE(window->waitForText(QStringLiteral("v "))) << window->text().toStdString();

    ASSERT_TRUE(waitUntil([&] { return ownCount() == 4; }));
    const auto events = recorder.events();
    const InputEvent& chord = events[events.size() - 4];
    EXPECT_EQ(chord.keyCode, keycode::a);
    EXPECT_EQ(chord.flags & modifier::chordMask, modifier::control);
    EXPECT_EQ(events.back().flags & modifier::chordMask, 0u);
}

TEST_F(X11KeyInjectorTest, AModifierPressedAfterAPostWasAnnouncedIsStillWaitedFor) {
    ASSERT_TRUE(injector->postKey(keycode::c)); // connected
    ASSERT_TRUE(window->waitForText(QStringLiteral("c")));
    // Shift goes down after the announcement's question was answered; the answer is too old to stand for the
    // keyboard by the time of the post, which asks again and waits for the user to let go.
    injector->prepareToPost();
    std::this_thread::sleep_for(X11KeyInjector::preparedQueryAge + std::chrono::milliseconds(20));
    ASSERT_TRUE(desktop.run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("shift")}));
    std::future<bool> posted = std::async(std::launch::async, [&] { return injector->postKey(keycode::a); });
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    ASSERT_TRUE(desktop.run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("shift")}));
    ASSERT_TRUE(posted.get());
    EXPECT_TRUE(window->waitForText(QStringLiteral("ca"))) << window->text().toStdString();

    // Announced just before, it is posted on the strength of that answer.
    injector->prepareToPost();
    ASSERT_TRUE(injector->postKey(keycode::c));
    EXPECT_TRUE(window->waitForText(QStringLiteral("cac"))) << window->text().toStdString();
}

TEST_F(X11KeyInjectorTest, KeysWithoutAPlaceOnTheKeyboardAreRefused) {
    EXPECT_FALSE(injector->postKey(keycode::none));
    EXPECT_FALSE(injector->postKey(10)); // no key has this code on an ANSI keyboard
}

TEST_F(X11KeyInjectorTest, PostingWorksAgainAfterTheDisplayDroppedTheConnection) {
    ASSERT_TRUE(injector->postKey(keycode::a));
    ASSERT_TRUE(window->waitForText(QStringLiteral("a")));
    XDisplay display(desktop.displayNameUtf8());
    ASSERT_GE(display.dropConnectionsOfThisProcess(), 1); // see dropConnectionsOfThisProcess
    ASSERT_TRUE(waitUntil([&] { return !source->isEnabled(); }));
    source->reenable();
    ASSERT_TRUE(waitUntil([&] { return source->isEnabled(); }));
    ASSERT_TRUE(injector->postKey(keycode::c)); // finds its connection gone before posting, and reconnects
    EXPECT_TRUE(window->waitForText(QStringLiteral("ac"))) << window->text().toStdString();
    EXPECT_TRUE(waitUntil([&] {
        const auto events = recorder.events();
        return !events.empty() && events.back().text == QStringLiteral("c") &&
               events.back().sourceUserData == syntheticEventMarker;
    }));
}

TEST(X11KeyInjectorNoDisplayTest, PostingWithoutADisplayFails) {
    X11KeyInjector injector(std::make_shared<X11Session>(QByteArrayLiteral(":987654")));
    EXPECT_FALSE(injector.postKey(keycode::a));
}

} // namespace
} // namespace quillmark::test

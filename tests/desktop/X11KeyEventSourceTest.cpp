#include "desktop/DesktopSession.h"

#include "platform/x11/X11KeyEventSource.h"
#include "platform/x11/X11KeyInjector.h"

#include "desktop/X11TestClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>

namespace quillmark::test {
namespace {

class X11KeyEventSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.start()) << desktop.errorString().toStdString();
        session = std::make_shared<X11Session>(desktop.displayNameUtf8());
        source = std::make_unique<X11KeyEventSource>(session, secure);
    }
    void TearDown() override {
        source.reset();
        desktop.stop();
    }
    bool xdotool(const QStringList& arguments) { return desktop.run(QStringLiteral("xdotool"), arguments); }

    DesktopSession desktop;
    std::shared_ptr<X11Session> session;
    std::shared_ptr<SwitchableSecureInput> secure = std::make_shared<SwitchableSecureInput>();
    std::unique_ptr<X11KeyEventSource> source;
    Recorder recorder;
};

TEST_F(X11KeyEventSourceTest, TextTypedIntoAWindowArrivesAsItsCharacters) {
    auto window = desktop.startTargetWindow();
    ASSERT_TRUE(window && window->waitForReady());
    ASSERT_TRUE(source->start(recorder.callback()));
    EXPECT_TRUE(source->isEnabled());
    EXPECT_EQ(source->backend(), X11KeyEventSource::Backend::record);

    const QString typed = QStringLiteral("Hello, World! ~42_x");
    ASSERT_TRUE(xdotool({QStringLiteral("type"), typed}));
    ASSERT_TRUE(window->waitForText(typed));
    EXPECT_TRUE(waitUntil([&] { return recorder.foreignText() == typed; })) << recorder.foreignText().toStdString();

    // Shift gives the capital and counts as no chord; the key code is the letter's.
    const auto events = recorder.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().text, QStringLiteral("H"));
    EXPECT_EQ(events.front().keyCode, 4);
    EXPECT_EQ(events.front().flags & modifier::shift, modifier::shift);
    EXPECT_EQ(events.front().flags & modifier::chordMask, 0u);
    for (const InputEvent& e : events)
        EXPECT_EQ(e.sourceUserData, 0u);
}

TEST_F(X11KeyEventSourceTest, EditingKeysAndChordsCarryTheirCodesAndFlags) {
    ASSERT_TRUE(source->start(recorder.callback()));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("BackSpace"), QStringLiteral("Return"),
                         QStringLiteral("Tab"), QStringLiteral("Escape"), QStringLiteral("Left"),
                         QStringLiteral("ctrl+c"), QStringLiteral("alt+x"), QStringLiteral("super+BackSpace")}));
    ASSERT_TRUE(waitUntil([&] { return recorder.events().size() >= 8; })) << recorder.events().size();
    const auto events = recorder.events();
    ASSERT_EQ(events.size(), 8u); // modifier keys on their own are no key-downs
    const quint16 codes[] = {51, 36, 48, 53, 123, 8, 7, 51};
    const quint64 chords[] = {0, 0, 0, 0, 0, modifier::control, modifier::option, modifier::command};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(events[i].type, InputEventType::keyDown);
        EXPECT_EQ(events[i].keyCode, codes[i]) << i;
        EXPECT_EQ(events[i].flags & modifier::chordMask, chords[i]) << i;
    }
    EXPECT_EQ(events[0].text, QStringLiteral("\b"));
    EXPECT_EQ(events[1].text, QStringLiteral("\r"));
    EXPECT_TRUE(events[4].text.isEmpty()); // an arrow types nothing
}

TEST_F(X11KeyEventSourceTest, SecondLayoutAfterAGroupSwitch) {
    ASSERT_TRUE(desktop.run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us,ru")}));
    auto window = desktop.startTargetWindow();
    ASSERT_TRUE(window && window->waitForReady());
    ASSERT_TRUE(source->start(recorder.callback()));
    XDisplay display(desktop.displayNameUtf8());
    display.pressKey(29); // the Y key
    ASSERT_TRUE(waitUntil([&] { return recorder.foreignText() == QStringLiteral("y"); }))
        << recorder.foreignText().toStdString();
    // Switch to the second layout, as the user's layout switcher does, and press the same key again.
    display.lockGroup(1);
    display.pressKey(29);
    EXPECT_TRUE(waitUntil([&] { return recorder.foreignText() == QStringLiteral("yн"); }))
        << recorder.foreignText().toStdString();
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("ет")}));
    EXPECT_TRUE(waitUntil([&] { return recorder.foreignText() == QStringLiteral("yнет"); }))
        << recorder.foreignText().toStdString();
    EXPECT_TRUE(window->waitForText(QStringLiteral("yнет"))) << window->text().toStdString();
    // The key code still names the key's position (the Latin key of the first layout).
    const auto events = recorder.events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1].keyCode, 16); // н on the Y key
    EXPECT_EQ(events[2].keyCode, 17); // е on the T key
    EXPECT_EQ(events[3].keyCode, 45); // т on the N key
}

TEST_F(X11KeyEventSourceTest, DeadKeyAndLetterGiveTheComposedCharacter) {
    ASSERT_TRUE(desktop.run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us"),
                                                          QStringLiteral("-variant"), QStringLiteral("intl")}));
    ASSERT_TRUE(source->start(recorder.callback()));
    // The layout change reaches the source as a keymap notification that may arrive after start under load; a
    // keymap rebuilt between the dead key and its letter starts a new compose sequence, as it should. A plain key
    // seen first shows the notification has been handled.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("a")}));
    ASSERT_TRUE(waitUntil([&] { return recorder.foreignText() == QStringLiteral("a"); }))
        << recorder.foreignText().toStdString();
    ASSERT_TRUE(
        xdotool({QStringLiteral("key"), QStringLiteral("dead_acute"), QStringLiteral("e"), QStringLiteral("c")}));
    EXPECT_TRUE(waitUntil([&] { return recorder.foreignText() == QStringLiteral("aéc"); }))
        << recorder.foreignText().toStdString();
    // The dead key itself delivered nothing (no reset between the word's letters).
    EXPECT_EQ(recorder.events().size(), 3u);
}

TEST_F(X11KeyEventSourceTest, ClicksAreMouseDownsAndScrollingIsNot) {
    ASSERT_TRUE(source->start(recorder.callback()));
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("4")}));
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("5")}));
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("3")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("z")}));
    ASSERT_TRUE(waitUntil([&] { return recorder.foreignText() == QStringLiteral("z"); }));
    const auto events = recorder.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, InputEventType::mouseDown);
    EXPECT_EQ(events[1].type, InputEventType::mouseDown);
    EXPECT_EQ(events[2].type, InputEventType::keyDown);
}

TEST_F(X11KeyEventSourceTest, SecureInputHandsOnNoTextAndNoKeys) {
    ASSERT_TRUE(source->start(recorder.callback()));
    secure->on = true;
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("pw")}));
    ASSERT_TRUE(waitUntil([&] { return recorder.events().size() >= 2; }));
    secure->on = false;
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("ok")}));
    ASSERT_TRUE(waitUntil([&] { return recorder.foreignText() == QStringLiteral("ok"); }))
        << recorder.foreignText().toStdString();
    const auto events = recorder.events();
    ASSERT_EQ(events.size(), 4u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(events[i].type, InputEventType::keyDown);
        EXPECT_TRUE(events[i].text.isEmpty());
        EXPECT_EQ(events[i].keyCode, keycode::none);
    }
}

TEST_F(X11KeyEventSourceTest, StartTwiceKeepsOneCaptureAndStopEndsDelivery) {
    ASSERT_TRUE(source->start(recorder.callback()));
    ASSERT_TRUE(source->start(recorder.callback()));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("a")}));
    ASSERT_TRUE(waitUntil([&] { return recorder.foreignText() == QStringLiteral("a"); }));
    EXPECT_EQ(recorder.events().size(), 1u);
    source->stop();
    source->stop();
    EXPECT_FALSE(source->isEnabled());
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("b")}));
    // Restarting delivers again; nothing typed while stopped arrives.
    ASSERT_TRUE(source->start(recorder.callback()));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("c")}));
    EXPECT_TRUE(waitUntil([&] { return recorder.foreignText() == QStringLiteral("ac"); }))
        << recorder.foreignText().toStdString();
}

TEST(X11KeyEventSourceFallbackTest, AServerWithoutRecordIsListenedToThroughXInput2) {
    DesktopSession desktop;
    desktop.setServerArguments({QStringLiteral("-extension"), QStringLiteral("RECORD")});
    ASSERT_TRUE(desktop.start()) << desktop.errorString().toStdString();
    X11KeyEventSource source(std::make_shared<X11Session>(desktop.displayNameUtf8()));
    ASSERT_TRUE(source.start([](const InputEvent&) {}));
    EXPECT_TRUE(source.isEnabled());
    EXPECT_EQ(source.backend(), X11KeyEventSource::Backend::xinput2);
}

// Xvfb without RECORD has no XTEST either, so nothing could type there: the XInput2 path is driven on a full
// server instead.
TEST_F(X11KeyEventSourceTest, XInput2ReadsTextAndMarksKeysPostedMeanwhileAsOurs) {
    X11KeyInjector injector(session);
    source->setPreferXInput2(true);
    ASSERT_TRUE(source->start(recorder.callback()));
    EXPECT_EQ(source->backend(), X11KeyEventSource::Backend::xinput2);

    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("Ab!")}));
    EXPECT_TRUE(waitUntil([&] { return recorder.foreignText() == QStringLiteral("Ab!"); }))
        << recorder.foreignText().toStdString();
    ASSERT_TRUE(injector.postKey(keycode::c));
    ASSERT_TRUE(waitUntil([&] { return recorder.events().size() == 4; }));
    EXPECT_EQ(recorder.events().back().text, QStringLiteral("c"));
    EXPECT_EQ(recorder.events().back().sourceUserData, syntheticEventMarker);
    EXPECT_EQ(recorder.foreignText(), QStringLiteral("Ab!"));
}

TEST_F(X11KeyEventSourceTest, LosingTheConnectionIsNoticedOnceAndReenableResumesCapture) {
    std::atomic<int> disabledNotices{0};
    auto record = recorder.callback();
    ASSERT_TRUE(source->start([&](const InputEvent& event) {
        if (event.type == InputEventType::tapDisabled)
            ++disabledNotices;
        record(event);
    }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("a")}));
    ASSERT_TRUE(waitUntil([&] { return recorder.foreignText() == QStringLiteral("a"); }));

    // As if the display dropped us: kill every X client of this process.
    XDisplay display(desktop.displayNameUtf8());
    ASSERT_GE(display.dropConnectionsOfThisProcess(), 1); // see dropConnectionsOfThisProcess
    ASSERT_TRUE(waitUntil([&] { return !source->isEnabled() && disabledNotices == 1; }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("b")}));

    source->reenable();
    ASSERT_TRUE(waitUntil([&] { return source->isEnabled(); }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("c")}));
    EXPECT_TRUE(waitUntil([&] { return recorder.foreignText() == QStringLiteral("ac"); }))
        << recorder.foreignText().toStdString();
    EXPECT_EQ(disabledNotices, 1);
}

TEST_F(X11KeyEventSourceTest, ReenableFromTheCaptureThreadItselfRestartsCapture) {
    // What a listener does with the disabled notice: re-enable at once, from inside the callback.
    auto record = recorder.callback();
    ASSERT_TRUE(source->start([&](const InputEvent& event) {
        record(event);
        if (event.type == InputEventType::tapDisabled)
            source->reenable();
    }));
    XDisplay display(desktop.displayNameUtf8());
    ASSERT_GE(display.dropConnectionsOfThisProcess(), 1); // see dropConnectionsOfThisProcess
    ASSERT_TRUE(waitUntil([&] {
        const auto events = recorder.events();
        return !events.empty() && events.back().type == InputEventType::tapDisabled && source->isEnabled();
    }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("d")}));
    EXPECT_TRUE(waitUntil([&] { return recorder.foreignText() == QStringLiteral("d"); }));
}

TEST(X11KeyEventSourceNoDisplayTest, StartFailsWithoutADisplay) {
    X11KeyEventSource source(std::make_shared<X11Session>(QByteArrayLiteral(":987654")));
    EXPECT_FALSE(source.start([](const InputEvent&) {}));
    EXPECT_FALSE(source.isEnabled());
}

} // namespace
} // namespace quillmark::test

#pragma once

// Helpers for the desktop tests of the X11 layer: a recorder for what a key source delivers and a plain X
// client of the test display.

#include "platform/KeyEventSource.h"
#include "platform/SecureInput.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

struct xcb_connection_t;

namespace quillmark::test {

// Collects what the capture thread delivers.
class Recorder {
public:
    KeyEventSource::Callback callback() {
        return [this](const InputEvent& event) {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
        };
    }
    std::vector<InputEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The text of the key-downs that were not ours, in order.
    QString foreignText() const {
        QString text;
        for (const InputEvent& e : events())
            if (e.type == InputEventType::keyDown && e.sourceUserData != syntheticEventMarker)
                text += e.text;
        return text;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<InputEvent> events_;
};

class SwitchableSecureInput final : public SecureInput {
public:
    bool isSecureInputEnabled() const override { return on; }
    std::atomic<bool> on{false};
};

// A plain client of the test display (not one of ours), for what xdotool cannot do.
class XDisplay {
public:
    explicit XDisplay(const QByteArray& name);
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // Presses and releases a key by its X key code, through XTEST.
    void pressKey(std::uint8_t keycode);
    // Locks keyboard group `group` (0-3), as a layout switcher does.
    void lockGroup(std::uint8_t group);
    // Locks (`locked` bits set) or unlocks the real modifiers in `mask`, as Caps Lock does.
    void lockModifiers(std::uint8_t mask, std::uint8_t locked);
    // Shuts down every connection of this process to the display except this one, as if the server had
    // dropped them (a server reset, a killed client); returns how many. (XKillClient would not do: it only
    // reaches clients that own a resource.) On a heavily loaded machine the scan did not always find every
    // connection of the process, so tests only require that it found one: losing any connection of a
    // capture or an injector is what they recover from.
    int dropConnectionsOfThisProcess();
    // Grabs the key that types `keysym` (unshifted) with exactly `modifiers` (an X modifier state) on the root
    // window, as a program holding a hot key does; true when the server granted it. The grab lasts as long as
    // this connection.
    bool grabKey(std::uint32_t keysym, std::uint16_t modifiers);
    // Round trip: everything sent so far has been handled by the server.
    void sync();
    xcb_connection_t* connection() const { return connection_; }

private:
    QByteArray name_;
    xcb_connection_t* connection_;
};

} // namespace quillmark::test

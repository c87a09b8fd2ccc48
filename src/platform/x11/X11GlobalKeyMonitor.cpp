#include "platform/x11/X11GlobalKeyMonitor.h"

#include "platform/InputEvent.h"
#include "platform/SecureInput.h"
#include "platform/x11/KeysymMapping.h"
#include "platform/x11/X11Log.h"
#include "platform/x11/X11Session.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace quillmark {

namespace {

constexpr std::uint16_t shiftMask = XCB_MOD_MASK_SHIFT;
constexpr std::uint16_t lockMask = XCB_MOD_MASK_LOCK;
constexpr std::uint16_t controlMask = XCB_MOD_MASK_CONTROL;
constexpr std::uint32_t numLockKeysym = 0xff7f;

template <typename T> struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter<T>>;

// The X modifier state a combination's flags stand for. Alt and Super sit on Mod1 and Mod4 on every common
// keymap.
std::uint16_t maskFor(quint64 modifiers) {
    std::uint16_t mask = 0;
    if (modifiers & modifier::shift)
        mask |= shiftMask;
    if (modifiers & modifier::control)
        mask |= controlMask;
    if (modifiers & modifier::option)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & modifier::command)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

} // namespace

X11GlobalKeyMonitor::X11GlobalKeyMonitor(std::shared_ptr<X11Session> session,
                                         std::shared_ptr<const SecureInput> secureInput, QObject* parent)
    : QObject(parent), session_(std::move(session)), secureInput_(std::move(secureInput)) {}

std::unique_ptr<X11GlobalKeyMonitor> X11GlobalKeyMonitor::create(std::shared_ptr<X11Session> session,
                                                                 std::shared_ptr<const SecureInput> secureInput) {
    return std::make_unique<X11GlobalKeyMonitor>(std::move(session), std::move(secureInput));
}

X11GlobalKeyMonitor::~X11GlobalKeyMonitor() {
    stop();
}

QString X11GlobalKeyMonitor::describe(const KeyChord& combination) {
    QString text;
    if (combination.modifiers & modifier::control)
        text += QStringLiteral("Ctrl+");
    if (combination.modifiers & modifier::option)
        text += QStringLiteral("Alt+");
    if (combination.modifiers & modifier::shift)
        text += QStringLiteral("Shift+");
    if (combination.modifiers & modifier::command)
        text += QStringLiteral("Super+");
    const std::optional<std::uint32_t> keysym = x11::keysymForKeyCode(combination.keyCode);
    if (keysym && *keysym > 0x20 && *keysym < 0x7f)
        text += QChar(char16_t(*keysym)).toUpper();
    else
        text += QStringLiteral("key %1").arg(combination.keyCode);
    return text;
}

bool X11GlobalKeyMonitor::start(QList<KeyChord> combinations, Handler handler) {
    stop();
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(session_ ? session_->displayNameOrNull() : nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(connection);
        return false;
    }
    connection_ = connection;
    root_ = screens.data->root;
    handler_ = std::move(handler);

    readKeyboard();
    for (const KeyChord& chord : combinations) {
        Combination combination;
        combination.chord = chord;
        combination.mask = maskFor(chord.modifiers);
        combinations_.push_back(combination);
    }
    for (Combination& combination : combinations_)
        grab(combination);

    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &X11GlobalKeyMonitor::readEvents);
    // The round trips above may have queued events already; the notifier only sees new ones.
    readEvents();
    return true;
}

void X11GlobalKeyMonitor::stop() {
    delete notifier_;
    notifier_ = nullptr;
    if (connection_) {
        if (!xcb_connection_has_error(connection_)) {
            for (Combination& combination : combinations_)
                ungrab(combination);
            xcb_flush(connection_);
        }
        xcb_disconnect(connection_);
        connection_ = nullptr;
    }
    combinations_.clear();
    handler_ = nullptr;
}

int X11GlobalKeyMonitor::heldCount() const {
    return int(std::count_if(combinations_.begin(), combinations_.end(),
                             [](const Combination& c) { return !c.grabs.empty(); }));
}

void X11GlobalKeyMonitor::readKeyboard() {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    minKeycode_ = setup->min_keycode;
    keysyms_.clear();
    keysymsPerKeycode_ = 0;
    XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        connection_,
        xcb_get_keyboard_mapping(connection_, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1),
        nullptr));
    if (mapping) {
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));
        keysymsPerKeycode_ = mapping->keysyms_per_keycode;
    }
    // Which of Mod1..Mod5 Num Lock sets: a grab must also be made with it, or the hot keys stop working
    // whenever Num Lock is on.
    numLockMask_ = XCB_MOD_MASK_2;
    XcbReply<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr));
    if (modifiers) {
        const xcb_keycode_t* keys = xcb_get_modifier_mapping_keycodes(modifiers.get());
        const int perModifier = modifiers->keycodes_per_modifier;
        const std::vector<std::uint8_t> numLock = keycodesFor(numLockKeysym);
        for (int mod = 3; mod < 8; ++mod)
            for (int i = 0; i < perModifier; ++i) {
                const std::uint8_t keycode = keys[mod * perModifier + i];
                if (keycode && std::find(numLock.begin(), numLock.end(), keycode) != numLock.end())
                    numLockMask_ = std::uint16_t(1u << mod);
            }
    }
}

std::vector<std::uint8_t> X11GlobalKeyMonitor::keycodesFor(std::uint32_t keysym) const {
    // The key's own symbol (first level) in the first and in the second group: the key's place on the
    // keyboard, as virtual key codes name it, whichever of two layouts is active.
    std::vector<std::uint8_t> keycodes;
    if (keysymsPerKeycode_ <= 0)
        return keycodes;
    const std::size_t count = keysyms_.size() / std::size_t(keysymsPerKeycode_);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t* syms = keysyms_.data() + i * std::size_t(keysymsPerKeycode_);
        for (int column : {0, 2}) {
            if (column < keysymsPerKeycode_ && syms[column] &&
                x11::foldLatinCase(syms[column]) == x11::foldLatinCase(keysym)) {
                keycodes.push_back(std::uint8_t(minKeycode_ + i));
                break;
            }
        }
    }
    return keycodes;
}

void X11GlobalKeyMonitor::grab(Combination& combination) {
    if (combination.takenElsewhere || !combination.grabs.empty())
        return;
    const QString name = describe(combination.chord);
    const std::optional<std::uint32_t> keysym = x11::keysymForKeyCode(combination.chord.keyCode);
    const std::vector<std::uint8_t> keycodes = keysym ? keycodesFor(*keysym) : std::vector<std::uint8_t>{};
    if (keycodes.empty()) {
        if (!combination.reportedMissing)
            qCWarning(lcX11).noquote() << QStringLiteral("Hot key %1: no key of this keyboard types it").arg(name);
        combination.reportedMissing = true;
        return;
    }
    std::vector<std::uint16_t> masks;
    for (std::uint16_t locks : {std::uint16_t(0), lockMask, numLockMask_, std::uint16_t(lockMask | numLockMask_)}) {
        const std::uint16_t mask = combination.mask | locks;
        if (std::find(masks.begin(), masks.end(), mask) == masks.end())
            masks.push_back(mask);
    }
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint8_t keycode : keycodes)
        for (std::uint16_t mask : masks) {
            cookies.push_back(
                xcb_grab_key_checked(connection_, 0, root_, mask, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            combination.grabs.emplace_back(keycode, mask);
        }
    bool refused = false;
    for (xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            refused = true; // BadAccess: another client grabbed the same key and modifiers first
            std::free(error);
        }
    }
    if (!refused)
        return;
    // All or nothing: a hot key that works only while Num Lock is off would be worse than none. Giving back a
    // grab we never got is harmless.
    ungrab(combination);
    xcb_flush(connection_);
    combination.takenElsewhere = true;
    qCWarning(lcX11).noquote() << QStringLiteral("Hot key %1 is held by another program; it stays off").arg(name);
}

void X11GlobalKeyMonitor::ungrab(Combination& combination) {
    for (const auto& [keycode, mask] : combination.grabs)
        xcb_ungrab_key(connection_, keycode, root_, mask);
    combination.grabs.clear();
}

void X11GlobalKeyMonitor::regrabAfterMappingChange() {
    const std::uint16_t oldNumLock = numLockMask_;
    std::vector<std::vector<std::uint8_t>> before;
    for (const Combination& combination : combinations_) {
        std::vector<std::uint8_t> keycodes;
        for (const auto& grab : combination.grabs)
            if (std::find(keycodes.begin(), keycodes.end(), grab.first) == keycodes.end())
                keycodes.push_back(grab.first);
        before.push_back(keycodes);
    }
    readKeyboard();
    for (std::size_t i = 0; i < combinations_.size(); ++i) {
        Combination& combination = combinations_[i];
        if (combination.takenElsewhere)
            continue;
        const std::optional<std::uint32_t> keysym = x11::keysymForKeyCode(combination.chord.keyCode);
        const std::vector<std::uint8_t> now = keysym ? keycodesFor(*keysym) : std::vector<std::uint8_t>{};
        if (now == before[i] && numLockMask_ == oldNumLock && !combination.grabs.empty())
            continue;
        ungrab(combination);
        grab(combination);
    }
    xcb_flush(connection_);
}

void X11GlobalKeyMonitor::readEvents() {
    if (!connection_)
        return;
    bool mappingChanged = false;
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_KEY_PRESS) {
                const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
                const std::uint16_t held = press->state & 0xff & ~(lockMask | numLockMask_);
                for (const Combination& combination : combinations_) {
                    const bool match = held == combination.mask &&
                                       std::any_of(combination.grabs.begin(), combination.grabs.end(),
                                                   [&](const auto& grab) { return grab.first == press->detail; });
                    if (!match)
                        continue;
                    // Swallowed either way; a password field gets no snippet search.
                    if (secureInput_ && secureInput_->isSecureInputEnabled())
                        break;
                    const quint16 keyCode = combination.chord.keyCode;
                    const quint64 flags = x11::flagsForState(press->state);
                    // Handed on from a clean stack: the handler may stop or restart this monitor.
                    QMetaObject::invokeMethod(
                        this,
                        [this, keyCode, flags] {
                            if (handler_)
                                handler_(keyCode, flags);
                        },
                        Qt::QueuedConnection);
                    break;
                }
            } else if (type == XCB_MAPPING_NOTIFY) {
                const auto* notify = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
                if (notify->request != XCB_MAPPING_POINTER)
                    mappingChanged = true;
            }
            std::free(event);
        }
        if (xcb_connection_has_error(connection_)) {
            qCWarning(lcX11) << "Hot keys stopped: the connection to the display was lost";
            delete notifier_;
            notifier_ = nullptr;
            xcb_disconnect(connection_);
            connection_ = nullptr;
            combinations_.clear();
            return;
        }
        if (!mappingChanged)
            return;
        mappingChanged = false;
        regrabAfterMappingChange(); // its round trips may queue more events: read on
    }
}

} // namespace quillmark

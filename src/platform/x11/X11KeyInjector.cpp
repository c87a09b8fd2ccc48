#include "platform/x11/X11KeyInjector.h"

#include "platform/x11/KeysymMapping.h"
#include "platform/x11/X11Log.h"
#include "platform/x11/XcbXkb.h"

#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <sys/uio.h>
#include <thread>
#include <utility>
#include <vector>

namespace quillmark {

namespace {

struct KeymapView {
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    ~KeymapView() {
        xkb_state_unref(state);
        xkb_keymap_unref(keymap);
    }

    // A key that types `keysym` (at level one, or at level two when `shifted` may be set), preferring the
    // active layout.
    std::optional<xkb_keycode_t> find(xkb_keysym_t keysym, bool* shifted = nullptr) const {
        const xkb_layout_index_t active = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
        const xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap);
        const xkb_keycode_t min = xkb_keymap_min_keycode(keymap);
        const xkb_keycode_t max = xkb_keymap_max_keycode(keymap);
        for (xkb_level_index_t level = 0; level < (shifted ? 2u : 1u); ++level) {
            for (xkb_layout_index_t pass = 0; pass <= layouts; ++pass) {
                const xkb_layout_index_t layout = pass == 0 ? active : pass - 1;
                if (pass > 0 && layout == active)
                    continue;
                for (xkb_keycode_t key = min; key <= max && key < 256; ++key) {
                    if (layout >= xkb_keymap_num_layouts_for_key(keymap, key))
                        continue;
                    const xkb_keysym_t* syms = nullptr;
                    const int n = xkb_keymap_key_get_syms_by_level(keymap, key, layout, level, &syms);
                    if (n == 1 && syms[0] == keysym) {
                        if (shifted)
                            *shifted = level == 1;
                        return key;
                    }
                }
            }
        }
        return std::nullopt;
    }

    std::uint32_t baseKeysym(xkb_keycode_t key) const {
        const xkb_keysym_t* syms = nullptr;
        return xkb_keymap_key_get_syms_by_level(keymap, key, 0, 0, &syms) > 0 ? syms[0] : 0;
    }
};

} // namespace

X11KeyInjector::X11KeyInjector(std::shared_ptr<X11Session> session)
    : session_(std::move(session)), context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {}

X11KeyInjector::~X11KeyInjector() {
    std::lock_guard lock(mutex_);
    disconnect();
    xkb_context_unref(context_);
}

void X11KeyInjector::dropKeymap() {
    xkb_state_unref(state_);
    state_ = nullptr;
    xkb_keymap_unref(keymap_);
    keymap_ = nullptr;
}

void X11KeyInjector::disconnect() {
    dropKeymap();
    preparedQuery_.reset(); // its answer would come on the connection that goes
    device_ = -1;
    if (!connection_)
        return;
    session_->unregisterOwnClient(resourceBase_);
    xcb_disconnect(connection_);
    connection_ = nullptr;
    resourceBase_ = 0;
}

bool X11KeyInjector::ensureConnection() {
    if (connection_ && !xcb_connection_has_error(connection_))
        return true;
    disconnect(); // a lost connection (display restarted, client killed) is replaced
    xcb_connection_t* connection = xcb_connect(session_->displayNameOrNull(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection, &xcb_test_id);
    std::uint8_t xkbEventBase = 0;
    if (!xtest || !xtest->present ||
        !xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkbEventBase, nullptr)) {
        qCWarning(lcX11) << "The X display cannot take posted keys (XTEST or XKB missing)";
        xcb_disconnect(connection);
        return false;
    }
    connection_ = connection;
    xkbEventBase_ = xkbEventBase;
    // Told of every new keymap, so the compiled one is kept until it changes instead of being compiled anew for
    // every key (a compile costs more than the pause between two Delete presses).
    constexpr std::uint16_t keymapEvents = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    constexpr std::uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                       XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                       XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_KEY_BEHAVIORS |
                                       XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    // Told of layout switches too, so the state is kept as well instead of being fetched for every key. Only the
    // group parts are asked for: the user's modifier presses would otherwise flood the connection.
    constexpr std::uint16_t groupParts =
        XCB_XKB_STATE_PART_GROUP_BASE | XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
    xcb_xkb_select_events_details_t details{};
    details.affectState = groupParts;
    details.stateDetails = groupParts;
    xcb_xkb_select_events_aux(connection, XCB_XKB_ID_USE_CORE_KBD, keymapEvents | XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0,
                              keymapEvents, mapParts, mapParts, &details);
    resourceBase_ = xcb_get_setup(connection)->resource_id_base;
    session_->registerOwnClient(resourceBase_);
    return true;
}

void X11KeyInjector::prepareToPost() {
    std::lock_guard lock(mutex_);
    if (!connection_ || xcb_connection_has_error(connection_))
        return; // the post connects and asks for itself
    if (preparedQuery_)
        xcb_discard_reply(connection_, preparedQuery_->first);
    preparedQuery_.emplace(xcb_query_keymap(connection_).sequence, std::chrono::steady_clock::now());
    xcb_flush(connection_);
}

unsigned int X11KeyInjector::keymapQuery() {
    if (preparedQuery_) {
        const auto [sequence, asked] = *std::exchange(preparedQuery_, std::nullopt);
        // An older answer could miss a modifier the user pressed since.
        if (std::chrono::steady_clock::now() - asked <= preparedQueryAge)
            return sequence;
        xcb_discard_reply(connection_, sequence);
    }
    return xcb_query_keymap(connection_).sequence;
}

bool X11KeyInjector::heldModifier(const void* keymapView, const std::vector<std::uint8_t>& chord,
                                  unsigned int sequence) {
    const auto& view = *static_cast<const KeymapView*>(keymapView);
    xcb_query_keymap_reply_t* down = xcb_query_keymap_reply(connection_, xcb_query_keymap_cookie_t{sequence}, nullptr);
    if (!down)
        return false;
    bool held = false;
    for (int code = 8; code < 256 && !held; ++code) {
        if (!(down->keys[code / 8] & (1u << (code % 8))))
            continue;
        const std::uint32_t sym = view.baseKeysym(code);
        const bool chordModifier =
            (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Control_R) || (sym >= XKB_KEY_Meta_L && sym <= XKB_KEY_Hyper_R);
        held = chordModifier && std::find(chord.begin(), chord.end(), std::uint8_t(code)) == chord.end();
    }
    std::free(down);
    return held;
}

bool X11KeyInjector::loadView(void* keymapView) {
    auto& view = *static_cast<KeymapView*>(keymapView);
    if (!context_)
        return false;
    if (exclusive_ && exclusive_->connection != connection_) {
        // The injector's own connection waits behind the stretch held on the other: nothing may be asked on it
        // now. The keymap as compiled when the stretch began serves.
        if (!keymap_ || !state_)
            return false;
        view.keymap = xkb_keymap_ref(keymap_);
        view.state = xkb_state_ref(state_);
        return true;
    }
    // The keymap as it is now: the user may have switched layouts since the last post. Reading it also
    // finds out whether the display dropped our connection, before anything was posted: then reconnect once.
    for (int attempt = 0; attempt < 2 && !view.state; ++attempt) {
        if (!ensureConnection())
            return false;
        // A keymap change since the last post drops the compiled keymap; a layout switch moves the kept state.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7f) == xkbEventBase_) {
                const std::uint8_t xkbType = reinterpret_cast<const std::uint8_t*>(event)[1];
                if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY) {
                    dropKeymap();
                } else if (xkbType == XCB_XKB_STATE_NOTIFY && state_) {
                    const auto* notify = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
                    xkb_state_update_mask(state_, 0, 0, 0, xkb_layout_index_t(notify->baseGroup),
                                          xkb_layout_index_t(notify->latchedGroup), notify->lockedGroup);
                }
            }
            std::free(event);
        }
        if (!keymap_) {
            device_ = xkb_x11_get_core_keyboard_device_id(connection_);
            if (device_ >= 0)
                keymap_ = xkb_x11_keymap_new_from_device(context_, connection_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
            if (keymap_)
                state_ = xkb_x11_state_new_from_device(keymap_, connection_, device_);
        }
        if (keymap_ && state_) {
            view.keymap = xkb_keymap_ref(keymap_);
            view.state = xkb_state_ref(state_);
        } else {
            dropKeymap();
            if (!xcb_connection_has_error(connection_))
                return false;
        }
    }
    return view.state != nullptr;
}

bool X11KeyInjector::resolve(void* keymapView, quint16 virtualKeyCode, quint64 modifierFlags, std::uint8_t* key,
                             std::vector<std::uint8_t>* chord) {
    auto& view = *static_cast<KeymapView*>(keymapView);
    const std::optional<std::uint32_t> keysym = x11::keysymForKeyCode(virtualKeyCode);
    if (!keysym || !loadView(keymapView))
        return false;

    bool needsShift = false;
    const std::optional<xkb_keycode_t> found = view.find(*keysym, &needsShift);
    if (!found)
        return false;
    *key = std::uint8_t(*found);

    const std::pair<quint64, xkb_keysym_t> modifiers[] = {{modifier::control, XKB_KEY_Control_L},
                                                          {modifier::option, XKB_KEY_Alt_L},
                                                          {modifier::command, XKB_KEY_Super_L},
                                                          {modifier::shift, XKB_KEY_Shift_L}};
    for (const auto& [flag, modifierKeysym] : modifiers) {
        if (!(modifierFlags & flag) && !(flag == modifier::shift && needsShift))
            continue;
        const std::optional<xkb_keycode_t> modifierKey = view.find(modifierKeysym);
        if (!modifierKey)
            return false;
        chord->push_back(std::uint8_t(*modifierKey));
    }
    return true;
}

bool X11KeyInjector::canPost(quint16 virtualKeyCode, quint64 modifierFlags) {
    std::lock_guard lock(mutex_);
    KeymapView view;
    std::uint8_t key = 0;
    std::vector<std::uint8_t> chord;
    return resolve(&view, virtualKeyCode, modifierFlags, &key, &chord);
}

bool X11KeyInjector::postKey(quint16 virtualKeyCode, quint64 modifierFlags) {
    std::lock_guard lock(mutex_);
    KeymapView view;
    std::uint8_t key = 0;
    std::vector<std::uint8_t> chord;
    if (!resolve(&view, virtualKeyCode, modifierFlags, &key, &chord))
        return false;

    xcb_connection_t* target = postingConnection();
    // Modifier keys the user still holds would combine with the posted key. They cannot be lifted for him
    // (a release through XTEST of a key pressed on the real keyboard is dropped, and pressing it again
    // afterwards would leave it stuck), so wait a little for him to let go. Not inside an exclusive stretch on
    // another connection: the question would wait behind it.
    if (target == connection_) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        for (unsigned int query = keymapQuery();
             heldModifier(&view, chord, query) && std::chrono::steady_clock::now() < deadline;
             query = xcb_query_keymap(connection_).sequence)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    session_->expectOwnPresses(int(chord.size()) + 1);
    fakeKey(target, chord, key, false);
    return !xcb_connection_has_error(target);
}

void X11KeyInjector::setRepeatsStampedApart(bool apart) {
    std::lock_guard lock(mutex_);
    repeatsApart_ = apart;
}

xcb_connection_t* X11KeyInjector::postingConnection() const {
    return exclusive_ ? exclusive_->connection : connection_;
}

void X11KeyInjector::fakeKey(xcb_connection_t* target, const std::vector<std::uint8_t>& chord, std::uint8_t key,
                             bool afterRelease) {
    auto fake = [target](std::uint8_t type, std::uint8_t code, std::uint32_t delayMs = XCB_CURRENT_TIME) {
        xcb_test_fake_input(target, type, code, delayMs, XCB_NONE, 0, 0, 0);
    };
    // A press stamped with the same millisecond as the release of the same key before it is taken for a held
    // key's repeat, and LibreOffice drops such presses while it is behind. For such an application
    // (setRepeatsStampedApart), and for a key the user just let go, the display is asked to take this press a
    // millisecond late (it holds this connection meanwhile), whatever the pauses between our posts become on a
    // busy machine; its timers make that 1-2 ms a key, which the other applications are spared. The wait comes
    // before the chord's first press, not between its modifiers and the key: a key the user types meanwhile
    // would take our modifiers (Shift+Left posted again and again turned his "w" into "W").
    const auto now = std::chrono::steady_clock::now();
    const bool repeated = afterRelease || (repeatsApart_ && key == lastKey_ && now - lastKeyAt_ < sameKeyWindow);
    std::uint32_t delayMs = repeated ? 1 : XCB_CURRENT_TIME;
    // Nor may another client's key come while the chord's modifiers are down (xdotool's ";" came out as ":"
    // between our Shift and its release): the display takes no other client's requests for the chord's
    // moment, unless a stretch of ours holds it already.
    const bool hold = !chord.empty() && !exclusive_;
    if (hold)
        xcb_grab_server(target);
    for (std::uint8_t code : chord)
        fake(XCB_KEY_PRESS, code, std::exchange(delayMs, XCB_CURRENT_TIME));
    fake(XCB_KEY_PRESS, key, delayMs);
    lastKey_ = key;
    lastKeyAt_ = now;
    if (exclusive_)
        exclusive_->posted = true;
    fake(XCB_KEY_RELEASE, key);
    for (auto it = chord.rbegin(); it != chord.rend(); ++it)
        fake(XCB_KEY_RELEASE, *it);
    if (hold)
        xcb_ungrab_server(target);
    // Sent, not waited for: the server handles one connection's requests in order, so the next post's query of
    // the held keys comes back only after these events were handled, and keys of other connections (the
    // clipboard's) do not depend on them.
    xcb_flush(target);
}

bool X11KeyInjector::beginExclusive(Channel channel) {
    std::lock_guard lock(mutex_);
    if (exclusive_)
        return false;
    // The keymap is compiled now: inside a stretch on the application's connection nothing may be asked on
    // ours.
    KeymapView view;
    if (!loadView(&view))
        return false;
    xcb_connection_t* target = connection_;
    if (channel == Channel::application) {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        target = x11 ? x11->connection() : nullptr;
        if (!target || xcb_connection_has_error(target))
            return false;
        const std::uint32_t base = xcb_get_setup(target)->resource_id_base;
        if (applicationResourceBase_ != base) {
            // Its posts (and marks) are ours too.
            session_->registerOwnClient(base);
            applicationResourceBase_ = base;
        }
    }
    xcb_grab_server(target);
    xcb_flush(target);
    exclusive_ = Exclusive{target};
    return true;
}

void X11KeyInjector::endExclusive() {
    std::lock_guard lock(mutex_);
    if (!exclusive_)
        return;
    xcb_connection_t* target = exclusive_->connection;
    const bool posted = exclusive_->posted;
    exclusive_.reset();
    if (xcb_connection_has_error(target))
        return;
    // The other clients' keys wait behind the hold, and the first of them may be the key we posted last (the last
    // key typed again after a paste, then the same key of his). Where a press stamped in the millisecond of the
    // release before it is taken for a repeat, the hold lasts until the display has taken our keys and its clock
    // has moved on.
    if (posted && repeatsApart_) {
        std::free(xcb_get_input_focus_reply(target, xcb_get_input_focus(target), nullptr));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    xcb_ungrab_server(target);
    xcb_flush(target);
}

std::optional<quint64> X11KeyInjector::postMarker() {
    std::lock_guard lock(mutex_);
    if (!exclusive_ && !ensureConnection())
        return std::nullopt;
    xcb_connection_t* target = postingConnection();
    const std::uint32_t number = ++markerCount_;
    // A NoOperation request one word longer than it needs: the key source records these from our connections
    // and reads the number from the spare word.
    struct {
        std::uint8_t opcode;
        std::uint8_t pad;
        std::uint16_t length;
    } header{127, 0, 0};
    std::uint32_t word = number;
    iovec parts[4];
    parts[2].iov_base = &header;
    parts[2].iov_len = sizeof header;
    parts[3].iov_base = &word;
    parts[3].iov_len = sizeof word;
    xcb_protocol_request_t request{2, nullptr, 127, 1};
    xcb_send_request(target, 0, parts + 2, &request);
    // The display passes what it records on only when it has output for some client: a question whose answer
    // nobody reads makes that output at once.
    xcb_discard_reply(target, xcb_get_input_focus(target).sequence);
    xcb_flush(target);
    if (xcb_connection_has_error(target))
        return std::nullopt;
    return number;
}

bool X11KeyInjector::repostKey(const InputEvent& typed) {
    std::lock_guard lock(mutex_);
    if (typed.nativeKeyCode < 8 || typed.nativeKeyCode > 255)
        return false;
    KeymapView view;
    if (!loadView(&view))
        return false;
    std::vector<std::uint8_t> chord;
    // Shift and the third level (AltGr, on Mod5) as the user held them; Caps Lock is still locked as it was.
    const std::pair<std::uint32_t, xkb_keysym_t> modifiers[] = {{0x01, XKB_KEY_Shift_L},
                                                                {0x80, XKB_KEY_ISO_Level3_Shift}};
    for (const auto& [mask, modifierKeysym] : modifiers) {
        if (!(typed.nativeState & mask))
            continue;
        const std::optional<xkb_keycode_t> modifierKey = view.find(modifierKeysym);
        if (!modifierKey)
            return false;
        chord.push_back(std::uint8_t(*modifierKey));
    }
    xcb_connection_t* target = postingConnection();
    // The user may still hold the key he typed: a press of a key that is down is taken as a repeat and dropped.
    // It is let go first (his own release then finds it up and changes nothing). His own release may also have
    // come just now: the press goes a millisecond late either way.
    const std::uint8_t key = std::uint8_t(typed.nativeKeyCode);
    if (xcb_query_keymap_reply_t* down = xcb_query_keymap_reply(target, xcb_query_keymap(target), nullptr)) {
        if (down->keys[key / 8] & (1u << (key % 8)))
            xcb_test_fake_input(target, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        std::free(down);
    }
    session_->expectOwnPresses(int(chord.size()) + 1);
    fakeKey(target, chord, key, true);
    return !xcb_connection_has_error(target);
}

} // namespace quillmark

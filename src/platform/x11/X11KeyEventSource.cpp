#include "platform/x11/X11KeyEventSource.h"

#include "platform/x11/X11KeyTranslator.h"
#include "platform/x11/X11Log.h"
#include "platform/x11/XcbXkb.h"

#include <xcb/record.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quillmark {

namespace {

constexpr std::uint8_t xtestFakeInputMinor = 2; // XTEST FakeInput
// The core NoOperation request: our injector's marks (X11KeyInjector::postMarker) carry their number in it.
constexpr std::uint8_t noOperationOpcode = 127;

// Categories of RECORD's intercepted data.
constexpr std::uint8_t recordFromServer = 0;
constexpr std::uint8_t recordFromClient = 1;
constexpr std::uint8_t recordStartOfData = 4;
constexpr std::uint8_t recordEndOfData = 5;

// XKB events that mean "the keymap changed". StateNotify is added for the fallback, which has no state in its
// key events.
constexpr std::uint16_t keymapEvents = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
constexpr std::uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                   XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                   XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_KEY_BEHAVIORS |
                                   XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;

template <typename T> struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter<T>>;

std::uint16_t readU16(const std::uint8_t* p, bool swapped) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return swapped ? std::uint16_t((v >> 8) | (v << 8)) : v;
}

std::uint32_t readU32(const std::uint8_t* p, bool swapped) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return swapped ? __builtin_bswap32(v) : v;
}

} // namespace

// One capture run: its connections and keyboard state. Owned by the capture thread once it runs.
struct X11KeyEventSource::Capture {
    Backend backend = Backend::record;
    xcb_connection_t* control = nullptr; // requests, XKB events (and the XInput2 events of the fallback)
    xcb_connection_t* data = nullptr;    // the RECORD data stream
    xcb_record_context_t context = 0;
    unsigned int enableSequence = 0;
    std::uint8_t xtestOpcode = 0;
    std::uint8_t xkbEventBase = 0;
    std::uint8_t xinputOpcode = 0;
    std::int32_t keyboardDevice = -1;
    std::vector<std::uint16_t> xtestDevices;
    std::uint16_t xkbState = 0; // fallback: modifiers and group as a core event would carry them
    X11KeyTranslator translator;

    // The FakeInput request from one of our connections whose event comes next in the stream.
    struct Pending {
        std::uint8_t type;
        std::uint8_t detail;
    };
    std::optional<Pending> pendingOwn;

    ~Capture() {
        if (control && context && !xcb_connection_has_error(control)) {
            xcb_record_disable_context(control, context);
            xcb_record_free_context(control, context);
            xcb_flush(control);
        }
        if (data)
            xcb_disconnect(data);
        if (control)
            xcb_disconnect(control);
    }

    bool healthy() const {
        return control && !xcb_connection_has_error(control) && (!data || !xcb_connection_has_error(data));
    }

    void loadKeymap() {
        if (!translator.loadKeymapFromDevice(control, keyboardDevice))
            qCWarning(lcX11) << "Could not read the keyboard map";
        // Which of Mod1..Mod5 carry Alt and Super in this keymap.
        x11::ModifierRoles roles{0, 0};
        XcbReply<xcb_get_modifier_mapping_reply_t> mapping(
            xcb_get_modifier_mapping_reply(control, xcb_get_modifier_mapping(control), nullptr));
        if (mapping) {
            const xcb_keycode_t* keys = xcb_get_modifier_mapping_keycodes(mapping.get());
            const int perModifier = mapping->keycodes_per_modifier;
            for (int mod = 3; mod < 8; ++mod) {
                for (int i = 0; i < perModifier; ++i) {
                    const std::uint32_t sym = translator.baseKeysym(keys[mod * perModifier + i]);
                    if (sym == 0xffe9 || sym == 0xffea || sym == 0xffe7 || sym == 0xffe8) // Alt, Meta
                        roles.altMask |= std::uint16_t(1u << mod);
                    else if (sym == 0xffeb || sym == 0xffec) // Super
                        roles.superMask |= std::uint16_t(1u << mod);
                }
            }
        }
        const x11::ModifierRoles defaults;
        if (!roles.altMask)
            roles.altMask = defaults.altMask;
        if (!roles.superMask)
            roles.superMask = defaults.superMask;
        translator.setModifierRoles(roles);
    }
};

// The shared part of one capture thread: how to wake it, whether it should end, whether it is healthy.
struct X11KeyEventSource::Run {
    int wakeFd = -1;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> healthy{false};
    std::atomic<bool> finished{false};
    std::atomic<int> backend{-1};
    std::shared_ptr<X11Session> session;
    std::shared_ptr<const SecureInput> secureInput;
    bool preferXInput2 = false;
    Callback callback;

    Run() { wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }
    ~Run() {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }
    void requestStop() {
        stopRequested = true;
        const std::uint64_t one = 1;
        if (wakeFd >= 0)
            (void)!::write(wakeFd, &one, sizeof one);
    }
};

namespace {

bool openRecord(X11KeyEventSource::Capture& capture, const char* display) {
    xcb_connection_t* control = capture.control;
    const xcb_query_extension_reply_t* record = xcb_get_extension_data(control, &xcb_record_id);
    if (!record || !record->present)
        return false;
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(control, &xcb_test_id);
    capture.xtestOpcode = (xtest && xtest->present) ? xtest->major_opcode : 0;
    XcbReply<xcb_record_query_version_reply_t> version(
        xcb_record_query_version_reply(control, xcb_record_query_version(control, 1, 13), nullptr));
    if (!version)
        return false;

    const xcb_record_context_t context = xcb_generate_id(control);
    xcb_record_range_t range{};
    range.device_events.first = XCB_KEY_PRESS;
    range.device_events.last = XCB_BUTTON_RELEASE;
    range.core_requests.first = noOperationOpcode;
    range.core_requests.last = noOperationOpcode;
    if (capture.xtestOpcode) {
        range.ext_requests.major.first = capture.xtestOpcode;
        range.ext_requests.major.last = capture.xtestOpcode;
        range.ext_requests.minor.first = xtestFakeInputMinor;
        range.ext_requests.minor.last = xtestFakeInputMinor;
    }
    const xcb_record_client_spec_t clients = XCB_RECORD_CS_ALL_CLIENTS;
    xcb_generic_error_t* error =
        xcb_request_check(control, xcb_record_create_context_checked(control, context, 0, 1, 1, &clients, &range));
    if (error) {
        std::free(error);
        return false;
    }
    capture.context = context;

    capture.data = xcb_connect(display, nullptr);
    if (xcb_connection_has_error(capture.data))
        return false;
    const xcb_record_enable_context_cookie_t cookie = xcb_record_enable_context(capture.data, context);
    capture.enableSequence = cookie.sequence;
    xcb_flush(capture.data);
    // The first reply says recording has begun: from here on no key is missed.
    XcbReply<xcb_record_enable_context_reply_t> first(xcb_record_enable_context_reply(capture.data, cookie, nullptr));
    if (!first || first->category != recordStartOfData)
        return false;
    capture.backend = X11KeyEventSource::Backend::record;
    return true;
}

void closeRecord(X11KeyEventSource::Capture& capture) {
    if (capture.context && !xcb_connection_has_error(capture.control)) {
        xcb_record_free_context(capture.control, capture.context);
        xcb_flush(capture.control);
    }
    capture.context = 0;
    if (capture.data)
        xcb_disconnect(capture.data);
    capture.data = nullptr;
}

bool openXInput2(X11KeyEventSource::Capture& capture) {
    xcb_connection_t* control = capture.control;
    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(control, &xcb_input_id);
    if (!xinput || !xinput->present)
        return false;
    capture.xinputOpcode = xinput->major_opcode;
    XcbReply<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(control, xcb_input_xi_query_version(control, 2, 2), nullptr));
    if (!version || version->major_version < 2)
        return false;

    // The XTEST devices: events from them were posted by some client, perhaps us.
    XcbReply<xcb_input_xi_query_device_reply_t> devices(
        xcb_input_xi_query_device_reply(control, xcb_input_xi_query_device(control, XCB_INPUT_DEVICE_ALL), nullptr));
    if (devices) {
        for (auto it = xcb_input_xi_query_device_infos_iterator(devices.get()); it.rem;
             xcb_input_xi_device_info_next(&it)) {
            const QByteArray name(xcb_input_xi_device_info_name(it.data),
                                  xcb_input_xi_device_info_name_length(it.data));
            if (name.contains("XTEST"))
                capture.xtestDevices.push_back(it.data->deviceid);
        }
    }

    // Raw events carry no modifier state: start from the current one and follow StateNotify.
    XcbReply<xcb_xkb_get_state_reply_t> state(
        xcb_xkb_get_state_reply(control, xcb_xkb_get_state(control, XCB_XKB_ID_USE_CORE_KBD), nullptr));
    if (state)
        capture.xkbState = std::uint16_t(state->lookupMods | (state->group << 13));
    const std::uint16_t events = keymapEvents | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    xcb_xkb_select_events(control, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, mapParts, mapParts, nullptr);

    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } mask{};
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    mask.mask = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(control)).data->root;
    xcb_generic_error_t* error =
        xcb_request_check(control, xcb_input_xi_select_events_checked(control, root, 1, &mask.head));
    if (error) {
        std::free(error);
        return false;
    }
    capture.backend = X11KeyEventSource::Backend::xinput2;
    return true;
}

std::unique_ptr<X11KeyEventSource::Capture> openCapture(const X11Session& session, bool preferXInput2) {
    auto capture = std::make_unique<X11KeyEventSource::Capture>();
    capture->control = xcb_connect(session.displayNameOrNull(), nullptr);
    if (xcb_connection_has_error(capture->control)) {
        qCWarning(lcX11) << "Cannot connect to the X display" << session.displayName();
        return nullptr;
    }
    if (!xkb_x11_setup_xkb_extension(capture->control, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &capture->xkbEventBase,
                                     nullptr)) {
        qCWarning(lcX11) << "The X display has no XKB extension";
        return nullptr;
    }
    capture->keyboardDevice = xkb_x11_get_core_keyboard_device_id(capture->control);
    xcb_xkb_select_events(capture->control, XCB_XKB_ID_USE_CORE_KBD, keymapEvents, 0, keymapEvents, mapParts, mapParts,
                          nullptr);
    capture->loadKeymap();
    if (!capture->translator.hasKeymap())
        return nullptr;

    if (!preferXInput2) {
        if (openRecord(*capture, session.displayNameOrNull()))
            return capture;
        closeRecord(*capture);
        qCInfo(lcX11) << "RECORD is not available; listening to XInput2 raw events";
    }
    if (openXInput2(*capture))
        return capture;
    qCWarning(lcX11) << "Neither RECORD nor XInput2 is available: no key capture";
    return nullptr;
}

// Delivers what one capture run sees. Runs on the capture thread only.
class EventPump {
public:
    EventPump(X11KeyEventSource::Capture& capture, X11KeyEventSource::Run& run) : capture_(capture), run_(run) {}

    // Handles everything that has arrived; false once the stream ended (connection lost, context gone).
    bool drain();

private:
    void handleRecordReply(const xcb_record_enable_context_reply_t* reply);
    void handleDeviceEvent(const std::uint8_t* event, bool swapped);
    void handleControlEvent(xcb_generic_event_t* event);
    void deliver(const InputEvent& event) {
        if (!run_.stopRequested && run_.callback)
            run_.callback(event);
    }
    bool secure() const { return run_.secureInput && run_.secureInput->isSecureInputEnabled(); }
    void keyPress(std::uint8_t keycode, std::uint16_t state, bool ours);
    void buttonPress(std::uint8_t button, std::uint16_t state, bool ours);

    X11KeyEventSource::Capture& capture_;
    X11KeyEventSource::Run& run_;
    bool ended_ = false;
};

bool EventPump::drain() {
    bool progressed = true;
    while (progressed && !ended_ && !run_.stopRequested) {
        progressed = false;
        // Keymap changes first: a key pressed after a remapping must be read with the new map.
        while (xcb_generic_event_t* event = xcb_poll_for_event(capture_.control)) {
            handleControlEvent(event);
            std::free(event);
            progressed = true;
        }
        if (capture_.data) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            while (!ended_ && xcb_poll_for_reply(capture_.data, capture_.enableSequence, &reply, &error)) {
                std::free(error);
                error = nullptr;
                if (!reply) { // no more replies will come: the context or the connection is gone
                    ended_ = true;
                    break;
                }
                XcbReply<xcb_record_enable_context_reply_t> owned(
                    static_cast<xcb_record_enable_context_reply_t*>(reply));
                handleRecordReply(owned.get());
                progressed = true;
            }
        }
    }
    return !ended_ && capture_.healthy();
}

void EventPump::handleRecordReply(const xcb_record_enable_context_reply_t* reply) {
    const std::uint8_t* data = xcb_record_enable_context_data(reply);
    const int length = xcb_record_enable_context_data_length(reply);
    const bool swapped = reply->client_swapped;
    switch (reply->category) {
    case recordFromServer:
        // Device events, 32 bytes each.
        for (int offset = 0; offset + 32 <= length; offset += 32)
            handleDeviceEvent(data + offset, swapped);
        break;
    case recordFromClient: {
        // FakeInput requests of one client; the device event each one makes follows it directly.
        const bool own = run_.session->isOwnClient(reply->xid_base);
        int offset = 0;
        while (offset + 4 <= length) {
            const std::uint8_t* request = data + offset;
            std::uint32_t size = readU16(request + 2, swapped) * 4u;
            if (size == 0 && offset + 8 <= length) // BIG-REQUESTS form
                size = readU32(request + 4, swapped) * 4u;
            if (size < 4)
                break;
            if (request[0] == noOperationOpcode) {
                if (own && size >= 8) {
                    InputEvent marker;
                    marker.type = InputEventType::marker;
                    marker.markerNumber = readU32(request + 4, swapped);
                    deliver(marker);
                }
            } else if (request[0] == capture_.xtestOpcode && request[1] == xtestFakeInputMinor && size >= 8) {
                const std::uint8_t type = request[4];
                if (own && type >= XCB_KEY_PRESS && type <= XCB_BUTTON_RELEASE)
                    capture_.pendingOwn = X11KeyEventSource::Capture::Pending{type, request[5]};
                else
                    capture_.pendingOwn.reset();
            }
            offset += int(size);
        }
        break;
    }
    case recordEndOfData:
        ended_ = true;
        break;
    default:
        break;
    }
}

void EventPump::handleDeviceEvent(const std::uint8_t* event, bool swapped) {
    const std::uint8_t type = event[0] & 0x7f;
    const std::uint8_t detail = event[1];
    const std::uint16_t state = readU16(event + 28, swapped);
    bool ours = false;
    if (capture_.pendingOwn) {
        ours = capture_.pendingOwn->type == type && capture_.pendingOwn->detail == detail;
        capture_.pendingOwn.reset();
    }
    if (type == XCB_KEY_PRESS)
        keyPress(detail, state, ours);
    else if (type == XCB_BUTTON_PRESS)
        buttonPress(detail, state, ours);
}

void EventPump::keyPress(std::uint8_t keycode, std::uint16_t state, bool ours) {
    std::optional<InputEvent> event = capture_.translator.translateKeyPress(keycode, state, secure());
    if (!event)
        return;
    if (ours)
        event->sourceUserData = syntheticEventMarker;
    event->nativeKeyCode = keycode;
    event->nativeState = state;
    deliver(*event);
}

void EventPump::buttonPress(std::uint8_t button, std::uint16_t state, bool ours) {
    if (!x11::isClickButton(button))
        return;
    capture_.translator.resetCompose();
    InputEvent event;
    event.type = InputEventType::mouseDown;
    event.flags = x11::flagsForState(state, capture_.translator.modifierRoles());
    if (ours)
        event.sourceUserData = syntheticEventMarker;
    deliver(event);
}

void EventPump::handleControlEvent(xcb_generic_event_t* event) {
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == capture_.xkbEventBase) {
        const std::uint8_t xkbType = reinterpret_cast<const std::uint8_t*>(event)[1];
        if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY) {
            capture_.loadKeymap();
        } else if (xkbType == XCB_XKB_STATE_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
            capture_.xkbState = std::uint16_t(notify->lookupMods | (notify->group << 13));
        }
        return;
    }
    if (type == XCB_GE_GENERIC && capture_.backend == X11KeyEventSource::Backend::xinput2) {
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        if (generic->extension != capture_.xinputOpcode)
            return;
        const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
        // The fallback cannot see which client posted an event: presses from an XTEST device count as ours
        // for as many as our injector announced.
        const bool fromXtest = std::find(capture_.xtestDevices.begin(), capture_.xtestDevices.end(), raw->sourceid) !=
                               capture_.xtestDevices.end();
        const bool ours = fromXtest && run_.session->takeOwnPress();
        if (generic->event_type == XCB_INPUT_RAW_KEY_PRESS)
            keyPress(std::uint8_t(raw->detail), capture_.xkbState, ours);
        else if (generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS)
            buttonPress(std::uint8_t(raw->detail), capture_.xkbState, ours);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------

X11KeyEventSource::X11KeyEventSource(std::shared_ptr<X11Session> session,
                                     std::shared_ptr<const SecureInput> secureInput)
    : session_(std::move(session)), secureInput_(std::move(secureInput)) {}

X11KeyEventSource::~X11KeyEventSource() {
    stop();
}

bool X11KeyEventSource::start(Callback callback) {
    {
        std::lock_guard lock(mutex_);
        if (started_ && current_ && current_->healthy)
            return true;
    }
    stop(); // a source whose capture died starts afresh
    std::unique_ptr<Capture> capture = openCapture(*session_, preferXInput2_);
    if (!capture)
        return false;
    std::lock_guard lock(mutex_);
    started_ = true;
    callback_ = std::move(callback);
    launch(std::move(capture));
    return true;
}

void X11KeyEventSource::launch(std::unique_ptr<Capture> opened) {
    // Called with mutex_ held. Threads that have ended are joined now (that returns at once).
    for (auto it = threads_.begin(); it != threads_.end();) {
        if (it->first->finished && it->second.get_id() != std::this_thread::get_id()) {
            it->second.join();
            it = threads_.erase(it);
        } else {
            ++it;
        }
    }
    auto run = std::make_shared<Run>();
    run->session = session_;
    run->secureInput = secureInput_;
    run->preferXInput2 = preferXInput2_;
    run->callback = callback_;
    if (opened) {
        run->healthy = true;
        run->backend = int(opened->backend);
    }
    current_ = run;
    threads_.emplace_back(run, std::thread(&X11KeyEventSource::threadMain, run, std::move(opened)));
}

void X11KeyEventSource::threadMain(std::shared_ptr<Run> run, std::unique_ptr<Capture> capture) {
    pthread_setname_np(pthread_self(), "quillmark.Capture");
    if (!capture) {
        // A restart: connect from here so that reenable() never waits for the display.
        capture = openCapture(*run->session, run->preferXInput2);
        if (!capture || run->stopRequested) {
            run->finished = true;
            return;
        }
        run->backend = int(capture->backend);
        run->healthy = true;
    }

    EventPump pump(*capture, *run);
    pollfd fds[3] = {};
    fds[0] = {xcb_get_file_descriptor(capture->control), POLLIN, 0};
    fds[1] = {run->wakeFd, POLLIN, 0};
    fds[2] = {capture->data ? xcb_get_file_descriptor(capture->data) : -1, POLLIN, 0};
    bool lost = false;
    while (!run->stopRequested) {
        if (!pump.drain()) {
            lost = !run->stopRequested;
            break;
        }
        const int n = ::poll(fds, capture->data ? 3 : 2, -1);
        if (n < 0 && errno != EINTR) {
            lost = true;
            break;
        }
    }
    run->healthy = false;
    if (lost) {
        qCWarning(lcX11) << "Key capture lost its connection to the X display";
        InputEvent disabled;
        disabled.type = InputEventType::tapDisabled;
        if (!run->stopRequested && run->callback)
            run->callback(disabled);
    }
    capture.reset();
    run->finished = true;
}

void X11KeyEventSource::stop() {
    std::vector<std::pair<std::shared_ptr<Run>, std::thread>> threads;
    {
        std::lock_guard lock(mutex_);
        started_ = false;
        current_.reset();
        threads.swap(threads_);
    }
    for (auto& [run, thread] : threads)
        run->requestStop();
    for (auto& [run, thread] : threads) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach(); // stop() from the capture thread itself: it ends as soon as it returns
        else
            thread.join();
    }
    std::lock_guard lock(mutex_);
    if (!started_)
        callback_ = nullptr;
}

bool X11KeyEventSource::isEnabled() const {
    std::lock_guard lock(mutex_);
    return started_ && current_ && current_->healthy;
}

void X11KeyEventSource::reenable() {
    std::lock_guard lock(mutex_);
    if (!started_ || (current_ && current_->healthy && !current_->finished))
        return;
    if (current_)
        current_->requestStop();
    launch(nullptr);
}

std::optional<X11KeyEventSource::Backend> X11KeyEventSource::backend() const {
    std::lock_guard lock(mutex_);
    if (!started_ || !current_ || !current_->healthy)
        return std::nullopt;
    return Backend(current_->backend.load());
}

} // namespace quillmark

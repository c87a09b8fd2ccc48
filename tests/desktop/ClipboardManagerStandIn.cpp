#include "desktop/ClipboardManagerStandIn.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace quillmark::test {

namespace {

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

struct ClipboardManagerStandIn::State {
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t clipboard = 0, manager = 0, saveTargets = 0, targets = 0, multiple = 0, timestamp = 0, incr = 0,
               property = 0, atomType = XCB_ATOM_ATOM;
    struct Saved {
        xcb_atom_t target;
        xcb_atom_t type;
        std::uint8_t format;
        std::string bytes;
    };
    std::vector<Saved> saved;
    bool ownsClipboard = false;
    std::deque<xcb_generic_event_t*> postponed;

    ~State() {
        for (xcb_generic_event_t* e : postponed)
            std::free(e);
        if (connection)
            xcb_disconnect(connection);
    }

    // Asks the clipboard's owner for `target` and waits (bounded) for the answer; none when refused.
    std::optional<Saved> fetch(xcb_atom_t target) {
        xcb_delete_property(connection, window, property);
        xcb_convert_selection(connection, window, clipboard, target, property, XCB_CURRENT_TIME);
        xcb_flush(connection);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection);
            if (!event) {
                if (xcb_connection_has_error(connection) || std::chrono::steady_clock::now() > deadline)
                    return std::nullopt;
                pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
                ::poll(&fd, 1, 20);
                continue;
            }
            if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) {
                postponed.push_back(event);
                continue;
            }
            const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
            const bool granted = notify->property != XCB_ATOM_NONE;
            std::free(event);
            if (!granted)
                return std::nullopt;
            xcb_get_property_reply_t* reply = xcb_get_property_reply(
                connection, xcb_get_property(connection, 1, window, property, XCB_ATOM_ANY, 0, 1 << 20), nullptr);
            if (!reply)
                return std::nullopt;
            Saved saved{target, reply->type, reply->format,
                        // the length is in bytes already
                        std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                                    std::size_t(xcb_get_property_value_length(reply)))};
            std::free(reply);
            if (saved.type == incr) // large transfers are not needed here
                return std::nullopt;
            return saved;
        }
    }

    void notify(const xcb_selection_request_event_t* request, xcb_atom_t property) {
        xcb_selection_notify_event_t event{};
        event.response_type = XCB_SELECTION_NOTIFY;
        event.time = request->time;
        event.requestor = request->requestor;
        event.selection = request->selection;
        event.target = request->target;
        event.property = property;
        xcb_send_event(connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection);
    }

    // Saves the clipboard of the program that asked, takes it over, then tells the program it may go.
    bool save(const xcb_selection_request_event_t* request) {
        saved.clear();
        const std::optional<Saved> list = fetch(targets);
        if (list && list->format == 32) {
            std::vector<xcb_atom_t> offered(list->bytes.size() / 4);
            std::memcpy(offered.data(), list->bytes.data(), offered.size() * 4);
            for (xcb_atom_t target : offered) {
                if (target == targets || target == multiple || target == timestamp || target == saveTargets)
                    continue;
                if (std::optional<Saved> data = fetch(target))
                    saved.push_back(*data);
            }
        }
        if (!saved.empty()) {
            xcb_set_selection_owner(connection, window, clipboard, XCB_CURRENT_TIME);
            ownsClipboard = true;
        }
        if (request->property != XCB_ATOM_NONE)
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, request->property, XCB_ATOM_NONE,
                                32, 0, nullptr);
        notify(request, saved.empty() ? xcb_atom_t(XCB_ATOM_NONE) : request->property);
        return !saved.empty();
    }

    void serve(const xcb_selection_request_event_t* request) {
        const xcb_atom_t property = request->property != XCB_ATOM_NONE ? request->property : request->target;
        if (!ownsClipboard) {
            notify(request, XCB_ATOM_NONE);
            return;
        }
        if (request->target == targets) {
            std::vector<xcb_atom_t> list{targets};
            for (const Saved& s : saved)
                list.push_back(s.target);
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property, atomType, 32,
                                std::uint32_t(list.size()), list.data());
            notify(request, property);
            return;
        }
        for (const Saved& s : saved) {
            if (s.target != request->target)
                continue;
            const int unit = s.format / 8 ? s.format / 8 : 1;
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property, s.type, s.format,
                                std::uint32_t(s.bytes.size() / std::size_t(unit)), s.bytes.data());
            notify(request, property);
            return;
        }
        notify(request, XCB_ATOM_NONE);
    }
};

ClipboardManagerStandIn::ClipboardManagerStandIn(QByteArray display)
    : display_(std::move(display)), state_(std::make_unique<State>()) {}

ClipboardManagerStandIn::~ClipboardManagerStandIn() {
    stopping_ = true;
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    }
    if (thread_.joinable())
        thread_.join();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

bool ClipboardManagerStandIn::start() {
    State& s = *state_;
    s.connection = xcb_connect(display_.constData(), nullptr);
    if (xcb_connection_has_error(s.connection))
        return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(s.connection)).data;
    s.window = xcb_generate_id(s.connection);
    xcb_create_window(s.connection, XCB_COPY_FROM_PARENT, s.window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    s.clipboard = intern(s.connection, "CLIPBOARD");
    s.manager = intern(s.connection, "CLIPBOARD_MANAGER");
    s.saveTargets = intern(s.connection, "SAVE_TARGETS");
    s.targets = intern(s.connection, "TARGETS");
    s.multiple = intern(s.connection, "MULTIPLE");
    s.timestamp = intern(s.connection, "TIMESTAMP");
    s.incr = intern(s.connection, "INCR");
    s.property = intern(s.connection, "_QM_MANAGER_TRANSFER");
    xcb_set_selection_owner(s.connection, s.window, s.manager, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(s.connection, xcb_get_selection_owner(s.connection, s.manager), nullptr);
    const bool owns = owner && owner->owner == s.window;
    std::free(owner);
    if (!owns)
        return false;
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
    return true;
}

void ClipboardManagerStandIn::run() {
    State& s = *state_;
    while (!stopping_ && !xcb_connection_has_error(s.connection)) {
        xcb_generic_event_t* event = nullptr;
        if (!s.postponed.empty()) {
            event = s.postponed.front();
            s.postponed.pop_front();
        } else {
            event = xcb_poll_for_event(s.connection);
        }
        if (!event) {
            pollfd fds[2] = {{xcb_get_file_descriptor(s.connection), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
            ::poll(fds, 2, -1);
            continue;
        }
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_REQUEST) {
            const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
            if (request->selection == s.manager && request->target == s.saveTargets) {
                if (s.save(request))
                    ++saves_;
            } else if (request->selection == s.clipboard) {
                s.serve(request);
            } else {
                s.notify(request, XCB_ATOM_NONE);
            }
        } else if (type == XCB_SELECTION_CLEAR) {
            const auto* clear = reinterpret_cast<xcb_selection_clear_event_t*>(event);
            if (clear->selection == s.clipboard)
                s.ownsClipboard = false;
        }
        std::free(event);
    }
}

} // namespace quillmark::test

#include "desktop/X11TestClient.h"

#include "platform/x11/XcbXkb.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QDir>

#include <vector>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

namespace quillmark::test {

XDisplay::XDisplay(const QByteArray& name) : name_(name), connection_(xcb_connect(name.constData(), nullptr)) {
    std::free(xcb_xkb_use_extension_reply(connection_, xcb_xkb_use_extension(connection_, 1, 0), nullptr));
}

XDisplay::~XDisplay() {
    xcb_disconnect(connection_);
}

void XDisplay::sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void XDisplay::pressKey(std::uint8_t keycode) {
    xcb_test_fake_input(connection_, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection_, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

bool XDisplay::grabKey(std::uint32_t keysym, std::uint16_t modifiers) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection_,
        xcb_get_keyboard_mapping(connection_, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1),
        nullptr);
    if (!mapping)
        return false;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
    const int perKeycode = mapping->keysyms_per_keycode;
    const int count = xcb_get_keyboard_mapping_keysyms_length(mapping) / (perKeycode > 0 ? perKeycode : 1);
    xcb_keycode_t keycode = 0;
    for (int i = 0; i < count && !keycode; ++i)
        if (syms[i * perKeycode] == keysym)
            keycode = xcb_keycode_t(setup->min_keycode + i);
    std::free(mapping);
    if (!keycode)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    xcb_generic_error_t* error =
        xcb_request_check(connection_, xcb_grab_key_checked(connection_, 0, root, modifiers, keycode,
                                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    const bool granted = error == nullptr;
    std::free(error);
    return granted;
}

void XDisplay::lockGroup(std::uint8_t group) {
    xcb_xkb_latch_lock_state(connection_, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0);
    sync();
}

void XDisplay::lockModifiers(std::uint8_t mask, std::uint8_t locked) {
    xcb_xkb_latch_lock_state(connection_, XCB_XKB_ID_USE_CORE_KBD, mask, locked, 0, 0, 0, 0, 0);
    sync();
}

int XDisplay::dropConnectionsOfThisProcess() {
    // This display's socket, as the server listens on it (abstract or in the file system).
    const QByteArray path = "/tmp/.X11-unix/X" + name_.mid(name_.indexOf(':') + 1).split('.').first();
    const int own = xcb_get_file_descriptor(connection_);
    int dropped = 0;
    std::vector<int> ours;
    QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& entry : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const int fd = entry.toInt();
        sockaddr_un peer{};
        socklen_t length = sizeof peer;
        if (fd == own || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            peer.sun_family != AF_UNIX)
            continue;
        const char* name = peer.sun_path[0] == '\0' ? peer.sun_path + 1 : peer.sun_path;
        const size_t nameLength = length - offsetof(sockaddr_un, sun_path) - (peer.sun_path[0] == '\0' ? 1 : 0);
        if (QByteArray(name, qsizetype(strnlen(name, nameLength))) == path)
            ours.push_back(fd);
    }
    // Find every socket before shutting any: a client that sees one of its connections die may close its other
    // ones at once, and a socket closed mid-scan would go uncounted.
    for (const int fd : ours) {
        if (::shutdown(fd, SHUT_RDWR) == 0)
            ++dropped;
    }
    return dropped;
}

} // namespace quillmark::test

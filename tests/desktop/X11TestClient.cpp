#include "desktop/X11TestClient.h"

#include "platform/x11/XcbXkb.h"

#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace quillmark::test {

XDisplay::XDisplay(const QByteArray& name) : connection_(xcb_connect(name.constData(), nullptr)) {
    std::free(xcb_xkb_use_extension_reply(connection_, xcb_xkb_use_extension(connection_, 1, 0), nullptr));
}

XDisplay::~XDisplay() { xcb_disconnect(connection_); }

void XDisplay::sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

void XDisplay::pressKey(std::uint8_t keycode) {
    xcb_test_fake_input(connection_, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection_, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

void XDisplay::lockGroup(std::uint8_t group) {
    xcb_xkb_latch_lock_state(connection_, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0);
    sync();
}

void XDisplay::lockModifiers(std::uint8_t mask, std::uint8_t locked) {
    xcb_xkb_latch_lock_state(connection_, XCB_XKB_ID_USE_CORE_KBD, mask, locked, 0, 0, 0, 0, 0);
    sync();
}

int XDisplay::killClientsOf(qint64 pid) {
    const std::uint32_t self = xcb_get_setup(connection_)->resource_id_base;
    xcb_res_client_id_spec_t spec{0, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    xcb_res_query_client_ids_reply_t* reply =
        xcb_res_query_client_ids_reply(connection_, xcb_res_query_client_ids(connection_, 1, &spec), nullptr);
    if (!reply)
        return 0;
    std::vector<std::uint32_t> victims;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem; xcb_res_client_id_value_next(&it)) {
        if (xcb_res_client_id_value_value_length(it.data) < 1)
            continue;
        const std::uint32_t clientPid = *xcb_res_client_id_value_value(it.data);
        const std::uint32_t base = it.data->spec.client;
        if (qint64(clientPid) == pid && base != self)
            victims.push_back(base);
    }
    std::free(reply);
    for (std::uint32_t base : victims)
        xcb_kill_client(connection_, base);
    sync();
    return int(victims.size());
}

} // namespace quillmark::test

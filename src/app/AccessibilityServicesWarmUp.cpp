#include "app/AccessibilityServicesWarmUp.h"

#include <dbus/dbus.h>

#include <cstdlib>
#include <string>

namespace quillmark {

namespace {

// Long enough for a service to be started on a busy machine; a bus that does not answer only costs this thread.
constexpr int timeoutMs = 1000;

// Sends a call and waits for its reply; the reply is handed back for reading, or null on any error.
DBusMessage* callAndWait(DBusConnection* connection, DBusMessage* call) {
    if (!call)
        return nullptr;
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, call, timeoutMs, &error);
    dbus_message_unref(call);
    dbus_error_free(&error);
    return reply;
}

// The accessibility bus's address, asked of its launcher on the session bus (which starts the launcher).
std::string accessibilityBusAddress(DBusConnection* session) {
    DBusMessage* reply = callAndWait(
        session, dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
    if (!reply)
        return {};
    std::string address;
    DBusError error;
    dbus_error_init(&error);
    const char* text = nullptr;
    if (dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID) && text)
        address = text;
    dbus_error_free(&error);
    dbus_message_unref(reply);
    return address;
}

// Asks a bus to start the named service and waits until it runs (or the bus says it cannot).
void startService(DBusConnection* bus, const char* name) {
    DBusMessage* call =
        dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "StartServiceByName");
    const dbus_uint32_t flags = 0;
    if (call && !dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_UINT32, &flags, DBUS_TYPE_INVALID)) {
        dbus_message_unref(call);
        return;
    }
    if (DBusMessage* reply = callAndWait(bus, call))
        dbus_message_unref(reply);
}

// Private connections: the toolkit's and the accessibility library's own shared connections are not touched,
// and losing one of these never ends the process.
DBusConnection* openSessionBus() {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* session = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    dbus_error_free(&error);
    if (session)
        dbus_connection_set_exit_on_disconnect(session, FALSE);
    return session;
}

DBusConnection* openBus(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error);
    if (bus) {
        dbus_connection_set_exit_on_disconnect(bus, FALSE);
        if (!dbus_bus_register(bus, &error)) {
            dbus_connection_close(bus);
            dbus_connection_unref(bus);
            bus = nullptr;
        }
    }
    dbus_error_free(&error);
    return bus;
}

void closeBus(DBusConnection* bus) {
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
}

void warmUp() {
    DBusConnection* session = openSessionBus();
    if (!session)
        return;
    const std::string address = accessibilityBusAddress(session);
    closeBus(session);
    if (address.empty())
        return;
    if (DBusConnection* accessibilityBus = openBus(address)) {
        startService(accessibilityBus, "org.a11y.atspi.Registry");
        closeBus(accessibilityBus);
    }
}

} // namespace

AccessibilityServicesWarmUp::AccessibilityServicesWarmUp() {
    // Without a session bus address the toolkit decides later what to do; nothing is started from here.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        thread_ = std::thread(warmUp);
}

AccessibilityServicesWarmUp::~AccessibilityServicesWarmUp() {
    if (thread_.joinable())
        thread_.join();
}

} // namespace quillmark

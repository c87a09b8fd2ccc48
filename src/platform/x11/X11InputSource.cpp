#include "platform/x11/X11InputSource.h"

#include "platform/x11/X11Log.h"
#include "platform/x11/XcbXkb.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>

namespace quillmark {

namespace {

constexpr int inputMethodPollMs = 1000;
constexpr int reconnectMs = 1000;
constexpr int dbusTimeoutMs = 500;

const QString ibusKey = QStringLiteral("ibus");
const QString fcitxKey = QStringLiteral("fcitx");

// The engine name inside IBus's GlobalEngine property: an IBusEngineDesc, serialised as a structure whose
// third member is the name ("(sa{sv}ss...)").
QString ibusEngineName(const QDBusArgument& argument) {
    if (argument.currentType() != QDBusArgument::StructureType)
        return {};
    argument.beginStructure();
    QString typeName;
    argument >> typeName;
    if (argument.currentType() == QDBusArgument::MapType) {
        argument.beginMap();
        while (!argument.atEnd()) {
            argument.beginMapEntry();
            QString key;
            QDBusVariant value;
            argument >> key >> value;
            argument.endMapEntry();
        }
        argument.endMap();
    }
    QString name;
    if (argument.currentType() == QDBusArgument::BasicType)
        argument >> name;
    argument.endStructure();
    return typeName == QLatin1String("IBusEngineDesc") ? name : QString();
}

} // namespace

QDBusConnection X11InputSource::bus() const {
    return busName_.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(busName_);
}

X11InputSource::X11InputSource(std::shared_ptr<X11Session> session, const QString& busAddress, QObject* parent)
    : QObject(parent), session_(std::move(session)), context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
    if (!busAddress.isEmpty()) {
        busName_ = QStringLiteral("quillmark-input-source-%1").arg(quintptr(this), 0, 16);
        QDBusConnection::connectToBus(busAddress, busName_);
    }
    if (!connectToDisplay())
        qCWarning(lcX11) << "Keyboard layout unavailable: no X display with XKB";
    // A lost connection (the display restarted, our client was dropped) is replaced once a second until it works.
    reconnect_.setInterval(reconnectMs);
    connect(&reconnect_, &QTimer::timeout, this, [this] {
        if (connectToDisplay())
            reconnect_.stop();
    });
    if (!connection_)
        reconnect_.start();

    QDBusConnection connection = bus();
    if (connection.isConnected())
        connection.connect(QStringLiteral("org.freedesktop.IBus"), QStringLiteral("/org/freedesktop/IBus"),
                           QStringLiteral("org.freedesktop.IBus"), QStringLiteral("GlobalEngineChanged"), this,
                           SLOT(onIBusEngineChanged(QString)));
    poll_.setInterval(inputMethodPollMs);
    connect(&poll_, &QTimer::timeout, this, &X11InputSource::queryInputMethods);
    poll_.start();
    queryInputMethods();
    std::lock_guard lock(mutex_);
    published_ = !layoutName_.isEmpty() ? std::optional(QStringLiteral("xkb:") + layoutName_) : std::nullopt;
}

bool X11InputSource::connectToDisplay() {
    if (!context_)
        return false;
    xcb_connection_t* connection = xcb_connect(session_->displayNameOrNull(), nullptr);
    std::uint8_t eventBase = 0;
    if (xcb_connection_has_error(connection) ||
        !xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &eventBase, nullptr)) {
        xcb_disconnect(connection);
        return false;
    }
    delete notifier_; // before its descriptor closes
    notifier_ = nullptr;
    if (connection_)
        xcb_disconnect(connection_);
    connection_ = connection;
    xkbEventBase_ = eventBase;
    device_ = xkb_x11_get_core_keyboard_device_id(connection_);
    const std::uint16_t events =
        XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    const std::uint16_t parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
                                XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
                                XCB_XKB_MAP_PART_KEY_BEHAVIORS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events(connection_, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, parts, parts, nullptr);
    xcb_flush(connection_);
    reloadKeymap(); // the layout may have changed while we were away
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &X11InputSource::readEvents);
    return true;
}

X11InputSource::~X11InputSource() {
    delete notifier_;
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
    if (connection_)
        xcb_disconnect(connection_);
    if (!busName_.isEmpty())
        QDBusConnection::disconnectFromBus(busName_);
}

void X11InputSource::reloadKeymap(bool publish) {
    if (!connection_)
        return;
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context_, connection_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return;
    xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    xkb_state* state = xkb_x11_state_new_from_device(keymap_, connection_, device_);
    unsigned group = 0;
    if (state) {
        group = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
        xkb_state_unref(state);
    }
    updateLayout(group, publish);
}

void X11InputSource::updateLayout(unsigned group, bool publish) {
    group_ = group;
    const char* name = keymap_ ? xkb_keymap_layout_get_name(keymap_, group) : nullptr;
    {
        std::lock_guard lock(mutex_);
        layoutName_ = name ? QString::fromUtf8(name) : QString();
    }
    if (publish)
        publishIfChanged();
}

void X11InputSource::readEvents() {
    if (!connection_)
        return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        if ((event->response_type & 0x7f) == xkbEventBase_) {
            const std::uint8_t xkbType = reinterpret_cast<const std::uint8_t*>(event)[1];
            if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY) {
                reloadKeymap(false);
            } else if (xkbType == XCB_XKB_STATE_NOTIFY) {
                const auto* notify = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
                if (notify->group != group_)
                    updateLayout(notify->group, false);
            }
        }
        std::free(event);
    }
    // Published once per batch: a key posted through another input device makes the group flicker to that
    // device's and back within one batch, which is no switch.
    publishIfChanged();
    if (xcb_connection_has_error(connection_)) {
        qCWarning(lcX11) << "Keyboard layout: lost the connection to the X display";
        notifier_->setEnabled(false);
        reconnect_.start();
    }
}

void X11InputSource::queryInputMethods() {
    QDBusConnection connection = bus();
    if (!connection.isConnected())
        return;
    // IBus: the GlobalEngine property.
    QDBusMessage ibus =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.IBus"), QStringLiteral("/org/freedesktop/IBus"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ibus << QStringLiteral("org.freedesktop.IBus") << QStringLiteral("GlobalEngine");
    auto* ibusWatcher = new QDBusPendingCallWatcher(connection.asyncCall(ibus, dbusTimeoutMs), this);
    connect(ibusWatcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* watcher) {
        watcher->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (reply.isError()) {
            setEngine(ibusKey, {});
            return;
        }
        const QVariant value = reply.value().variant();
        onIBusEngineChanged(value.canConvert<QDBusArgument>() ? ibusEngineName(value.value<QDBusArgument>())
                                                              : value.toString());
    });
    // Fcitx 5: the controller's current input method.
    QDBusMessage fcitx = QDBusMessage::createMethodCall(
        QStringLiteral("org.fcitx.Fcitx5"), QStringLiteral("/controller"),
        QStringLiteral("org.fcitx.Fcitx.Controller1"), QStringLiteral("CurrentInputMethod"));
    auto* fcitxWatcher = new QDBusPendingCallWatcher(connection.asyncCall(fcitx, dbusTimeoutMs), this);
    connect(fcitxWatcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* watcher) {
        watcher->deleteLater();
        QDBusPendingReply<QString> reply = *watcher;
        const QString name = reply.isError() ? QString() : reply.value();
        // "keyboard-us" and the like are plain layouts, which XKB already reports.
        setEngine(fcitxKey, name.isEmpty() || name.startsWith(QLatin1String("keyboard-"))
                                ? QString()
                                : QStringLiteral("fcitx:") + name);
    });
}

void X11InputSource::onIBusEngineChanged(const QString& engine) {
    // "xkb:us::eng" names a plain layout.
    setEngine(ibusKey, engine.isEmpty() || engine.startsWith(QLatin1String("xkb:")) ? QString()
                                                                                    : QStringLiteral("ibus:") + engine);
}

void X11InputSource::setEngine(const QString& key, const QString& identifier) {
    {
        std::lock_guard lock(mutex_);
        if (identifier.isEmpty())
            engines_.erase(key);
        else
            engines_[key] = identifier;
    }
    publishIfChanged();
}

std::optional<QString> X11InputSource::currentInputSourceID() const {
    std::lock_guard lock(mutex_);
    if (!engines_.empty())
        return engines_.begin()->second;
    if (layoutName_.isEmpty())
        return std::nullopt;
    return QStringLiteral("xkb:") + layoutName_;
}

bool X11InputSource::isInputMethodActive() const {
    std::lock_guard lock(mutex_);
    return !engines_.empty();
}

QString X11InputSource::layoutName() const {
    std::lock_guard lock(mutex_);
    return layoutName_;
}

void X11InputSource::publishIfChanged() {
    const std::optional<QString> current = currentInputSourceID();
    {
        std::lock_guard lock(mutex_);
        if (current == published_)
            return;
        published_ = current;
    }
    const auto observers = observers_; // a handler may remove itself
    for (const auto& [token, handler] : observers)
        handler();
}

int X11InputSource::addChangeObserver(ChangeHandler handler) {
    const int token = nextToken_++;
    observers_.emplace(token, std::move(handler));
    return token;
}

void X11InputSource::removeChangeObserver(int token) {
    observers_.erase(token);
}

} // namespace quillmark

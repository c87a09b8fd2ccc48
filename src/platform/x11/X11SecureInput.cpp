#include "platform/x11/X11SecureInput.h"

#include "platform/x11/AtspiAccessibility.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace quillmark {

namespace {

// The freedesktop screen saver interface, and the GNOME one that some desktops offer instead.
struct ScreenSaverService {
    const char* service;
    const char* path;
    const char* interface;
};
constexpr ScreenSaverService screenSavers[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"org.freedesktop.ScreenSaver", "/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
};

} // namespace

X11SecureInput::X11SecureInput(std::shared_ptr<const AtspiAccessibility> accessibility, QObject* parent)
    : QObject(parent), accessibility_(std::move(accessibility)) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    for (const auto& s : screenSavers)
        bus.connect(QString(), QString::fromLatin1(s.path), QString::fromLatin1(s.interface),
                    QStringLiteral("ActiveChanged"), this, SLOT(onActiveChanged(bool)));
    askScreenSaver();
}

X11SecureInput::~X11SecureInput() = default;

bool X11SecureInput::isSecureInputEnabled() const {
    if (screenLocked_.load(std::memory_order_relaxed))
        return true;
    return accessibility_ && accessibility_->focusedElementIsSecure();
}

void X11SecureInput::onActiveChanged(bool active) { screenLocked_.store(active, std::memory_order_relaxed); }

void X11SecureInput::askScreenSaver() {
    // Asked without waiting: a desktop without such a service answers with an error, which leaves the
    // screen counted as unlocked.
    QDBusConnection bus = QDBusConnection::sessionBus();
    for (const auto& s : screenSavers) {
        const QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(s.service), QString::fromLatin1(s.path), QString::fromLatin1(s.interface),
            QStringLiteral("GetActive"));
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            const QDBusPendingReply<bool> reply = *w;
            if (!reply.isError() && reply.value())
                screenLocked_.store(true, std::memory_order_relaxed);
            w->deleteLater();
        });
    }
}

} // namespace quillmark

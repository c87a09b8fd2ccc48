#include "platform/x11/X11Workspace.h"

#include "platform/DesktopEntry.h"
#include "platform/x11/TerminalCursor.h"
#include "platform/x11/X11Log.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <cstring>

namespace quillmark {

namespace {

constexpr int focusPollMs = 200;
// How long the application of the frontmost window is taken as known, and from what age the focus poll reads it
// again: a window's naming properties seldom change, and those changes and its destruction are seen at once,
// but the installed desktop entries that name it are only read again then.
constexpr std::chrono::milliseconds cacheLifetime{10000};
constexpr std::chrono::milliseconds pollRefreshAge{5000};
// How long the window in front at a typed key stands for the application those keys go to.
constexpr std::chrono::milliseconds typedKeyAnswerAge{2000};
constexpr int reconnectMs = 1000;

template <typename T> struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter<T>>;

QByteArray propertyBytes(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                         std::uint32_t maxWords = 1024) {
    if (!property)
        return {};
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, maxWords), nullptr));
    if (!reply || reply->format == 0)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get())); // in bytes already
}

std::optional<std::uint32_t> propertyCardinal(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                              xcb_atom_t type) {
    const QByteArray bytes = propertyBytes(c, window, property, type);
    if (bytes.size() < 4)
        return std::nullopt;
    std::uint32_t value;
    std::memcpy(&value, bytes.constData(), 4);
    return value;
}

// "…/applications/org.example.App.desktop" -> "org.example.App"
QString desktopIdFromPath(const QByteArray& path) {
    QString name = QFileInfo(QString::fromLocal8Bit(path)).fileName();
    if (name.endsWith(QLatin1String(".desktop")))
        name.chop(8);
    return name;
}

QString desktopIdFromEnvironment(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> entries = file.read(1 << 20).split('\0');
    for (const char* variable : {"GIO_LAUNCHED_DESKTOP_FILE=", "BAMF_DESKTOP_FILE_HINT="})
        for (const QByteArray& entry : entries)
            if (entry.startsWith(variable) && entry.size() > qsizetype(std::strlen(variable)))
                return desktopIdFromPath(entry.mid(std::strlen(variable)));
    return {};
}

// The Name= of a desktop entry, empty when there is none.
QString desktopEntryName(const QString& id) {
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id + QLatin1String(".desktop"));
    if (path.isEmpty())
        return {};
    const std::optional<DesktopEntry> entry = DesktopEntry::read(path);
    return entry ? entry->name() : QString();
}

// The icon of _NET_WM_ICON closest to list size (the smallest of at least 32 pixels, else the largest); null
// when the window publishes none. The property is width, height, then width x height ARGB pixels, repeated.
QImage iconFromProperty(const QByteArray& bytes) {
    const auto* words = reinterpret_cast<const std::uint32_t*>(bytes.constData());
    const qsizetype count = bytes.size() / 4;
    qsizetype best = -1;
    std::uint32_t bestWidth = 0, bestHeight = 0;
    const auto better = [&](std::uint32_t w) {
        if (best < 0)
            return true;
        if (bestWidth < 32)
            return w > bestWidth;
        return w >= 32 && w < bestWidth;
    };
    for (qsizetype i = 0; i + 2 <= count;) {
        std::uint32_t w = 0, h = 0;
        std::memcpy(&w, words + i, 4);
        std::memcpy(&h, words + i + 1, 4);
        if (w == 0 || h == 0 || w > 1024 || h > 1024 || qsizetype(w) * h > count - i - 2)
            break;
        if (better(w)) {
            best = i + 2;
            bestWidth = w;
            bestHeight = h;
        }
        i += 2 + qsizetype(w) * h;
    }
    if (best < 0)
        return {};
    QImage image(int(bestWidth), int(bestHeight), QImage::Format_ARGB32);
    for (int y = 0; y < int(bestHeight); ++y)
        std::memcpy(image.scanLine(y), words + best + qsizetype(y) * bestWidth, bestWidth * 4);
    return image;
}

} // namespace

X11Workspace::X11Workspace(std::shared_ptr<X11Session> session, QObject* parent)
    : QObject(parent), session_(std::move(session)) {
    if (!connectToDisplay())
        qCWarning(lcX11) << "Frontmost application unavailable: no X display";
    connect(&focusPoll_, &QTimer::timeout, this, &X11Workspace::checkFrontmost);
    focusPoll_.start(focusPollMs);
    // A lost connection (the display restarted, our client was killed) is replaced once a second until it works.
    reconnect_.setInterval(reconnectMs);
    connect(&reconnect_, &QTimer::timeout, this, [this] {
        if (connectToDisplay()) {
            reconnect_.stop();
            checkFrontmost();
        }
    });
    if (!connection_)
        reconnect_.start();
    lastFrontmost_ = frontmostApplication();
}

bool X11Workspace::connectToDisplay() {
    xcb_connection_t* connection = xcb_connect(session_->displayNameOrNull(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    delete notifier_; // before its descriptor closes
    notifier_ = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (connection_)
            xcb_disconnect(connection_);
        connection_ = connection;
        atoms_.clear();
        cached_.reset();
        typedKeyQuery_.reset(); // its answer would come on the connection that goes
        typedKeyAnswer_.reset();
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &X11Workspace::readEvents);
    return true;
}

X11Workspace::~X11Workspace() {
    delete notifier_;
    if (connection_)
        xcb_disconnect(connection_);
}

std::uint32_t X11Workspace::atom(const char* name) const {
    // Called with mutex_ held.
    const auto it = atoms_.find(name);
    if (it != atoms_.end())
        return it->second;
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 1, std::uint16_t(std::strlen(name)), name), nullptr));
    const std::uint32_t value = reply ? reply->atom : 0;
    if (value) // an atom that does not exist yet may exist later
        atoms_.emplace(name, value);
    return value;
}

X11Workspace::FrontmostQuery X11Workspace::askFrontmostWindowLocked() const {
    // The window manager's word first; without one, the input focus. Both are asked at once, so that a desktop
    // without a window manager waits for one answer, not two: the check before an expansion erases anything asks
    // this, while the server is busy drawing the key just typed.
    FrontmostQuery query;
    if (const std::uint32_t activeAtom = atom("_NET_ACTIVE_WINDOW"))
        query.active = xcb_get_property(connection_, 0, root_, activeAtom, XCB_ATOM_WINDOW, 0, 1).sequence;
    query.focus = xcb_get_input_focus(connection_).sequence;
    query.asked = std::chrono::steady_clock::now();
    return query;
}

std::uint32_t X11Workspace::frontmostWindowFrom(const FrontmostQuery& query, void* focusReply) const {
    XcbReply<xcb_get_input_focus_reply_t> focus(static_cast<xcb_get_input_focus_reply_t*>(focusReply));
    XcbReply<xcb_get_property_reply_t> active(
        query.active ? xcb_get_property_reply(connection_, xcb_get_property_cookie_t{*query.active}, nullptr)
                     : nullptr);
    if (active && active->format != 0 && xcb_get_property_value_length(active.get()) >= 4) {
        std::uint32_t window;
        std::memcpy(&window, xcb_get_property_value(active.get()), 4);
        if (window)
            return window;
    }
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == root_)
        return 0;
    return focus->focus;
}

std::uint32_t X11Workspace::frontmostWindow() const {
    // Called with mutex_ held.
    const FrontmostQuery query = askFrontmostWindowLocked();
    return frontmostWindowFrom(
        query, xcb_get_input_focus_reply(connection_, xcb_get_input_focus_cookie_t{query.focus}, nullptr));
}

void X11Workspace::takeTypedKeyAnswerLocked() const {
    if (!typedKeyQuery_)
        return;
    // The focus was asked last: once its answer is in, the other one is too.
    void* focus = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (!xcb_poll_for_reply(connection_, typedKeyQuery_->focus, &focus, &error))
        return;
    std::free(error);
    const FrontmostQuery query = *std::exchange(typedKeyQuery_, std::nullopt);
    typedKeyAnswer_ = TypedKeyAnswer{frontmostWindowFrom(query, focus), query.asked};
}

void X11Workspace::noteTypedKey() {
    std::lock_guard lock(mutex_);
    if (!connection_ || xcb_connection_has_error(connection_))
        return;
    takeTypedKeyAnswerLocked();
    if (typedKeyQuery_)
        return; // the last key's question is still on its way
    typedKeyQuery_ = askFrontmostWindowLocked();
    xcb_flush(connection_);
}

std::optional<RunningApplication> X11Workspace::frontmostApplicationAtTypedKey() const {
    {
        std::lock_guard lock(mutex_);
        if (connection_) {
            takeTypedKeyAnswerLocked();
            takeQueuedEventsLocked();
            const auto now = std::chrono::steady_clock::now();
            // Only the application already known for that window: anything else is read as ever.
            if (typedKeyAnswer_ && typedKeyAnswer_->window && now - typedKeyAnswer_->asked < typedKeyAnswerAge &&
                cached_ && cached_->window == typedKeyAnswer_->window && now - cached_->at < cacheLifetime)
                return cached_->application;
        }
    }
    return frontmostApplication();
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() const {
    return frontmostApplication(cacheLifetime);
}

std::optional<RunningApplication> X11Workspace::frontmostApplication(std::chrono::milliseconds acceptedAge) const {
    std::lock_guard lock(mutex_);
    if (!connection_)
        return std::nullopt;
    const std::uint32_t window = frontmostWindow();
    // That reply came after every event the server sent us before it: a window destroyed or renamed by then is
    // known once the queue is read.
    takeQueuedEventsLocked();
    if (!window)
        return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    if (cached_ && cached_->window == window && now - cached_->at < acceptedAge)
        return cached_->application;
    // Watched before it is read: a change made while it is read is told afterwards.
    watchLocked(window, true);
    std::uint32_t carrier = 0;
    std::optional<RunningApplication> app = applicationForWindowLocked(window, &carrier);
    if (!app)
        watchLocked(window, false);
    rememberLocked(app ? std::optional(CachedApplication{window, carrier, *app, now}) : std::nullopt);
    return app;
}

std::optional<RunningApplication> X11Workspace::runningApplication(qint64 processIdentifier) const {
    {
        std::lock_guard lock(mutex_);
        if (connection_)
            takeQueuedEventsLocked();
        if (cached_ && cached_->application.processIdentifier == processIdentifier && processIdentifier != 0 &&
            std::chrono::steady_clock::now() - cached_->at < cacheLifetime)
            return cached_->application;
    }
    return Workspace::runningApplication(processIdentifier);
}

void X11Workspace::watchLocked(std::uint32_t window, bool watch) const {
    const std::uint32_t mask = watch ? XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE : 0;
    if (window && window != root_)
        xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
}

void X11Workspace::rememberLocked(std::optional<CachedApplication> entry) const {
    // The windows behind the entry tell us when they go away or their naming properties change; the ones of an
    // entry replaced stop telling.
    const auto kept = [&entry](std::uint32_t window) {
        return entry && (entry->window == window || entry->carrier == window);
    };
    if (cached_)
        for (const std::uint32_t window : {cached_->window, cached_->carrier})
            if (!kept(window))
                watchLocked(window, false);
    if (entry && entry->carrier != entry->window)
        watchLocked(entry->carrier, true);
    xcb_flush(connection_);
    cached_ = std::move(entry);
}

bool X11Workspace::noteEventLocked(const void* generic) const {
    const auto* event = static_cast<const xcb_generic_event_t*>(generic);
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->window == root_)
            return notify->atom == atom("_NET_ACTIVE_WINDOW");
        if (!cached_ || (notify->window != cached_->window && notify->window != cached_->carrier))
            return false;
        // Only what names the application; a title or a user time changes all the time.
        for (const char* name : {"_NET_WM_PID", "_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE"})
            if (const auto it = atoms_.find(name); it != atoms_.end() && it->second == notify->atom)
                cached_.reset();
        if (notify->atom == XCB_ATOM_WM_CLASS)
            cached_.reset();
        return false;
    }
    if (type == XCB_DESTROY_NOTIFY) {
        // Its id may name another application's window next.
        const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (cached_ && (destroyed->window == cached_->window || destroyed->window == cached_->carrier))
            cached_.reset();
    }
    return false;
}

void X11Workspace::takeQueuedEventsLocked() const {
    bool activeChanged = false;
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) {
        activeChanged = noteEventLocked(event) || activeChanged;
        std::free(event);
    }
    // The notifier will not fire for events read here.
    if (activeChanged)
        QMetaObject::invokeMethod(
            const_cast<X11Workspace*>(this), [this] { const_cast<X11Workspace*>(this)->checkFrontmost(); },
            Qt::QueuedConnection);
}

std::optional<RunningApplication> X11Workspace::applicationForWindow(std::uint32_t window) const {
    std::lock_guard lock(mutex_);
    return applicationForWindowLocked(window, nullptr);
}

std::optional<RunningApplication> X11Workspace::applicationForWindowLocked(std::uint32_t window,
                                                                           std::uint32_t* carrier) const {
    if (!connection_ || !window)
        return std::nullopt;
    // The names first, then every property of a window asked at once: a round trip each would add up, and
    // this is asked right before text is erased.
    const char* const names[] = {"_NET_WM_PID", "_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE", "UTF8_STRING"};
    xcb_intern_atom_cookie_t internCookies[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i)
        if (!atoms_.count(names[i]))
            internCookies[i] = xcb_intern_atom(connection_, 1, std::uint16_t(std::strlen(names[i])), names[i]);
    std::uint32_t atoms[std::size(names)] = {};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        if (const auto it = atoms_.find(names[i]); it != atoms_.end()) {
            atoms[i] = it->second;
            continue;
        }
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, internCookies[i], nullptr));
        atoms[i] = reply ? reply->atom : 0;
        if (atoms[i]) // an atom that does not exist yet may exist later
            atoms_.emplace(names[i], atoms[i]);
    }
    const auto [pidAtom, gtkAtom, kdeAtom, utf8Atom] = atoms;
    struct Properties {
        QByteArray wmClass, pid, gtkId, kdeFile;
    };
    const auto read = [&](xcb_window_t w) {
        const auto ask = [&](xcb_atom_t property, xcb_atom_t type) {
            return property ? std::optional(xcb_get_property(connection_, 0, w, property, type, 0, 1024))
                            : std::nullopt;
        };
        const auto take = [&](std::optional<xcb_get_property_cookie_t> cookie) {
            if (!cookie)
                return QByteArray();
            XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, *cookie, nullptr));
            if (!reply || reply->format == 0)
                return QByteArray();
            return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                              xcb_get_property_value_length(reply.get()));
        };
        const auto wmClass = ask(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        const auto pid = ask(pidAtom, XCB_ATOM_CARDINAL);
        const auto gtkId = ask(gtkAtom, utf8Atom);
        const auto kdeFile = ask(kdeAtom, utf8Atom);
        return Properties{take(wmClass), take(pid), take(gtkId), take(kdeFile)};
    };

    // Walk up to the client window that carries WM_CLASS (the focus may sit on a child window).
    Properties properties;
    for (int depth = 0; depth < 32 && window && window != root_; ++depth) {
        properties = read(window);
        if (!properties.wmClass.isEmpty())
            break;
        XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
        window = tree ? tree->parent : 0;
    }
    const QByteArray& wmClass = properties.wmClass;
    if (wmClass.isEmpty() || !window || window == root_)
        return std::nullopt;
    if (carrier)
        *carrier = window;

    RunningApplication app;
    if (properties.pid.size() >= 4) {
        std::uint32_t pid = 0;
        std::memcpy(&pid, properties.pid.constData(), 4);
        app.processIdentifier = pid;
    }
    if (app.processIdentifier == 0) {
        // The X server knows the process of local clients.
        xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        XcbReply<xcb_res_query_client_ids_reply_t> ids(
            xcb_res_query_client_ids_reply(connection_, xcb_res_query_client_ids(connection_, 1, &spec), nullptr));
        if (ids) {
            auto it = xcb_res_query_client_ids_ids_iterator(ids.get());
            if (it.rem && xcb_res_client_id_value_value_length(it.data) >= 1)
                app.processIdentifier = *xcb_res_client_id_value_value(it.data);
        }
    }

    // WM_CLASS is "instance\0class\0".
    const QList<QByteArray> classParts = wmClass.split('\0');
    const QString className = QString::fromLocal8Bit(classParts.size() > 1 ? classParts.at(1) : classParts.at(0));
    QString desktopId = QString::fromUtf8(properties.gtkId);
    if (desktopId.isEmpty())
        desktopId = desktopIdFromPath(properties.kdeFile);
    if (desktopId.isEmpty())
        desktopId = desktopIdFromEnvironment(app.processIdentifier);
    if (desktopId.isEmpty()) {
        // Started from a shell, the window names no entry; the installed entry that claims its class is
        // still the application the user picked from the list.
        if (const auto installed = catalogue_.applicationForWindowClass(className)) {
            app.bundleIdentifier = installed->identifier;
            app.localizedName = installed->name;
            return app;
        }
    }
    app.bundleIdentifier = desktopId.isEmpty() ? className : desktopId;
    const QString entryName = desktopId.isEmpty() ? QString() : desktopEntryName(desktopId);
    app.localizedName = entryName.isEmpty() ? className : entryName;
    return app;
}

std::vector<ListedRunningApplication> X11Workspace::runningApplications() const {
    std::vector<std::uint32_t> windows;
    {
        std::lock_guard lock(mutex_);
        if (!connection_)
            return {};
        // The window manager's list of client windows; without one, the mapped children of the root that
        // carry WM_CLASS (applicationForWindow skips the rest).
        const QByteArray clients =
            propertyBytes(connection_, root_, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 1 << 16);
        if (!clients.isEmpty()) {
            windows.resize(std::size_t(clients.size() / 4));
            std::memcpy(windows.data(), clients.constData(), windows.size() * 4);
        } else {
            XcbReply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
            if (!tree)
                return {};
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            const int count = xcb_query_tree_children_length(tree.get());
            std::vector<xcb_get_window_attributes_cookie_t> cookies;
            cookies.reserve(std::size_t(count));
            for (int i = 0; i < count; ++i)
                cookies.push_back(xcb_get_window_attributes(connection_, children[i]));
            for (int i = 0; i < count; ++i) {
                XcbReply<xcb_get_window_attributes_reply_t> attributes(
                    xcb_get_window_attributes_reply(connection_, cookies[std::size_t(i)], nullptr));
                if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                    !propertyBytes(connection_, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).isEmpty())
                    windows.push_back(children[i]);
            }
        }
    }
    std::vector<ListedRunningApplication> listed;
    QSet<QString> seen;
    for (const std::uint32_t window : windows) {
        const std::optional<RunningApplication> app = applicationForWindow(window);
        if (!app || app->bundleIdentifier.isEmpty() || app->localizedName.isEmpty())
            continue;
        if (seen.contains(app->bundleIdentifier))
            continue; // another window of an application already listed: its icon is not read twice
        seen.insert(app->bundleIdentifier);
        QImage icon;
        {
            std::lock_guard lock(mutex_);
            if (connection_)
                icon = iconFromProperty(
                    propertyBytes(connection_, window, atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 1 << 20));
        }
        listed.push_back({*app, icon});
    }
    return listed;
}

void X11Workspace::readEvents() {
    bool activeChanged = false;
    {
        std::lock_guard lock(mutex_);
        if (!connection_)
            return;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            activeChanged = noteEventLocked(event) || activeChanged;
            std::free(event);
        }
        if (xcb_connection_has_error(connection_)) {
            qCWarning(lcX11) << "Frontmost application: lost the connection to the X display";
            notifier_->setEnabled(false);
            reconnect_.start();
            return;
        }
    }
    if (activeChanged)
        checkFrontmost();
}

void X11Workspace::checkFrontmost() {
    {
        std::lock_guard lock(mutex_);
        if (!connection_ || xcb_connection_has_error(connection_)) {
            if (!reconnect_.isActive())
                reconnect_.start();
            return;
        }
    }
    const std::optional<RunningApplication> current = frontmostApplication(pollRefreshAge);
    if (!current)
        return; // focus on nothing (the desktop, a closed window): no application became frontmost
    const bool sameProcess =
        lastFrontmost_ && lastFrontmost_->processIdentifier == current->processIdentifier &&
        (current->processIdentifier != 0 || lastFrontmost_->bundleIdentifier == current->bundleIdentifier);
    lastFrontmost_ = current;
    if (sameProcess)
        return;
    const auto observers = observers_;
    for (const auto& [token, handler] : observers)
        handler(*current);
}

int X11Workspace::addActivationObserver(ActivationHandler handler) {
    const int token = nextToken_++;
    observers_.emplace(token, std::move(handler));
    return token;
}

void X11Workspace::removeActivationObserver(int token) {
    observers_.erase(token);
}

std::uint32_t X11Workspace::inputFocus() const {
    // Called with mutex_ held.
    XcbReply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == root_)
        return 0;
    return focus->focus;
}

std::uint32_t X11Workspace::topLevelOf(std::uint32_t window) const {
    // Called with mutex_ held. The ancestor that is a child of the root (a window manager's frame when one
    // runs); 0 when the window is gone.
    for (int depth = 0; depth < 32 && window && window != root_; ++depth) {
        XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
        if (!tree)
            return 0;
        if (tree->parent == root_)
            return window;
        window = tree->parent;
    }
    return 0;
}

std::uint32_t X11Workspace::clientOf(std::uint32_t window) const {
    // Called with mutex_ held. The window manager talks about client windows: the ones carrying WM_STATE.
    const xcb_atom_t wmState = atom("WM_STATE");
    for (std::uint32_t w = window; wmState && w && w != root_;) {
        XcbReply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, w, wmState, wmState, 0, 1), nullptr));
        if (reply && reply->type == wmState)
            return w;
        XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, w), nullptr));
        w = tree ? tree->parent : 0;
    }
    return window;
}

bool X11Workspace::windowManagerRuns() const {
    // Called with mutex_ held. An EWMH window manager names its check window on the root.
    const auto check = propertyCardinal(connection_, root_, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    return check && *check;
}

std::optional<X11Workspace::TerminalView> X11Workspace::terminalView(qint64 processIdentifier) const {
    std::lock_guard lock(mutex_);
    if (!connection_ || xcb_connection_has_error(connection_))
        return std::nullopt;
    const std::uint32_t front = frontmostWindow();
    std::uint32_t carrier = 0;
    const auto application = applicationForWindowLocked(front, &carrier);
    if (!application || application->processIdentifier != processIdentifier)
        return std::nullopt;
    const xcb_window_t window = carrier ? carrier : front;

    const auto geometryCookie = xcb_get_geometry(connection_, window);
    const auto originCookie = xcb_translate_coordinates(connection_, window, root_, 0, 0);
    const auto hintsCookie =
        xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18);
    XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection_, geometryCookie, nullptr));
    XcbReply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(connection_, originCookie, nullptr));
    XcbReply<xcb_get_property_reply_t> hints(xcb_get_property_reply(connection_, hintsCookie, nullptr));
    if (!geometry || !origin)
        return std::nullopt;
    TerminalView view;
    view.frame = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);

    // The size hints: flags, then x, y, width, height, the minimum and maximum sizes, the resize steps (words 9
    // and 10), the aspects and the base size. A terminal steps its window by its character cell.
    constexpr std::uint32_t resizeStepsGiven = 1u << 6;
    if (hints && hints->format == 32 && xcb_get_property_value_length(hints.get()) >= 11 * 4) {
        const auto* words = static_cast<const std::uint32_t*>(xcb_get_property_value(hints.get()));
        if ((words[0] & resizeStepsGiven) && words[9] > 1 && words[10] > 1 && words[9] < 200 && words[10] < 200)
            view.cell = QSize(int(words[9]), int(words[10]));
    }

    // The cursor is looked for in a picture of the window, which costs a transfer of its pixels: only where the
    // cell is known, and for a window of a sensible size.
    constexpr int largestPicture = 4096 * 2160;
    if (view.cell && geometry->depth >= 24 && view.frame.width() * view.frame.height() <= largestPicture) {
        XcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height, ~0u),
            nullptr));
        const int bytes = image ? xcb_get_image_data_length(image.get()) : 0;
        if (image && bytes == view.frame.width() * view.frame.height() * 4) {
            const QImage picture(xcb_get_image_data(image.get()), view.frame.width(), view.frame.height(),
                                 view.frame.width() * 4, QImage::Format_RGB32);
            if (const auto cursor = findTerminalCursor(picture, *view.cell))
                view.cursor = cursor->translated(view.frame.topLeft());
        }
    }
    return view;
}

quint64 X11Workspace::focusedWindow() const {
    std::lock_guard lock(mutex_);
    if (!connection_)
        return 0;
    return inputFocus();
}

bool X11Workspace::isWindowFocused(quint64 window) const {
    std::lock_guard lock(mutex_);
    if (!connection_ || !window)
        return false;
    const std::uint32_t focus = inputFocus();
    if (!focus)
        return false;
    if (focus == window)
        return true;
    const std::uint32_t top = topLevelOf(std::uint32_t(window));
    return top && top == topLevelOf(focus);
}

void X11Workspace::focusWindow(quint64 window) {
    std::lock_guard lock(mutex_);
    if (!connection_ || !window)
        return;
    const auto target = std::uint32_t(window);
    if (windowManagerRuns()) {
        // Source 2 (a pager): the request comes from the user's own action, so the manager honours it.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = clientOf(target);
        message.type = atom("_NET_ACTIVE_WINDOW");
        message.data.data32[0] = 2;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    }
    // The manager may believe the window still has the focus (our panels bypass it) and do nothing; the
    // window itself may have gone (an error we ignore).
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, target, XCB_CURRENT_TIME);
    xcb_flush(connection_);
}

} // namespace quillmark

#include "platform/x11/AtspiAccessibility.h"

#include "platform/x11/QtScreens.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>

#include <atspi/atspi.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <unistd.h>

namespace quillmark {

namespace {

// ---- small RAII helpers over GLib ownership -----------------------------------------------------------

template <class T> struct GObjectRef {
    T* ptr = nullptr;
    GObjectRef() = default;
    explicit GObjectRef(T* adopted) : ptr(adopted) {}
    GObjectRef(const GObjectRef& o) : ptr(o.ptr) {
        if (ptr)
            g_object_ref(ptr);
    }
    GObjectRef& operator=(GObjectRef o) {
        std::swap(ptr, o.ptr);
        return *this;
    }
    ~GObjectRef() {
        if (ptr)
            g_object_unref(ptr);
    }
    static GObjectRef retain(T* p) {
        if (p)
            g_object_ref(p);
        return GObjectRef(p);
    }
    explicit operator bool() const { return ptr != nullptr; }
    T* get() const { return ptr; }
};

using AccessibleRef = GObjectRef<AtspiAccessible>;

// Applications that let a request time out are left alone for a while: one capture makes a dozen requests,
// and a hung application would otherwise cost the full time-out for each of them. Some requests report no
// error at all when they time out (the state set), so a request that took about as long as the time-out
// counts as one too.
struct Responsiveness {
    qint32 currentPid = 0; // the process the running request goes to
    std::map<qint32, QDeadlineTimer> hungUntil;

    bool blocked() const {
        const auto it = hungUntil.find(currentPid);
        return currentPid > 0 && it != hungUntil.end() && !it->second.hasExpired();
    }
    void noteRequest(const GError* error, qint64 elapsedMs) {
        const bool timedOut = (error && error->message && std::strstr(error->message, "timeout")) ||
                              elapsedMs >= AtspiAccessibility::requestTimeoutMs * 9 / 10;
        if (currentPid > 0 && timedOut)
            hungUntil[currentPid] = QDeadlineTimer(5000);
    }
};

Responsiveness& responsiveness() {
    static Responsiveness r; // main thread only
    return r;
}

// Requests to one process, for the life of a scope.
class RequestsTo {
public:
    explicit RequestsTo(qint32 pid) : previous_(responsiveness().currentPid) { responsiveness().currentPid = pid; }
    ~RequestsTo() { responsiveness().currentPid = previous_; }
    RequestsTo(const RequestsTo&) = delete;
    RequestsTo& operator=(const RequestsTo&) = delete;

private:
    qint32 previous_;
};

bool blocked() {
    return responsiveness().blocked();
}

// The lifetime of one AT-SPI request: a GError means "no answer"; the time it took tells a hung application.
struct Error {
    GError* error = nullptr;
    QElapsedTimer timer = startedTimer();
    ~Error() {
        responsiveness().noteRequest(error, timer.elapsed());
        if (error)
            g_error_free(error);
    }
    GError** out() { return &error; }
    bool failed() const { return error != nullptr; }

    static QElapsedTimer startedTimer() {
        QElapsedTimer t;
        t.start();
        return t;
    }
};

QString takeString(gchar* s) {
    if (!s)
        return {};
    QString result = QString::fromUtf8(s);
    g_free(s);
    return result;
}

std::optional<QRect> takeRect(AtspiRect* r) {
    if (!r)
        return std::nullopt;
    QRect rect(r->x, r->y, r->width, r->height);
    g_free(r);
    return rect;
}

bool isWindowRole(AtspiRole role) {
    return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG ||
           role == ATSPI_ROLE_ALERT || role == ATSPI_ROLE_FILE_CHOOSER;
}

// ---- element handles ---------------------------------------------------------------------------------

struct AtspiHandle final : AccessibilityElement::Handle {
    enum class Kind { object, systemWide, application };
    Kind kind = Kind::object;
    AccessibleRef object; // Kind::object
    qint32 pid = 0;       // Kind::application, and the owner of an object when known (0: unknown)

    bool isSameElement(const Handle& other) const override {
        const auto* o = dynamic_cast<const AtspiHandle*>(&other);
        if (!o || o->kind != kind)
            return false;
        switch (kind) {
        case Kind::systemWide:
            return true;
        case Kind::application:
            return o->pid == pid;
        case Kind::object:
            break;
        }
        if (object.get() == o->object.get())
            return true;
        // Two proxies of one remote object: same connection, same path.
        auto* a = ATSPI_OBJECT(object.get());
        auto* b = ATSPI_OBJECT(o->object.get());
        return a && b && a->app && b->app && qstrcmp(a->path, b->path) == 0 &&
               qstrcmp(a->app->bus_name, b->app->bus_name) == 0;
    }
};

const AtspiHandle* handleOf(const AccessibilityElement& element) {
    return element.handleAs<AtspiHandle>();
}

// ---- text offsets: AT-SPI counts code points, we count UTF-16 units ----------------------------------------

std::optional<QString> textBetween(AtspiText* text, int start, int end) {
    if (blocked())
        return std::nullopt;
    Error e;
    gchar* s = atspi_text_get_text(text, start, end, e.out());
    if (e.failed() || !s) {
        g_free(s);
        return std::nullopt;
    }
    return takeString(s);
}

std::optional<int> characterCount(AtspiText* text) {
    if (blocked())
        return std::nullopt;
    Error e;
    const int n = atspi_text_get_character_count(text, e.out());
    if (e.failed() || n < 0)
        return std::nullopt;
    return n;
}

// UTF-16 offset of a code-point offset.
std::optional<qint64> toUtf16(AtspiText* text, int codePoints) {
    if (codePoints <= 0)
        return 0;
    const auto prefix = textBetween(text, 0, codePoints);
    if (!prefix)
        return std::nullopt;
    return prefix->size();
}

// Code-point offset of a UTF-16 offset; a unit inside a surrogate pair counts as the pair's start.
std::optional<int> toCodePoints(AtspiText* text, qint64 utf16) {
    if (utf16 <= 0)
        return 0;
    if (utf16 > std::numeric_limits<int>::max())
        return std::nullopt;
    // `utf16` code points hold at least `utf16` UTF-16 units, unless the text ends first.
    const auto prefix = textBetween(text, 0, int(utf16));
    if (!prefix)
        return std::nullopt;
    int codePoints = 0;
    qint64 units = 0;
    for (qsizetype i = 0; i < prefix->size() && units < utf16;) {
        const qsizetype width = (prefix->at(i).isHighSurrogate() && i + 1 < prefix->size()) ? 2 : 1;
        if (units + width > utf16)
            break;
        units += width;
        i += width;
        ++codePoints;
    }
    // Past the end of the text: count the remainder as code points, the caller clamps.
    if (units < utf16 && prefix->size() <= units)
        codePoints += int(utf16 - units);
    return codePoints;
}

// UTF-16 offset of a code-point offset into `text`; an offset past the end is the end.
qint64 utf16OffsetIn(const QString& text, int codePoints) {
    qsizetype i = 0;
    for (int n = 0; n < codePoints && i < text.size(); ++n)
        i += (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
    return i;
}

// Requests to one element sent together before any answer is awaited: the application answers them one after
// another, and the whole set costs one round trip instead of one per request. Replies are taken in any order;
// each waits at most the request time-out, counted from when all were sent.
class PipelinedRequests {
public:
    explicit PipelinedRequests(AtspiAccessible* object) {
        auto* o = ATSPI_OBJECT(object);
        if (!o || !o->app || !o->app->bus_name || !o->path)
            return;
        // An application reached over a connection of its own is asked there, as the library asks it.
        connection_ = o->app->bus ? o->app->bus : atspi_get_a11y_bus();
        busName_ = o->app->bus_name;
        path_ = o->path;
    }
    ~PipelinedRequests() {
        for (auto* call : calls_) {
            if (!call)
                continue;
            dbus_pending_call_cancel(call);
            dbus_pending_call_unref(call);
        }
    }
    PipelinedRequests(const PipelinedRequests&) = delete;
    PipelinedRequests& operator=(const PipelinedRequests&) = delete;

    bool usable() const { return connection_ != nullptr; }

    // Whether every call sent has its answer (or has failed) already.
    bool allCompleted() const {
        return std::all_of(calls_.begin(), calls_.end(),
                           [](DBusPendingCall* call) { return !call || dbus_pending_call_get_completed(call); });
    }
    bool anyUnanswered() const { return unanswered_; }

    // Sends a call with int32 arguments; returns its index for take().
    std::size_t send(const char* interface, const char* method, std::initializer_list<dbus_int32_t> ints = {}) {
        DBusMessage* message = dbus_message_new_method_call(busName_.constData(), path_.constData(), interface, method);
        DBusPendingCall* call = nullptr;
        if (message) {
            bool appended = true;
            for (dbus_int32_t value : ints)
                appended = appended && dbus_message_append_args(message, DBUS_TYPE_INT32, &value, DBUS_TYPE_INVALID);
            if (!appended ||
                !dbus_connection_send_with_reply(connection_, message, &call, AtspiAccessibility::requestTimeoutMs)) {
                call = nullptr;
            }
            dbus_message_unref(message);
        }
        calls_.push_back(call);
        return calls_.size() - 1;
    }

    // Sends a read of a property of the element.
    std::size_t sendPropertyRead(const char* interface, const char* property) {
        DBusMessage* message = dbus_message_new_method_call(busName_.constData(), path_.constData(),
                                                            "org.freedesktop.DBus.Properties", "Get");
        DBusPendingCall* call = nullptr;
        if (message) {
            if (!dbus_message_append_args(message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                          DBUS_TYPE_INVALID) ||
                !dbus_connection_send_with_reply(connection_, message, &call, AtspiAccessibility::requestTimeoutMs)) {
                call = nullptr;
            }
            dbus_message_unref(message);
        }
        calls_.push_back(call);
        return calls_.size() - 1;
    }

    // Pushes everything sent so far out to the bus, before the first wait.
    void flush() {
        if (connection_)
            dbus_connection_flush(connection_);
    }

    // The int32 answers of a call (the value of a property read counts as its answer); none when it failed.
    std::optional<std::vector<dbus_int32_t>> takeInts(std::size_t index) {
        DBusMessage* reply = take(index);
        if (!reply)
            return std::nullopt;
        std::vector<dbus_int32_t> values;
        DBusMessageIter iter;
        bool ok = dbus_message_iter_init(reply, &iter);
        while (ok) {
            DBusMessageIter inner = iter;
            if (dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT)
                dbus_message_iter_recurse(&iter, &inner);
            if (dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_INT32) {
                ok = false;
                break;
            }
            dbus_int32_t value = 0;
            dbus_message_iter_get_basic(&inner, &value);
            values.push_back(value);
            if (!dbus_message_iter_next(&iter))
                break;
        }
        dbus_message_unref(reply);
        if (!ok || values.empty())
            return std::nullopt;
        return values;
    }

    std::optional<QString> takeString(std::size_t index) {
        DBusMessage* reply = take(index);
        if (!reply)
            return std::nullopt;
        const char* text = nullptr;
        std::optional<QString> result;
        if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID) && text)
            result = QString::fromUtf8(text);
        dbus_message_unref(reply);
        return result;
    }

private:
    // The reply of a call, unless it failed or timed out; the caller releases it.
    DBusMessage* take(std::size_t index) {
        DBusPendingCall* call = index < calls_.size() ? std::exchange(calls_[index], nullptr) : nullptr;
        if (!call)
            return nullptr;
        // Each wait counts its time-out from its own start: once one request went unanswered, the others, sent
        // at the same moment to the same application, are given up rather than waited for in turn.
        if (unanswered_ && !dbus_pending_call_get_completed(call)) {
            dbus_pending_call_cancel(call);
            dbus_pending_call_unref(call);
            return nullptr;
        }
        dbus_pending_call_block(call);
        DBusMessage* reply = dbus_pending_call_steal_reply(call);
        dbus_pending_call_unref(call);
        if (reply && dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
            if (dbus_message_is_error(reply, DBUS_ERROR_NO_REPLY))
                unanswered_ = true;
            dbus_message_unref(reply);
            return nullptr;
        }
        return reply;
    }

    DBusConnection* connection_ = nullptr;
    QByteArray busName_;
    QByteArray path_;
    std::vector<DBusPendingCall*> calls_;
    bool unanswered_ = false;
};

} // namespace

// ---- the implementation ------------------------------------------------------------------------------

struct AtspiAccessibility::Private {
    AtspiAccessibility* q = nullptr;
    bool started = false;
    bool trusted = false;
    AtspiEventListener* listener = nullptr;
    qint32 ownPid = qint32(::getpid());

    AccessibleRef focus;          // the element with the keyboard focus, from events
    AccessibleRef caretCandidate; // named by a caret event, not yet checked for the focus
    std::map<qint32, AccessibleRef> lastFocusByPid;
    // Applications asked to build their accessibility tree, and when.
    std::set<qint32> treeRequested;
    std::map<qint32, QElapsedTimer> treeRequestedAt;
    bool focusEverSeen = false;
    QElapsedTimer lastSearch; // rate limit of the one-off focus search

    static void onEvent(AtspiEvent* event, void* data) {
        static_cast<Private*>(data)->handle(event);
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    // The process behind each connection to the bus. Asking it is a round trip to the bus, made for every
    // element handed out; a connection's name is never given to another one while the bus lives.
    std::map<QByteArray, qint32> pidByBusName;

    qint32 pidOf(AtspiAccessible* object) {
        const auto* app = ATSPI_OBJECT(object)->app;
        const QByteArray busName = app && app->bus_name ? QByteArray(app->bus_name) : QByteArray();
        if (!busName.isEmpty())
            if (const auto it = pidByBusName.find(busName); it != pidByBusName.end())
                return it->second;
        Error e;
        const guint pid = atspi_accessible_get_process_id(object, e.out());
        if (e.failed())
            return 0;
        if (!busName.isEmpty() && pidByBusName.size() < 4096)
            pidByBusName[busName] = qint32(pid);
        return qint32(pid);
    }

    std::optional<AtspiRole> roleOf(AtspiAccessible* object) {
        if (blocked())
            return std::nullopt;
        Error e;
        const AtspiRole role = atspi_accessible_get_role(object, e.out());
        if (e.failed())
            return std::nullopt;
        return role;
    }

    bool hasState(AtspiAccessible* object, AtspiStateType state) {
        if (blocked())
            return false;
        const Error timed; // this request reports no error, only its time
        AtspiStateSet* set = atspi_accessible_get_state_set(object);
        if (!set)
            return false;
        const bool has = atspi_state_set_contains(set, state);
        g_object_unref(set);
        return has;
    }

    void handle(AtspiEvent* event) {
        if (!event->source || !event->type)
            return;
        const QByteArray type(event->type);
        if (type.startsWith("object:state-changed:focused")) {
            if (event->detail1)
                setFocus(event->source);
            else if (focus.get() == event->source)
                clearFocus();
        } else if (type.startsWith("object:text-caret-moved")) {
            // Some toolkits announce the caret before (or instead of) the focus. Whether the element has the
            // focus is asked later, when the focus is needed: a call into the application from here could
            // wait on an application that is itself waiting for us (a paste reading our clipboard).
            if (focus.get() != event->source)
                caretCandidate = AccessibleRef::retain(event->source);
        }
    }

    // The element a caret event named, made the focus when it has it.
    void promoteCaretCandidate() {
        if (!caretCandidate)
            return;
        const AccessibleRef candidate = caretCandidate;
        caretCandidate = AccessibleRef();
        if (focus.get() != candidate.get() && hasState(candidate.get(), ATSPI_STATE_FOCUSED))
            setFocus(candidate.get());
    }

    void setFocus(AtspiAccessible* object) {
        const qint32 pid = pidOf(object);
        if (pid == ownPid) {
            // Our own windows: never ask ourselves anything.
            clearFocus();
            return;
        }
        focus = AccessibleRef::retain(object);
        focusEverSeen = true;
        if (pid > 0)
            lastFocusByPid[pid] = focus;
        q->secureFocus_.store(roleOf(object) == ATSPI_ROLE_PASSWORD_TEXT, std::memory_order_relaxed);
        if (q->onFocusChanged)
            q->onFocusChanged();
    }

    void clearFocus() {
        focus = AccessibleRef();
        q->secureFocus_.store(false, std::memory_order_relaxed);
        if (q->onFocusChanged)
            q->onFocusChanged();
    }

    // One search for the focused element inside the active windows, made only while no event has named
    // one (the program started while the user was already in a field).
    AccessibleRef searchFocus() {
        if (lastSearch.isValid() && lastSearch.elapsed() < 1000)
            return {};
        lastSearch.restart();
        AccessibleRef desktop(atspi_get_desktop(0));
        if (!desktop)
            return {};
        Error e;
        const int apps = atspi_accessible_get_child_count(desktop.get(), e.out());
        for (int i = 0; !e.failed() && i < apps; ++i) {
            Error ea;
            AccessibleRef app(atspi_accessible_get_child_at_index(desktop.get(), i, ea.out()));
            if (!app || pidOf(app.get()) == ownPid)
                continue;
            Error ew;
            const int windows = atspi_accessible_get_child_count(app.get(), ew.out());
            for (int w = 0; !ew.failed() && w < windows && w < 64; ++w) {
                Error ec;
                AccessibleRef window(atspi_accessible_get_child_at_index(app.get(), w, ec.out()));
                if (!window || !hasState(window.get(), ATSPI_STATE_ACTIVE))
                    continue;
                if (auto found = focusedInside(window.get()))
                    return found;
            }
        }
        return {};
    }

    AccessibleRef focusedInside(AtspiAccessible* window) {
        GObjectRef<AtspiCollection> collection(atspi_accessible_get_collection_iface(window));
        if (!collection)
            return {};
        GArray* states = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
        AtspiStateType focused = ATSPI_STATE_FOCUSED;
        g_array_append_val(states, focused);
        AtspiStateSet* set = atspi_state_set_new(states);
        g_array_free(states, TRUE);
        AtspiMatchRule* rule =
            atspi_match_rule_new(set, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
                                 ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE);
        g_object_unref(set);
        Error e;
        GArray* matches = atspi_collection_get_matches(collection.get(), rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1,
                                                       TRUE, e.out());
        g_object_unref(rule);
        AccessibleRef found;
        if (matches) {
            for (guint i = 0; i < matches->len; ++i) {
                auto* item = g_array_index(matches, AtspiAccessible*, i);
                if (!found && item)
                    found = AccessibleRef::retain(item);
                if (item)
                    g_object_unref(item);
            }
            g_array_free(matches, TRUE);
        }
        return found;
    }

    AccessibleRef currentFocus() {
        promoteCaretCandidate();
        if (!focus && !focusEverSeen) {
            if (auto found = searchFocus()) {
                const qint32 pid = pidOf(found.get());
                focus = found;
                if (pid > 0)
                    lastFocusByPid[pid] = found;
                q->secureFocus_.store(roleOf(found.get()) == ATSPI_ROLE_PASSWORD_TEXT, std::memory_order_relaxed);
            }
        }
        return focus;
    }

    // The application object of a process, from the desktop's list of applications.
    AccessibleRef applicationObject(qint32 pid) {
        if (pid <= 0 || pid == ownPid)
            return {};
        // The focus of that process knows its application without a search.
        if (const auto it = lastFocusByPid.find(pid); it != lastFocusByPid.end()) {
            Error e;
            AccessibleRef app(atspi_accessible_get_application(it->second.get(), e.out()));
            if (app && !e.failed())
                return app;
        }
        AccessibleRef desktop(atspi_get_desktop(0));
        if (!desktop)
            return {};
        Error e;
        const int apps = atspi_accessible_get_child_count(desktop.get(), e.out());
        for (int i = 0; !e.failed() && i < apps; ++i) {
            Error ea;
            AccessibleRef app(atspi_accessible_get_child_at_index(desktop.get(), i, ea.out()));
            if (app && pidOf(app.get()) == pid)
                return app;
        }
        return {};
    }

    AccessibilityElement wrap(const AccessibleRef& object) {
        if (!object)
            return {};
        auto handle = std::make_shared<AtspiHandle>();
        handle->kind = AtspiHandle::Kind::object;
        handle->object = object;
        handle->pid = pidOf(object.get());
        if (handle->pid == ownPid)
            return {};
        return AccessibilityElement(handle);
    }

    // The object behind an element, unless it is one of ours.
    AccessibleRef objectOf(const AccessibilityElement& element) {
        const auto* h = handleOf(element);
        if (!h)
            return {};
        switch (h->kind) {
        case AtspiHandle::Kind::object:
            return h->pid == ownPid ? AccessibleRef() : h->object;
        case AtspiHandle::Kind::application:
            return applicationObject(h->pid);
        case AtspiHandle::Kind::systemWide:
            return {};
        }
        return {};
    }

    AccessibleRef windowOf(AtspiAccessible* object) {
        AccessibleRef current = AccessibleRef::retain(object);
        for (int level = 0; current && level < 64; ++level) {
            const auto role = roleOf(current.get());
            if (!role)
                return {};
            if (isWindowRole(*role))
                return current;
            if (*role == ATSPI_ROLE_APPLICATION || *role == ATSPI_ROLE_DESKTOP_FRAME)
                return {};
            Error e;
            current = AccessibleRef(atspi_accessible_get_parent(current.get(), e.out()));
            if (e.failed())
                return {};
        }
        return {};
    }

    std::optional<QRectF> extents(AtspiAccessible* object) {
        if (blocked())
            return std::nullopt;
        GObjectRef<AtspiComponent> component(atspi_accessible_get_component_iface(object));
        if (!component)
            return std::nullopt;
        Error e;
        const auto r = takeRect(atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, e.out()));
        // A box without area is no frame: a page whose accessibility was switched on a moment ago tells its
        // elements at its origin, sized nothing, until it has laid them out.
        if (e.failed() || !r || r->width() <= 0 || r->height() <= 0)
            return std::nullopt;
        return QtScreens::nativeToAccessibility(*r);
    }

    QString roleName(AtspiAccessible* object) {
        const auto role = roleOf(object);
        if (!role)
            return {};
        switch (*role) {
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_PASSWORD_TEXT:
        case ATSPI_ROLE_SPIN_BUTTON:
            return ax::roleTextField;
        case ATSPI_ROLE_TEXT:
            // Single-line fields do not always say so; multi-line ones do.
            return hasState(object, ATSPI_STATE_MULTI_LINE) ? ax::roleTextArea : ax::roleTextField;
        case ATSPI_ROLE_TERMINAL:
        case ATSPI_ROLE_DOCUMENT_TEXT:
        case ATSPI_ROLE_PARAGRAPH:
            return ax::roleTextArea;
        case ATSPI_ROLE_COMBO_BOX:
            return ax::roleComboBox;
        case ATSPI_ROLE_LABEL:
        case ATSPI_ROLE_STATIC:
            return ax::roleStaticText;
        case ATSPI_ROLE_DOCUMENT_WEB:
        case ATSPI_ROLE_DOCUMENT_FRAME:
            return ax::roleWebArea;
        case ATSPI_ROLE_APPLICATION:
            return ax::roleApplication;
        case ATSPI_ROLE_PUSH_BUTTON:
        case ATSPI_ROLE_TOGGLE_BUTTON:
            return ax::roleButton;
        case ATSPI_ROLE_PANEL:
        case ATSPI_ROLE_FILLER:
        case ATSPI_ROLE_SECTION:
        case ATSPI_ROLE_GROUPING:
            return ax::roleGroup;
        default:
            return isWindowRole(*role) ? ax::roleWindow : ax::roleUnknown;
        }
    }

    // ---- text ----

    std::optional<AccessibilityTextRange> selectedRange(AtspiText* text) {
        if (blocked())
            return std::nullopt;
        Error e;
        const int caret = atspi_text_get_caret_offset(text, e.out());
        if (e.failed() || caret < 0)
            return std::nullopt;
        int start = caret;
        int end = caret;
        Error en;
        const int selections = atspi_text_get_n_selections(text, en.out());
        if (!en.failed() && selections > 0) {
            Error es;
            AtspiRange* range = atspi_text_get_selection(text, 0, es.out());
            if (range && !es.failed() && range->end_offset > range->start_offset) {
                start = range->start_offset;
                end = range->end_offset;
            }
            g_free(range);
        }
        // A caret without selection needs one read of the text before it, not two: each is a round trip to the
        // application.
        const auto stop = toUtf16(text, end);
        const auto location = start == end ? stop : toUtf16(text, start);
        if (!location || !stop)
            return std::nullopt;
        return AccessibilityTextRange{*location, *stop - *location};
    }

    AccessibleRef textReadsObject(const AccessibilityElement& element, const QStringList& attributes);

    // The text and selection reads of one element, all sent before the first answer is awaited. Selections
    // are counted in UTF-16 units of the text read with them.
    std::vector<AccessibilityValue> readTextTogether(AtspiAccessible* object, const QStringList& attributes) {
        TextReads reads = sendTextReads(object, attributes);
        const Error timed; // the set is one request as far as the time-out is concerned
        return takeTextReads(reads);
    }

    // The reads of a field's text and caret, sent and not yet answered.
    struct TextReads {
        QStringList attributes;
        std::unique_ptr<PipelinedRequests> requests;
        std::vector<std::size_t> first; // per attribute: the text, or the caret then the selection count and the first
    };

    static TextReads sendTextReads(AtspiAccessible* object, const QStringList& attributes) {
        TextReads reads{attributes, std::make_unique<PipelinedRequests>(object), {}};
        PipelinedRequests& requests = *reads.requests;
        if (!requests.usable())
            return reads;
        static constexpr const char* textInterface = "org.a11y.atspi.Text";
        for (const auto& attribute : attributes) {
            if (attribute == ax::value) {
                reads.first.push_back(requests.send(textInterface, "GetText", {0, -1}));
            } else {
                reads.first.push_back(requests.sendPropertyRead(textInterface, "CaretOffset"));
                requests.send(textInterface, "GetNSelections");
                requests.send(textInterface, "GetSelection", {0});
            }
        }
        requests.flush();
        return reads;
    }

    static std::vector<AccessibilityValue> takeTextReads(TextReads& reads) {
        const QStringList& attributes = reads.attributes;
        std::vector<AccessibilityValue> values(std::size_t(attributes.size()));
        PipelinedRequests& requests = *reads.requests;
        if (!requests.usable())
            return values;
        std::optional<QString> text;
        for (qsizetype i = 0; i < attributes.size(); ++i) {
            if (attributes.at(i) != ax::value)
                continue;
            const auto read = requests.takeString(reads.first[std::size_t(i)]);
            if (read)
                values[std::size_t(i)] = *read;
            text = read;
        }
        for (qsizetype i = 0; i < attributes.size(); ++i) {
            if (attributes.at(i) == ax::value)
                continue;
            const std::size_t first = reads.first[std::size_t(i)];
            const auto caret = requests.takeInts(first);
            const auto selections = requests.takeInts(first + 1);
            const auto selection = requests.takeInts(first + 2);
            if (!caret || caret->front() < 0)
                continue;
            int start = caret->front();
            int end = start;
            if (selections && selections->front() > 0 && selection && selection->size() == 2 &&
                selection->at(1) > selection->at(0)) {
                start = selection->at(0);
                end = selection->at(1);
            }
            if (!text && end > 0)
                continue;
            const qint64 location = text ? utf16OffsetIn(*text, start) : 0;
            const qint64 stop = text ? utf16OffsetIn(*text, end) : 0;
            values[std::size_t(i)] = AccessibilityTextRange{location, stop - location};
        }
        return values;
    }

    std::optional<QRectF> characterBox(AtspiText* text, int offset) {
        if (blocked())
            return std::nullopt;
        Error e;
        const auto r = takeRect(atspi_text_get_character_extents(text, offset, ATSPI_COORD_TYPE_SCREEN, e.out()));
        if (e.failed() || !r)
            return std::nullopt;
        if (r->width() <= 0 && r->height() <= 0)
            return QRectF(0, 0, 0, 0);
        return QtScreens::nativeToAccessibility(*r);
    }

    // Some toolkits report character boxes of single-line fields at y = 0; the caret is inside the field,
    // so a box that lies outside the field vertically is moved to the field's middle.
    QRectF keepInside(QRectF box, const std::optional<QRectF>& field, AtspiAccessible* object = nullptr) {
        if (!field || (box.width() <= 0 && box.height() <= 0))
            return box;
        if (box.y() >= field->y() && box.y() + box.height() <= field->y() + field->height()) {
            // Qt reports the characters of a line edit at its top, however tall the field: its text is drawn in
            // the middle, and a panel placed under the reported line would cover the typed one. A box at the
            // top of a field at least twice its height is moved to the middle when the field is a
            // single-line one (a request or two more, made only then).
            const bool atTop = box.y() - field->y() < box.height() / 2 && field->height() >= 2 * box.height();
            if (!atTop || !object || !isSingleLine(object))
                return box;
        }
        if (box.height() > field->height())
            box.setHeight(field->height());
        box.moveTop(field->y() + (field->height() - box.height()) / 2);
        return box;
    }

    AccessibilityValue boundsForRange(AtspiAccessible* object, AtspiText* text, AccessibilityTextRange range) {
        if (range.location < 0 || range.length < 0)
            return {};
        const auto count = characterCount(text);
        const auto start = toCodePoints(text, range.location);
        const auto end = toCodePoints(text, range.location + range.length);
        if (!count || !start || !end || *start > *count)
            return {};
        const auto field = extents(object);

        if (*end <= *start) {
            // An empty range is the caret: the left edge of the character that follows it.
            if (*start < *count) {
                const auto box = characterBox(text, *start);
                if (!box)
                    return {};
                if (box->width() <= 0 && box->height() <= 0)
                    return *box;
                return keepInside(QRectF(box->x(), box->y(), 0, box->height()), field, object);
            }
            // At the very end of the text, after a line break: the start of the new, empty line.
            if (*count > 0) {
                const auto last = textBetween(text, *count - 1, *count);
                if (last && *last == QLatin1String("\n")) {
                    const auto newline = characterBox(text, *count - 1);
                    if (!newline || (newline->width() <= 0 && newline->height() <= 0))
                        return {};
                    // The new line starts where the line holding the break starts.
                    double x = newline->x();
                    const auto all = textBetween(text, 0, *count);
                    if (all && all->size() > 1) {
                        const qsizetype breakAt = all->size() - 1;
                        const qsizetype lineStart = all->lastIndexOf(QLatin1Char('\n'), breakAt - 1) + 1;
                        if (lineStart < breakAt) {
                            const int startOffset = int(QStringView(*all).left(lineStart).toUcs4().size());
                            if (const auto first = characterBox(text, startOffset); first && first->height() > 0)
                                x = first->x();
                        }
                    }
                    return keepInside(QRectF(x, newline->y() + newline->height(), 0, newline->height()), field);
                }
            }
            // Otherwise nothing follows the caret; the character before it tells where it is.
            return {};
        }
        if (*end == *start + 1) {
            const auto box = characterBox(text, *start);
            if (!box)
                return {};
            return keepInside(*box, field, object);
        }
        Error e;
        const auto r = takeRect(atspi_text_get_range_extents(text, *start, *end, ATSPI_COORD_TYPE_SCREEN, e.out()));
        if (e.failed() || !r)
            return {};
        return keepInside(QtScreens::nativeToAccessibility(*r), field, object);
    }

    // Not marked multi-line. Qt marks its multi-line fields and leaves its line edits unmarked (Qt 6.4 sets
    // neither state on them).
    bool isSingleLine(AtspiAccessible* object) {
        GObjectRef<AtspiStateSet> states(atspi_accessible_get_state_set(object));
        return states && !atspi_state_set_contains(states.get(), ATSPI_STATE_MULTI_LINE);
    }

    AccessibilityValue stringForRange(AtspiText* text, AccessibilityTextRange range) {
        if (range.location < 0 || range.length < 0)
            return {};
        const auto start = toCodePoints(text, range.location);
        const auto end = toCodePoints(text, range.location + range.length);
        if (!start || !end)
            return {};
        const auto s = textBetween(text, *start, *end);
        return s ? AccessibilityValue(*s) : AccessibilityValue();
    }

    // ---- attributes ----

    // The focus as events last named it, if it still holds: an application that loses the keyboard to
    // one that sends no events may never say its field lost the focus.
    AccessibleRef liveFocus() {
        auto f = currentFocus();
        if (!f)
            return {};
        RequestsTo requests(pidOf(f.get()));
        if (blocked() || !hasState(f.get(), ATSPI_STATE_FOCUSED))
            return {};
        return f;
    }

    AccessibilityValue systemWideAttribute(const QString& attribute) {
        if (attribute == ax::focusedUIElement)
            return wrap(liveFocus());
        if (attribute == ax::focusedApplication) {
            const auto f = liveFocus();
            if (!f)
                return {};
            const qint32 pid = pidOf(f.get());
            if (pid <= 0)
                return {};
            return q->applicationElement(pid);
        }
        return {};
    }

    AccessibilityValue applicationAttribute(qint32 pid, const QString& attribute) {
        if (pid == ownPid)
            return {};
        if (attribute == ax::focusedUIElement) {
            promoteCaretCandidate();
            if (const auto it = lastFocusByPid.find(pid); it != lastFocusByPid.end())
                return wrap(it->second);
            // No event has named a focus in that application yet: look in its active window once. A browser
            // that has just built its tree on request sends no focus event for the field that already had the
            // focus, and without a window manager none of its windows is marked active: then each of its
            // windows is looked in.
            const auto app = applicationObject(pid);
            if (!app)
                return {};
            const auto windows = windowsOf(app.get());
            bool anyActive = false;
            for (const auto& window : windows) {
                if (!hasState(window.get(), ATSPI_STATE_ACTIVE))
                    continue;
                anyActive = true;
                if (auto found = focusedInside(window.get())) {
                    lastFocusByPid[pid] = found;
                    return wrap(found);
                }
            }
            if (!anyActive && treeRequested.count(pid))
                for (const auto& window : windows)
                    if (auto found = focusedInside(window.get())) {
                        lastFocusByPid[pid] = found;
                        return wrap(found);
                    }
            return {};
        }
        if (attribute == ax::focusedWindow) {
            if (const auto it = lastFocusByPid.find(pid); it != lastFocusByPid.end())
                if (auto window = windowOf(it->second.get()))
                    return wrap(window);
            const auto app = applicationObject(pid);
            if (!app)
                return {};
            const auto windows = windowsOf(app.get());
            for (const auto& window : windows)
                if (hasState(window.get(), ATSPI_STATE_ACTIVE))
                    return wrap(window);
            if (windows.size() == 1 && treeRequested.count(pid))
                return wrap(windows.front());
            return {};
        }
        if (attribute == ax::windows) {
            const auto app = applicationObject(pid);
            if (!app)
                return {};
            std::vector<AccessibilityValue> items;
            for (const auto& window : windowsOf(app.get()))
                items.emplace_back(wrap(window));
            return AccessibilityValue(std::move(items));
        }
        if (attribute == ax::role)
            return ax::roleApplication;
        const auto app = applicationObject(pid);
        if (!app)
            return {};
        if (attribute == ax::title) {
            Error e;
            const QString name = takeString(atspi_accessible_get_name(app.get(), e.out()));
            return e.failed() ? AccessibilityValue() : AccessibilityValue(name);
        }
        if (attribute == ax::children)
            return childrenOf(app.get());
        return {};
    }

    std::vector<AccessibleRef> windowsOf(AtspiAccessible* app) {
        std::vector<AccessibleRef> windows;
        Error e;
        const int n = atspi_accessible_get_child_count(app, e.out());
        for (int i = 0; !e.failed() && i < n && i < 256; ++i) {
            Error ec;
            AccessibleRef child(atspi_accessible_get_child_at_index(app, i, ec.out()));
            if (!child)
                continue;
            const auto role = roleOf(child.get());
            if (role && isWindowRole(*role))
                windows.push_back(child);
        }
        return windows;
    }

    AccessibilityValue childrenOf(AtspiAccessible* object) {
        if (blocked())
            return {};
        Error e;
        const int n = atspi_accessible_get_child_count(object, e.out());
        if (e.failed())
            return {};
        std::vector<AccessibilityValue> items;
        for (int i = 0; i < n && i < 1000; ++i) {
            Error ec;
            AccessibleRef child(atspi_accessible_get_child_at_index(object, i, ec.out()));
            if (child)
                items.emplace_back(wrap(child));
        }
        return AccessibilityValue(std::move(items));
    }

    AccessibilityValue objectAttribute(AtspiAccessible* object, const QString& attribute) {
        if (attribute == ax::role) {
            const QString role = roleName(object);
            return role.isEmpty() ? AccessibilityValue() : AccessibilityValue(role);
        }
        if (attribute == ax::subrole) {
            return roleOf(object) == ATSPI_ROLE_PASSWORD_TEXT ? AccessibilityValue(ax::subroleSecureTextField)
                                                              : AccessibilityValue();
        }
        if (attribute == ax::title) {
            Error e;
            const QString name = takeString(atspi_accessible_get_name(object, e.out()));
            return e.failed() ? AccessibilityValue() : AccessibilityValue(name);
        }
        if (attribute == ax::description) {
            Error e;
            const QString text = takeString(atspi_accessible_get_description(object, e.out()));
            return e.failed() || text.isEmpty() ? AccessibilityValue() : AccessibilityValue(text);
        }
        if (attribute == ax::position || attribute == ax::size || attribute == ax::frame) {
            const auto r = extents(object);
            if (!r)
                return {};
            if (attribute == ax::position)
                return r->topLeft();
            if (attribute == ax::size)
                return r->size();
            return *r;
        }
        if (attribute == ax::focused)
            return hasState(object, ATSPI_STATE_FOCUSED);
        if (attribute == ax::enabled)
            return hasState(object, ATSPI_STATE_ENABLED);
        if (attribute == ax::window)
            return wrap(windowOf(object));
        if (attribute == ax::parent) {
            Error e;
            AccessibleRef parent(atspi_accessible_get_parent(object, e.out()));
            return e.failed() ? AccessibilityValue() : AccessibilityValue(wrap(parent));
        }
        if (attribute == ax::children)
            return childrenOf(object);
        if (attribute == ax::focusedUIElement) {
            // Only windows and applications answer: the focus, when it lies inside them.
            const auto f = currentFocus();
            if (!f)
                return {};
            // The focus itself holds no other focus below it; that it is the focus is known without asking its
            // role, a round trip to its application.
            if (f.get() == object)
                return wrap(f);
            const auto role = roleOf(object);
            if (role && isWindowRole(*role)) {
                const auto window = windowOf(f.get());
                if (window && wrap(window) == wrap(AccessibleRef::retain(object)))
                    return wrap(f);
            }
            return {};
        }
        if (attribute == ax::selectedTextMarkerRange)
            return {};

        GObjectRef<AtspiText> text(atspi_accessible_get_text_iface(object));
        if (attribute == ax::value) {
            if (text) {
                const auto s = textBetween(text.get(), 0, -1);
                return s ? AccessibilityValue(*s) : AccessibilityValue();
            }
            GObjectRef<AtspiValue> value(atspi_accessible_get_value_iface(object));
            if (!value)
                return {};
            Error e;
            const double current = atspi_value_get_current_value(value.get(), e.out());
            return e.failed() ? AccessibilityValue() : AccessibilityValue(current);
        }
        if (!text)
            return {};
        if (attribute == ax::selectedTextRange) {
            const auto range = selectedRange(text.get());
            return range ? AccessibilityValue(*range) : AccessibilityValue();
        }
        if (attribute == ax::selectedText) {
            const auto range = selectedRange(text.get());
            return range ? stringForRange(text.get(), *range) : AccessibilityValue();
        }
        if (attribute == ax::numberOfCharacters) {
            const auto all = textBetween(text.get(), 0, -1);
            return all ? AccessibilityValue(qint64(all->size())) : AccessibilityValue();
        }
        return {};
    }
};

AtspiAccessibility::AtspiAccessibility() : d(std::make_unique<Private>()) {
    d->q = this;
}

AtspiAccessibility::~AtspiAccessibility() {
    stop();
}

bool AtspiAccessibility::start() {
    if (d->started && d->trusted)
        return true;
    if (d->started) {
        // An earlier attempt failed. The library remembers that it was initialised even when it found no bus,
        // and would never look again: make it forget, so a bus that came up since is found now.
        if (d->listener) {
            g_object_unref(d->listener);
            d->listener = nullptr;
        }
        atspi_exit();
    }
    d->started = true;
    // 0: connected now, 1: already connected earlier in this process.
    const int status = atspi_init();
    if (status != 0 && status != 1) {
        d->trusted = false;
        return false;
    }
    // The library's wait for a reply polls in steps of its time-out and gives up only once more than that has
    // passed, so an unanswered request costs about twice the value set here. No longer grace period for
    // applications new to this process: that is every application the first time the user types in it after
    // we start, and a hung one would pay it.
    atspi_set_timeout(requestTimeoutMs / 2, -1);
    d->listener = atspi_event_listener_new(&Private::onEvent, d.get(), nullptr);
    bool registered = false;
    for (const char* event : {"object:state-changed:focused", "object:text-caret-moved"}) {
        Error e;
        registered = atspi_event_listener_register(d->listener, event, e.out()) || registered;
    }
    d->trusted = registered;
    return d->trusted;
}

void AtspiAccessibility::stop() {
    if (!d->started)
        return;
    if (d->listener) {
        for (const char* event : {"object:state-changed:focused", "object:text-caret-moved"}) {
            Error e;
            atspi_event_listener_deregister(d->listener, event, e.out());
        }
        g_object_unref(d->listener);
        d->listener = nullptr;
    }
    d->focus = AccessibleRef();
    d->caretCandidate = AccessibleRef();
    d->lastFocusByPid.clear();
    d->pidByBusName.clear();
    d->focusEverSeen = false;
    d->started = false;
    d->trusted = false;
    secureFocus_.store(false);
}

bool AtspiAccessibility::isProcessTrusted() const {
    return d->trusted;
}

AccessibilityElement AtspiAccessibility::systemWideElement() {
    auto handle = std::make_shared<AtspiHandle>();
    handle->kind = AtspiHandle::Kind::systemWide;
    return AccessibilityElement(handle);
}

AccessibilityElement AtspiAccessibility::applicationElement(qint32 processIdentifier) {
    auto handle = std::make_shared<AtspiHandle>();
    handle->kind = AtspiHandle::Kind::application;
    handle->pid = processIdentifier;
    return AccessibilityElement(handle);
}

AccessibilityValue AtspiAccessibility::copyAttributeValue(const AccessibilityElement& element,
                                                          const QString& attribute) {
    const auto* h = handleOf(element);
    if (!h || !d->trusted)
        return {};
    RequestsTo requests(h->pid);
    // The focus an application last reported is remembered here, so a hung application still has one.
    if (h->kind == AtspiHandle::Kind::application && attribute == ax::focusedUIElement && h->pid != d->ownPid) {
        if (const auto it = d->lastFocusByPid.find(h->pid); it != d->lastFocusByPid.end())
            return d->wrap(it->second);
    }
    if (blocked())
        return {};
    switch (h->kind) {
    case AtspiHandle::Kind::systemWide:
        return d->systemWideAttribute(attribute);
    case AtspiHandle::Kind::application:
        return d->applicationAttribute(h->pid, attribute);
    case AtspiHandle::Kind::object:
        break;
    }
    const auto object = d->objectOf(element);
    return object ? d->objectAttribute(object.get(), attribute) : AccessibilityValue();
}

namespace {

class PendingTextReads final : public Accessibility::PendingValues {
public:
    PendingTextReads(qint32 pid, std::function<std::vector<AccessibilityValue>()> take, std::function<bool()> ready,
                     std::function<bool()> unanswered)
        : pid_(pid), take_(std::move(take)), ready_(std::move(ready)), unanswered_(std::move(unanswered)) {}
    bool isReady() const override { return ready_(); }
    std::vector<AccessibilityValue> take() override {
        RequestsTo requests(pid_);
        QElapsedTimer waited;
        waited.start();
        std::vector<AccessibilityValue> values = take_();
        // The set is one request as far as the time-out is concerned, which the bus counts from when it went out
        // and reports as an answer that never came. Otherwise only the time waited here tells of the
        // application: the answers are often taken long after they came in (the run in between prepared its
        // text, or showed a form), and that lateness is ours.
        responsiveness().noteRequest(nullptr,
                                     unanswered_() ? qint64(AtspiAccessibility::requestTimeoutMs) : waited.elapsed());
        return values;
    }

private:
    qint32 pid_;
    std::function<std::vector<AccessibilityValue>()> take_;
    std::function<bool()> ready_;
    std::function<bool()> unanswered_;
};

// A field's text and selection, and nothing else: these reads go out together.
bool readsTextOnly(const QStringList& attributes) {
    return attributes.contains(ax::value) &&
           std::all_of(attributes.begin(), attributes.end(), [](const QString& attribute) {
               return attribute == ax::value || attribute == ax::selectedTextRange;
           });
}

} // namespace

// The element's object when `attributes` are a field's text reads and it has text to read: they then go out
// together. Null otherwise, and the reads are left to the base class, one by one (which reads nothing from a
// blocked application or a vanished element). The caller names the application its requests go to.
AccessibleRef AtspiAccessibility::Private::textReadsObject(const AccessibilityElement& element,
                                                           const QStringList& attributes) {
    const auto* h = handleOf(element);
    if (!readsTextOnly(attributes) || !h || !trusted || h->kind != AtspiHandle::Kind::object || blocked())
        return {};
    AccessibleRef object = objectOf(element);
    if (!object)
        return {};
    GObjectRef<AtspiText> text(atspi_accessible_get_text_iface(object.get()));
    return text ? object : AccessibleRef();
}

std::unique_ptr<Accessibility::PendingValues>
AtspiAccessibility::beginAttributeValues(const AccessibilityElement& element, const QStringList& attributes) {
    const auto* h = handleOf(element);
    if (!h)
        return Accessibility::beginAttributeValues(element, attributes);
    RequestsTo requests(h->pid);
    const auto object = d->textReadsObject(element, attributes);
    if (!object)
        return Accessibility::beginAttributeValues(element, attributes);
    auto reads = std::make_shared<Private::TextReads>(Private::sendTextReads(object.get(), attributes));
    return std::make_unique<PendingTextReads>(
        h->pid, [reads] { return Private::takeTextReads(*reads); }, [reads] { return reads->requests->allCompleted(); },
        [reads] { return reads->requests->anyUnanswered(); });
}

std::vector<AccessibilityValue> AtspiAccessibility::copyAttributeValues(const AccessibilityElement& element,
                                                                        const QStringList& attributes) {
    // The reads of a field's text and selection go out together; anything else is read one by one.
    const auto* h = handleOf(element);
    if (!h)
        return Accessibility::copyAttributeValues(element, attributes);
    RequestsTo requests(h->pid);
    const auto object = d->textReadsObject(element, attributes);
    if (!object)
        return Accessibility::copyAttributeValues(element, attributes);
    return d->readTextTogether(object.get(), attributes);
}

AccessibilityValue AtspiAccessibility::copyParameterizedAttributeValue(const AccessibilityElement& element,
                                                                       const QString& attribute,
                                                                       const AccessibilityValue& parameter) {
    const auto* h = handleOf(element);
    if (!h || !d->trusted || h->kind != AtspiHandle::Kind::object)
        return {};
    RequestsTo requests(h->pid);
    if (blocked())
        return {};
    const auto range = parameter.toRange();
    if (!range)
        return {};
    const auto object = d->objectOf(element);
    if (!object)
        return {};
    GObjectRef<AtspiText> text(atspi_accessible_get_text_iface(object.get()));
    if (!text)
        return {};
    if (attribute == ax::boundsForRange)
        return d->boundsForRange(object.get(), text.get(), *range);
    if (attribute == ax::stringForRange)
        return d->stringForRange(text.get(), *range);
    return {};
}

std::optional<QStringList> AtspiAccessibility::copyParameterizedAttributeNames(const AccessibilityElement& element) {
    const auto* h = handleOf(element);
    if (!h || !d->trusted)
        return std::nullopt;
    if (h->kind != AtspiHandle::Kind::object)
        return QStringList();
    RequestsTo requests(h->pid);
    if (blocked())
        return std::nullopt;
    const auto object = d->objectOf(element);
    if (!object)
        return std::nullopt;
    GObjectRef<AtspiText> text(atspi_accessible_get_text_iface(object.get()));
    if (!text)
        return QStringList();
    return QStringList{ax::boundsForRange, ax::stringForRange};
}

bool AtspiAccessibility::setAttributeValue(const AccessibilityElement& element, const QString& attribute,
                                           const AccessibilityValue& value) {
    const auto* h = handleOf(element);
    if (!h || h->kind != AtspiHandle::Kind::application)
        return false;
    if ((attribute == ax::manualAccessibility || attribute == ax::enhancedUserInterface) && value.toBool() == true) {
        // Applications load their accessibility bridge only while the bus is on; once is enough for the life
        // of the process.
        static bool switchedOn = false;
        if (!switchedOn)
            switchedOn = switchOnAccessibilityBus();
        // Chromium and the applications built on it join the bus with an empty window and build their tree
        // only once something asks what a screen reader asks first: the attributes of the application itself.
        // That one request is made once per process, to the application the caret is looked for in, so that no
        // other browser builds a tree nobody reads. A browser started before the bus was on never joined it:
        // it is not found, and nothing is asked.
        if (d->treeRequested.insert(h->pid).second) {
            d->treeRequestedAt[h->pid].start();
            RequestsTo requests(h->pid);
            if (!blocked()) {
                if (const auto application = d->applicationObject(h->pid)) {
                    Error e;
                    if (GHashTable* attributes = atspi_accessible_get_attributes(application.get(), e.out()))
                        g_hash_table_unref(attributes);
                    if (e.failed())
                        d->treeRequested.erase(h->pid);
                } else {
                    d->treeRequested.erase(h->pid);
                }
            }
        }
        return switchedOn;
    }
    return false;
}

bool AtspiAccessibility::isBuildingTree(qint32 processIdentifier) const {
    const auto it = d->treeRequestedAt.find(processIdentifier);
    return it != d->treeRequestedAt.end() && d->treeRequested.count(processIdentifier) &&
           !it->second.hasExpired(treeBuildMs);
}

std::optional<qint32> AtspiAccessibility::processIdentifier(const AccessibilityElement& element) {
    const auto* h = handleOf(element);
    if (!h)
        return std::nullopt;
    switch (h->kind) {
    case AtspiHandle::Kind::application:
        return h->pid;
    case AtspiHandle::Kind::systemWide:
        return std::nullopt;
    case AtspiHandle::Kind::object:
        break;
    }
    if (h->pid > 0)
        return h->pid;
    return std::nullopt;
}

namespace {

// Whether this process switched the bus on, and so owes switching it off again.
std::atomic<bool> busSwitchedOnHere{false};

bool setBusStatus(const QString& property, bool on) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    call << QStringLiteral("org.a11y.Status") << property << QVariant::fromValue(QDBusVariant(on));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 1000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

std::optional<bool> busStatus(const QString& property) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.a11y.Status") << property;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

} // namespace

bool switchOnAccessibilityBus() {
    const bool wasOff = busStatus(QStringLiteral("IsEnabled")) == false;
    const bool on = setBusStatus(QStringLiteral("IsEnabled"), true);
    if (on && wasOff)
        busSwitchedOnHere = true;
    return on;
}

bool restoreAccessibilityBus() {
    if (!busSwitchedOnHere.exchange(false))
        return false;
    // A screen reader started meanwhile needs the bus more than we did.
    if (busStatus(QStringLiteral("ScreenReaderEnabled")) == true)
        return false;
    return setBusStatus(QStringLiteral("IsEnabled"), false);
}

std::optional<bool> isAccessibilityBusEnabled() {
    return busStatus(QStringLiteral("IsEnabled"));
}

} // namespace quillmark

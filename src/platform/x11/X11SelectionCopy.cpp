#include "platform/x11/X11SelectionCopy.h"

#include "platform/x11/X11Log.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/XcbAtoms.h"

#include <QString>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <poll.h>
#include <vector>

namespace quillmark {

namespace {

using Clock = std::chrono::steady_clock;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// What one conversion of the selection gave.
struct Fetched {
    enum class Outcome { data, refused, failed } outcome = Outcome::failed;
    QByteArray bytes;
    xcb_atom_t type = XCB_NONE;
};

class SelectionReader {
public:
    explicit SelectionReader(xcb_connection_t* connection) : connection_(connection) {}

    // For the next copy: which selection, and until when.
    void begin(bool primary, Clock::time_point deadline) {
        selection_ = primary ? xcb_atom_t(XCB_ATOM_PRIMARY) : clipboard_;
        deadline_ = deadline;
    }

    bool setUp() {
        const auto atoms = x11::internAtoms(
            connection_, {"CLIPBOARD", "TARGETS", "INCR", "UTF8_STRING", "TEXT", "QUILLMARK_SELECTION_COPY"});
        if (!atoms)
            return false;
        const auto [clipboard, targets, incr, utf8String, text, property] = *atoms;
        clipboard_ = clipboard;
        targets_ = targets;
        incr_ = incr;
        utf8String_ = utf8String;
        text_ = text;
        property_ = property;

        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        if (!screen)
            return false;
        window_ = xcb_generate_id(connection_);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        return true;
    }

    bool timedOut() const { return Clock::now() >= deadline_; }

    Fetched fetch(xcb_atom_t target) {
        Fetched result;
        xcb_convert_selection(connection_, window_, selection_, target, property_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
        Reply<xcb_generic_event_t> event = waitFor([&](const xcb_generic_event_t* e) {
            if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                return false;
            const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(e);
            return notify->requestor == window_ && notify->selection == selection_ && notify->target == target;
        });
        if (!event)
            return result;
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
        if (notify->property == XCB_NONE) {
            result.outcome = Fetched::Outcome::refused;
            return result;
        }
        Reply<xcb_get_property_reply_t> reply = takeProperty();
        if (!reply)
            return result;
        result.type = reply->type;
        if (reply->type != incr_) {
            result.bytes = bytesOf(reply.get());
            result.outcome = Fetched::Outcome::data;
            return result;
        }
        // A large transfer in pieces: deleting the property asks for the next one; an empty one ends it.
        for (;;) {
            Reply<xcb_generic_event_t> piece = waitFor([&](const xcb_generic_event_t* e) {
                if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return false;
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(e);
                return notify->window == window_ && notify->atom == property_ &&
                       notify->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!piece)
                return result;
            Reply<xcb_get_property_reply_t> chunk = takeProperty();
            if (!chunk)
                return result;
            const int length = xcb_get_property_value_length(chunk.get());
            if (length == 0)
                break;
            result.type = chunk->type;
            result.bytes += bytesOf(chunk.get());
        }
        result.outcome = Fetched::Outcome::data;
        return result;
    }

    std::vector<xcb_atom_t> targets(const Fetched& fetched) const {
        std::vector<xcb_atom_t> atoms(std::size_t(fetched.bytes.size()) / sizeof(xcb_atom_t));
        std::memcpy(atoms.data(), fetched.bytes.constData(), atoms.size() * sizeof(xcb_atom_t));
        return atoms;
    }

    // The names of `atoms`, asked for all at once.
    std::vector<QByteArray> namesOf(const std::vector<xcb_atom_t>& atoms) {
        std::vector<xcb_get_atom_name_cookie_t> cookies;
        for (xcb_atom_t atom : atoms)
            cookies.push_back(xcb_get_atom_name(connection_, atom));
        std::vector<QByteArray> names;
        for (auto cookie : cookies) {
            Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(connection_, cookie, nullptr));
            names.push_back(
                reply ? QByteArray(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()))
                      : QByteArray());
        }
        return names;
    }

    xcb_atom_t targetsAtom() const { return targets_; }
    xcb_atom_t utf8String() const { return utf8String_; }
    xcb_atom_t text() const { return text_; }

private:
    Reply<xcb_get_property_reply_t> takeProperty() {
        return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff),
            nullptr));
    }

    static QByteArray bytesOf(xcb_get_property_reply_t* reply) {
        return QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                          xcb_get_property_value_length(reply)); // in bytes, whatever the format
    }

    Reply<xcb_generic_event_t> waitFor(const std::function<bool(const xcb_generic_event_t*)>& wanted) {
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                Reply<xcb_generic_event_t> held(event);
                if (wanted(event))
                    return held;
            }
            if (xcb_connection_has_error(connection_))
                return nullptr;
            if (timedOut())
                return nullptr;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
            pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&fd, 1, int(std::max<std::int64_t>(1, left.count())));
        }
    }

    xcb_connection_t* connection_;
    Clock::time_point deadline_;
    xcb_atom_t clipboard_ = XCB_NONE;
    xcb_atom_t selection_ = XCB_NONE;
    xcb_atom_t targets_ = XCB_NONE;
    xcb_atom_t incr_ = XCB_NONE;
    xcb_atom_t utf8String_ = XCB_NONE;
    xcb_atom_t text_ = XCB_NONE;
    xcb_atom_t property_ = XCB_NONE;
    xcb_window_t window_ = XCB_NONE;
};

bool looksLikeUtf16(const QByteArray& bytes) {
    if (bytes.size() < 2)
        return false;
    const auto b0 = quint8(bytes[0]), b1 = quint8(bytes[1]);
    return (b0 == 0xff && b1 == 0xfe) || (b0 == 0xfe && b1 == 0xff) || (b0 != 0 && b1 == 0) || (b0 == 0 && b1 != 0);
}

} // namespace

struct X11SelectionCopier::Private {
    QByteArray display;
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection{nullptr, xcb_disconnect};
    std::unique_ptr<SelectionReader> active;
    std::mutex mutex; // one copy at a time, whichever thread asks

    // The connection, its window and atoms, made on the first copy and after one that went wrong.
    SelectionReader* connect() {
        if (active)
            return active.get();
        connection.reset(xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr));
        if (xcb_connection_has_error(connection.get()))
            return nullptr;
        auto made = std::make_unique<SelectionReader>(connection.get());
        if (!made->setUp())
            return nullptr;
        active = std::move(made);
        return active.get();
    }
    void forget() {
        active.reset();
        connection.reset();
    }
    std::optional<QList<PasteboardItem>> copy(SelectionReader& reader, bool& clean);
};

X11SelectionCopier::X11SelectionCopier(QByteArray display) : d(std::make_unique<Private>()) {
    d->display = std::move(display);
}

X11SelectionCopier::~X11SelectionCopier() = default;

std::optional<QList<PasteboardItem>> X11SelectionCopier::copy(bool primary, Clock::time_point deadline) {
    const std::lock_guard lock(d->mutex);
    SelectionReader* reader = d->connect();
    if (!reader) {
        d->forget();
        return std::nullopt;
    }
    reader->begin(primary, deadline);
    bool clean = true;
    std::optional<QList<PasteboardItem>> copied = d->copy(*reader, clean);
    // An answer that came too late would still arrive on this connection and be taken for the next one's.
    if (!clean)
        d->forget();
    return copied;
}

std::optional<QList<PasteboardItem>> copySelectionOverOwnConnection(const QByteArray& display, bool primary,
                                                                    Clock::time_point deadline) {
    return X11SelectionCopier(display).copy(primary, deadline);
}

std::optional<QList<PasteboardItem>> X11SelectionCopier::Private::copy(SelectionReader& reader, bool& clean) {
    const Fetched offered = reader.fetch(reader.targetsAtom());
    if (offered.outcome == Fetched::Outcome::refused) // no owner, or one that names nothing
        return QList<PasteboardItem>{};
    if (offered.outcome == Fetched::Outcome::failed) {
        clean = false;
        if (!reader.timedOut())
            return std::nullopt;
        // An owner that does not answer would keep Qt waiting as long again: nothing of it is copied.
        qCWarning(lcX11) << "Clipboard owner too slow; formats left out of the saved clipboard";
        return QList<PasteboardItem>{};
    }
    const std::vector<xcb_atom_t> atoms = reader.targets(offered);
    const std::vector<QByteArray> names = reader.namesOf(atoms);

    // The formats in the owner's order, one per name, and the target each is fetched from.
    const auto offers = [&](xcb_atom_t atom) { return std::find(atoms.begin(), atoms.end(), atom) != atoms.end(); };
    const bool offersText = offers(reader.utf8String()) || offers(XCB_ATOM_STRING) || offers(reader.text());
    QStringList formats;
    std::vector<xcb_atom_t> sources;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        const xcb_atom_t atom = atoms[i];
        if (atom == XCB_NONE)
            continue;
        if (atom == XCB_ATOM_PIXMAP || atom == XCB_ATOM_BITMAP || names[i] == "text/x-moz-url")
            return std::nullopt; // converted by Qt, not copied
        const bool isText = atom == reader.utf8String() || atom == XCB_ATOM_STRING || atom == reader.text();
        const QString format = isText ? QStringLiteral("text/plain") : QString::fromLatin1(names[i]);
        if (formats.contains(format) || !X11Pasteboard::isCopiedFormat(format))
            continue;
        xcb_atom_t source = atom;
        if (format == QLatin1String("text/plain") && offersText)
            source = offers(reader.utf8String())
                         ? reader.utf8String()
                         : (offers(XCB_ATOM_STRING) ? xcb_atom_t(XCB_ATOM_STRING) : reader.text());
        formats.append(format);
        sources.push_back(source);
    }

    PasteboardItem item;
    for (qsizetype i = 0; i < formats.size(); ++i) {
        if (reader.timedOut()) {
            qCWarning(lcX11) << "Clipboard owner too slow; formats left out of the saved clipboard";
            break;
        }
        const Fetched fetched = reader.fetch(sources[std::size_t(i)]);
        if (fetched.outcome == Fetched::Outcome::refused)
            continue;
        if (fetched.outcome == Fetched::Outcome::failed) {
            clean = false;
            if (reader.timedOut()) {
                qCWarning(lcX11) << "Clipboard owner too slow; formats left out of the saved clipboard";
                break;
            }
            return std::nullopt;
        }
        QByteArray bytes = fetched.bytes;
        const QString& format = formats[i];
        if (bytes.isEmpty() || bytes.endsWith('\0'))
            return std::nullopt;
        if (format == QLatin1String("text/plain") && sources[std::size_t(i)] == reader.utf8String()) {
            if (QString::fromUtf8(bytes).toUtf8() != bytes)
                return std::nullopt; // Qt would have replaced what is not UTF-8
        } else if (format == QLatin1String("text/plain") && sources[std::size_t(i)] != reader.utf8String() &&
                   (sources[std::size_t(i)] == XCB_ATOM_STRING || sources[std::size_t(i)] == reader.text())) {
            bytes = QString::fromLatin1(bytes).toUtf8();
        } else if ((format == QLatin1String("text/html") || format == QLatin1String("text/uri-list")) &&
                   looksLikeUtf16(bytes)) {
            return std::nullopt;
        }
        item.set(format, bytes);
    }
    if (item.isEmpty())
        return QList<PasteboardItem>{};
    return QList<PasteboardItem>{item};
}

} // namespace quillmark

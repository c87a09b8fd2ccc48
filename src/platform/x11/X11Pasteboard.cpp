#include "platform/x11/X11Pasteboard.h"

#include "platform/x11/X11Log.h"
#include "platform/x11/X11SelectionCopy.h"
#include "platform/x11/XcbAtoms.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace quillmark {

// Our clipboard content, which notes when it is served and counts how often: the target's request is the sign
// that the paste has read it and the old content may come back. A request for a format it does not hold is
// refused without asking it and counts for nothing: it fetched nothing, and counting it could give the user's
// content back before the paste has read ours.
class X11Pasteboard::TrackedMimeData final : public QMimeData {
public:
    TrackedMimeData(std::shared_ptr<bool> read, std::shared_ptr<int> fetches,
                    std::shared_ptr<std::function<void()>> beforeServe)
        : read_(std::move(read)), fetches_(std::move(fetches)), beforeServe_(std::move(beforeServe)) {}

    // The bytes held for `mimeType`, without counting a fetch.
    QByteArray stored(const QString& mimeType) const {
        return QMimeData::retrieveData(mimeType, QMetaType(QMetaType::QByteArray)).toByteArray();
    }
    // A client is about to be handed the content as `mimeType`.
    void noteServed(const QString& mimeType) const {
        qCDebug(lcX11) << "Our clipboard content is asked for as" << mimeType;
        *read_ = true;
        ++*fetches_;
        if (*beforeServe_)
            (*beforeServe_)();
    }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType preferredType) const override {
        noteServed(mimeType);
        return QMimeData::retrieveData(mimeType, preferredType);
    }

private:
    std::shared_ptr<bool> read_;
    std::shared_ptr<int> fetches_;
    std::shared_ptr<std::function<void()>> beforeServe_;
};

// Sees the selection requests Qt answers on the GUI thread, the questions for the formats too (which Qt answers
// without asking the content), and notes when the last one came. Our own reads of our content never come this
// way. What it can answer itself it answers (see answerPlainText), and Qt never sees those.
class X11Pasteboard::RequestWatch final : public QAbstractNativeEventFilter {
public:
    RequestWatch(X11Pasteboard& pasteboard, xcb_atom_t selection) : pasteboard_(pasteboard), selection_(selection) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
            return false;
        const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
        if (request->selection != selection_)
            return false;
        pasteboard_.lastRequest_ = std::chrono::steady_clock::now();
        const Atoms& atoms = pasteboard_.atoms_;
        if (request->target != atoms.targets && request->target != atoms.timestamp &&
            request->target != atoms.multiple && request->target != atoms.saveTargets)
            ++pasteboard_.contentRequests_;
        return pasteboard_.answerPlainText(*request);
    }

private:
    X11Pasteboard& pasteboard_;
    xcb_atom_t selection_;
};

X11Pasteboard::X11Pasteboard(QClipboard::Mode mode, QClipboard* clipboard, QObject* parent)
    : QObject(parent), mode_(mode), clipboard_(clipboard ? clipboard : QGuiApplication::clipboard()) {
    connect(clipboard_, &QClipboard::changed, this, [this](QClipboard::Mode changed) {
        if (changed == mode_)
            ++changeCount_;
    });
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const auto atoms = x11::internAtoms(connection, {"CLIPBOARD", "TARGETS", "UTF8_STRING", "text/plain", "TEXT",
                                                     "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS"});
    if (!atoms)
        return;
    const auto [clipboardAtom, targets, utf8String, textPlain, text, timestamp, multiple, saveTargets] = *atoms;
    atoms_ = Atoms{targets, utf8String, textPlain, text, timestamp, multiple, saveTargets};
    const xcb_atom_t selection = mode_ == QClipboard::Clipboard ? clipboardAtom : xcb_atom_t(XCB_ATOM_PRIMARY);
    connection_ = connection;
    requestWatch_ = std::make_unique<RequestWatch>(*this, selection);
    qGuiApp->installNativeEventFilter(requestWatch_.get());
}

X11Pasteboard::~X11Pasteboard() {
    if (requestWatch_ && qGuiApp)
        qGuiApp->removeNativeEventFilter(requestWatch_.get());
}

bool X11Pasteboard::ownsSelection() const {
    return mode_ == QClipboard::Selection ? clipboard_->ownsSelection() : clipboard_->ownsClipboard();
}

bool X11Pasteboard::isCopiedFormat(const QString& format) {
    static const QStringList skipped{QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"), QStringLiteral("TIMESTAMP"),
                                     QStringLiteral("SAVE_TARGETS"), QStringLiteral("application/x-qt-image")};
    return !format.isEmpty() && !skipped.contains(format);
}

namespace {

class ThreadedSnapshot final : public PendingSnapshot {
public:
    ThreadedSnapshot(std::shared_ptr<X11SelectionCopier> copier, bool primary,
                     std::chrono::steady_clock::time_point deadline)
        : state_(std::make_shared<State>()) {
        thread_ = std::thread([state = state_, copier = std::move(copier), primary, deadline] {
            state->result = copier->copy(primary, deadline);
            state->done.store(true, std::memory_order_release);
        });
    }
    // A copy nobody collects (the paste was refused) ends on its own, without holding up the GUI thread.
    ~ThreadedSnapshot() override {
        if (thread_.joinable())
            thread_.detach();
    }
    bool isReady() const override { return state_->done.load(std::memory_order_acquire); }
    std::optional<QList<PasteboardItem>> collect() override {
        if (thread_.joinable())
            thread_.join();
        return std::move(state_->result);
    }

private:
    struct State {
        std::atomic<bool> done{false};
        std::optional<QList<PasteboardItem>> result;
    };
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace

std::unique_ptr<PendingSnapshot> X11Pasteboard::beginSnapshot() {
    if (QGuiApplication::platformName() != QLatin1String("xcb") || ownsSelection())
        return nullptr;
    if (!copier_)
        copier_ = std::make_shared<X11SelectionCopier>(qgetenv("DISPLAY"));
    return std::make_unique<ThreadedSnapshot>(copier_, mode_ == QClipboard::Selection,
                                              std::chrono::steady_clock::now() + snapshotBudget);
}

QList<PasteboardItem> X11Pasteboard::snapshot() {
    // A live view of the owner's data: every format has to be copied now, before anything is written.
    const QMimeData* data = clipboard_->mimeData(mode_);
    if (!data)
        return {};
    QElapsedTimer elapsed;
    elapsed.start();
    PasteboardItem item;
    const QStringList formats = data->formats();
    for (const QString& format : formats) {
        if (!isCopiedFormat(format))
            continue;
        if (elapsed.elapsed() >= snapshotBudget.count()) {
            // A slow or hung owner: what is not copied yet is lost, rather than the user's desktop frozen.
            qCWarning(lcX11) << "Clipboard owner too slow; formats left out of the saved clipboard";
            break;
        }
        const QByteArray bytes = data->data(format);
        if (!bytes.isNull())
            item.set(format, bytes);
    }
    if (item.isEmpty())
        return {};
    return {item};
}

quint64 X11Pasteboard::clearAndWrite(const QList<PasteboardItem>& items) {
    const quint64 before = changeCount_;
    lastWrittenRead_ = std::make_shared<bool>(false);
    lastRequest_.reset();
    fetches_ = std::make_shared<int>(0);
    contentRequests_ = 0;
    auto* data = new TrackedMimeData(lastWrittenRead_, fetches_, beforeServe_);
    for (const PasteboardItem& item : items)
        for (const auto& [type, bytes] : item.representations)
            if (!data->hasFormat(type))
                data->setData(type, bytes);
    if (data->formats().isEmpty()) {
        delete data;
        lastWritten_ = nullptr;
        clipboard_->clear(mode_);
    } else {
        lastWritten_ = data;
        clipboard_->setMimeData(data, mode_); // takes ownership
    }
    // Qt tells of our own write through `changed` on most platforms; count it once either way.
    if (changeCount_ == before)
        ++changeCount_;
    writtenCount_ = changeCount_;
    return changeCount_;
}

bool X11Pasteboard::answerPlainText(const xcb_selection_request_event_t& request) {
    // Qt's answer costs a round trip to the display (it looks up the atom of the format's name every time), and
    // its list of formats holds TARGETS, text/plain and three pseudo-formats beside the text atoms, each of which
    // a Qt application that pastes asks the display to name, one round trip after the other, while the user waits
    // for the paste. Plain text, what nearly every expansion pastes, is answered here at once, and its list holds
    // only UTF8_STRING, STRING and TEXT: every toolkit reads text from those, and a Qt application knows them
    // without asking. The formats left out are still answered when asked for (text/plain here, the rest by Qt),
    // and anything else (another format, Latin-1, an old client that names no property, text too large for one
    // transfer) goes to Qt as before. Only while the content is still ours and unchanged since the write: asking
    // Qt for its content would cost a round trip.
    if (!connection_ || !lastWritten_ || changeCount_ != writtenCount_ || request.property == XCB_NONE ||
        !ownsSelection())
        return false;
    const auto* data = static_cast<const TrackedMimeData*>(lastWritten_);
    const QString plain = QStringLiteral("text/plain");
    if (data->formats() != QStringList{plain})
        return false;
    if (request.target == atoms_.targets) {
        const xcb_atom_t offered[] = {atoms_.utf8String, XCB_ATOM_STRING, atoms_.text};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_ATOM, 32,
                            std::size(offered), offered);
    } else if (request.target == atoms_.utf8String || request.target == atoms_.textPlain) {
        const QByteArray bytes = data->stored(plain);
        if (bytes.size() > quickAnswerLimit)
            return false;
        data->noteServed(plain);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, request.property, request.target, 8,
                            quint32(bytes.size()), bytes.constData());
    } else {
        return false;
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = request.property;
    xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(connection_);
    return true;
}

bool X11Pasteboard::holdsOwnWrite(quint64 countAfterWrite) const {
    if (changeCount_ != countAfterWrite)
        return false;
    if (!lastWritten_)
        return !ownsSelection();
    return ownsSelection() && clipboard_->mimeData(mode_) == lastWritten_;
}

void X11Pasteboard::setBeforeServe(std::function<void()> hook) {
    *beforeServe_ = std::move(hook);
}

std::optional<std::chrono::steady_clock::time_point> X11Pasteboard::lastRequestForOwnWrite() const {
    return lastRequest_;
}

bool X11Pasteboard::ownWriteWasRead() const {
    return *lastWrittenRead_;
}

int X11Pasteboard::ownWriteFetches() const {
    return *fetches_;
}

int X11Pasteboard::ownWriteRefusals() const {
    // Every request for content that was not served; a request for several formats at once (MULTIPLE) counts
    // for none, its conversions as fetches.
    return std::max(contentRequests_ - *fetches_, 0);
}

} // namespace quillmark

#pragma once

#include "platform/Pasteboard.h"

#include <QClipboard>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QMimeData;
struct xcb_connection_t;
struct xcb_selection_request_event_t;

namespace quillmark {

class X11SelectionCopier;

// One X selection through QClipboard, on the GUI thread: CLIPBOARD, or PRIMARY (the text last selected, which
// some terminals paste). X has one item per selection, so a snapshot has at most one item and writing several
// items merges them (the first item's bytes win for a format).
// The pseudo-formats of the selection protocol and Qt's image alias are never copied: they are not content,
// and restoring the alias would offer a dozen converted image formats the owner never had.
class X11Pasteboard final : public QObject, public Pasteboard {
public:
    // How long a snapshot may keep fetching formats before it gives up on the rest. A single fetch from an
    // owner that never answers still costs Qt's own clipboard time-out.
    static constexpr std::chrono::milliseconds snapshotBudget{1000};

    // `mode`: QClipboard::Clipboard or QClipboard::Selection (PRIMARY). `clipboard` null: the application's.
    explicit X11Pasteboard(QClipboard::Mode mode = QClipboard::Clipboard, QClipboard* clipboard = nullptr,
                           QObject* parent = nullptr);
    ~X11Pasteboard() override;

    quint64 changeCount() const override { return changeCount_; }
    QList<PasteboardItem> snapshot() override;
    // The same copy on a thread and X connection of its own, when another client owns the selection (our own
    // content is copied in place: asking ourselves over X would wait for this very thread).
    std::unique_ptr<PendingSnapshot> beginSnapshot() override;
    quint64 clearAndWrite(const QList<PasteboardItem>& items) override;
    // Also requires that we still own the selection and that it still holds the data we wrote.
    bool holdsOwnWrite(quint64 countAfterWrite) const override;
    // True once another client fetched any format of the last write (the clipboard owner serves every request).
    bool ownWriteWasRead() const override;
    // How often the content of the last write was served (our own reads of it count too).
    int ownWriteFetches() const override;
    // The requests for a format of the last write (not the list of formats, the time of ownership or a request
    // for several) that were not served.
    int ownWriteRefusals() const override;
    // Every selection request to this program for the selection while it holds our write: the formats asked
    // for, then the content.
    std::optional<std::chrono::steady_clock::time_point> lastRequestForOwnWrite() const override;
    // Called from Qt's answer to the requesting client, right before the content goes out.
    void setBeforeServe(std::function<void()> hook) override;

    static bool isCopiedFormat(const QString& format);

private:
    bool ownsSelection() const;
    // Answers a request for our plain-text content here, ahead of Qt; false leaves it to Qt.
    bool answerPlainText(const xcb_selection_request_event_t& request);
    // Larger text goes through Qt, which hands it over in parts where one request cannot hold it.
    static constexpr int quickAnswerLimit = 64 * 1024;

    QClipboard::Mode mode_;
    QClipboard* clipboard_;
    quint64 changeCount_ = 0;
    quint64 writtenCount_ = 0; // the count right after our last write
    class TrackedMimeData;
    const QMimeData* lastWritten_ = nullptr;
    std::shared_ptr<bool> lastWrittenRead_ = std::make_shared<bool>(false);
    // When a client last asked about the selection since our last write (none before the first question).
    std::optional<std::chrono::steady_clock::time_point> lastRequest_;
    // How many requests since our last write were served from its content.
    std::shared_ptr<int> fetches_ = std::make_shared<int>(0);
    class RequestWatch;
    std::unique_ptr<RequestWatch> requestWatch_;
    std::shared_ptr<std::function<void()>> beforeServe_ = std::make_shared<std::function<void()>>();
    // Shared with the copy in progress, which may outlive a paste that gave up on it.
    std::shared_ptr<X11SelectionCopier> copier_;
    xcb_connection_t* connection_ = nullptr;
    struct Atoms {
        std::uint32_t targets = 0, utf8String = 0, textPlain = 0, text = 0, timestamp = 0, multiple = 0,
                      saveTargets = 0;
    } atoms_;
    // Requests for a format of the last write, served or not.
    int contentRequests_ = 0;
};

} // namespace quillmark

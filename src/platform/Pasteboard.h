#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quillmark {

// One item of the clipboard: its formats (MIME type names) with their bytes, in the order the owner offered them.
struct PasteboardItem {
    QList<std::pair<QString, QByteArray>> representations;

    void set(const QString& type, const QByteArray& bytes) {
        for (auto& [t, b] : representations)
            if (t == type) {
                b = bytes;
                return;
            }
        representations.append({type, bytes});
    }
    std::optional<QByteArray> data(const QString& type) const {
        for (const auto& [t, b] : representations)
            if (t == type)
                return b;
        return std::nullopt;
    }
    bool isEmpty() const { return representations.isEmpty(); }

    friend bool operator==(const PasteboardItem&, const PasteboardItem&) = default;
};

// A copy of the clipboard being taken away from the main thread, while the main thread goes on (posting keys).
class PendingSnapshot {
public:
    virtual ~PendingSnapshot() = default;
    // Whether the copy has ended, so that collect() will not wait.
    virtual bool isReady() const = 0;
    // The copy, waiting for it if needed; none when it could not be taken that way (the caller then copies
    // through snapshot()). Called once.
    virtual std::optional<QList<PasteboardItem>> collect() = 0;
};

// The system clipboard the program pastes through. Main thread only.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Rises every time the clipboard's content changes, whoever changed it (this program included).
    virtual quint64 changeCount() const = 0;

    // A deep copy of every item with every format whose bytes can be read, in order. Formats that cannot be
    // read are left out. An empty clipboard gives no items. Bounded in time even when the owner never answers.
    virtual QList<PasteboardItem> snapshot() = 0;

    // Starts a copy like snapshot()'s that runs off the calling thread; null when this clipboard cannot copy
    // that way (then snapshot() it is). Only the content as it stood while the change count did not move is
    // the user's: callers compare the count before they use the copy.
    virtual std::unique_ptr<PendingSnapshot> beginSnapshot() { return nullptr; }

    // Replaces the whole content by `items` (none leaves the clipboard empty) and returns the change count
    // afterwards.
    virtual quint64 clearAndWrite(const QList<PasteboardItem>& items) = 0;

    // Whether the content the last clearAndWrite put there is still the clipboard's content (nobody has
    // written since). Implementations that can tell ownership apart from the counter override this.
    virtual bool holdsOwnWrite(quint64 countAfterWrite) const { return changeCount() == countAfterWrite; }

    // Whether some application has fetched the content of the last clearAndWrite. Clipboards that cannot tell
    // answer true, and callers then rely on their fixed wait alone.
    virtual bool ownWriteWasRead() const { return true; }

    // How many times other applications have fetched the content of the last clearAndWrite (questions for its
    // formats, and requests for formats it does not hold, not counted). Clipboards that cannot count answer 1
    // once it was read.
    virtual int ownWriteFetches() const { return ownWriteWasRead() ? 1 : 0; }

    // How many requests for the content of the last clearAndWrite asked for a format it does not hold (and got
    // nothing). Clipboards that cannot tell answer 0.
    virtual int ownWriteRefusals() const { return 0; }

    // When another application last asked anything about the content of the last clearAndWrite (its formats
    // included), on the steady clock; none before the first question or where the clipboard cannot tell. An
    // application may ask several times for one paste.
    virtual std::optional<std::chrono::steady_clock::time_point> lastRequestForOwnWrite() const { return std::nullopt; }

    // Runs `hook` (main thread) whenever another application is about to be handed the content of our own
    // write, before it is handed over; an empty hook runs nothing. Clipboards that cannot tell ignore it.
    virtual void setBeforeServe(std::function<void()> hook) { (void)hook; }
};

} // namespace quillmark

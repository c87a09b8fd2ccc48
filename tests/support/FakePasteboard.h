#pragma once

#include "platform/Pasteboard.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quillmark {

// A clipboard with any number of items, a change counter, and a log of what was read and written. A test with
// two selections names one, and its log lines begin with that name ("primary write [...]").
class FakePasteboard final : public Pasteboard {
public:
    quint64 changeCount() const override { return count; }

    QList<PasteboardItem> snapshot() override {
        if (log)
            log->append(prefixed(QStringLiteral("snapshot")));
        if (onSnapshot)
            onSnapshot();
        return items;
    }

    // With `copiesElsewhere`, a copy "taken on another thread": the items as they are now, ready after
    // `copyReadyAfterChecks` looks; `copyFails` makes it come back empty-handed.
    std::unique_ptr<PendingSnapshot> beginSnapshot() override {
        if (!copiesElsewhere)
            return nullptr;
        if (log)
            log->append(prefixed(QStringLiteral("copy started")));
        return std::make_unique<Pending>(this, items);
    }

    quint64 clearAndWrite(const QList<PasteboardItem>& newItems) override {
        items = newItems;
        lastRequest.reset();
        fetches = 0;
        refusals = 0;
        ++count;
        if (log)
            log->append(prefixed(QStringLiteral("write ") + describe(newItems)));
        if (onWrite)
            onWrite();
        return count;
    }

    bool ownWriteWasRead() const override {
        if (unreadChecks <= 0)
            return true;
        --unreadChecks;
        return false;
    }

    // Each fetch through request(); a read without one (unreadChecks run out) counts as one.
    int ownWriteFetches() const override { return ownWriteWasRead() ? std::max(fetches, 1) : 0; }

    void setBeforeServe(std::function<void()> hook) override { beforeServe = std::move(hook); }
    std::optional<std::chrono::steady_clock::time_point> lastRequestForOwnWrite() const override { return lastRequest; }
    int ownWriteRefusals() const override { return refusals; }

    // Another program asks at `when` for a format the content lacks, and gets nothing.
    void refuse(std::chrono::steady_clock::time_point when) {
        lastRequest = when;
        ++refusals;
        if (log)
            log->append(prefixed(QStringLiteral("refused")));
    }

    // Another program asks at `when` for the formats, or (with `content`) fetches the content: the hook runs
    // first, then what it gets is logged.
    void request(std::chrono::steady_clock::time_point when, bool content) {
        lastRequest = when;
        if (!content)
            return;
        unreadChecks = 0;
        ++fetches;
        if (beforeServe)
            beforeServe();
        if (log)
            log->append(prefixed(QStringLiteral("served ") + describe(items)));
    }

    // Another program copies something.
    void writeExternally(const QList<PasteboardItem>& newItems) {
        items = newItems;
        ++count;
        if (log)
            log->append(prefixed(QStringLiteral("external write ") + describe(newItems)));
    }

    // "[text/plain=hello]" per item; "[]" for an item without formats; nothing for no items.
    static QString describe(const QList<PasteboardItem>& list) {
        QStringList parts;
        for (const PasteboardItem& item : list) {
            QStringList types;
            for (const auto& [type, bytes] : item.representations)
                types << type + QLatin1Char('=') + QString::fromUtf8(bytes);
            parts << QLatin1Char('[') + types.join(QLatin1Char(',')) + QLatin1Char(']');
        }
        return parts.isEmpty() ? QStringLiteral("(empty)") : parts.join(QLatin1Char(' '));
    }

    QString prefixed(const QString& line) const { return name.isEmpty() ? line : name + QLatin1Char(' ') + line; }

    QList<PasteboardItem> items;
    quint64 count = 0;
    bool copiesElsewhere = false;
    mutable int copyReadyAfterChecks = 0;
    bool copyFails = false;
    QString name;
    // How many more times the written content counts as not fetched yet (a slow target).
    mutable int unreadChecks = 0;
    QStringList* log = nullptr;
    std::function<void()> onWrite;
    std::function<void()> onSnapshot;
    std::function<void()> beforeServe;
    std::optional<std::chrono::steady_clock::time_point> lastRequest;
    int fetches = 0;  // through request() since the last write
    int refusals = 0; // through refuse() since the last write

private:
    class Pending final : public PendingSnapshot {
    public:
        Pending(FakePasteboard* board, QList<PasteboardItem> copied) : board_(board), copied_(std::move(copied)) {}
        bool isReady() const override { return board_->copyReadyAfterChecks-- <= 0; }
        std::optional<QList<PasteboardItem>> collect() override {
            if (board_->log)
                board_->log->append(board_->prefixed(QStringLiteral("copy collected")));
            if (board_->copyFails)
                return std::nullopt;
            return copied_;
        }

    private:
        FakePasteboard* board_;
        QList<PasteboardItem> copied_;
    };
};

} // namespace quillmark

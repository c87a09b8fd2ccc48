#pragma once

#include "library/DatabaseQueue.h"
#include "library/Migrations.h"
#include "library/SharedSnippetCache.h"
#include "library/Snippet.h"
#include "ui/library/LibraryStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QUuid>

#include <QCoroTask>

#include <memory>

namespace quillmark::bench {

// The id of the i-th snippet of a benchmark library: the same every run, so that a benchmark can name a row.
inline QUuid snippetId(int i) {
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QChar('0')));
}

// The i-th snippet of a list-shaped library: a third without abbreviation, a third sharing theirs with one other
// snippet, a third unique (so every badge colour is drawn), every seventh disabled, each a second newer than the
// one before. Title and content are the caller's.
inline Snippet listSnippet(int i, QString title, QString content) {
    Snippet s;
    s.id = snippetId(i);
    s.title = std::move(title);
    s.abbreviation = i % 3 == 0   ? QString()
                     : i % 3 == 1 ? QStringLiteral(";d%1").arg(i / 6)
                                  : QStringLiteral(";u%1").arg(i);
    s.content = std::move(content);
    s.isEnabled = i % 7 != 0;
    s.fillInFieldsData = QByteArray("[]");
    s.createdAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    s.updatedAt = s.createdAt.addSecs(i);
    return s;
}

// A migrated library database in a folder of its own that goes with it.
struct LibraryDatabase {
    LibraryDatabase()
        : queue(std::make_shared<DatabaseQueue>(dir.filePath(QStringLiteral("quillmark.sqlite")),
                                                DatabaseQueue::Mode::readWrite)) {
        Migrations::apply(*queue);
        cache = std::make_shared<SharedSnippetCache>(queue);
    }

    QTemporaryDir dir;
    std::shared_ptr<DatabaseQueue> queue;
    std::shared_ptr<SharedSnippetCache> cache;
};

// Runs the event loop until the task has finished, sleeping while nothing is due.
template <typename T> void finish(QCoro::Task<T> task) {
    bool done = false;
    [](QCoro::Task<T> running, bool* finished) -> QCoro::Task<> {
        co_await running;
        *finished = true;
    }(std::move(task), &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// A library store that hands every call to another: a benchmark overrides the calls it counts.
class ForwardingLibraryStore : public LibraryStore {
public:
    explicit ForwardingLibraryStore(std::shared_ptr<LibraryStore> inner) : inner_(std::move(inner)) {}

    QCoro::Task<std::vector<SnippetGroup>> fetchGroups() override { return inner_->fetchGroups(); }
    QCoro::Task<SnippetCollectionSnapshot> fetchCollection() override { return inner_->fetchCollection(); }
    QCoro::Task<EditableSnippetSaveResult> saveEditableSnippet(Snippet snippet, qint64 baseRevision) override {
        return inner_->saveEditableSnippet(std::move(snippet), baseRevision);
    }
    QCoro::Task<SnippetActivationResult> addSnippet(Snippet snippet, bool startDisabled) override {
        return inner_->addSnippet(std::move(snippet), startDisabled);
    }
    QCoro::Task<SnippetActivationResult> setSnippetEnabled(QUuid id, bool enabled, qint64 baseRevision) override {
        return inner_->setSnippetEnabled(id, enabled, baseRevision);
    }
    QCoro::Task<SharedSnippetActivationResult> setSharedSnippetEnabled(QString id, bool enabled) override {
        return inner_->setSharedSnippetEnabled(std::move(id), enabled);
    }
    QCoro::Task<> deleteSnippet(QUuid id) override { return inner_->deleteSnippet(id); }
    QCoro::Task<> moveSnippet(QUuid id, std::optional<QUuid> groupId) override {
        return inner_->moveSnippet(id, groupId);
    }
    QCoro::Task<> saveGroup(SnippetGroup group) override { return inner_->saveGroup(std::move(group)); }
    QCoro::Task<bool> deleteGroup(QUuid id) override { return inner_->deleteGroup(id); }
    QCoro::Task<qint64> activeSnippetCount() override { return inner_->activeSnippetCount(); }
    QCoro::Task<ImportCommitResult> commitImport(std::vector<SnippetGroup> groups,
                                                 std::vector<Snippet> snippets) override {
        return inner_->commitImport(std::move(groups), std::move(snippets));
    }
    QCoro::Task<ImportedSnippetStatus> importedSnippetStatus(std::vector<QUuid> ids) override {
        return inner_->importedSnippetStatus(std::move(ids));
    }
    QCoro::Task<std::vector<CachedSharedSnippet>> fetchAllSharedSnippets() override {
        return inner_->fetchAllSharedSnippets();
    }

private:
    std::shared_ptr<LibraryStore> inner_;
};

// Counts the editor saves that reach the store underneath.
class SaveCountingStore final : public ForwardingLibraryStore {
public:
    using ForwardingLibraryStore::ForwardingLibraryStore;
    int saves = 0;

    QCoro::Task<EditableSnippetSaveResult> saveEditableSnippet(Snippet snippet, qint64 baseRevision) override {
        ++saves;
        return ForwardingLibraryStore::saveEditableSnippet(std::move(snippet), baseRevision);
    }
};

} // namespace quillmark::bench

#pragma once

#include "library/DatabaseQueue.h"
#include "library/FillInField.h"
#include "support/Clock.h"
#include "support/WaitUntil.h"
#include "ui/library/LibraryStore.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <coroutine>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <type_traits>

namespace quillmark {

// A library store for the view model's tests. It records every call by name, answers on a later turn of the
// event loop like the real store, holds the answers of a name's calls until the test releases them (the work is
// done, the answer is late, as with a slow database), and fails the calls of a name as told (with a
// DatabaseError, before anything is done). Answers come from a small in-memory
// library, or, when built over another store, from that store: the same tests then run on a real database.
class FakeLibraryStore final : public LibraryStore {
public:
    // The in-memory library: what a test seeds and inspects directly, without recording or holding.
    struct Memory {
        struct Row {
            Snippet snippet;
            qint64 revision = 0;
        };
        std::vector<SnippetGroup> groups;
        std::vector<Row> rows; // insertion order
        std::vector<CachedSharedSnippet> shared;

        Row* find(const QUuid& id) {
            for (Row& row : rows)
                if (row.snippet.id == id)
                    return &row;
            return nullptr;
        }
    };

    explicit FakeLibraryStore(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}
    explicit FakeLibraryStore(std::shared_ptr<LibraryStore> wrapped) : wrapped_(std::move(wrapped)) {}

    Memory& memory() { return memory_; }

    // --- Script ---
    void hold(const QString& name) { held_.insert(name); }
    // Lets every waiting call of the name go on, and the later ones too.
    void release(const QString& name) {
        held_.erase(name);
        releaseWaiting(name, std::numeric_limits<int>::max());
    }
    // Lets the oldest waiting call of the name go on; later calls keep waiting.
    void releaseOne(const QString& name) { releaseWaiting(name, 1); }
    // Lets the newest waiting call of the name go on.
    void releaseNewest(const QString& name) {
        for (auto it = waiting_.rbegin(); it != waiting_.rend(); ++it)
            if (it->first == name) {
                auto gate = it->second;
                waiting_.erase(std::next(it).base());
                open(gate);
                return;
            }
    }
    int waiting(const QString& name) const {
        return int(std::count_if(waiting_.begin(), waiting_.end(), [&](const auto& w) { return w.first == name; }));
    }
    void fail(const QString& name, QString message = QStringLiteral("disk I/O error")) { failing_[name] = message; }
    void succeed(const QString& name) { failing_.erase(name); }

    // --- Inspect ---
    const std::vector<QString>& calls() const { return calls_; }
    int count(const QString& name) const { return int(std::count(calls_.begin(), calls_.end(), name)); }
    // Calls of the name whose answer reached the caller (the caller has handled it once the event that
    // delivered it is done).
    int answered(const QString& name) const {
        const auto it = answered_.find(name);
        return it == answered_.end() ? 0 : it->second;
    }
    // Every recorded call has ended, answered or failed: nothing is held or still on its way.
    bool atRest() const { return ended_ == int(calls_.size()); }
    // Some call is held, waiting for the test to release it.
    bool holding() const { return !waiting_.empty(); }
    // Runs the event loop until every call has ended, and still has after the turns that could start another
    // (the reads that follow a change: a reload, a count), or until a call is held. Work still on its way when
    // its caller's objects go would never resume the caller's coroutine.
    bool waitUntilAtRest() {
        return test::waitUntil(
            [&] {
                if (holding())
                    return true;
                if (!atRest())
                    return false;
                QCoreApplication::processEvents();
                QCoreApplication::processEvents();
                return atRest();
            },
            std::chrono::seconds(20));
    }
    // The snippets handed to saveEditableSnippet, in call order.
    const std::vector<Snippet>& savedEdits() const { return savedEdits_; }

    // --- LibraryStore ---
    // Each call goes through `call`: recorded, failed or forwarded or answered from memory, then held if told.
    QCoro::Task<std::vector<SnippetGroup>> fetchGroups() override {
        return call(
            QStringLiteral("fetchGroups"), [this] { return wrapped_->fetchGroups(); },
            [this] { return groupsInMemory(); });
    }

    QCoro::Task<SnippetCollectionSnapshot> fetchCollection() override {
        return call(
            QStringLiteral("fetchCollection"), [this] { return wrapped_->fetchCollection(); },
            [this] { return collectionInMemory(); });
    }

    QCoro::Task<EditableSnippetSaveResult> saveEditableSnippet(Snippet snippet, qint64 baseRevision) override {
        return call(
            QStringLiteral("saveEditableSnippet"),
            [this, snippet, baseRevision] {
                savedEdits_.push_back(snippet);
                return wrapped_->saveEditableSnippet(snippet, baseRevision);
            },
            [this, snippet, baseRevision] {
                savedEdits_.push_back(snippet);
                return saveInMemory(snippet, baseRevision);
            });
    }

    QCoro::Task<SnippetActivationResult> addSnippet(Snippet snippet, bool startDisabled) override {
        return call(
            QStringLiteral("addSnippet"),
            [this, snippet, startDisabled] { return wrapped_->addSnippet(snippet, startDisabled); },
            [this, snippet, startDisabled] { return addInMemory(snippet, startDisabled); });
    }

    QCoro::Task<SnippetActivationResult> setSnippetEnabled(QUuid id, bool enabled, qint64 baseRevision) override {
        return call(
            QStringLiteral("setSnippetEnabled"),
            [this, id, enabled, baseRevision] { return wrapped_->setSnippetEnabled(id, enabled, baseRevision); },
            [this, id, enabled, baseRevision] { return setEnabledInMemory(id, enabled, baseRevision); });
    }

    QCoro::Task<SharedSnippetActivationResult> setSharedSnippetEnabled(QString id, bool enabled) override {
        return call(
            QStringLiteral("setSharedSnippetEnabled"),
            [this, id, enabled] { return wrapped_->setSharedSnippetEnabled(id, enabled); },
            [this, id, enabled] { return setSharedEnabledInMemory(id, enabled); });
    }

    QCoro::Task<> deleteSnippet(QUuid id) override {
        return call(
            QStringLiteral("deleteSnippet"), [this, id] { return wrapped_->deleteSnippet(id); },
            [this, id] { deleteInMemory(id); });
    }

    QCoro::Task<> moveSnippet(QUuid id, std::optional<QUuid> groupId) override {
        return call(
            QStringLiteral("moveSnippet"), [this, id, groupId] { return wrapped_->moveSnippet(id, groupId); },
            [this, id, groupId] { moveInMemory(id, groupId); });
    }

    QCoro::Task<> saveGroup(SnippetGroup group) override {
        return call(
            QStringLiteral("saveGroup"), [this, group] { return wrapped_->saveGroup(group); },
            [this, group] { upsertGroup(group); });
    }

    QCoro::Task<bool> deleteGroup(QUuid id) override {
        return call(
            QStringLiteral("deleteGroup"), [this, id] { return wrapped_->deleteGroup(id); },
            [this, id] { return deleteGroupInMemory(id); });
    }

    QCoro::Task<qint64> activeSnippetCount() override {
        return call(
            QStringLiteral("activeSnippetCount"), [this] { return wrapped_->activeSnippetCount(); },
            [this] { return activeCountInMemory(); });
    }

    QCoro::Task<ImportCommitResult> commitImport(std::vector<SnippetGroup> groups,
                                                 std::vector<Snippet> snippets) override {
        return call(
            QStringLiteral("commitImport"),
            [this, groups, snippets] { return wrapped_->commitImport(groups, snippets); },
            [this, groups, snippets] { return commitImportInMemory(groups, snippets); });
    }

    QCoro::Task<ImportedSnippetStatus> importedSnippetStatus(std::vector<QUuid> ids) override {
        return call(
            QStringLiteral("importedSnippetStatus"), [this, ids] { return wrapped_->importedSnippetStatus(ids); },
            [this, ids] { return importedStatusInMemory(ids); });
    }

    QCoro::Task<std::vector<CachedSharedSnippet>> fetchAllSharedSnippets() override {
        return call(
            QStringLiteral("fetchAllSharedSnippets"), [this] { return wrapped_->fetchAllSharedSnippets(); },
            [this] { return sharedInMemory(); });
    }

private:
    struct Gate {
        bool open = false;
        std::coroutine_handle<> waiter;
    };
    struct GateAwaiter {
        std::shared_ptr<Gate> gate;
        bool await_ready() const noexcept { return gate->open; }
        void await_suspend(std::coroutine_handle<> handle) { gate->waiter = handle; }
        void await_resume() const noexcept {}
    };
    // Resumes the caller on a later turn of the main event loop.
    struct NextTurn {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        }
        void await_resume() const noexcept {}
    };

    // Every call: recorded, then a turn later it fails (having done nothing) or goes on.
    QCoro::Task<> enter(QString name) {
        calls_.push_back(name);
        NextTurn turn;
        co_await turn;
        if (const auto failing = failing_.find(name); failing != failing_.end())
            throw DatabaseError(failing->second.toStdString());
    }

    // A held call has done its work and read its answer; the caller sees it only once the test releases it.
    QCoro::Task<> leave(QString name) {
        if (held_.count(name)) {
            auto gate = std::make_shared<Gate>();
            waiting_.emplace_back(name, gate);
            GateAwaiter opening{gate};
            co_await opening;
        }
        ++answered_[name];
    }

    void releaseWaiting(const QString& name, int limit) {
        for (auto it = waiting_.begin(); it != waiting_.end() && limit > 0;) {
            if (it->first != name) {
                ++it;
                continue;
            }
            auto gate = it->second;
            it = waiting_.erase(it);
            --limit;
            open(gate);
        }
    }

    static void open(const std::shared_ptr<Gate>& gate) {
        gate->open = true;
        if (gate->waiter)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle = gate->waiter] { handle.resume(); }, Qt::QueuedConnection);
    }

    // One call of the store: recorded and a turn later failed as told; otherwise `forward` hands it to the wrapped
    // store or `local` answers it from memory, and the answer reaches the caller once the test lets it.
    template <typename Forward, typename Local>
    QCoro::Task<std::invoke_result_t<Local>> call(QString name, Forward forward, Local local) {
        // Counted when the body is left, answered or thrown, before the caller resumes.
        struct Ending {
            int& ended;
            ~Ending() { ++ended; }
        } ending{ended_};
        auto entering = enter(name);
        co_await entering;
        if constexpr (std::is_void_v<std::invoke_result_t<Local>>) {
            if (wrapped_) {
                auto forwarded = forward();
                co_await forwarded;
            } else {
                local();
            }
            auto leaving = leave(name);
            co_await leaving;
        } else {
            if (wrapped_) {
                auto forwarded = forward();
                auto answer = co_await forwarded;
                auto leaving = leave(name);
                co_await leaving;
                co_return answer;
            }
            auto answer = local();
            auto leaving = leave(name);
            co_await leaving;
            co_return answer;
        }
    }

    // --- The in-memory library's answers ---
    std::vector<SnippetGroup> groupsInMemory() const {
        std::vector<SnippetGroup> groups = memory_.groups;
        std::stable_sort(groups.begin(), groups.end(),
                         [](const SnippetGroup& a, const SnippetGroup& b) { return a.sortOrder < b.sortOrder; });
        return groups;
    }

    SnippetCollectionSnapshot collectionInMemory() const {
        SnippetCollectionSnapshot snapshot;
        for (const Memory::Row& row : memory_.rows)
            if (!row.snippet.isDeleted) {
                snapshot.snippets.push_back(row.snippet);
                snapshot.editorContentRevisions.insert(row.snippet.id, row.revision);
            }
        std::stable_sort(snapshot.snippets.begin(), snapshot.snippets.end(),
                         [](const Snippet& a, const Snippet& b) { return a.updatedAt > b.updatedAt; });
        return snapshot;
    }

    EditableSnippetSaveResult saveInMemory(const Snippet& snippet, qint64 baseRevision) {
        Memory::Row* row = memory_.find(snippet.id);
        if (!row || row->snippet.isDeleted)
            return EditableSnippetSaveResult::missing();
        if (row->revision != baseRevision)
            return EditableSnippetSaveResult::conflict(row->snippet, row->revision);
        Snippet& stored = row->snippet;
        stored.title = snippet.title;
        stored.abbreviation = snippet.abbreviation;
        stored.contentType = snippet.contentType;
        stored.content = snippet.content;
        stored.richContent = snippet.richContent;
        stored.scriptType = snippet.scriptType;
        stored.fillInFieldsData = snippet.fillInFieldsData;
        stored.caseSensitive = snippet.caseSensitive;
        stored.allowedBundleIds = snippet.allowedBundleIds;
        stored.keepDelimiter = snippet.keepDelimiter;
        stored.expandImmediately = snippet.expandImmediately;
        if (stored.contentType == ContentType::script)
            stored.isEnabled = false;
        stored.updatedAt = clock_->now();
        return EditableSnippetSaveResult::saved(stored);
    }

    SnippetActivationResult addInMemory(Snippet snippet, bool startDisabled) {
        if (memory_.find(snippet.id))
            throw DatabaseError("UNIQUE constraint failed: snippets.id");
        snippet.isDeleted = false;
        snippet.isEnabled = !startDisabled && snippet.contentType != ContentType::script;
        snippet.updatedAt = clock_->now();
        memory_.rows.push_back({snippet, 0});
        return SnippetActivationResult{snippet, std::nullopt};
    }

    SnippetActivationResult setEnabledInMemory(const QUuid& id, bool enabled, qint64 baseRevision) {
        Memory::Row* row = memory_.find(id);
        if (!row)
            return SnippetActivationResult{};
        if (enabled && row->revision != baseRevision)
            return SnippetActivationResult{row->snippet, SnippetActivationDenial::contentChanged};
        if (!row->snippet.isDeleted) {
            row->snippet.isEnabled = enabled;
            row->snippet.updatedAt = clock_->now();
        }
        return SnippetActivationResult{row->snippet, std::nullopt};
    }

    SharedSnippetActivationResult setSharedEnabledInMemory(const QString& id, bool enabled) {
        for (CachedSharedSnippet& row : memory_.shared)
            if (row.id == id && !row.isDeleted) {
                row.isEnabled = enabled;
                return SharedSnippetActivationResult{row};
            }
        return SharedSnippetActivationResult{};
    }

    void deleteInMemory(const QUuid& id) {
        if (Memory::Row* row = memory_.find(id); row && !row->snippet.isDeleted) {
            row->snippet.isDeleted = true;
            row->snippet.isEnabled = false;
            row->snippet.updatedAt = clock_->now();
            ++row->revision;
        }
    }

    void moveInMemory(const QUuid& id, const std::optional<QUuid>& groupId) {
        if (Memory::Row* row = memory_.find(id); row && !row->snippet.isDeleted) {
            row->snippet.groupId = groupId;
            row->snippet.updatedAt = clock_->now();
        }
    }

    bool deleteGroupInMemory(const QUuid& id) {
        const auto before = memory_.groups.size();
        std::erase_if(memory_.groups, [&](const SnippetGroup& g) { return g.id == id; });
        for (Memory::Row& row : memory_.rows)
            if (row.snippet.groupId == id)
                row.snippet.groupId.reset();
        return memory_.groups.size() != before;
    }

    qint64 activeCountInMemory() const {
        qint64 count = 0;
        for (const Memory::Row& row : memory_.rows)
            count += row.snippet.isEnabled && !row.snippet.isDeleted;
        for (const CachedSharedSnippet& row : memory_.shared)
            count += row.isEnabled && !row.isDeleted;
        return count;
    }

    ImportCommitResult commitImportInMemory(const std::vector<SnippetGroup>& groups,
                                            const std::vector<Snippet>& snippets) {
        ImportCommitResult result;
        std::set<QUuid> groupIds;
        for (const SnippetGroup& group : groups) {
            upsertGroup(group);
            groupIds.insert(group.id);
        }
        std::map<QUuid, Snippet> last;
        std::vector<QUuid> order;
        for (const Snippet& snippet : snippets) {
            if (!last.count(snippet.id))
                order.push_back(snippet.id);
            last[snippet.id] = snippet;
        }
        for (const QUuid& id : order) {
            Snippet snippet = last[id];
            snippet.isEnabled = snippet.isEnabled && snippet.contentType != ContentType::script;
            if (Memory::Row* row = memory_.find(id)) {
                if (row->snippet.hasContentChanges(snippet) || row->snippet.isDeleted != snippet.isDeleted)
                    ++row->revision;
                row->snippet = snippet;
            } else {
                memory_.rows.push_back({snippet, 1});
            }
            result.savedSnippetIDs.push_back(id);
            const bool active = snippet.isEnabled && !snippet.isDeleted;
            result.enabledSnippetCount += active;
            result.disabledSnippetCount += !active;
        }
        result.savedSnippetCount = qint64(order.size());
        result.savedGroupCount = qint64(groupIds.size());
        return result;
    }

    ImportedSnippetStatus importedStatusInMemory(const std::vector<QUuid>& ids) {
        ImportedSnippetStatus status;
        for (const QUuid& id : std::set<QUuid>(ids.begin(), ids.end()))
            if (Memory::Row* row = memory_.find(id); row && !row->snippet.isDeleted) {
                ++status.existingSnippetCount;
                status.activeSnippetCount += row->snippet.isEnabled;
            }
        return status;
    }

    std::vector<CachedSharedSnippet> sharedInMemory() const {
        std::vector<CachedSharedSnippet> live;
        for (const CachedSharedSnippet& row : memory_.shared)
            if (!row.isDeleted)
                live.push_back(row);
        return live;
    }

    void upsertGroup(const SnippetGroup& group) {
        for (SnippetGroup& existing : memory_.groups)
            if (existing.id == group.id) {
                existing = group;
                return;
            }
        memory_.groups.push_back(group);
    }

    std::shared_ptr<Clock> clock_;
    std::shared_ptr<LibraryStore> wrapped_;
    Memory memory_;
    std::vector<QString> calls_;
    std::vector<Snippet> savedEdits_;
    std::set<QString> held_;
    std::map<QString, QString> failing_;
    std::map<QString, int> answered_;
    int ended_ = 0;
    std::deque<std::pair<QString, std::shared_ptr<Gate>>> waiting_;
};

} // namespace quillmark

#include "ui/library/MainViewModel.h"

#include "library/FillInField.h"
#include "support/Clock.h"
#include "support/Log.h"
#include "support/NotificationCenter.h"
#include "support/StorageForms.h"
#include "support/Text.h"
#include "ui/library/LibraryStore.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QMetaObject>
#include <QtConcurrent>

#include <algorithm>
#include <coroutine>
#include <utility>

namespace quillmark {

namespace {

constexpr qsizetype titleGraphemeLimit = 40;

// Runs work on the main thread on a later turn of the event loop: what the window asks for "at once" returns
// before any of its work has run.
template <typename Work> void nextTurn(Work work) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

void logFailure(const char* message, const std::exception& error) {
    qCCritical(lcMainViewModel, message, error.what());
}

// Awaits one change of the store; a failure is logged with the operation's line. Whether the change was stored.
// Awaited tasks are named first: GCC 12 may destroy a temporary inside a co_await expression twice.
template <typename T> QCoro::Task<bool> storeChange(QCoro::Task<T> change, const char* failureMessage) {
    try {
        co_await change;
    } catch (const std::exception& error) {
        logFailure(failureMessage, error);
        co_return false;
    }
    co_return true;
}

// Lets a worker free what the main thread no longer needs: an image snippet's bytes are tens of megabytes, which
// go back to the system on release, and that takes milliseconds.
template <typename T> void releaseOnWorker(T value) {
    static_cast<void>(QtConcurrent::run([held = std::move(value)]() mutable { T released = std::move(held); }));
}

// The stored bytes of the images shown, by snippet.
QHash<QUuid, QByteArray> richContents(const std::vector<Snippet>& snippets) {
    QHash<QUuid, QByteArray> contents;
    for (const Snippet& snippet : snippets)
        if (snippet.richContent && !snippet.richContent->isEmpty())
            contents.insert(snippet.id, *snippet.richContent);
    return contents;
}

// A reload reads every image again; where it is the one already shown, the shown bytes are kept, so that only
// an image that changed is ever released on the main thread.
void shareUnchangedRichContent(std::vector<Snippet>& snippets, const QHash<QUuid, QByteArray>& shown) {
    if (shown.isEmpty())
        return;
    for (Snippet& snippet : snippets) {
        if (!snippet.richContent)
            continue;
        const auto before = shown.constFind(snippet.id);
        if (before != shown.cend() && before.value() == *snippet.richContent)
            snippet.richContent = before.value();
    }
}

} // namespace

// Suspends a save until its predecessor has finished, cancelled or not.
struct MainViewModel::FinishedAwaiter {
    std::shared_ptr<EditTask> task;
    bool await_ready() const noexcept { return task->finished; }
    void await_suspend(std::coroutine_handle<> handle) {
        task->waiters.push_back([handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

const QUuid& MainViewModel::allSnippetsID() {
    static const QUuid id = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000000"));
    return id;
}

QString MainViewModel::allSnippetsTag() {
    return storage::uuidText(allSnippetsID());
}

MainViewModel::MainViewModel(std::shared_ptr<LibraryStore> store, NotificationCenter& notifications,
                             std::shared_ptr<Clock> clock, MilestoneReport recordActiveSnippetMilestones,
                             QObject* parent)
    : QObject(parent), selectedItemId_(allSnippetsTag()), store_(std::move(store)), notifications_(notifications),
      clock_(std::move(clock)), recordActiveSnippetMilestones_(std::move(recordActiveSnippetMilestones)) {}

// Queued saves hold only a weak reference: they find the model gone and end without touching the store.
MainViewModel::~MainViewModel() = default;

// ---------------------------------------------------------------------------------------------------------------
// Published state

void MainViewModel::setSelectedItemId(const std::optional<QString>& tag) {
    const std::optional<QString> previous = selectedItemId_;
    selectedItemId_ = tag;
    if (previous == tag)
        return;
    Q_EMIT selectedItemIdChanged();
    setSelectedSharedSnippetId(std::nullopt);
    if (tag && tag->startsWith(sharedTagPrefix))
        reloadSharedSnippets();
}

void MainViewModel::setSelectedSnippetId(const std::optional<QUuid>& id) {
    if (selectedSnippetId_ == id)
        return;
    selectedSnippetId_ = id;
    Q_EMIT selectedSnippetIdChanged();
}

void MainViewModel::setSearchText(const QString& text) {
    if (searchText_ == text)
        return;
    searchText_ = text;
    Q_EMIT searchTextChanged();
}

void MainViewModel::setSelectedSharedSnippetId(const std::optional<QString>& id) {
    if (selectedSharedSnippetId_ == id)
        return;
    selectedSharedSnippetId_ = id;
    Q_EMIT selectedSharedSnippetIdChanged();
}

void MainViewModel::setSharedSnippets(std::vector<CachedSharedSnippet> snippets) {
    sharedSnippets_ = std::move(snippets);
    Q_EMIT sharedSnippetsChanged();
}

void MainViewModel::setActivationInFlight(const QUuid& id, bool inFlight) {
    if (inFlight)
        activationRequestsInFlight_.insert(id);
    else
        activationRequestsInFlight_.remove(id);
    Q_EMIT activationRequestsInFlightChanged();
}

void MainViewModel::setLastSaveFailed(const QUuid& id, bool failed) {
    if (failedSaveSnippetIds_.contains(id) == failed)
        return;
    if (failed)
        failedSaveSnippetIds_.insert(id);
    else
        failedSaveSnippetIds_.remove(id);
    Q_EMIT failedSaveSnippetIdsChanged();
}

std::shared_ptr<MainViewModel::SnippetIndex> MainViewModel::buildIndex(const std::vector<Snippet>& snippets) {
    auto index = std::make_shared<SnippetIndex>();
    index->searchTexts.reserve(snippets.size());
    index->abbreviationCounts.reserve(qsizetype(snippets.size()));
    for (const Snippet& snippet : snippets) {
        index->searchTexts.push_back({text::lowerDefault(snippet.title), text::lowerDefault(snippet.abbreviation),
                                      text::lowerDefault(snippet.content)});
        ++index->abbreviationCounts[snippet.abbreviation];
    }
    return index;
}

MainViewModel::RevisionChanges MainViewModel::compareRevisions(const QHash<QUuid, qint64>& shown,
                                                               const QHash<QUuid, qint64>& stored) {
    RevisionChanges changes;
    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
        const auto now = stored.constFind(it.key());
        if (now == stored.cend())
            changes.vanished.push_back(it.key());
        if (now == stored.cend() || now.value() != it.value())
            changes.affected.push_back(it.key());
    }
    return changes;
}

void MainViewModel::publishSnippets(std::vector<Snippet> snippets, std::shared_ptr<SnippetIndex> index,
                                    QHash<QUuid, qint64> editorContentRevisions) {
    std::vector<Snippet> previous = std::exchange(snippets_, std::move(snippets));
    std::shared_ptr<SnippetIndex> previousIndex = std::exchange(index_, std::move(index));
    QHash<QUuid, qint64> previousRevisions = std::exchange(editorContentRevisions_, std::move(editorContentRevisions));
    ++editorContentRevisionsVersion_;
    Q_EMIT snippetsChanged();
    Q_EMIT editorContentRevisionsChanged();
    // The old records, their search texts and revisions are released on a worker, once nothing shown points into
    // them any more: freeing tens of thousands of strings is time the main thread can spare.
    if (previous.size() > 1000)
        static_cast<void>(QtConcurrent::run([old = std::move(previous), oldIndex = std::move(previousIndex),
                                             oldRevisions = std::move(previousRevisions)]() mutable {
            old.clear();
            oldIndex.reset();
            oldRevisions.clear();
        }));
}

// ---------------------------------------------------------------------------------------------------------------
// Derived values

MainViewModel::ParsedTag MainViewModel::parseTag(const std::optional<QString>& tag) {
    if (!tag)
        return {};
    if (tag->startsWith(sharedTagPrefix))
        return {TagKind::sharedGroup, {}};
    // Text that is no UUID parses as the null UUID, which is the tag of all snippets.
    const QUuid id = QUuid::fromString(*tag);
    if (id == allSnippetsID())
        return {};
    return {TagKind::localGroup, id};
}

std::optional<QString> MainViewModel::selectedSharedGroupId() const {
    if (!selectedItemId_ || !selectedItemId_->startsWith(sharedTagPrefix))
        return std::nullopt;
    return selectedItemId_->mid(sharedTagPrefix.size());
}

std::optional<Snippet> MainViewModel::selectedSnippet() const {
    if (!selectedSnippetId_)
        return std::nullopt;
    for (const Snippet& snippet : snippets_)
        if (snippet.id == *selectedSnippetId_)
            return snippet;
    return std::nullopt;
}

qint64 MainViewModel::editorContentRevision(const QUuid& snippetId) const {
    return editorContentRevisions_.value(snippetId, 0);
}

std::vector<const Snippet*> MainViewModel::filteredSnippets() const {
    const ParsedTag tag = parseTag(selectedItemId_);
    if (tag.kind == TagKind::sharedGroup)
        return {};
    const QString query = searchText_.isEmpty() ? QString() : text::lowerDefault(searchText_);
    std::vector<const Snippet*> result;
    result.reserve(snippets_.size());
    for (size_t i = 0; i < snippets_.size(); ++i) {
        const Snippet& snippet = snippets_[i];
        if (tag.kind == TagKind::localGroup && snippet.groupId != tag.groupId)
            continue;
        if (!query.isEmpty()) {
            const SearchTexts& texts = index_->searchTexts[i];
            if (!texts.title.contains(query) && !texts.abbreviation.contains(query) && !texts.content.contains(query))
                continue;
        }
        result.push_back(&snippet);
    }
    return result;
}

std::vector<CachedSharedSnippet> MainViewModel::filteredSharedSnippets(const QString& query) const {
    if (query.isEmpty())
        return sharedSnippets_;
    const QString lowered = text::lowerDefault(query);
    std::vector<CachedSharedSnippet> result;
    for (const CachedSharedSnippet& snippet : sharedSnippets_)
        if (text::lowerDefault(snippet.title).contains(lowered) ||
            text::lowerDefault(snippet.abbreviation).contains(lowered) ||
            text::lowerDefault(snippet.content).contains(lowered))
            result.push_back(snippet);
    return result;
}

AbbreviationColor MainViewModel::abbreviationColor(const Snippet& snippet) const {
    if (snippet.abbreviation.isEmpty())
        return AbbreviationColor::secondary;
    return index_->abbreviationCounts.value(snippet.abbreviation, 0) < 2 ? AbbreviationColor::green
                                                                         : AbbreviationColor::orange;
}

std::optional<quint64> MainViewModel::editGeneration(const QUuid& snippetId) const {
    const auto it = editGenerations_.find(snippetId);
    if (it == editGenerations_.end())
        return std::nullopt;
    return it->second;
}

bool MainViewModel::hasEditTask(const QUuid& snippetId) const {
    return editTasks_.count(snippetId) > 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Loading

QCoro::Task<> MainViewModel::load() {
    auto running = loadRun(++loadSequence_);
    co_await running;
}

// Awaited tasks are named first: GCC 12 may destroy a temporary inside a co_await expression twice.
QCoro::Task<> MainViewModel::loadRun(quint64 sequence) {
    QPointer<MainViewModel> self(this);
    const std::shared_ptr<LibraryStore> store = store_;

    std::vector<SnippetGroup> groups;
    try {
        auto reading = store->fetchGroups();
        groups = co_await reading;
    } catch (const std::exception& error) {
        logFailure("Failed to load data: %s", error);
        co_return;
    }
    // A run that a later-started run has overtaken drops all it read.
    if (!self || groupsPublishedBy_ > sequence)
        co_return;
    groupsPublishedBy_ = sequence;
    // Every save reloads; the sidebar is rebuilt only when the groups really changed.
    const bool groupsDiffer = groups != groups_;
    groups_ = std::move(groups);
    if (groupsDiffer)
        Q_EMIT groupsChanged();

    SnippetCollectionSnapshot collection;
    try {
        auto reading = store->fetchCollection();
        collection = co_await reading;
    } catch (const std::exception& error) {
        logFailure("Failed to load data: %s", error);
        co_return;
    }
    if (!self || snippetsPublishedBy_ > sequence)
        co_return;
    // The search texts and badge counts of a large library take milliseconds to build, and so does the comparison
    // of every snippet's revision with the one shown: both off the main thread.
    std::shared_ptr<LoadedCollection> loaded;
    {
        auto shared = std::make_shared<SnippetCollectionSnapshot>(std::move(collection));
        const QFuture<std::shared_ptr<LoadedCollection>> building =
            QtConcurrent::run([shared, shown = editorContentRevisions_, version = editorContentRevisionsVersion_,
                               images = richContents(snippets_)] {
                auto result = std::make_shared<LoadedCollection>();
                shareUnchangedRichContent(shared->snippets, images);
                result->index = buildIndex(shared->snippets);
                result->changes = compareRevisions(shown, shared->editorContentRevisions);
                result->comparedVersion = version;
                result->snippets = std::move(shared->snippets);
                result->editorContentRevisions = std::move(shared->editorContentRevisions);
                return result;
            });
        loaded = co_await building;
    }
    if (!self || snippetsPublishedBy_ > sequence)
        co_return;
    snippetsPublishedBy_ = sequence;

    // Revisions shown meanwhile by another load are compared again here.
    RevisionChanges changes = loaded->comparedVersion == editorContentRevisionsVersion_
                                  ? std::move(loaded->changes)
                                  : compareRevisions(editorContentRevisions_, loaded->editorContentRevisions);
    // Saves queued for a snippet whose stored content changed elsewhere, or that is gone, must not write.
    for (const QUuid& id : changes.affected) {
        ++editGenerations_[id];
        cancelEditTask(id);
    }
    // A failed save of a snippet that is gone concerns no editor any more.
    for (const QUuid& id : changes.vanished)
        setLastSaveFailed(id, false);

    publishSnippets(std::move(loaded->snippets), std::move(loaded->index), std::move(loaded->editorContentRevisions));

    auto counting = countRun(++countSequence_);
    co_await counting;
}

QCoro::Task<> MainViewModel::refreshActiveSnippetCount() {
    auto counting = countRun(++countSequence_);
    co_await counting;
}

QCoro::Task<> MainViewModel::countRun(quint64 sequence) {
    QPointer<MainViewModel> self(this);
    const std::shared_ptr<LibraryStore> store = store_;
    qint64 count = 0;
    try {
        auto counting = store->activeSnippetCount();
        count = co_await counting;
    } catch (const std::exception& error) {
        logFailure("Failed to refresh active snippet count: %s", error);
        co_return;
    }
    if (!self || countPublishedBy_ > sequence)
        co_return;
    countPublishedBy_ = sequence;
    activeSnippetCount_ = count;
    Q_EMIT activeSnippetCountChanged();
    if (recordActiveSnippetMilestones_)
        recordActiveSnippetMilestones_(count);
}

void MainViewModel::reloadSharedSnippets() {
    const std::optional<QString> groupId = selectedSharedGroupId();
    if (!groupId) {
        setSharedSnippets({});
        return;
    }
    nextTurn([self = QPointer<MainViewModel>(this), id = *groupId] {
        if (self)
            self->loadSharedSnippets(id);
    });
}

QCoro::Task<> MainViewModel::loadSharedSnippets(QString sharedGroupId) {
    QPointer<MainViewModel> self(this);
    const std::shared_ptr<LibraryStore> store = store_;
    const quint64 sequence = ++sharedSequence_;
    std::vector<CachedSharedSnippet> all;
    try {
        auto reading = store->fetchAllSharedSnippets();
        all = co_await reading;
    } catch (const std::exception&) {
        // Shown as an empty list, not logged.
        all.clear();
    }
    // Another group's snippets never appear under the one now selected, nor an older read over a newer one.
    if (!self || selectedSharedGroupId() != sharedGroupId || sharedPublishedBy_ > sequence)
        co_return;
    sharedPublishedBy_ = sequence;
    std::vector<CachedSharedSnippet> ofGroup;
    for (CachedSharedSnippet& snippet : all)
        if (snippet.groupId == sharedGroupId)
            ofGroup.push_back(std::move(snippet));
    setSharedSnippets(std::move(ofGroup));
}

// ---------------------------------------------------------------------------------------------------------------
// Editor saves

void MainViewModel::updateSnippet(const Snippet& snippet, qint64 baseRevision) {
    const auto known = editGenerations_.find(snippet.id);
    const quint64 generation = known == editGenerations_.end() ? 1 : known->second + 1;
    editGenerations_[snippet.id] = generation;
    std::shared_ptr<EditTask> predecessor;
    if (const auto queued = editTasks_.find(snippet.id); queued != editTasks_.end())
        predecessor = queued->second;
    auto task = std::make_shared<EditTask>();
    editTasks_[snippet.id] = task;
    nextTurn([self = QPointer<MainViewModel>(this), task, predecessor, snippet, baseRevision, generation] {
        runSaveTask(self, task, predecessor, snippet, baseRevision, generation);
    });
}

QCoro::Task<> MainViewModel::runSaveTask(QPointer<MainViewModel> self, std::shared_ptr<EditTask> task,
                                         std::shared_ptr<EditTask> predecessor, Snippet snippet, qint64 baseRevision,
                                         quint64 generation) {
    if (predecessor) {
        FinishedAwaiter waiting{predecessor};
        co_await waiting;
    }
    if (self && !task->cancelled) {
        auto persisting = self->persistSnippetEdit(std::move(snippet), baseRevision, generation, task);
        co_await persisting;
    }
    markFinished(task);
}

void MainViewModel::markFinished(const std::shared_ptr<EditTask>& task) {
    task->finished = true;
    std::vector<std::function<void()>> waiters;
    waiters.swap(task->waiters);
    // The successor resumes on a later turn, after this save's coroutine has unwound.
    for (auto& resume : waiters)
        nextTurn(std::move(resume));
}

QCoro::Task<> MainViewModel::persistSnippetEdit(Snippet snippet, qint64 baseRevision, quint64 generation,
                                                std::shared_ptr<EditTask> task) {
    QPointer<MainViewModel> self(this);
    const QUuid id = snippet.id;
    if (editGeneration(id) != generation) {
        finishSnippetEdit(id, generation);
        co_return;
    }
    const std::shared_ptr<LibraryStore> store = store_;
    EditableSnippetSaveResult result;
    try {
        auto saving = store->saveEditableSnippet(std::move(snippet), baseRevision);
        result = co_await saving;
    } catch (const std::exception& error) {
        logFailure("Failed to update snippet: %s", error);
        if (self) {
            setLastSaveFailed(id, true);
            finishSnippetEdit(id, generation);
        }
        co_return;
    }
    const EditableSnippetSaveResult::Kind kind = result.kind;
    // The stored row is not read here: the reload below brings it with the rest.
    releaseOnWorker(std::move(result));
    if (!self)
        co_return;
    // Any stored save ends the failure, even one a newer edit has overtaken: the store takes writes again.
    if (kind == EditableSnippetSaveResult::Kind::saved)
        setLastSaveFailed(id, false);
    // Written, but overtaken meanwhile: the newer save writes after it and reloads.
    if (task->cancelled || editGeneration(id) != generation) {
        finishSnippetEdit(id, generation);
        co_return;
    }
    switch (kind) {
    case EditableSnippetSaveResult::Kind::saved: {
        auto loading = load();
        co_await loading;
        if (!self)
            co_return;
        post(this);
        break;
    }
    case EditableSnippetSaveResult::Kind::conflict: {
        editGenerations_[id] = generation + 1;
        cancelEditTask(id);
        auto loading = load();
        co_await loading;
        if (!self)
            co_return;
        break;
    }
    case EditableSnippetSaveResult::Kind::missing: {
        auto loading = load();
        co_await loading;
        if (!self)
            co_return;
        break;
    }
    }
    finishSnippetEdit(id, generation);
}

void MainViewModel::finishSnippetEdit(const QUuid& snippetId, quint64 generation) {
    if (editGeneration(snippetId) == generation)
        editTasks_.erase(snippetId);
}

void MainViewModel::cancelEditTask(const QUuid& snippetId) {
    const auto queued = editTasks_.find(snippetId);
    if (queued == editTasks_.end())
        return;
    queued->second->cancelled = true;
    editTasks_.erase(queued);
}

void MainViewModel::post(const void* object) {
    notifications_.post(notifications::snippetsDidSync, {}, object);
}

// ---------------------------------------------------------------------------------------------------------------
// Switches

void MainViewModel::setSnippetEnabled(const QUuid& snippetId, bool enabled, qint64 baseRevision) {
    if (activationRequestsInFlight_.contains(snippetId))
        return;
    setActivationInFlight(snippetId, true);
    nextTurn([self = QPointer<MainViewModel>(this), snippetId, enabled, baseRevision] {
        runEnableTask(self, snippetId, enabled, baseRevision);
    });
}

QCoro::Task<> MainViewModel::runEnableTask(QPointer<MainViewModel> self, QUuid snippetId, bool enabled,
                                           qint64 baseRevision) {
    if (!self)
        co_return;
    const std::shared_ptr<LibraryStore> store = self->store_;
    auto switching = storeChange(store->setSnippetEnabled(snippetId, enabled, baseRevision),
                                 "Failed to update snippet activation: %s");
    if (!co_await switching) {
        if (self)
            self->setActivationInFlight(snippetId, false);
        co_return;
    }
    // A refusal because the content changed reloads too: the editor then starts from the stored revision.
    if (!self)
        co_return;
    auto loading = self->load();
    co_await loading;
    if (!self)
        co_return;
    self->post(nullptr);
    self->setActivationInFlight(snippetId, false);
}

QCoro::Task<> MainViewModel::setSharedSnippetEnabled(CachedSharedSnippet snippet, bool enabled) {
    QPointer<MainViewModel> self(this);
    const std::shared_ptr<LibraryStore> store = store_;
    auto switching =
        storeChange(store->setSharedSnippetEnabled(snippet.id, enabled), "Failed to update shared snippet state: %s");
    if (!co_await switching || !self)
        co_return;
    reloadSharedSnippets();
    post(nullptr);
}

// ---------------------------------------------------------------------------------------------------------------
// Snippets and groups

std::optional<QUuid> MainViewModel::targetGroup() const {
    const ParsedTag tag = parseTag(selectedItemId_);
    if (tag.kind == TagKind::localGroup)
        return tag.groupId;
    return std::nullopt;
}

Snippet MainViewModel::newSnippet(const std::optional<QUuid>& groupId, const QString& title,
                                  const QString& content) const {
    Snippet snippet;
    snippet.id = QUuid::createUuid();
    snippet.title = title;
    snippet.abbreviation = QString();
    snippet.contentType = ContentType::plainText;
    snippet.content = content;
    snippet.richContent = std::nullopt;
    snippet.scriptType = std::nullopt;
    snippet.fillInFieldsData = FillInField::encodeList({});
    snippet.groupId = groupId;
    snippet.isEnabled = false;
    snippet.usageCount = 0;
    snippet.isDeleted = false;
    snippet.createdAt = clock_->now();
    snippet.updatedAt = clock_->now();
    snippet.caseSensitive = true;
    snippet.allowedBundleIds = std::nullopt;
    snippet.keepDelimiter = false;
    snippet.expandImmediately = true;
    return snippet;
}

void MainViewModel::addSnippet() {
    nextTurn([self = QPointer<MainViewModel>(this), groupId = targetGroup()] {
        if (!self)
            return;
        runAddSnippet(self, self->newSnippet(groupId, QStringLiteral("New Snippet"), QString()), false,
                      "Failed to add snippet: %s");
    });
}

void MainViewModel::addSnippetFromContent(const QString& content) {
    nextTurn([self = QPointer<MainViewModel>(this), groupId = targetGroup(), content] {
        if (!self)
            return;
        const QString title = text::graphemes(content).mid(0, titleGraphemeLimit).join(QString());
        runAddSnippet(self, self->newSnippet(groupId, title, content), false,
                      "Failed to add snippet from clipboard: %s");
    });
}

void MainViewModel::duplicateSnippet(const Snippet& source) {
    Snippet duplicate = source;
    duplicate.id = QUuid::createUuid();
    duplicate.title = source.title + QStringLiteral(" Copy");
    duplicate.usageCount = 0;
    duplicate.createdAt = clock_->now();
    duplicate.updatedAt = clock_->now();
    duplicate.isEnabled = false;
    const bool startDisabled = !source.isEnabled || source.contentType == ContentType::script;
    nextTurn([self = QPointer<MainViewModel>(this), duplicate, startDisabled] {
        runAddSnippet(self, duplicate, startDisabled, "Failed to duplicate snippet: %s");
    });
}

QCoro::Task<> MainViewModel::runAddSnippet(QPointer<MainViewModel> self, Snippet snippet, bool startDisabled,
                                           const char* failureMessage) {
    if (!self)
        co_return;
    const std::shared_ptr<LibraryStore> store = self->store_;
    const QUuid id = snippet.id;
    auto adding = storeChange(store->addSnippet(std::move(snippet), startDisabled), failureMessage);
    if (!co_await adding || !self)
        co_return;
    auto loading = self->load();
    co_await loading;
    if (!self)
        co_return;
    self->setSelectedSnippetId(id);
    self->post(nullptr);
}

QCoro::Task<> MainViewModel::deleteSnippet(QUuid snippetId) {
    QPointer<MainViewModel> self(this);
    const std::shared_ptr<LibraryStore> store = store_;
    auto deleting = storeChange(store->deleteSnippet(snippetId), "Failed to delete snippet: %s");
    if (!co_await deleting || !self)
        co_return;
    if (selectedSnippetId_ == snippetId)
        setSelectedSnippetId(std::nullopt);
    auto reloading = reloadAndPost(self);
    co_await reloading;
}

QCoro::Task<> MainViewModel::moveSnippet(QUuid snippetId, std::optional<QUuid> groupId) {
    QPointer<MainViewModel> self(this);
    const std::shared_ptr<LibraryStore> store = store_;
    auto moving = storeChange(store->moveSnippet(snippetId, groupId), "Failed to move snippet: %s");
    if (!co_await moving || !self)
        co_return;
    auto reloading = reloadAndPost(self);
    co_await reloading;
}

QCoro::Task<> MainViewModel::reloadAndPost(QPointer<MainViewModel> self) {
    if (!self)
        co_return;
    auto loading = self->load();
    co_await loading;
    if (self)
        self->post(nullptr);
}

void MainViewModel::addGroup() {
    SnippetGroup group;
    group.id = QUuid::createUuid();
    group.name = tr("New Group");
    group.icon = std::nullopt;
    group.sortOrder = qint64(groups_.size());
    group.isEnabled = true;
    nextTurn([self = QPointer<MainViewModel>(this), group] { runAddGroup(self, group); });
}

QCoro::Task<> MainViewModel::runAddGroup(QPointer<MainViewModel> self, SnippetGroup group) {
    if (!self)
        co_return;
    auto saving = saveGroupThenLoad(self, std::move(group), "Failed to add group: %s");
    co_await saving;
}

QCoro::Task<> MainViewModel::saveGroupThenLoad(QPointer<MainViewModel> self, SnippetGroup group,
                                               const char* failureFormat) {
    const std::shared_ptr<LibraryStore> store = self->store_;
    auto saving = storeChange(store->saveGroup(std::move(group)), failureFormat);
    if (!co_await saving || !self)
        co_return;
    auto loading = self->load();
    co_await loading;
}

void MainViewModel::renameGroup(const QUuid& groupId, const QString& newName) {
    if (newName.isEmpty())
        return;
    nextTurn([self = QPointer<MainViewModel>(this), groupId, newName] { runRenameGroup(self, groupId, newName); });
}

QCoro::Task<> MainViewModel::runRenameGroup(QPointer<MainViewModel> self, QUuid groupId, QString newName) {
    if (!self)
        co_return;
    const auto found = std::find_if(self->groups_.begin(), self->groups_.end(),
                                    [&groupId](const SnippetGroup& group) { return group.id == groupId; });
    if (found == self->groups_.end())
        co_return;
    SnippetGroup renamed = *found;
    renamed.name = newName;
    auto saving = saveGroupThenLoad(self, std::move(renamed), "Failed to rename group: %s");
    co_await saving;
}

void MainViewModel::deleteGroup(const QUuid& groupId) {
    nextTurn([self = QPointer<MainViewModel>(this), groupId] { runDeleteGroup(self, groupId); });
}

QCoro::Task<> MainViewModel::runDeleteGroup(QPointer<MainViewModel> self, QUuid groupId) {
    if (!self)
        co_return;
    const std::shared_ptr<LibraryStore> store = self->store_;
    auto deleting = storeChange(store->deleteGroup(groupId), "Failed to delete group: %s");
    if (!co_await deleting || !self)
        co_return;
    const ParsedTag tag = parseTag(self->selectedItemId_);
    if (tag.kind == TagKind::localGroup && tag.groupId == groupId)
        self->setSelectedItemId(allSnippetsTag());
    auto loading = self->load();
    co_await loading;
}

// ---------------------------------------------------------------------------------------------------------------
// Import

QCoro::Task<ImportCommitResult> MainViewModel::importSnippets(std::vector<Snippet> snippets,
                                                              std::vector<SnippetGroup> groups) {
    QPointer<MainViewModel> self(this);
    const std::shared_ptr<LibraryStore> store = store_;
    ImportCommitResult committed;
    try {
        auto committing = store->commitImport(std::move(groups), std::move(snippets));
        committed = co_await committing;
    } catch (const std::exception& error) {
        logFailure("Failed to import snippets: %s", error);
        throw;
    }

    std::vector<QUuid> ids = committed.savedSnippetIDs;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    ImportCommitResult result = committed;
    if (!ids.empty()) {
        try {
            auto reading = store->importedSnippetStatus(std::move(ids));
            const ImportedSnippetStatus status = co_await reading;
            result.enabledSnippetCount = status.activeSnippetCount;
            result.disabledSnippetCount = std::max<qint64>(0, committed.savedSnippetCount - status.activeSnippetCount);
        } catch (const std::exception& error) {
            // The commit stored everything and counted it in its own transaction: its counts stand, and the
            // rest of the program must still learn of the new snippets.
            logFailure("Failed to import snippets: %s", error);
            result.enabledSnippetCount = committed.enabledSnippetCount;
            result.disabledSnippetCount = committed.disabledSnippetCount;
        }
    } else {
        result.enabledSnippetCount = 0;
        result.disabledSnippetCount = std::max<qint64>(0, committed.savedSnippetCount);
    }
    if (!self)
        co_return result;
    auto loading = load();
    co_await loading;
    if (!self)
        co_return result;
    post(nullptr);
    co_return result;
}

} // namespace quillmark

#include "expansion/ExpansionCoordinator.h"

#include <QCoreApplication>
#include <QThread>

#include "capture/KeystrokeMonitor.h"
#include "expansion/CaretLocator.h"
#include "expansion/SnippetIndexSource.h"
#include "expansion/SuggestionPresenter.h"
#include "library/BlockedBundleIds.h"
#include "library/SharedSnippetCache.h"
#include "library/Snippet.h"
#include "library/SnippetStore.h"
#include "platform/InputSource.h"
#include "platform/Workspace.h"
#include "support/BackgroundJobs.h"
#include "support/Clock.h"
#include "support/ExpansionEnabledSetting.h"
#include "support/Log.h"
#include "support/MainQueue.h"
#include "support/Text.h"
#include "support/ThreadHeap.h"
#include "support/UserDefaults.h"

#include <QPromise>

#include <array>
#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <unistd.h>

namespace quillmark {

namespace {

// The road knows no widgets: the application hands in the panel; without one, completions are not shown.
class NoSuggestionPresenter final : public SuggestionPresenter {
public:
    void show(const QList<Suggestion>&, const std::optional<CaretAnchor>&) override {}
    void dismiss() override {}
};

} // namespace

namespace {

#if defined(__GLIBC__)
// The process's anonymous resident memory (its heaps), in bytes; none when the system does not say.
std::optional<qint64> anonymousResidentBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "re");
    if (!statm)
        return std::nullopt;
    unsigned long size = 0, resident = 0, fileBacked = 0;
    const bool read = std::fscanf(statm, "%lu %lu %lu", &size, &resident, &fileBacked) == 3;
    std::fclose(statm);
    if (!read || fileBacked > resident)
        return std::nullopt;
    return qint64(resident - fileBacked) * qint64(sysconf(_SC_PAGESIZE));
}

// How far the heap may grow over what it held after the last trim before it is trimmed again.
constexpr qint64 heapGrowthBeforeTrim = 8 * 1024 * 1024;
#endif

// A reload allocates and frees tens of megabytes on worker threads (each worker thread has its own arena), and
// the allocator keeps what is freed: every reload of a large library left the process a little bigger, about a
// quarter of a megabyte at 28,000 snippets. Trimming the whole heap after every reload kept it flat but cost
// more than the reload itself: the trim walks every arena, and the next reload faults every page it gave back in
// again. So the heap is trimmed after the first reload, and after a later one only once it has grown by
// heapGrowthBeforeTrim over what it held after the last trim.
void releaseUnusedMemory() {
#if defined(__GLIBC__)
    static std::mutex lock;
    static std::optional<qint64> afterLastTrim;
    std::lock_guard guard(lock);
    const std::optional<qint64> now = anonymousResidentBytes();
    if (afterLastTrim && now && *now <= *afterLastTrim + heapGrowthBeforeTrim)
        return;
    malloc_trim(0);
    afterLastTrim = anonymousResidentBytes();
#endif
}

// Large buffers (a reload's cells, the trie's arrays) come straight from the system and go back to it when
// freed. glibc otherwise raises its threshold for that after the first large free, and the buffers of later
// reloads then fragment the heap: the process grew by about a megabyte with every reload. Fixing the threshold
// affects the whole process, which is why the coordinator does it once and says so here.
void keepLargeBuffersOutOfTheHeap() {
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 256 * 1024); });
#endif
}

// Identifiers of keyboard input sources that compose text rather than type it key by key.
constexpr std::array<QLatin1StringView, 11> inputMethodFragments{
    QLatin1StringView("korean"),  QLatin1StringView("japanese"),    QLatin1StringView("chinese"),
    QLatin1StringView("hangul"),  QLatin1StringView("hiragana"),    QLatin1StringView("katakana"),
    QLatin1StringView("pinyin"),  QLatin1StringView("zhuyin"),      QLatin1StringView("cangjie"),
    QLatin1StringView("kotoeri"), QLatin1StringView("inputmethod.")};

} // namespace

std::shared_ptr<ExpansionCoordinator> ExpansionCoordinator::create(Dependencies dependencies) {
    keepLargeBuffersOutOfTheHeap();
    std::shared_ptr<ExpansionCoordinator> coordinator(new ExpansionCoordinator(std::move(dependencies)));
    if (coordinator->deps_.monitor)
        coordinator->deps_.monitor->setDelegate(coordinator);
    return coordinator;
}

ExpansionCoordinator::ExpansionCoordinator(Dependencies dependencies)
    : deps_(std::move(dependencies)), keyBuffer_(deps_.clock ? deps_.clock : (deps_.clock = Clock::system())),
      speedTracker_(deps_.clock) {
    if (!deps_.caretLocator)
        deps_.caretLocator = std::make_shared<CaretAnchorLocator>();
    if (!deps_.suggestions)
        deps_.suggestions = std::make_shared<NoSuggestionPresenter>();
    if (!deps_.mainQueue)
        deps_.mainQueue = MainQueue::qt();
    if (!deps_.indexSource && deps_.store && deps_.sharedCache)
        deps_.indexSource = std::make_shared<StoreSnippetIndexSource>(deps_.store, deps_.sharedCache);
    taskLauncher_ = deps_.taskLauncher;
}

ExpansionCoordinator::~ExpansionCoordinator() = default;

// ---------------------------------------------------------------------------------------------------------------
// Lifecycle

bool ExpansionCoordinator::canStart() const {
    if (!updatePolicyAllowsExpansion())
        return false;
    if (!deps_.isAccessibilityTrusted || !deps_.isAccessibilityTrusted())
        return false;
    return deps_.userDefaults && isExpansionEnabled(*deps_.userDefaults);
}

bool ExpansionCoordinator::isRunning() const {
    return deps_.monitor && deps_.monitor->isTapActive();
}

QFuture<void> ExpansionCoordinator::start() {
    if (startInFlight_ && canStart())
        return *startInFlight_;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    if (!canStart()) {
        stop();
        promise->finish();
        return future;
    }
    if (isRunning()) {
        promise->finish();
        return future;
    }
    const quint64 generation = ++monitorGeneration_;
    startInFlight_ = future;
    // The coordinator holds the promise; the reload and the work it posts hold it weakly. Work that the program
    // discards unrun when it quits must not be the promise's last holder: ending it there posts to its waiters
    // from inside Qt's teardown, under the lock that posting takes (a hang at quit). A start still open when the
    // coordinator goes ends with it.
    startPromises_.push_back(promise);
    std::weak_ptr<QPromise<void>> pending = promise;
    std::weak_ptr<ExpansionCoordinator> weak = weak_from_this();
    std::shared_ptr<MainQueue> mainQueue = deps_.mainQueue;
    requestReload([weak, generation, pending, mainQueue] {
        mainQueue->post([weak, generation, pending] {
            const auto self = weak.lock();
            if (!self)
                return;
            if (self->monitorGeneration_ == generation)
                self->startInFlight_.reset();
            // A stop since then decides instead.
            // A monitor that cannot start leaves the tap missing, which readiness reports.
            if (self->monitorGeneration_ == generation && self->canStart() && self->deps_.monitor &&
                !self->deps_.monitor->start())
                qCWarning(lcExpansionCoordinator, "Keystroke monitor could not start");
            if (const auto promise = pending.lock()) {
                std::erase(self->startPromises_, promise);
                promise->finish();
            }
        });
    });
    return future;
}

void ExpansionCoordinator::stop() {
    const bool wasActive = isRunning();
    ++monitorGeneration_;
    startInFlight_.reset();
    if (deps_.monitor)
        deps_.monitor->stop();
    clearPendingAndRaiseRevision();
    keyBuffer_.clear();
    hideSuggestionPanel();
    if (wasActive)
        qCInfo(lcExpansionCoordinator, "Keystroke monitor stopped");
}

void ExpansionCoordinator::setUpdatePolicyAllowsExpansion(bool allowed) {
    {
        std::lock_guard lock(stateLock_);
        updatePolicyAllowsExpansion_ = allowed;
        if (allowed)
            return;
        expansionInput_.disrupt();
        delimiterMatch_.pending.reset();
    }
    keyBuffer_.clear();
    queueHideSuggestionPanel();
}

bool ExpansionCoordinator::updatePolicyAllowsExpansion() const {
    std::lock_guard lock(stateLock_);
    return updatePolicyAllowsExpansion_;
}

void ExpansionCoordinator::clearPendingAndRaiseRevision() {
    std::lock_guard lock(stateLock_);
    expansionInput_.disrupt();
    delimiterMatch_.pending.reset();
}

// ---------------------------------------------------------------------------------------------------------------
// Reload

QFuture<void> ExpansionCoordinator::reloadSnippets() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    requestReload([promise] { promise->finish(); });
    return future;
}

void ExpansionCoordinator::requestReload(std::function<void()> done) {
    // Asked before the lock is taken. Should the reload in flight note its version after this, its reads come
    // later still and see whatever this request was made for.
    const std::optional<quint64> version = deps_.indexSource ? deps_.indexSource->libraryVersion() : std::nullopt;
    if (version) {
        bool current = false;
        {
            std::lock_guard lock(stateLock_);
            current = appliedLibraryVersion_ == version;
        }
        if (current) {
            done();
            return;
        }
    }
    std::shared_ptr<ReloadBatch> begin;
    {
        std::lock_guard lock(reloadLock_);
        if (runningReload_ && (!runningReload_->readsBegun || (version && runningReload_->libraryVersion == version))) {
            runningReload_->whenDone.push_back(std::move(done));
            return;
        }
        if (runningReload_) {
            if (!nextReload_)
                nextReload_ = std::make_shared<ReloadBatch>();
            nextReload_->whenDone.push_back(std::move(done));
            return;
        }
        begin = runningReload_ = std::make_shared<ReloadBatch>();
        begin->whenDone.push_back(std::move(done));
    }
    // A thread of its own rather than a shared pool: reloads are rare, and its hand-offs stay visible to the
    // thread sanitizer.
    BackgroundJobs::start([weak = weak_from_this(), begin = std::move(begin)]() mutable {
        runReloads(std::move(weak), std::move(begin));
    });
}

bool ExpansionCoordinator::reloadRunning(const std::weak_ptr<ExpansionCoordinator>& weak) {
    const std::shared_ptr<ExpansionCoordinator> self = weak.lock();
    if (!self)
        return false;
    std::lock_guard lock(self->reloadLock_);
    return self->runningReload_ != nullptr;
}

void ExpansionCoordinator::runReloads(std::weak_ptr<ExpansionCoordinator> weak, std::shared_ptr<ReloadBatch> batch) {
    while (batch) {
        std::shared_ptr<ReloadBatch> next;
        if (auto self = weak.lock()) {
            self->reloadSnippetsNow(batch.get());
            // Whoever joins from here on joins the next reload, or begins one.
            std::lock_guard lock(self->reloadLock_);
            next = std::exchange(self->nextReload_, nullptr);
            self->runningReload_ = next;
        }
        for (const std::function<void()>& done : batch->whenDone)
            done();
        batch->leftovers.reset();
        // After the waiters are told: the index is in force, and the heap's upkeep is nobody's wait. Not while
        // another reload runs, though (one may have begun since): the heap then holds that reload's buffers, and
        // the size measured after the trim, which later trims are weighed against, would count them.
        if (!next && !reloadRunning(weak))
            releaseUnusedMemory();
        batch = std::move(next);
    }
}

bool ExpansionCoordinator::reloadSnippetsNow() {
    const bool applied = reloadSnippetsNow(nullptr);
    releaseUnusedMemory();
    return applied;
}

bool ExpansionCoordinator::reloadSnippetsNow(ReloadBatch* batch) {
    // Taken before the reads: a reload that read an older library never replaces one that read a newer one.
    const quint64 generation = ++reloadGeneration_;
    // So is the library's version: the reads see at least every change committed before it.
    const std::optional<quint64> version = deps_.indexSource ? deps_.indexSource->libraryVersion() : std::nullopt;
    if (batch) {
        std::lock_guard lock(reloadLock_);
        batch->libraryVersion = version;
        batch->readsBegun = true;
    }
    if (!deps_.indexSource)
        return false;
    // The two halves of the library are read side by side, each on a thread and connections of its own, and
    // handed to the build as each is read.
    const std::shared_ptr<SnippetIndexSource> source = deps_.indexSource;
    ExpansionIndexBuilder::Feeds feeds;
    // A reader's hold on the rows ends with its read: they are freed where the reload's own hold ends.
    std::future<void> shared = std::async(std::launch::async, [source, feed = feeds]() mutable {
        ExpansionIndexBuilder::Feeds mine = std::move(feed);
        makeRoomInThreadHeap();
        mine.supplyShared([&] { return source->activeSharedSnippets(); });
    });
    std::future<void> local = std::async(std::launch::async, [source, feed = feeds]() mutable {
        ExpansionIndexBuilder::Feeds mine = std::move(feed);
        makeRoomInThreadHeap();
        mine.supplyLocal([&] { return source->enabledLocalSnippets(); });
    });
    // Few snippets name applications they must not expand in; the suggestions leave those out there. Read beside
    // the two halves: it walks the whole table too.
    using BlockLists = QHash<QString, QStringList>;
    std::future<std::optional<BlockLists>> blockedReader =
        std::async(std::launch::async, [store = deps_.store, cache = deps_.sharedCache]() -> std::optional<BlockLists> {
            if (!store)
                return std::nullopt;
            try {
                BlockLists blocked;
                for (const auto& [abbreviation, list] : store->fetchBlockedAbbreviations())
                    blocked[abbreviation] += parseBlockedBundleIds(list);
                // The team's snippets are blocked by the user too, in the cache's own column.
                if (cache)
                    for (const auto& [abbreviation, list] : cache->fetchBlockedAbbreviations())
                        blocked[abbreviation] += parseBlockedBundleIds(list);
                return blocked;
            } catch (const std::exception& error) {
                qCWarning(lcExpansionCoordinator, "Reading which applications block a snippet failed: %s",
                          qUtf8Printable(log::privateValue(QString::fromUtf8(error.what()))));
                return std::nullopt;
            }
        });
    std::optional<ExpansionIndex> built;
    makeRoomInThreadHeap();
    try {
        built = ExpansionIndexBuilder::build(feeds);
    } catch (const std::exception& error) {
        local.wait();
        shared.wait();
        // The index in force stays: the snippets as they were before this change still expand.
        qCWarning(lcExpansionCoordinator, "Snippet reload failed, the snippets loaded before stay in force: %s",
                  qUtf8Printable(log::privateValue(QString::fromUtf8(error.what()))));
        return false;
    }
    local.wait();
    shared.wait();
    ExpansionIndex index = std::move(*built);
    built.reset();
    std::optional<QHash<QString, QStringList>> blocked = blockedReader.get();
    bool applied = false;
    {
        std::lock_guard lock(stateLock_);
        if (generation > appliedReloadGeneration_) {
            appliedReloadGeneration_ = generation;
            appliedLibraryVersion_ = version;
            std::swap(index_, index);
            if (blocked)
                blockedAbbreviations_ = std::move(*blocked);
            applied = true;
        }
    }
    // `index` now holds the replaced structures (or the unused new ones). Freeing them and the rows takes
    // milliseconds nobody need wait for: a batch frees them once its waiters are told, outside any lock.
    if (batch) {
        struct Leftovers {
            ExpansionIndex index;
            ExpansionIndexBuilder::Feeds feeds;
        };
        batch->leftovers = std::make_shared<Leftovers>(Leftovers{std::move(index), std::move(feeds)});
    }
    return applied;
}

// ---------------------------------------------------------------------------------------------------------------
// Panel and collaborators

void ExpansionCoordinator::hideSuggestionPanel() {
    deps_.suggestions->dismiss();
}

void ExpansionCoordinator::queueHideSuggestionPanel() {
    std::weak_ptr<ExpansionCoordinator> weak = weak_from_this();
    deps_.mainQueue->post([weak] {
        if (auto self = weak.lock())
            self->hideSuggestionPanel();
    });
}

void ExpansionCoordinator::showSuggestions(const QList<Suggestion>& suggestions, int prefixLength) {
    showSuggestions(suggestions, prefixLength, 0);
}

void ExpansionCoordinator::showSuggestions(const QList<Suggestion>& suggestions, int prefixLength,
                                           int settlingRetries) {
    // A late completion must not look for the caret while an expansion runs: the search asks the application
    // in front and waits for it, and that application may be waiting for our clipboard in the middle of a
    // paste; the paste would then read the clipboard only after it was restored.
    {
        std::lock_guard lock(stateLock_);
        if (isBusyLocked())
            return;
    }
    // A snippet that must not expand in the application in front is not offered there either.
    QList<Suggestion> offered = suggestions;
    if (const auto front = deps_.workspace ? deps_.workspace->frontmostApplicationAtTypedKey() : std::nullopt;
        front && !front->bundleIdentifier.isEmpty()) {
        std::lock_guard lock(stateLock_);
        if (!blockedAbbreviations_.isEmpty())
            offered.removeIf([&](const Suggestion& suggestion) {
                const auto it = blockedAbbreviations_.constFind(suggestion.abbreviation);
                return it != blockedAbbreviations_.constEnd() && it->contains(front->bundleIdentifier);
            });
    }
    if (offered.isEmpty()) {
        hideSuggestionPanel();
        return;
    }
    const std::optional<CaretAnchor> anchor = deps_.caretLocator->captureBeforeActivatingPanel(prefixLength);
    if (anchor && anchor->settling && settlingRetries < maxSettlingRetries) {
        // A browser asked for its page's accessibility a moment ago tells its caret a little later: the panel
        // waits for it rather than open at the page's corner or the pointer. A key typed meanwhile brings its
        // own panel, or none.
        const quint64 revision = inputRevision();
        std::weak_ptr<ExpansionCoordinator> weak = weak_from_this();
        deps_.mainQueue->postDelayed(settlingRetryMs, [weak, suggestions, prefixLength, settlingRetries, revision] {
            if (auto self = weak.lock(); self && self->inputRevision() == revision)
                self->showSuggestions(suggestions, prefixLength, settlingRetries + 1);
        });
        return;
    }
    deps_.suggestions->show(offered, anchor);
}

void ExpansionCoordinator::setTaskLauncher(std::shared_ptr<ExpansionTaskLauncher> launcher) {
    std::lock_guard lock(stateLock_);
    taskLauncher_ = std::move(launcher);
}

void ExpansionCoordinator::setFillInProvider(std::shared_ptr<FillInProvider> provider) {
    std::lock_guard lock(stateLock_);
    fillInProvider_ = std::move(provider);
}

std::shared_ptr<FillInProvider> ExpansionCoordinator::fillInProvider() const {
    std::lock_guard lock(stateLock_);
    return fillInProvider_;
}

// ---------------------------------------------------------------------------------------------------------------
// Keystroke handling

quint64 ExpansionCoordinator::noteInputEvent() {
    std::lock_guard lock(stateLock_);
    return expansionInput_.noteInputEvent();
}

quint64 ExpansionCoordinator::noteTypedKey() {
    std::lock_guard lock(stateLock_);
    return expansionInput_.noteTypedKey();
}

TriggerMode ExpansionCoordinator::triggerMode() const {
    if (!deps_.userDefaults)
        return TriggerMode::immediate;
    return readTriggerMode(*deps_.userDefaults);
}

bool ExpansionCoordinator::isInputMethodActive() const {
    if (!deps_.inputSource)
        return false;
    // Both reads answer from the input source's cached state; nothing here waits on the desktop.
    if (const std::optional<QString> id = deps_.inputSource->currentInputSourceID()) {
        const QString lowered = id->toLower();
        for (QLatin1StringView fragment : inputMethodFragments)
            if (lowered.contains(fragment))
                return true;
    }
    // An input-method engine (IBus, Fcitx) commits composed text that never arrives as our key events.
    return deps_.inputSource->isInputMethodActive();
}

bool ExpansionCoordinator::isExpansionDelimiter(QStringView text) {
    if (text.size() != 1)
        return false;
    switch (text.front().unicode()) {
    case u' ':
    case u'\n':
    case u'\r':
    case u'\t':
    case u'.':
    case u',':
    case u'!':
    case u'?':
    case u';':
    case u':':
    case u'(':
    case u')':
    case u'[':
    case u']':
    case u'{':
    case u'}':
    case u'"':
    case u'\'':
        return true;
    default:
        return false;
    }
}

int ExpansionCoordinator::suggestionPrefixLength(QStringView typedText, const QList<Suggestion>& suggestions) {
    const std::vector<qsizetype> bounds = text::graphemeBoundaries(typedText);
    const qsizetype count = qsizetype(bounds.size()) - 1;
    const qsizetype window = std::min<qsizetype>(count, 20);
    for (qsizetype length = window; length > 0; --length) {
        const QStringView suffix = typedText.mid(bounds[size_t(count - length)]);
        for (const Suggestion& suggestion : suggestions)
            if (suggestion.abbreviation.startsWith(suffix))
                return int(length);
    }
    return 0;
}

void ExpansionCoordinator::handleKeystroke(const QString& text, bool allowSuggestions, quint64 revision) {
    if (deps_.workspace)
        deps_.workspace->noteTypedKey();
    // Suspended by the update policy.
    if (!updatePolicyAllowsExpansion()) {
        keyBuffer_.clear();
        return;
    }
    // An attempt that never ended would otherwise hold every later key.
    recoverStuckExpansion(QStringLiteral("character"));
    // Composed input never matches what was typed key by key.
    if (isInputMethodActive()) {
        keyBuffer_.clear();
        return;
    }
    // Another expansion runs or its form shows. Keys typed while an expansion runs start nothing now; they are
    // matched once it has ended, as the text they are then (the run keeps them after its own).
    bool busy = false;
    bool running = false;
    {
        std::lock_guard lock(stateLock_);
        busy = isBusyLocked();
        running = expansionInput_.active.has_value() && !expansionInput_.isPresentingFillIn;
    }
    if (busy) {
        keyBuffer_.clear();
        if (running) {
            std::lock_guard held(heldKeysLock_);
            heldKeys_.push_back(HeldKey{text, revision});
        }
        return;
    }
    // Typing speed sets how long typed text counts as one word; the caret search notes the key.
    speedTracker_.recordKeystroke();
    deps_.caretLocator->noteKeystroke();
    keyBuffer_.setTimeoutInterval(speedTracker_.timeoutInterval());
    // Paused by the user: the typed state stays as it is.
    if (deps_.userDefaults && !isExpansionEnabled(*deps_.userDefaults))
        return;
    // The key joins the typed text.
    const TriggerMode mode = triggerMode();
    keyBuffer_.append(text);

    // A pending match is decided by this key, whatever it is.
    if (mode == TriggerMode::afterDelimiter) {
        std::optional<DelimiterMatchState::Match> pending;
        {
            std::lock_guard lock(stateLock_);
            pending = std::exchange(delimiterMatch_.pending, std::nullopt);
        }
        if (pending && isExpansionDelimiter(text)) {
            startTask(mode, text, revision, nullptr, &*pending, pending->abbreviationLength + 1);
            return;
        }
    }

    // The typed text is matched against the abbreviations.
    const QString buffer = keyBuffer_.current();
    if (buffer.isEmpty())
        return;
    std::shared_ptr<TrieMatcher> trie;
    std::shared_ptr<SuggestionEngine> engine;
    {
        std::lock_guard lock(stateLock_);
        trie = index_.trie;
        engine = index_.suggestions;
    }
    const std::optional<TrieMatchResult> match = trie->match(buffer);

    // No abbreviation ends here: offer completions instead.
    if (!match) {
        if (!allowSuggestions)
            return;
        QList<Suggestion> suggestions = engine->suggestions(buffer);
        if (suggestions.isEmpty()) {
            queueHideSuggestionPanel();
            return;
        }
        const int prefixLength = suggestionPrefixLength(buffer, suggestions);
        std::weak_ptr<ExpansionCoordinator> weak = weak_from_this();
        // Shown once the typist pauses: a key typed meanwhile brings its own completions, or none. Showing them
        // in the middle of a burst looks for the caret and draws the panel on the main thread just as the next
        // keys arrive, and the key that completes an abbreviation then waits behind that work to be erased.
        deps_.mainQueue->postDelayed(suggestionDelayMs,
                                     [weak, suggestions = std::move(suggestions), prefixLength, revision] {
                                         if (auto self = weak.lock(); self && self->lastTypedRevision() <= revision)
                                             self->showSuggestions(suggestions, prefixLength);
                                     });
        return;
    }

    // An abbreviation ends here: it leaves the typed text and its expansion starts (or waits for its delimiter).
    const int length = int(text::graphemeCount(match->abbreviation));
    keyBuffer_.removeLast(length);
    queueHideSuggestionPanel();
    if (mode == TriggerMode::afterDelimiter) {
        std::lock_guard lock(stateLock_);
        delimiterMatch_.pending = DelimiterMatchState::Match{match->snippetId, length};
        return;
    }
    // The abbreviation as typed is the pending trigger: a busy application may not show all of its keys yet when
    // the target is captured, only a moment after the last one.
    const std::vector<qsizetype> bounds = text::graphemeBoundaries(buffer);
    const qsizetype count = qsizetype(bounds.size()) - 1;
    QString typedAbbreviation = buffer.mid(bounds[std::size_t(std::max<qsizetype>(count - length, 0))]);
    // Keys matched after an expansion were typed again by it a moment ago: the application may not show any of
    // them yet.
    if (replayedText_.endsWith(typedAbbreviation))
        typedAbbreviation = replayedText_;
    startTask(mode, typedAbbreviation, revision, &*match, nullptr, length);
}

void ExpansionCoordinator::startTask(TriggerMode mode, const QString& text, quint64 revision,
                                     const TrieMatchResult* immediate, const DelimiterMatchState::Match* delimited,
                                     int deleteCount) {
    std::shared_ptr<ExpansionTaskLauncher> launcher;
    {
        std::lock_guard lock(stateLock_);
        launcher = taskLauncher_;
    }
    if (!launcher)
        return;
    launcher->beginMatch(immediate ? immediate->snippetId : delimited->snippetID);
    std::optional<ExpansionTarget> target = launcher->captureTarget(text);
    if (!target)
        return;
    const std::optional<ExpansionInputState::Attempt> attempt = beginAttempt(revision, false);
    if (!attempt)
        return;
    if (mode == TriggerMode::afterDelimiter)
        launcher->expandDelimitedMatch(*delimited, deleteCount, *attempt, std::move(*target));
    else
        launcher->expandImmediateMatch(*immediate, deleteCount, *attempt, std::move(*target));
}

void ExpansionCoordinator::handleBackspace() {
    bool hadPending = false;
    {
        std::lock_guard lock(stateLock_);
        if (expansionInput_.isPresentingFillIn)
            return; // the key belongs to the form
        hadPending = takePendingDelimiterMatchLocked();
    }
    recoverStuckExpansion(QStringLiteral("backspace"));
    {
        std::lock_guard held(heldKeysLock_);
        if (!heldKeys_.empty())
            heldKeys_.pop_back();
    }
    deps_.caretLocator->clearRecentAnchor();
    if (hadPending)
        keyBuffer_.clear();
    else
        keyBuffer_.backspace();
    queueHideSuggestionPanel();
}

void ExpansionCoordinator::handleReset() {
    {
        std::lock_guard lock(stateLock_);
        if (expansionInput_.isPresentingFillIn)
            return;
    }
    recoverStuckExpansion(QStringLiteral("reset"));
    deps_.caretLocator->clearRecentAnchor();
    keyBuffer_.clear();
    {
        std::lock_guard held(heldKeysLock_);
        heldKeys_.clear();
    }
    {
        std::lock_guard lock(stateLock_);
        delimiterMatch_.pending.reset();
    }
    queueHideSuggestionPanel();
}

void ExpansionCoordinator::recoverStuckExpansion(const QString& reason) {
    // The clock is read before stateLock is taken: no other lock is ever taken under it.
    const double now = deps_.clock->mediaTime();
    bool cleared = false;
    {
        std::lock_guard lock(stateLock_);
        cleared = clearStuckAttemptLocked(now);
    }
    if (!cleared)
        return;
    qCCritical(lcExpansionCoordinator, "Recovered stuck expansion state (%s)", qUtf8Printable(reason));
    keyBuffer_.clear();
    queueHideSuggestionPanel();
}

// ---------------------------------------------------------------------------------------------------------------
// Attempt state

std::optional<ExpansionInputState::Attempt> ExpansionCoordinator::beginAttempt(quint64 expectedRevision, bool force) {
    const double now = deps_.clock->mediaTime();
    std::lock_guard lock(stateLock_);
    return beginAttemptLocked(expectedRevision, force, now);
}

std::optional<ExpansionInputState::Attempt> ExpansionCoordinator::beginAttemptLocked(quint64 expectedRevision,
                                                                                     bool force) {
    return beginAttemptLocked(expectedRevision, force, deps_.clock->mediaTime());
}

std::optional<ExpansionInputState::Attempt> ExpansionCoordinator::beginAttemptLocked(quint64 expectedRevision,
                                                                                     bool force, double now) {
    if (!updatePolicyAllowsExpansion_)
        return std::nullopt;
    std::optional<ExpansionInputState::Attempt> attempt = expansionInput_.begin(expectedRevision, force);
    if (attempt) {
        activeExpansionStartedAt_ = now;
        isExpanding_ = true;
    }
    return attempt;
}

void ExpansionCoordinator::finishAttempt(const ExpansionInputState::Attempt& attempt) {
    bool finished = false;
    {
        std::lock_guard lock(stateLock_);
        if (expansionInput_.active && *expansionInput_.active == attempt) {
            expansionInput_.finish(attempt);
            activeExpansionStartedAt_ = 0;
            isExpanding_ = false;
            finished = true;
        }
    }
    // Only after stateLock is released: the two locks are never held together.
    if (!finished)
        return;
    keyBuffer_.clear();
    // What was typed meanwhile now counts as typed, and may complete the next abbreviation.
    // The key handlers' state belongs to the main thread: an attempt ended elsewhere hands the keys over to it.
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread()) {
        std::weak_ptr<ExpansionCoordinator> weak = weak_from_this();
        deps_.mainQueue->post([weak] {
            if (auto self = weak.lock())
                self->replayHeldKeys();
        });
        return;
    }
    replayHeldKeys();
}

void ExpansionCoordinator::replayHeldKeys() {
    std::vector<HeldKey> held;
    {
        std::lock_guard lock(heldKeysLock_);
        held = std::exchange(heldKeys_, {});
    }
    for (HeldKey& key : held) {
        replayedText_ += key.text;
        handleKeystroke(key.text, false, key.revision);
    }
    replayedText_.clear();
}

bool ExpansionCoordinator::clearStuckAttemptLocked() {
    return clearStuckAttemptLocked(deps_.clock->mediaTime());
}

bool ExpansionCoordinator::clearStuckAttemptLocked(double now) {
    if (!expansionInput_.active || !isExpanding_ || expansionInput_.isPresentingFillIn ||
        activeExpansionStartedAt_ <= 0)
        return false;
    if (!(now - activeExpansionStartedAt_ > stuckAttemptInterval))
        return false;
    expansionInput_.disrupt();
    expansionInput_.active.reset();
    activeExpansionStartedAt_ = 0;
    isExpanding_ = false;
    delimiterMatch_.pending.reset();
    return true;
}

std::optional<ExpansionInputState::Attempt>
ExpansionCoordinator::makeExpansionContext(const ExpansionInputState::Attempt& attempt, const Snippet& snippet) {
    std::lock_guard lock(stateLock_);
    return makeExpansionContextLocked(attempt, snippet);
}

std::optional<ExpansionInputState::Attempt>
ExpansionCoordinator::makeExpansionContextLocked(const ExpansionInputState::Attempt& attempt,
                                                 const Snippet& snippet) const {
    if (!isAttemptStillValidLocked(attempt, snippet))
        return std::nullopt;
    return attempt;
}

bool ExpansionCoordinator::isAttemptStillValidLocked(const ExpansionInputState::Attempt& context,
                                                     const Snippet& snippet) const {
    return expansionInput_.isCurrent(context) && updatePolicyAllowsExpansion_ && snippet.isEnabled &&
           index_.loadedIds.contains(snippet.id);
}

bool ExpansionCoordinator::revalidateAttempt(const ExpansionInputState::Attempt& context, const Snippet& snippet) {
    std::lock_guard lock(stateLock_);
    return isAttemptStillValidLocked(context, snippet);
}

bool ExpansionCoordinator::takePendingDelimiterMatchLocked() {
    return std::exchange(delimiterMatch_.pending, std::nullopt).has_value();
}

bool ExpansionCoordinator::isBusyLocked() const {
    return expansionInput_.active.has_value() || expansionInput_.isPresentingFillIn;
}

void ExpansionCoordinator::setPresentingFillIn(bool presenting) {
    std::lock_guard lock(stateLock_);
    expansionInput_.isPresentingFillIn = presenting;
}

bool ExpansionCoordinator::isPresentingFillIn() const {
    std::lock_guard lock(stateLock_);
    return expansionInput_.isPresentingFillIn;
}

std::optional<CaretAnchor> ExpansionCoordinator::lastCaretAnchor() const {
    std::lock_guard lock(stateLock_);
    return lastCaretAnchor_;
}

void ExpansionCoordinator::setLastCaretAnchor(std::optional<CaretAnchor> anchor) {
    std::lock_guard lock(stateLock_);
    lastCaretAnchor_ = std::move(anchor);
}

std::optional<QUuid> ExpansionCoordinator::lastExpandedSnippetId() const {
    std::lock_guard lock(stateLock_);
    return lastExpandedSnippetId_;
}

void ExpansionCoordinator::setLastExpandedSnippetId(std::optional<QUuid> id) {
    std::lock_guard lock(stateLock_);
    lastExpandedSnippetId_ = id;
}

NestedContents ExpansionCoordinator::nestedSnippetContents() const {
    std::lock_guard lock(stateLock_);
    return index_.nestedContents;
}

UuidSet ExpansionCoordinator::loadedSnippetIDs() const {
    std::lock_guard lock(stateLock_);
    return index_.loadedIds;
}

quint64 ExpansionCoordinator::inputRevision() const {
    std::lock_guard lock(stateLock_);
    return expansionInput_.revision;
}

quint64 ExpansionCoordinator::lastTypedRevision() const {
    std::lock_guard lock(stateLock_);
    return expansionInput_.lastTypedRevision;
}

bool ExpansionCoordinator::isExpanding() const {
    std::lock_guard lock(stateLock_);
    return isExpanding_;
}

std::optional<DelimiterMatchState::Match> ExpansionCoordinator::pendingDelimiterMatch() const {
    std::lock_guard lock(stateLock_);
    return delimiterMatch_.pending;
}

std::shared_ptr<const TrieMatcher> ExpansionCoordinator::trieMatcher() const {
    std::lock_guard lock(stateLock_);
    return index_.trie;
}

std::shared_ptr<const SuggestionEngine> ExpansionCoordinator::suggestionEngine() const {
    std::lock_guard lock(stateLock_);
    return index_.suggestions;
}

// ---------------------------------------------------------------------------------------------------------------
// Pure helpers

QString ExpansionCoordinator::accessibilityErrorDescription(int code) {
    switch (code) {
    case 0:
        return QStringLiteral("Success");
    case -25200:
        return QStringLiteral("Failure");
    case -25201:
        return QStringLiteral("Illegal Argument");
    case -25202:
        return QStringLiteral("Invalid UI Element");
    case -25203:
        return QStringLiteral("Invalid UI Element Observer");
    case -25204:
        return QStringLiteral("Cannot Complete Operation");
    case -25205:
        return QStringLiteral("Attribute Unsupported");
    case -25206:
        return QStringLiteral("Action Unsupported");
    case -25207:
        return QStringLiteral("Notification Unsupported");
    case -25208:
        return QStringLiteral("Not Implemented");
    case -25209:
        return QStringLiteral("Notification Already Registered");
    case -25210:
        return QStringLiteral("Notification Not Registered");
    case -25211:
        return QStringLiteral("API Disabled");
    case -25212:
        return QStringLiteral("No Value Available");
    case -25213:
        return QStringLiteral("Parameterized Attribute Unsupported");
    case -25214:
        return QStringLiteral("Not Enough Precision");
    default:
        return QStringLiteral("Unknown Error");
    }
}

} // namespace quillmark

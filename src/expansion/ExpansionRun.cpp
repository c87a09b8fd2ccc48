#include "expansion/ExpansionRun.h"

#include "expansion/BlockList.h"
#include "expansion/CaretLocator.h"
#include "expansion/ExpansionCoordinator.h"
#include "expansion/UsageEventSink.h"
#include "expansion/insertion/ExpansionInserter.h"
#include "library/CachedSharedSnippet.h"
#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"
#include "support/BackgroundJobs.h"
#include "support/Clock.h"
#include "support/Log.h"
#include "support/MainQueue.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QGuiApplication>
#include <QTimer>

#include <coroutine>

namespace quillmark {

namespace {

// A read of the library done off the main thread: its value, or the text of the error it threw.
template <typename T> struct ReadOutcome {
    std::optional<T> value;
    std::optional<QString> error;
};

template <typename T, typename Read> QFuture<ReadOutcome<T>> readOffMainThread(Read read) {
    return BackgroundJobs::run([read = std::move(read)] {
        ReadOutcome<T> outcome;
        try {
            outcome.value = read();
        } catch (const std::exception& error) {
            outcome.error = QString::fromUtf8(error.what());
        }
        return outcome;
    });
}

void logExpansionFailed(const QString& error) {
    qCCritical(lcExpansionCoordinator, "Expansion failed: %s", qUtf8Printable(log::privateValue(error)));
}

// Lets the event loop run once (pending input may still move the revision on) before the task goes on.
struct YieldToEventLoop {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        QTimer::singleShot(0, QCoreApplication::instance(), [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

// Resumes the task after `milliseconds` on the main thread.
struct PauseOnMainThread {
    int milliseconds = 0;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        QTimer::singleShot(milliseconds, QCoreApplication::instance(), [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

// The caret for a form, looked for again while the application in front is still building what tells it (a
// browser asked for its page's accessibility a moment ago), as the suggestion panel does.
QCoro::Task<> settleFormAnchor(std::shared_ptr<ExpansionCoordinator> coordinator) {
    for (int retry = 0; retry < ExpansionCoordinator::maxSettlingRetries && coordinator->caretLocator(); ++retry) {
        const std::optional<CaretAnchor> anchor = coordinator->lastCaretAnchor();
        if (!anchor || !anchor->settling)
            co_return;
        co_await PauseOnMainThread{ExpansionCoordinator::settlingRetryMs};
        coordinator->setLastCaretAnchor(coordinator->caretLocator()->captureBeforeActivatingPanel(0));
    }
}

} // namespace

struct ExpansionRun::SnippetRead {
    QUuid id;
    QFuture<ReadOutcome<Snippet>> outcome;
};

ExpansionRun::ExpansionRun(Dependencies dependencies, ContentPreparation::Dependencies preparation)
    : deps_(std::move(dependencies)), preparation_(std::move(preparation)) {}

std::shared_ptr<ExpansionRun> ExpansionRun::install(Dependencies dependencies) {
    const auto coordinator = dependencies.coordinator.lock();
    if (!dependencies.clipboardText)
        dependencies.clipboardText = [] { return QGuiApplication::clipboard()->text(); };
    ContentPreparation::Dependencies preparation{
        dependencies.coordinator, coordinator ? coordinator->userDefaults() : nullptr,
        coordinator ? coordinator->clock() : nullptr, dependencies.clipboardText, dependencies.fillInAnchor};
    std::shared_ptr<ExpansionRun> run(new ExpansionRun(std::move(dependencies), std::move(preparation)));
    if (coordinator)
        coordinator->setTaskLauncher(run);
    return run;
}

void ExpansionRun::beginMatch(QUuid snippetId) {
    // The read and the capture's questions to the application overlap. A read nobody takes is dropped by the
    // next match; it changes nothing.
    earlyRead_.reset();
    const auto coordinator = deps_.coordinator.lock();
    const std::shared_ptr<SnippetStore> store = coordinator ? coordinator->snippetStore() : nullptr;
    if (!store)
        return;
    earlyRead_ = std::make_shared<SnippetRead>(SnippetRead{
        snippetId, readOffMainThread<Snippet>([store, snippetId] { return store->fetchSnippet(snippetId); })});
}

std::optional<ExpansionTarget> ExpansionRun::captureTarget(const QString& pendingTrigger) {
    if (!deps_.workspace || !deps_.accessibility)
        return std::nullopt;
    return ExpansionTarget::capture(*deps_.workspace, *deps_.accessibility, pendingTrigger);
}

void ExpansionRun::expandImmediateMatch(TrieMatchResult match, int deleteCount, ExpansionInputState::Attempt attempt,
                                        ExpansionTarget target) {
    startTypedTask(TriggerMode::immediate, match.snippetId, deleteCount, attempt, std::move(target));
}

void ExpansionRun::expandDelimitedMatch(DelimiterMatchState::Match match, int deleteCount,
                                        ExpansionInputState::Attempt attempt, ExpansionTarget target) {
    startTypedTask(TriggerMode::afterDelimiter, match.snippetID, deleteCount, attempt, std::move(target));
}

void ExpansionRun::startTypedTask(TriggerMode mode, QUuid snippetId, int deleteCount,
                                  ExpansionInputState::Attempt attempt, ExpansionTarget target) {
    std::shared_ptr<SnippetRead> early = std::exchange(earlyRead_, nullptr);
    if (early && early->id != snippetId)
        early.reset();
    auto start = [self = shared_from_this(), mode, snippetId, deleteCount, attempt, target = std::move(target),
                  early = std::move(early)] {
        runTypedTask(self, mode, snippetId, deleteCount, attempt, target, early);
    };
    const auto coordinator = deps_.coordinator.lock();
    if (coordinator && coordinator->mainQueue())
        coordinator->mainQueue()->post(std::move(start));
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(start), Qt::QueuedConnection);
}

QCoro::Task<> ExpansionRun::runTypedTask(std::shared_ptr<ExpansionRun> self, TriggerMode mode, QUuid snippetId,
                                         int deleteCount, ExpansionInputState::Attempt attempt, ExpansionTarget target,
                                         std::shared_ptr<SnippetRead> early) {
    const std::shared_ptr<ExpansionCoordinator> coordinator = self->deps_.coordinator.lock();
    if (!coordinator)
        co_return;
    bool inserted = false;
    // The caret is looked for through the accessibility layer, a round trip to the application per attribute:
    // several milliseconds. A fill-in form needs it before it opens; anything else inserts first, and the
    // caret is then taken for a later form of the inline search.
    bool anchored = false;
    const auto captureAnchor = [&coordinator, &anchored] {
        coordinator->setLastCaretAnchor(
            coordinator->caretLocator() ? coordinator->caretLocator()->captureBeforeActivatingPanel(0) : std::nullopt);
        anchored = true;
    };
    try {
        const ExpansionTarget* captured = &target;
        const std::shared_ptr<SnippetStore> store = coordinator->snippetStore();
        if (store) {
            // Every awaited task or future is named first: a temporary inside a co_await expression is not
            // safe with this compiler.
            // The read begun when the trigger matched, if there was one; it went to this same store.
            const auto localRead =
                early ? early->outcome
                      : readOffMainThread<Snippet>([store, snippetId] { return store->fetchSnippet(snippetId); });
            const ReadOutcome<Snippet> local = co_await localRead;
            if (local.error) {
                logExpansionFailed(*local.error);
            } else if (local.value) {
                if (ContentPreparation::isDeferred(*local.value)) {
                    captureAnchor();
                    const auto settled = settleFormAnchor(coordinator);
                    co_await settled;
                }
                const auto expansion =
                    self->expand(*local.value, deleteCount, *captured, attempt, ContentOrigin::local);
                inserted = co_await expansion;
                if (inserted) {
                    const auto count = readOffMainThread<bool>([store, snippetId] {
                        store->incrementUsageCount(snippetId);
                        return true;
                    });
                    const ReadOutcome<bool> counted = co_await count;
                    if (counted.error)
                        logExpansionFailed(*counted.error);
                }
            } else if (const std::shared_ptr<SharedSnippetCache> cache = coordinator->sharedCache()) {
                // The cache keeps ids as the service sent them; the lower-case text is the usual form, the
                // upper-case one what other clients send.
                const QString lowerId = snippetId.toString(QUuid::WithoutBraces);
                const auto lowerRead =
                    readOffMainThread<CachedSharedSnippet>([cache, lowerId] { return cache->fetchSnippet(lowerId); });
                ReadOutcome<CachedSharedSnippet> shared = co_await lowerRead;
                if (!shared.error && !shared.value) {
                    const QString upperId = lowerId.toUpper();
                    const auto upperRead = readOffMainThread<CachedSharedSnippet>(
                        [cache, upperId] { return cache->fetchSnippet(upperId); });
                    shared = co_await upperRead;
                }
                if (shared.error) {
                    logExpansionFailed(*shared.error);
                } else if (!shared.value) {
                    if (mode == TriggerMode::afterDelimiter)
                        qCCritical(lcExpansionCoordinator, "Snippet not found for id: %s",
                                   qUtf8Printable(log::privateValue(lowerId.toUpper())));
                } else if (shared.value->mayExpand()) {
                    // Never counted: the usage count belongs to the local library.
                    Snippet snippet = shared.value->toSnippet(*coordinator->clock());
                    if (ContentPreparation::isDeferred(snippet)) {
                        captureAnchor();
                        const auto settled = settleFormAnchor(coordinator);
                        co_await settled;
                    }
                    const auto expansion =
                        self->expand(std::move(snippet), deleteCount, *captured, attempt, ContentOrigin::sharedCache);
                    inserted = co_await expansion;
                }
            } else if (mode == TriggerMode::afterDelimiter) {
                qCCritical(lcExpansionCoordinator, "Snippet not found for id: %s",
                           qUtf8Printable(log::privateValue(snippetId.toString(QUuid::WithoutBraces).toUpper())));
            }
        }
    } catch (const std::exception& error) {
        logExpansionFailed(QString::fromUtf8(error.what()));
    }
    coordinator->finishAttempt(attempt);
    if (!anchored)
        captureAnchor();
    if (self->deps_.onRunFinished)
        self->deps_.onRunFinished(inserted);
}

QCoro::Task<> ExpansionRun::expandFromInlineSearch(Snippet snippet) {
    const std::shared_ptr<ExpansionRun> self = shared_from_this();
    const std::shared_ptr<ExpansionCoordinator> coordinator = deps_.coordinator.lock();
    if (!coordinator || !coordinator->updatePolicyAllowsExpansion())
        co_return;
    if (!snippet.isEnabled || !coordinator->loadedSnippetIDs().contains(snippet.id))
        co_return;
    coordinator->recoverStuckExpansion(QStringLiteral("inline-search"));
    const std::optional<ExpansionInputState::Attempt> attempt = coordinator->beginAttempt(0, true);
    if (!attempt) {
        qCCritical(lcExpansionCoordinator, "Ignoring inline expansion while another expansion is active");
        co_return;
    }
    bool inserted = false;
    try {
        std::optional<ExpansionTarget> target = captureTarget(QString());
        if (ExpansionTarget* captured = target ? &*target : nullptr) {
            captured->pendingTrigger.reset();
            // The form opens where the caret is now, back in the window the search was opened over, not where
            // an earlier expansion left it.
            if (ContentPreparation::isDeferred(snippet))
                coordinator->setLastCaretAnchor(coordinator->caretLocator()
                                                    ? coordinator->caretLocator()->captureBeforeActivatingPanel(0)
                                                    : std::nullopt);
            // The search lists shared snippets too; one that is not in the local library gets the strict mode.
            ContentOrigin origin = ContentOrigin::sharedCache;
            if (const std::shared_ptr<SnippetStore> store = coordinator->snippetStore()) {
                const QUuid id = snippet.id;
                const auto localRead = readOffMainThread<Snippet>([store, id] { return store->fetchSnippet(id); });
                const ReadOutcome<Snippet> local = co_await localRead;
                if (local.value)
                    origin = ContentOrigin::local;
            }
            const auto expansion = expand(std::move(snippet), 0, *captured, *attempt, origin);
            inserted = co_await expansion;
        }
    } catch (const std::exception& error) {
        logExpansionFailed(QString::fromUtf8(error.what()));
    }
    // The user chose this snippet on purpose and sees nothing arrive: say so, where a typed abbreviation that
    // stays as typed needs no word.
    if (!inserted)
        qCWarning(lcExpansionCoordinator, "A snippet chosen in the search was not inserted: the window it was chosen "
                                          "for was not in front, or the user went on");
    coordinator->finishAttempt(*attempt);
    if (deps_.onRunFinished)
        deps_.onRunFinished(inserted);
}

QCoro::Task<bool> ExpansionRun::expand(Snippet snippet, int deleteCount, ExpansionTarget target,
                                       ExpansionInputState::Attempt attempt, ContentOrigin origin) {
    const std::shared_ptr<ExpansionCoordinator> coordinator = deps_.coordinator.lock();
    if (!coordinator || !coordinator->makeExpansionContext(attempt, snippet))
        co_return false;
    // A form or a script takes time. Where the destination tells no caret range (a terminal, an application
    // without accessibility), the form still opens, at the terminal's cursor, the field or the pointer, and its
    // answer goes to the same window through the checks any insertion there gets: the same application in
    // front and, where the field can be read, the same field. What the field showed at the trigger is taken in
    // before the form opens: the answer to that read would not wait for the form.
    if (ContentPreparation::isDeferred(snippet) && target.element)
        static_cast<void>(target.destinationState());
    if (deps_.workspace && snippet.blockedBundleIdsText() && !snippet.blockedBundleIdsText()->isEmpty() &&
        isBlockedIn(snippet, deps_.workspace->frontmostApplication()))
        co_return false;
    if (!coordinator->revalidateAttempt(attempt, snippet))
        co_return false;
    const auto preparing = preparation_.prepareExpansion(snippet, attempt, origin);
    std::optional<PreparedExpansion> prepared = co_await preparing;
    if (!prepared || !coordinator->revalidateAttempt(attempt, snippet))
        co_return false;
    const YieldToEventLoop yield;
    co_await yield;
    if (!deps_.inserter)
        co_return false;
    const auto insertion =
        deps_.inserter->insertPreparedExpansion(std::move(*prepared), snippet, std::move(target), deleteCount, attempt);
    const bool inserted = co_await insertion;
    if (!inserted)
        co_return false;
    coordinator->setLastExpandedSnippetId(snippet.id);
    if (deps_.usageEvents)
        deps_.usageEvents->recordOnce(QStringLiteral("first_expansion"));
    co_return true;
}

} // namespace quillmark

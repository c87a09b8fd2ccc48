#pragma once

#include "capture/CaretAnchor.h"
#include "capture/KeyBuffer.h"
#include "capture/KeystrokeMonitorDelegate.h"
#include "capture/SuggestionEngine.h"
#include "capture/TrieMatcher.h"
#include "capture/TypingSpeedTracker.h"
#include "expansion/ExpansionIndex.h"
#include "expansion/ExpansionTaskLauncher.h"
#include "expansion/insertion/AttemptValidator.h"
#include "expansion/insertion/ExpansionInputState.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quillmark {

class CaretLocator;
class Clock;
class FillInProvider;
class InputSource;
class KeystrokeMonitor;
class MainQueue;
class SharedSnippetCache;
class SnippetIndexSource;
class SnippetStore;
class SuggestionPresenter;
class UserDefaults;
class Workspace;
struct Snippet;

// The owner of the expansion pipeline: the keystroke monitor's delegate, which turns typed keys into
// expansion attempts, and the keeper of everything shared between the capture thread, the main thread and
// running expansions. Every field marked "stateLock" below is read and written only under stateLock, which
// is held for a few reads and writes at a time, never while another lock is taken or a call goes out.
//
// Built with create(), which also makes it the monitor's delegate. Main-thread operations are marked; the
// rest may be called from any thread.
class ExpansionCoordinator final : public KeystrokeMonitorDelegate,
                                   public AttemptValidator,
                                   public std::enable_shared_from_this<ExpansionCoordinator> {
public:
    // An attempt stuck longer than this (seconds, outside a fill-in form) is cleared by the next input.
    static constexpr double stuckAttemptInterval = 10.0;
    // Delay before completions are shown after their key.
    static constexpr int suggestionDelayMs = 50;
    // While the application in front is still building what tells its caret, the suggestion panel looks again
    // this often, at most this many times, rather than open away from the caret.
    static constexpr int settlingRetryMs = 100;
    static constexpr int maxSettlingRetries = 20;

    struct Dependencies {
        std::shared_ptr<SnippetStore> store;
        std::shared_ptr<SharedSnippetCache> sharedCache;
        std::shared_ptr<KeystrokeMonitor> monitor; // may be null (no capture: start only reloads)
        std::shared_ptr<InputSource> inputSource;  // may be null (no input method ever active)
        std::shared_ptr<Workspace> workspace;      // may be null
        std::shared_ptr<UserDefaults> userDefaults;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<CaretLocator> caretLocator;       // default: CaretAnchorLocator
        std::shared_ptr<SuggestionPresenter> suggestions; // default: shows nothing
        std::shared_ptr<MainQueue> mainQueue;             // default: MainQueue::qt()
        // The reads of a reload; default: the store and the shared cache.
        std::shared_ptr<SnippetIndexSource> indexSource;
        std::shared_ptr<ExpansionTaskLauncher> taskLauncher; // may also be set later with setTaskLauncher
        // Whether the process may use the accessibility layer; none counts as no.
        std::function<bool()> isAccessibilityTrusted;
    };

    static std::shared_ptr<ExpansionCoordinator> create(Dependencies dependencies);
    ~ExpansionCoordinator() override;

    ExpansionCoordinator(const ExpansionCoordinator&) = delete;
    ExpansionCoordinator& operator=(const ExpansionCoordinator&) = delete;

    // --- Lifecycle (the application shell) ---------------------------------------------------------------

    // Main thread. Reloads the snippets and starts capture when expansion may run; stops when it may not. The
    // future finishes once the decision is taken (after the reload, when one ran).
    QFuture<void> start();
    // Main thread. Stops capture and forgets typed input.
    void stop();
    // Main thread. Update policy, accessibility trust and "expansionEnabled", in that order.
    bool canStart() const;
    // Main thread. Capture is running.
    bool isRunning() const;

    // Any thread. False suspends expansion and forgets typed input; true only records it.
    void setUpdatePolicyAllowsExpansion(bool allowed);
    bool updatePolicyAllowsExpansion() const;

    // Any thread. Rebuilds the trie, the suggestion list, the nested contents and the loaded ids off the main
    // thread; a reload applies its results only when no reload that started after it has applied its own, so
    // the newest library always wins. A failed read keeps everything as it was.
    // These reloads run one at a time. A request joins the one in flight when that one is sure to see the
    // library as it stands at the request (its reads have not begun, or nothing was committed since they
    // began); otherwise it joins the next one, which begins when the one in flight ends. A request made when
    // nothing was committed since the reads of the reload in force began is done at once: that reload read the
    // library as it stands. Requests that come together, as at launch, thus cost one reload, and a change is
    // never left out.
    QFuture<void> reloadSnippets();
    // The same work on the calling thread; returns whether this reload's results were applied.
    bool reloadSnippetsNow();

    // Main thread.
    void hideSuggestionPanel();

    // Main thread, set once by the application; the run reads it.
    void setTaskLauncher(std::shared_ptr<ExpansionTaskLauncher> launcher);
    void setFillInProvider(std::shared_ptr<FillInProvider> provider);
    std::shared_ptr<FillInProvider> fillInProvider() const;

    // --- KeystrokeMonitorDelegate -------------------------------------------------------------------------
    quint64 noteInputEvent() override;
    quint64 noteTypedKey() override;
    void handleKeystroke(const QString& text, bool allowSuggestions, quint64 revision) override;
    void handleBackspace() override;
    void handleReset() override;

    // Any thread: clears an attempt stuck for over 10 s outside a fill-in form, logging `reason`
    // ("character", "backspace", "reset", "inline-search").
    void recoverStuckExpansion(const QString& reason);
    // The current input source is an input method (Chinese, Japanese, Korean, or another engine).
    bool isInputMethodActive() const;
    // How many of the last typed characters some suggestion begins with (case-sensitive), for the caret search.
    static int suggestionPrefixLength(QStringView typedText, const QList<Suggestion>& suggestions);
    // Main thread.
    void showSuggestions(const QList<Suggestion>& suggestions, int prefixLength);
    void showSuggestions(const QList<Suggestion>& suggestions, int prefixLength, int settlingRetries);
    // The trigger mode the user chose, read now.
    TriggerMode triggerMode() const;

    // --- Attempt state (thread-safe; "Locked" means the caller holds stateLock) ---------------------------

    std::unique_lock<std::mutex> lockState() const { return std::unique_lock(stateLock_); }

    // Opens an attempt for a trigger or the inline search: none while expansion is suspended,
    // while another attempt is active, or, unforced, when input arrived after expectedRevision.
    std::optional<ExpansionInputState::Attempt> beginAttempt(quint64 expectedRevision, bool force);
    // The Locked variants that read the time do so under the caller's lock (the clock may lock briefly).
    std::optional<ExpansionInputState::Attempt> beginAttemptLocked(quint64 expectedRevision, bool force);
    // Closes the attempt if it is still the active one, and then empties the key buffer.
    void finishAttempt(const ExpansionInputState::Attempt& attempt);
    bool clearStuckAttemptLocked();
    std::optional<ExpansionInputState::Attempt> makeExpansionContext(const ExpansionInputState::Attempt& attempt,
                                                                     const Snippet& snippet);
    std::optional<ExpansionInputState::Attempt> makeExpansionContextLocked(const ExpansionInputState::Attempt& attempt,
                                                                           const Snippet& snippet) const;
    bool isAttemptStillValidLocked(const ExpansionInputState::Attempt& context, const Snippet& snippet) const;
    bool revalidateAttempt(const ExpansionInputState::Attempt& context, const Snippet& snippet) override;
    bool takePendingDelimiterMatchLocked();
    bool isBusyLocked() const;

    // The fill-in form of the active attempt is showing: input then belongs to the form.
    void setPresentingFillIn(bool presenting);
    bool isPresentingFillIn() const;

    std::optional<CaretAnchor> lastCaretAnchor() const;
    void setLastCaretAnchor(std::optional<CaretAnchor> anchor);
    std::optional<QUuid> lastExpandedSnippetId() const;
    void setLastExpandedSnippetId(std::optional<QUuid> id);

    // Copies (cheap: implicitly shared) of what the last applied reload left.
    NestedContents nestedSnippetContents() const;
    UuidSet loadedSnippetIDs() const;

    // Inspection, mostly for tests and the shell.
    quint64 inputRevision() const;
    // The revision of the last key that typed text (see `ExpansionInputState::lastTypedRevision`).
    quint64 lastTypedRevision() const;
    bool isExpanding() const;
    std::optional<DelimiterMatchState::Match> pendingDelimiterMatch() const;
    std::shared_ptr<const TrieMatcher> trieMatcher() const;
    std::shared_ptr<const SuggestionEngine> suggestionEngine() const;
    KeyBuffer& keyBuffer() { return keyBuffer_; }
    const TypingSpeedTracker& speedTracker() const { return speedTracker_; }

    // Collaborators the expansion run uses.
    const std::shared_ptr<SnippetStore>& snippetStore() const { return deps_.store; }
    const std::shared_ptr<SharedSnippetCache>& sharedCache() const { return deps_.sharedCache; }
    const std::shared_ptr<Workspace>& workspace() const { return deps_.workspace; }
    const std::shared_ptr<UserDefaults>& userDefaults() const { return deps_.userDefaults; }
    const std::shared_ptr<Clock>& clock() const { return deps_.clock; }
    const std::shared_ptr<CaretLocator>& caretLocator() const { return deps_.caretLocator; }
    const std::shared_ptr<MainQueue>& mainQueue() const { return deps_.mainQueue; }

    // --- Pure helpers ------------------------------------------------------------------------------------

    // The readable text of an accessibility error code ("Unknown Error" for codes it does not know).
    static QString accessibilityErrorDescription(int code);
    // One of the 18 characters that complete a pending match in mode "afterDelimiter".
    static bool isExpansionDelimiter(QStringView text);

private:
    explicit ExpansionCoordinator(Dependencies dependencies);

    std::optional<ExpansionInputState::Attempt> beginAttemptLocked(quint64 expectedRevision, bool force, double now);
    bool clearStuckAttemptLocked(double now);
    void clearPendingAndRaiseRevision();
    void startTask(TriggerMode mode, const QString& text, quint64 revision, const TrieMatchResult* immediate,
                   const DelimiterMatchState::Match* delimited, int deleteCount);
    void queueHideSuggestionPanel();

    // One reload of reloadSnippets() and everyone waiting for it.
    struct ReloadBatch {
        std::vector<std::function<void()>> whenDone;
        bool readsBegun = false;
        std::optional<quint64> libraryVersion; // as it was just before the reads began
        // What the reload read and the index it replaced, freed once the waiters are told.
        std::shared_ptr<void> leftovers;
    };
    // Joins the reload in flight or the next one; `done` runs on the reload's thread once it has ended.
    void requestReload(std::function<void()> done);
    static void runReloads(std::weak_ptr<ExpansionCoordinator> weak, std::shared_ptr<ReloadBatch> batch);
    // Whether a reload runs now (false once the coordinator is gone).
    static bool reloadRunning(const std::weak_ptr<ExpansionCoordinator>& weak);
    bool reloadSnippetsNow(ReloadBatch* batch);

    Dependencies deps_;
    KeyBuffer keyBuffer_;
    TypingSpeedTracker speedTracker_; // main

    quint64 monitorGeneration_ = 0; // main
    // Keys typed while an expansion ran, matched once it has ended. Kept by the key handlers, taken by whichever
    // thread ends the attempt: behind a lock of its own, held for the vector's change alone.
    struct HeldKey {
        QString text;
        quint64 revision = 0;
    };
    void replayHeldKeys(); // main
    std::mutex heldKeysLock_;
    std::vector<HeldKey> heldKeys_;
    QString replayedText_; // the held keys matched so far, while they are matched (main)
    // The start still reloading, while no stop came after it (main). A second start joins it: superseding it
    // would end its wait with no listener running, which readiness would report as a failure to start.
    std::optional<QFuture<void>> startInFlight_;
    // The starts whose reload has not finished yet (main).
    std::vector<std::shared_ptr<QPromise<void>>> startPromises_;

    mutable std::mutex stateLock_;
    // Guarded by stateLock_:
    bool updatePolicyAllowsExpansion_ = true;
    ExpansionInputState expansionInput_;
    bool isExpanding_ = false;
    double activeExpansionStartedAt_ = 0;
    std::optional<CaretAnchor> lastCaretAnchor_;
    std::optional<QUuid> lastExpandedSnippetId_;
    DelimiterMatchState delimiterMatch_;
    ExpansionIndex index_; // one reload's results, replaced together
    // The applications each abbreviation must not be offered in, from the last reload that read them.
    QHash<QString, QStringList> blockedAbbreviations_;
    quint64 appliedReloadGeneration_ = 0;
    std::optional<quint64> appliedLibraryVersion_; // the library version the index in force was read at
    std::shared_ptr<ExpansionTaskLauncher> taskLauncher_;
    std::shared_ptr<FillInProvider> fillInProvider_;

    std::atomic<quint64> reloadGeneration_{0};

    // Taken alone, for a few reads and writes at a time.
    std::mutex reloadLock_;
    std::shared_ptr<ReloadBatch> runningReload_; // reloadLock_
    std::shared_ptr<ReloadBatch> nextReload_;    // reloadLock_
};

} // namespace quillmark

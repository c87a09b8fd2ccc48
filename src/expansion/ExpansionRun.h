#pragma once

#include "expansion/ContentPreparation.h"
#include "expansion/ExpansionTaskLauncher.h"
#include "expansion/insertion/ExpansionTarget.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace quillmark {

class Accessibility;
class PendingFillInAnchorSlot;
class ExpansionCoordinator;
class ExpansionInserter;
class UsageEventSink;
class Workspace;

// One expansion attempt from a completed trigger (or a snippet chosen in the inline search) to the inserted
// text: re-read the snippet, check that the attempt may go ahead and that the application in front is not
// on the snippet's block list, prepare the content, check again, insert. Every run ends by closing its
// attempt. The coordinator starts typed runs through the ExpansionTaskLauncher seam; the application calls
// expandFromInlineSearch. Main thread.
class ExpansionRun final : public ExpansionTaskLauncher, public std::enable_shared_from_this<ExpansionRun> {
public:
    struct Dependencies {
        std::weak_ptr<ExpansionCoordinator> coordinator;
        std::shared_ptr<Workspace> workspace;
        std::shared_ptr<Accessibility> accessibility;
        std::shared_ptr<ExpansionInserter> inserter;
        std::shared_ptr<UsageEventSink> usageEvents;     // may be null
        ClipboardTextProvider clipboardText;             // "%clipboard"; default: the application clipboard
        PendingFillInAnchorSlot* fillInAnchor = nullptr; // default: the process-wide slot
        // Main thread, after a run closed its attempt: whether content went in. For tools that watch runs.
        std::function<void(bool inserted)> onRunFinished;
    };

    // Builds the run over the coordinator's store, shared cache, defaults and clock, and installs it as the
    // coordinator's task launcher.
    static std::shared_ptr<ExpansionRun> install(Dependencies dependencies);

    // --- ExpansionTaskLauncher (main thread) ---
    // Begins reading the snippet off the main thread; the typed task that follows for it takes that read.
    void beginMatch(QUuid snippetId) override;
    std::optional<ExpansionTarget> captureTarget(const QString& pendingTrigger) override;
    // Each starts the task on the next turn of the event loop.
    void expandImmediateMatch(TrieMatchResult match, int deleteCount, ExpansionInputState::Attempt attempt,
                              ExpansionTarget target) override;
    void expandDelimitedMatch(DelimiterMatchState::Match match, int deleteCount, ExpansionInputState::Attempt attempt,
                              ExpansionTarget target) override;

    // A snippet chosen in the inline search (not re-read): inserted at the caret with nothing erased. Never
    // raises the usage count.
    QCoro::Task<> expandFromInlineSearch(Snippet snippet);

    // The checks, preparation and insertion of one run; true when the content (or its first part) went in.
    QCoro::Task<bool> expand(Snippet snippet, int deleteCount, ExpansionTarget target,
                             ExpansionInputState::Attempt attempt, ContentOrigin origin);

    ContentPreparation& preparation() { return preparation_; }

private:
    explicit ExpansionRun(Dependencies dependencies, ContentPreparation::Dependencies preparation);

    struct SnippetRead;

    static QCoro::Task<> runTypedTask(std::shared_ptr<ExpansionRun> self, TriggerMode mode, QUuid snippetId,
                                      int deleteCount, ExpansionInputState::Attempt attempt, ExpansionTarget target,
                                      std::shared_ptr<SnippetRead> early);
    void startTypedTask(TriggerMode mode, QUuid snippetId, int deleteCount, ExpansionInputState::Attempt attempt,
                        ExpansionTarget target);

    Dependencies deps_;
    ContentPreparation preparation_;
    std::shared_ptr<SnippetRead> earlyRead_; // begun by beginMatch, not yet taken by a task
};

} // namespace quillmark

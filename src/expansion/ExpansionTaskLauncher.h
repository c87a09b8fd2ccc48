#pragma once

#include "capture/TrieMatcher.h"
#include "expansion/insertion/ExpansionInputState.h"
#include "expansion/insertion/ExpansionTarget.h"
#include "support/UserDefaults.h"

#include <QString>

#include <optional>

namespace quillmark {

// Which keystroke completed a trigger: the abbreviation's last character ("immediate") or a delimiter typed
// after it ("afterDelimiter"), from the user default "triggerMode".
enum class TriggerMode { immediate, afterDelimiter };

// The stored mode as every reader takes it: exactly "afterDelimiter", or else (other texts, none) immediate.
inline TriggerMode readTriggerMode(const UserDefaults& defaults) {
    const std::optional<QString> mode = defaults.string(QStringLiteral("triggerMode"));
    return mode && *mode == QLatin1String("afterDelimiter") ? TriggerMode::afterDelimiter : TriggerMode::immediate;
}

// The seam through which keystroke handling starts expansion tasks. The expansion run implements it; tests
// record the calls. Every call is made on the main thread.
//
// For one trigger the coordinator calls captureTarget, then (only when a target was captured and an attempt
// opened for it) exactly one of the expand operations, in the same turn of the event loop. An expand
// operation starts its task and returns; the task owns the attempt and must end it with finishAttempt on every
// path.
class ExpansionTaskLauncher {
public:
    virtual ~ExpansionTaskLauncher() = default;

    // Called before captureTarget with the snippet the completed trigger names, whether or not an expand
    // operation follows: the launcher may begin reading it while the capture asks the application.
    virtual void beginMatch(QUuid snippetId) { (void)snippetId; }

    // Captures the destination of an expansion, with `pendingTrigger` (the typed text that completed it: the
    // abbreviation as typed, or the delimiter) as its pending trigger. None when there is no application in front: the key then ends without an
    // attempt. The target is handed back unchanged to the expand operation that follows.
    virtual std::optional<ExpansionTarget> captureTarget(const QString& pendingTrigger) = 0;

    // Mode "immediate": `match` is what the trie found; `deleteCount` the abbreviation's length in characters.
    virtual void expandImmediateMatch(TrieMatchResult match, int deleteCount, ExpansionInputState::Attempt attempt,
                                      ExpansionTarget target) = 0;

    // Mode "afterDelimiter": `match` is the pending match the delimiter completed; `deleteCount` its
    // abbreviation length plus one for the delimiter, which is erased too.
    virtual void expandDelimitedMatch(DelimiterMatchState::Match match, int deleteCount,
                                      ExpansionInputState::Attempt attempt, ExpansionTarget target) = 0;
};

} // namespace quillmark

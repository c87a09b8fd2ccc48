#pragma once

#include "expansion/ExpansionTaskLauncher.h"

#include <QString>

#include <mutex>
#include <optional>
#include <vector>

namespace quillmark {

// Records which expansion task keystroke handling started, with what. Captures a target (the trigger text
// itself) unless a test says there is no application in front.
class RecordingTaskLauncher final : public ExpansionTaskLauncher {
public:
    struct Started {
        TriggerMode mode;
        QUuid snippetId;
        std::optional<TrieMatchResult> immediate;
        std::optional<DelimiterMatchState::Match> delimited;
        int deleteCount;
        ExpansionInputState::Attempt attempt;
        QString target; // the captured target's pending trigger
    };

    std::optional<ExpansionTarget> captureTarget(const QString& pendingTrigger) override {
        std::lock_guard lock(mutex_);
        captures.push_back(pendingTrigger);
        if (!hasFrontmostApplication)
            return std::nullopt;
        ExpansionTarget target;
        target.pendingTrigger = pendingTrigger;
        return target;
    }

    void expandImmediateMatch(TrieMatchResult match, int deleteCount, ExpansionInputState::Attempt attempt,
                              ExpansionTarget target) override {
        std::lock_guard lock(mutex_);
        started.push_back({TriggerMode::immediate, match.snippetId, match, std::nullopt, deleteCount, attempt,
                           target.pendingTrigger.value_or(QString())});
    }

    void expandDelimitedMatch(DelimiterMatchState::Match match, int deleteCount, ExpansionInputState::Attempt attempt,
                              ExpansionTarget target) override {
        std::lock_guard lock(mutex_);
        started.push_back({TriggerMode::afterDelimiter, match.snippetID, std::nullopt, match, deleteCount, attempt,
                           target.pendingTrigger.value_or(QString())});
    }

    // Main thread only (the coordinator calls from there).
    bool hasFrontmostApplication = true;
    std::vector<QString> captures;
    std::vector<Started> started;

private:
    std::mutex mutex_;
};

} // namespace quillmark

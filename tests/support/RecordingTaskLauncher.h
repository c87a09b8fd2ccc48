#pragma once

#include "expansion/ExpansionTaskLauncher.h"

#include <QString>

#include <any>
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
        QString target;
    };

    std::any captureTarget(const QString& pendingTrigger) override {
        std::lock_guard lock(mutex_);
        captures.push_back(pendingTrigger);
        if (!hasFrontmostApplication)
            return {};
        return pendingTrigger;
    }

    void expandImmediateMatch(TrieMatchResult match, int deleteCount, ExpansionInputState::Attempt attempt,
                              std::any target) override {
        std::lock_guard lock(mutex_);
        started.push_back({TriggerMode::immediate, match.snippetId, match, std::nullopt, deleteCount, attempt,
                           std::any_cast<QString>(target)});
    }

    void expandDelimitedMatch(DelimiterMatchState::Match match, int deleteCount, ExpansionInputState::Attempt attempt,
                              std::any target) override {
        std::lock_guard lock(mutex_);
        started.push_back({TriggerMode::afterDelimiter, match.snippetID, std::nullopt, match, deleteCount, attempt,
                           std::any_cast<QString>(target)});
    }

    // Main thread only (the coordinator calls from there).
    bool hasFrontmostApplication = true;
    std::vector<QString> captures;
    std::vector<Started> started;

private:
    std::mutex mutex_;
};

} // namespace quillmark

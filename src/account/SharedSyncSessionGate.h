#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace quillmark {

// Lets a single sync session run per account and generation. A reset (forgetting a
// group, the purge at sign-out) makes every running session stale and holds new ones off until it ends.
// Main thread only; nothing waits.
class SharedSyncSessionGate {
public:
    struct Ticket {
        QUuid id;
        std::uint64_t generation = 0;
        QString userID;
        bool operator==(const Ticket&) const = default;
    };

    std::optional<Ticket> begin(const std::optional<QString>& userID);
    bool isCurrent(const Ticket& ticket, const std::optional<QString>& userID) const;
    void finish(const Ticket& ticket);
    void beginReset();
    // An end without a matching begin is a caller's fault; it must not close the gate for good, so the count
    // stays at zero.
    void endReset();

    std::uint64_t generation() const { return generation_; }
    int resetCount() const { return resetCount_; }
    const std::optional<Ticket>& active() const { return active_; }

private:
    std::uint64_t generation_ = 0;
    int resetCount_ = 0;
    std::optional<Ticket> active_;
};

} // namespace quillmark

#include "account/SharedSyncSessionGate.h"

#include <QtGlobal>

namespace quillmark {

std::optional<SharedSyncSessionGate::Ticket> SharedSyncSessionGate::begin(const std::optional<QString>& userID) {
    if (resetCount_ != 0 || active_ || !userID || userID->isEmpty())
        return std::nullopt;
    active_ = Ticket{QUuid::createUuid(), generation_, *userID};
    return active_;
}

bool SharedSyncSessionGate::isCurrent(const Ticket& ticket, const std::optional<QString>& userID) const {
    return resetCount_ == 0 && active_ == ticket && ticket.generation == generation_ && userID &&
           *userID == ticket.userID;
}

void SharedSyncSessionGate::finish(const Ticket& ticket) {
    if (active_ == ticket)
        active_.reset();
}

void SharedSyncSessionGate::beginReset() {
    ++generation_; // unsigned: wraps at 2^64
    active_.reset();
    ++resetCount_;
}

void SharedSyncSessionGate::endReset() {
    Q_ASSERT_X(resetCount_ > 0, "SharedSyncSessionGate::endReset", "no reset in progress");
    if (resetCount_ > 0)
        --resetCount_;
}

} // namespace quillmark

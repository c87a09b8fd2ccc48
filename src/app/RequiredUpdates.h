#pragma once

#include "services/RequiredUpdateStatus.h"

#include <functional>

namespace quillmark {

// The required-update service as the shell drives it. Main thread.
class RequiredUpdates {
public:
    using StatusObserver = std::function<void(const RequiredUpdateStatus& status)>;

    virtual ~RequiredUpdates() = default;

    virtual RequiredUpdateStatus status() const = 0;
    // The observer is called at once with the current status, then on every change.
    virtual void observeStatus(StatusObserver observer) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void didBecomeActive() = 0;
};

} // namespace quillmark

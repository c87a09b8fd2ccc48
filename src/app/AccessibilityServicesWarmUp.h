#pragma once

#include <thread>

namespace quillmark {

// Brings the desktop's accessibility services up from the first moment of the process, on a thread of its own.
// In a session where nothing has asked for them yet, the session bus starts the accessibility bus and that bus
// starts its registry on the first request, each a new process: that took longer than anything else before
// expansion was ready. Here the requests that start them go out while the program loads its toolkit and its
// library, so the accessibility start later finds them running. Nothing is switched on, read or joined: the
// services are the ones the accessibility start asks for a moment later, and a session without them answers
// with an error that is ignored.
class AccessibilityServicesWarmUp final {
public:
    AccessibilityServicesWarmUp();
    // Waits for the requests (each bounded by a short time-out).
    ~AccessibilityServicesWarmUp();

    AccessibilityServicesWarmUp(const AccessibilityServicesWarmUp&) = delete;
    AccessibilityServicesWarmUp& operator=(const AccessibilityServicesWarmUp&) = delete;

private:
    std::thread thread_;
};

} // namespace quillmark

#pragma once

#include <functional>
#include <memory>

namespace quillmark {

// The waits of the onboarding pages: one call, one wait on the monotonic clock of the main thread. Tests
// hand in a timer whose time they move by hand.
class OnboardingTimer {
public:
    // A wait that is still to end; destroying it cancels the wait, so its work never runs.
    class Pending {
    public:
        virtual ~Pending() = default;
    };

    virtual ~OnboardingTimer() = default;

    // Runs `fire` on the main thread once `milliseconds` have passed.
    [[nodiscard]] virtual std::unique_ptr<Pending> start(int milliseconds, std::function<void()> fire) = 0;

    // Over Qt's precise timers: a coarse timer may end a 3 s wait 150 ms late.
    static std::shared_ptr<OnboardingTimer> precise();
};

} // namespace quillmark

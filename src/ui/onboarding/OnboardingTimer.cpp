#include "ui/onboarding/OnboardingTimer.h"

#include <QTimer>

namespace quillmark {

namespace {

class QtPending final : public OnboardingTimer::Pending {
public:
    QtPending(int milliseconds, std::function<void()> fire) : fire_(std::move(fire)) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // The work may destroy this wait; take it out first.
            auto fire = std::move(fire_);
            fire();
        });
        timer_.start(milliseconds);
    }

private:
    QTimer timer_;
    std::function<void()> fire_;
};

class PreciseTimer final : public OnboardingTimer {
public:
    std::unique_ptr<Pending> start(int milliseconds, std::function<void()> fire) override {
        return std::make_unique<QtPending>(milliseconds, std::move(fire));
    }
};

} // namespace

std::shared_ptr<OnboardingTimer> OnboardingTimer::precise() {
    return std::make_shared<PreciseTimer>();
}

} // namespace quillmark

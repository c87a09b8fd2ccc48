#include "ui/onboarding/OnboardingModel.h"

#include <QCoreApplication>

namespace quillmark {

OnboardingModel::OnboardingModel(bool accessibilityGranted, std::function<void()> onComplete, qint64 totalSteps)
    : accessibilityGranted_(accessibilityGranted), totalSteps_(std::max<qint64>(totalSteps, 0)),
      onComplete_(std::move(onComplete)) {}

OnboardingModel::ForwardButton OnboardingModel::forwardButton(bool isLoggedIn) const {
    // The account page comes before the last-page rule: it is recognised by its index.
    if (step_ == accountStep) {
        return {isLoggedIn ? QCoreApplication::translate("OnboardingView", "Next")
                           : QCoreApplication::translate("OnboardingView", "Continue without an account"),
                ForwardAction::next, true, 1.0};
    }
    if (step_ == totalSteps_ - 1)
        return {QCoreApplication::translate("OnboardingView", "Start Using Quillmark"), ForwardAction::complete, true,
                1.0};
    const bool enabled = step_ != accessibilityStep || accessibilityGranted_;
    return {QCoreApplication::translate("OnboardingView", "Next"), ForwardAction::next, enabled, enabled ? 1.0 : 0.5};
}

void OnboardingModel::goNext() {
    isForward_ = true;
    if (step_ + 1 >= totalSteps_)
        return;
    ++step_;
    changed();
}

void OnboardingModel::goBack() {
    isForward_ = false;
    if (step_ <= 0)
        return;
    --step_;
    changed();
}

void OnboardingModel::forward(bool isLoggedIn) {
    const ForwardButton button = forwardButton(isLoggedIn);
    if (!button.enabled)
        return;
    if (button.action == ForwardAction::complete)
        complete();
    else
        goNext();
}

void OnboardingModel::complete() {
    if (completed_)
        return;
    completed_ = true;
    if (onComplete_)
        onComplete_();
}

void OnboardingModel::setAccessibilityGranted(bool granted) {
    if (granted == accessibilityGranted_)
        return;
    accessibilityGranted_ = granted;
    changed();
}

void OnboardingModel::changed() {
    if (onChange)
        onChange();
}

} // namespace quillmark

#pragma once

#include <QString>

#include <functional>

namespace quillmark {

// The state of the first-run pages, without widgets: which page shows, the direction of the last change, the
// accessibility answer the navigation waits for, and the rules of the navigation bar. Main thread.
class OnboardingModel {
public:
    enum class ForwardAction { next, complete };

    struct ForwardButton {
        QString label;
        ForwardAction action = ForwardAction::next;
        bool enabled = true;
        // How opaque the button is drawn: a disabled "Next" is drawn at half opacity.
        qreal opacity = 1.0;
    };

    static constexpr qint64 accessibilityStep = 2;
    static constexpr qint64 tryItStep = 3;
    static constexpr qint64 accountStep = 4;

    // `accessibilityGranted`: the trust answer at the moment the onboarding is made.
    OnboardingModel(bool accessibilityGranted, std::function<void()> onComplete, qint64 totalSteps = 6);

    qint64 step() const { return step_; }
    bool isForward() const { return isForward_; }
    bool accessibilityGranted() const { return accessibilityGranted_; }
    qint64 totalSteps() const { return totalSteps_; }

    bool showsBack() const { return step_ >= 1; }
    ForwardButton forwardButton(bool isLoggedIn) const;
    // Whether the progress segment `index` is coloured: the current page's and every one before it.
    bool isSegmentFilled(qint64 index) const { return index <= step_; }

    // The direction is set before the step changes. Both stay inside 0 ... totalSteps - 1.
    void goNext();
    void goBack();
    // What the forward button does on this page, enabled or not.
    void forward(bool isLoggedIn);
    // Leaves the onboarding for good (the last page's button and the update gate's "View library"); only the
    // first call reaches the completion, however often the user clicks before the window changes.
    void complete();
    void setAccessibilityGranted(bool granted);

    // Called after every change of step or of the accessibility answer.
    std::function<void()> onChange;

private:
    void changed();

    qint64 step_ = 0;
    bool isForward_ = true;
    bool accessibilityGranted_;
    qint64 totalSteps_;
    std::function<void()> onComplete_;
    bool completed_ = false;
};

} // namespace quillmark

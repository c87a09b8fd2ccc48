#pragma once

#include "ui/onboarding/OnboardingPage.h"
#include "ui/onboarding/OnboardingTimer.h"

#include <functional>
#include <memory>

class QLabel;
class QStackedWidget;

namespace quillmark {

class PermissionService;
class StyledButton;

// The third page: why the permission is needed, one button that asks for it, and a watch on the answer. The
// answer is read at once when the page comes on screen, then once a second while it shows; only a change is
// written (and shown animated), in either direction. The button only asks: it never writes the answer.
class AccessibilityStep final : public OnboardingPage {
    Q_OBJECT
public:
    // The flow's answer, read and written through.
    struct Binding {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };

    static constexpr int pollIntervalMs = 1000;

    // `isProcessTrusted` must answer at once (it reads the last known answer).
    AccessibilityStep(Binding isGranted, PermissionService& permissions, std::function<bool()> isProcessTrusted,
                      std::shared_ptr<OnboardingTimer> timer, QWidget* parent = nullptr);
    ~AccessibilityStep() override;

    // Where the keys can be read and sent but the accessibility bus cannot be reached, the page says what will
    // not work; Next is not held back by it. Unset: the bus is taken as reachable.
    void setAccessibilityReachable(std::function<bool()> reachable);
    // The sentence about the unreachable bus, shown only while the bus cannot be reached.
    QLabel* busNote() const { return busNote_; }

    StyledButton* grantButton() const { return grant_; }
    QWidget* badge() const { return badge_; }
    // Whether the badge, not the button, is on show.
    bool showsBadge() const;
    bool isPolling() const { return pending_ != nullptr; }

    // The read on appearance (no animation) and the read of every tick (animated when it changes).
    void pollPermission(bool animated);
    void leave() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void scheduleTick();
    void showState(bool granted, bool animated);

    Binding isGranted_;
    PermissionService& permissions_;
    std::function<bool()> isProcessTrusted_;
    std::shared_ptr<OnboardingTimer> timer_;
    std::unique_ptr<OnboardingTimer::Pending> pending_;
    QStackedWidget* states_ = nullptr;
    StyledButton* grant_ = nullptr;
    QWidget* badge_ = nullptr;
    QLabel* busNote_ = nullptr;
    std::function<bool()> accessibilityReachable_;
};

} // namespace quillmark

#pragma once

#include "ui/onboarding/OnboardingPage.h"
#include "ui/onboarding/OnboardingTimer.h"

#include <QEasingCurve>
#include <QElapsedTimer>

#include <functional>
#include <memory>

class QTimer;
class QVariantAnimation;

namespace quillmark {

// What the demo types, what it turns into, and its waits in seconds.
struct WelcomeDemoValues {
    QString abbreviation = QStringLiteral(";hello");
    QString expanded = QStringLiteral("Hello! Thanks for reaching out. How can I help you today?");
    double typingSpeed = 0.08;
    double expandedDisplayDuration = 3.0;
    double pauseBeforeExpand = 0.6;
};

// The first page: an abbreviation typed into a small box, turned into its text, shown, cleared, and played
// again for as long as the page is on screen. One play per appearance: showing the page starts it from
// `idle`, hiding or leaving the page ends it (its waits are cancelled, and a wait that fires anyway finds its
// play gone and does nothing).
class WelcomeDemoStep final : public OnboardingPage {
    Q_OBJECT
public:
    enum class DemoPhase { idle, typing, pausing, expanding, showing, resetting };

    using Values = WelcomeDemoValues;

    // Fixed waits of the play, in milliseconds.
    static constexpr int startDelayMs = 600;
    static constexpr int resetDelayMs = 400;

    explicit WelcomeDemoStep(std::shared_ptr<OnboardingTimer> timer, Values values = {}, QWidget* parent = nullptr);
    ~WelcomeDemoStep() override;

    DemoPhase phase() const { return phase_; }
    QString displayedText() const { return displayedText_; }
    bool cursorVisible() const { return cursorVisible_; }
    // Whether a play is running.
    bool isPlaying() const { return pending_ != nullptr; }

    // A wait of `seconds`, cut to whole milliseconds.
    static int waitMilliseconds(double seconds);

    // Starts a play from `idle`, ending any play still running.
    void runDemoLoop();
    // Ends the running play.
    void endPlay();
    void leave() override { endPlay(); }

    // Called after every change of phase (the text is already updated).
    std::function<void(DemoPhase)> onPhaseChanged;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setPhase(DemoPhase phase);
    void fadeText(qreal from, qreal to, int milliseconds, QEasingCurve::Type curve);
    void setTextOpacity(qreal opacity);
    void finishFade();
    void setDisplayedText(const QString& text);
    void wait(int milliseconds, void (WelcomeDemoStep::*next)());
    void beginTyping();
    void typeNext();
    void expand();
    void reset();
    void blinkStep();

    std::shared_ptr<OnboardingTimer> timer_;
    Values values_;
    QStringList characters_;
    int typed_ = 0;
    DemoPhase phase_ = DemoPhase::idle;
    QString displayedText_;
    bool cursorVisible_ = true;
    std::unique_ptr<OnboardingTimer::Pending> pending_;
    // Moves on with every play, so a wait of an ended play that fires anyway is recognised as stale.
    quint64 play_ = 0;

    QLabel* box_ = nullptr;
    QWidget* cursor_ = nullptr;
    QTimer* blink_ = nullptr;
    QElapsedTimer blinkClock_;
    QVariantAnimation* colour_ = nullptr;
    // The text's own opacity: the expanded text fades in (0.2 s) and the cleared text fades out (0.15 s).
    QVariantAnimation* textFade_ = nullptr;
};

} // namespace quillmark

#include "OnboardingFixtures.h"
#include "support/WaitUntil.h"
#include "ui/onboarding/AccessibilityStep.h"
#include "ui/onboarding/FeatureCardsStep.h"
#include "ui/onboarding/TryItStep.h"
#include "ui/onboarding/WelcomeDemoStep.h"
#include "ui/style/StyledButton.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace quillmark::test {
namespace {

using Phase = WelcomeDemoStep::DemoPhase;

// The moment of every phase change.
struct DemoRecorder {
    DemoRecorder(WelcomeDemoStep& step, ManualTimer& timer) {
        step.onPhaseChanged = [this, &timer](Phase phase) { phases.append({timer.now, phase}); };
    }
    QList<std::pair<qint64, Phase>> phases;
};

TEST(WelcomeDemoStepTest, OnePlayRunsOnTheVirtualClockAsTimed) {
    auto timer = std::make_shared<ManualTimer>();
    WelcomeDemoStep step(timer);
    DemoRecorder recorder(step, *timer);
    step.show();
    ASSERT_EQ(step.phase(), Phase::idle);
    timer->advanceTo(599);
    EXPECT_EQ(step.displayedText(), QString());
    timer->advanceTo(600);
    EXPECT_EQ(step.displayedText(), QStringLiteral(";"));
    timer->advanceTo(999);
    EXPECT_EQ(step.displayedText(), QStringLiteral(";hell"));
    timer->advanceTo(1000);
    EXPECT_EQ(step.displayedText(), QStringLiteral(";hello"));
    timer->advanceTo(5080);
    EXPECT_EQ(recorder.phases, (QList<std::pair<qint64, Phase>>{{0, Phase::idle},
                                                                {600, Phase::typing},
                                                                {1080, Phase::pausing},
                                                                {1680, Phase::expanding},
                                                                {1680, Phase::showing},
                                                                {4680, Phase::resetting},
                                                                {5080, Phase::idle}}));
    EXPECT_EQ(step.displayedText(), QString());
    EXPECT_TRUE(step.cursorVisible());
    EXPECT_EQ(timer->pendingCount(), 1);
}

TEST(WelcomeDemoStepTest, TheExpandedTextStandsWhileShowing) {
    auto timer = std::make_shared<ManualTimer>();
    WelcomeDemoStep step(timer);
    step.show();
    timer->advanceTo(1680);
    EXPECT_EQ(step.phase(), Phase::showing);
    EXPECT_EQ(step.displayedText(), QStringLiteral("Hello! Thanks for reaching out. How can I help you today?"));
}

TEST(WelcomeDemoStepTest, TheExpansionFadesInOverTwoTenthsAndOutOverFifteenHundredths) {
    auto timer = std::make_shared<ManualTimer>();
    WelcomeDemoStep step(timer);
    step.show();
    auto* text = step.findChild<QLabel*>(QStringLiteral("demoText"));
    ASSERT_NE(text, nullptr);
    auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(text->graphicsEffect());
    ASSERT_NE(opacity, nullptr);
    timer->advanceTo(1680);
    // The swap has begun: the expanded text is there, not yet fully drawn, and fully drawn 0.2 s later.
    EXPECT_EQ(text->text(), QStringLiteral("Hello! Thanks for reaching out. How can I help you today?"));
    EXPECT_LT(opacity->opacity(), 1.0);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return opacity->opacity() == 1.0; }, 2s));
    EXPECT_GE(clock.elapsed(), 150);

    timer->advanceTo(4680);
    EXPECT_EQ(step.displayedText(), QString()) << "the text is empty at once";
    EXPECT_FALSE(text->text().isEmpty()) << "and fades out before it goes";
    clock.restart();
    ASSERT_TRUE(waitUntil([&] { return text->text().isEmpty(); }, 2s));
    EXPECT_GE(clock.elapsed(), 100);
    EXPECT_EQ(opacity->opacity(), 1.0) << "ready for the next play";
}

TEST(WelcomeDemoStepTest, AnEmptyAbbreviationGoesStraightToThePause) {
    auto timer = std::make_shared<ManualTimer>();
    WelcomeDemoValues values;
    values.abbreviation.clear();
    WelcomeDemoStep step(timer, values);
    DemoRecorder recorder(step, *timer);
    step.show();
    timer->advanceTo(600);
    EXPECT_EQ(recorder.phases.last(), (std::pair<qint64, Phase>{600, Phase::pausing}));
    EXPECT_EQ(step.displayedText(), QString());
}

// The cursor fades out and back in every second in a few steps. Each step the window shows is a round trip to the
// display server; drawn at the frame rate, some sixty a second, they held up the expansions the page invites.
TEST(WelcomeDemoStepTest, TheCursorBlinksInAFewStepsASecondNotAtTheFrameRate) {
    struct PaintCounter final : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    };
    auto timer = std::make_shared<ManualTimer>();
    WelcomeDemoStep step(timer);
    step.show();
    auto* cursor = step.findChild<QWidget*>(QStringLiteral("demoCursor"));
    ASSERT_NE(cursor, nullptr);
    const auto runFor = [](int milliseconds) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < milliseconds)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    runFor(100); // the first showing
    PaintCounter counter;
    cursor->installEventFilter(&counter);
    runFor(1000);
    EXPECT_GE(counter.paints, 3);
    EXPECT_LE(counter.paints, 24);
    step.hide();
    counter.paints = 0;
    runFor(200);
    EXPECT_EQ(counter.paints, 0);
}

TEST(WelcomeDemoStepTest, WaitsAreCutToWholeMilliseconds) {
    EXPECT_EQ(WelcomeDemoStep::waitMilliseconds(0.08), 80);
    EXPECT_EQ(WelcomeDemoStep::waitMilliseconds(0.6), 600);
    EXPECT_EQ(WelcomeDemoStep::waitMilliseconds(3.0), 3000);
    EXPECT_EQ(WelcomeDemoStep::waitMilliseconds(0.0809), 80);
}

TEST(WelcomeDemoStepTest, HidingEndsThePlayAndShowingAgainRestartsOneFromIdle) {
    auto timer = std::make_shared<ManualTimer>();
    WelcomeDemoStep step(timer);
    step.show();
    timer->advanceTo(1200);
    ASSERT_EQ(step.phase(), Phase::pausing);
    step.hide();
    EXPECT_FALSE(step.isPlaying());
    EXPECT_EQ(timer->pendingCount(), 0);
    timer->advanceTo(3000);
    EXPECT_EQ(step.phase(), Phase::pausing) << "nothing of the ended play ran";

    step.show();
    EXPECT_EQ(step.phase(), Phase::idle);
    EXPECT_EQ(step.displayedText(), QString());
    EXPECT_EQ(timer->pendingCount(), 1);
    timer->advanceTo(3600);
    EXPECT_EQ(step.displayedText(), QStringLiteral(";"));
    EXPECT_EQ(timer->pendingCount(), 1);
}

TEST(FeatureCardsStepTest, TheDateCardShowsTheDayInDigits) {
    FeatureCardsStep step(QDate(2026, 12, 15));
    ASSERT_EQ(step.cards().size(), 3);
    EXPECT_EQ(step.cards()[1]->abbreviation(), QStringLiteral(";today"));
    EXPECT_EQ(step.cards()[1]->result(), QStringLiteral("2026-12-15"));
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    EXPECT_EQ(FeatureCardsStep::dateText(QDate(2026, 12, 15)), QStringLiteral("2026-12-15"));
    QLocale::setDefault(previous);
}

class AccessibilityStepTest : public ::testing::Test {
protected:
    std::unique_ptr<AccessibilityStep> make() {
        return std::make_unique<AccessibilityStep>(
            AccessibilityStep::Binding{[this] { return granted; },
                                       [this](bool value) {
                                           granted = value;
                                           ++writes;
                                       }},
            permissions,
            [this] {
                ++reads;
                return permission.trusted;
            },
            timer);
    }

    FakePermission permission;
    PermissionService permissions{permission};
    std::shared_ptr<ManualTimer> timer = std::make_shared<ManualTimer>();
    bool granted = false;
    int writes = 0;
    int reads = 0;
};

TEST_F(AccessibilityStepTest, TrustedOnAppearanceShowsTheBadgeBeforeAnyTick) {
    permission.trusted = true;
    auto step = make();
    step->show();
    EXPECT_TRUE(granted);
    EXPECT_TRUE(step->showsBadge());
    EXPECT_EQ(timer->now, 0);
}

TEST_F(AccessibilityStepTest, AGrantShowsAtTheNextTickAndARevokeAtTheFollowingOne) {
    permission.trusted = false;
    auto step = make();
    step->show();
    ASSERT_FALSE(step->showsBadge());
    permission.trusted = true;
    timer->advanceTo(999);
    EXPECT_FALSE(step->showsBadge());
    timer->advanceTo(1000);
    EXPECT_TRUE(step->showsBadge());
    EXPECT_TRUE(granted);
    permission.trusted = false;
    timer->advanceTo(2000);
    EXPECT_FALSE(step->showsBadge());
    EXPECT_FALSE(granted);
    const int before = writes;
    timer->advanceTo(5000);
    EXPECT_EQ(writes, before) << "an unchanged answer is not written";
}

TEST_F(AccessibilityStepTest, EachPressAsksOnceAndNeverWritesTheAnswer) {
    permission.trusted = false;
    auto step = make();
    step->show();
    const int before = writes;
    step->grantButton()->click();
    EXPECT_EQ(permission.prompts, 1);
    EXPECT_EQ(permission.settingsOpened, 0);
    step->grantButton()->click();
    EXPECT_EQ(permission.prompts, 1);
    EXPECT_EQ(permission.settingsOpened, 1);
    EXPECT_EQ(writes, before);
    EXPECT_FALSE(granted);
}

TEST_F(AccessibilityStepTest, LeavingStopsThePollAndComingBackReadsAtOnce) {
    permission.trusted = true;
    auto step = make();
    step->show();
    ASSERT_TRUE(granted);
    step->hide();
    EXPECT_FALSE(step->isPolling());
    permission.trusted = false;
    const int readsWhileAway = reads;
    timer->advanceTo(10000);
    EXPECT_EQ(reads, readsWhileAway);
    EXPECT_TRUE(granted) << "the flow keeps the last value";
    auto again = make();
    again->show();
    EXPECT_FALSE(granted);
    EXPECT_FALSE(again->showsBadge());
}

TEST(TryItStepTest, TheTriggerExpandsAnywhereInAnyCaseAndNothingElseDoes) {
    const std::pair<QString, bool> table[] = {
        {QStringLiteral(";HELLO"), true},   {QStringLiteral("ab;Hellocd"), true}, {QStringLiteral(";hello"), true},
        {QStringLiteral("; hello"), false}, {QStringLiteral(";helo"), false},     {QString(), false},
    };
    for (const auto& [text, expands] : table) {
        auto timer = std::make_shared<ManualTimer>();
        TryItStep step(timer);
        step.show();
        step.field()->setText(text);
        EXPECT_EQ(step.expanded(), expands) << text.toStdString();
        EXPECT_EQ(step.field() == nullptr, expands) << text.toStdString();
    }
}

TEST(TryItStepTest, TheExpandedLookArrivesOverThreeTenthsOfASecond) {
    auto timer = std::make_shared<ManualTimer>();
    TryItStep step(timer);
    step.show();
    step.field()->setText(QStringLiteral(";hello"));
    ASSERT_TRUE(step.expanded());
    auto* change = step.findChild<QVariantAnimation*>(QStringLiteral("expandAnimation"));
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->duration(), 300);
    EXPECT_EQ(change->easingCurve().type(), QEasingCurve::InOutQuad);
    EXPECT_EQ(change->state(), QAbstractAnimation::Running);
    ASSERT_TRUE(waitUntil([&] { return !step.findChild<QVariantAnimation*>(QStringLiteral("expandAnimation")); }, 2s));
    for (QWidget* widget : step.findChildren<QWidget*>())
        EXPECT_EQ(widget->graphicsEffect(), nullptr) << "drawn plainly once the change is over";
}

TEST(TryItStepTest, APasteExpandsOnceAndTheExpansionNeverReverts) {
    auto timer = std::make_shared<ManualTimer>();
    TryItStep step(timer);
    step.show();
    EXPECT_FALSE(step.expanded()) << "the first, empty value does nothing";
    step.field()->insert(QStringLiteral("Dear team, ;hello and more"));
    ASSERT_TRUE(step.expanded());
    step.checkInput(QStringLiteral("nothing"));
    EXPECT_TRUE(step.expanded());
    QApplication::processEvents();
    EXPECT_EQ(step.field(), nullptr);
}

TEST(TryItStepTest, TheFieldTakesTheFocusHalfASecondAfterShowingUnlessThePageWentFirst) {
    auto timer = std::make_shared<ManualTimer>();
    {
        QWidget window;
        auto* step = new TryItStep(timer, &window);
        window.show();
        window.activateWindow();
        timer->advanceTo(499);
        EXPECT_FALSE(step->field()->hasFocus());
        timer->advanceTo(500);
        EXPECT_EQ(window.focusWidget(), step->field());
    }
    auto* step = new TryItStep(timer);
    step->show();
    delete step;
    EXPECT_EQ(timer->pendingCount(), 0);
    timer->advanceTo(5000);
}

TEST(ReadyStepTest, TheTipsNameThisDesktopsHotKeyAndTray) {
    ReadyStep step;
    ASSERT_EQ(step.tips().size(), 3);
    EXPECT_EQ(step.tips()[0]->desc(), QStringLiteral("Press Ctrl+/ to search your snippets from any app."));
    EXPECT_TRUE(step.tips()[1]->desc().contains(QStringLiteral("tray")));
    EXPECT_EQ(step.tips()[2]->title(), QStringLiteral("Import anytime"));
    step.show();
    for (const TipRow* tip : step.tips())
        EXPECT_EQ(tip->width(), 440);
}

} // namespace
} // namespace quillmark::test

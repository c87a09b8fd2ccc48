#include "support/WaitUntil.h"

#include <functional>
#include "app/FillInBridge.h"

#include "library/Snippet.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace quillmark {
namespace {

// The panel as the bridge sees it: it remembers the callbacks of the form it was asked to show.
struct FakePanel {
    int shown = 0;
    QList<FillInField> fields;
    std::function<void(FillInBridge::Values)> submit;
    std::function<void()> cancel;

    FillInBridge::Presenter presenter() {
        return [this](const QList<FillInField>& f, std::function<void(FillInBridge::Values)> onSubmit,
                      std::function<void()> onCancel) {
            ++shown;
            fields = f;
            submit = std::move(onSubmit);
            cancel = std::move(onCancel);
        };
    }
};

bool pumpUntil(const std::function<bool()>& done, int ms = 5000) {
    return test::waitUntil(done, std::chrono::milliseconds(ms));
}

QList<FillInField> oneField() {
    FillInField field;
    field.label = QStringLiteral("name");
    return {field};
}

TEST(FillInBridgeTest, TheCallerWaitsUntilTheFormIsAnsweredAndGetsTheValues) {
    FakePanel panel;
    FillInBridge bridge(panel.presenter());
    std::atomic<bool> returned{false};
    auto answer = std::async(std::launch::async, [&] {
        auto values = bridge.requestFillInValues(Snippet{}, oneField());
        returned = true;
        return values;
    });

    ASSERT_TRUE(pumpUntil([&] { return panel.shown == 1; }));
    EXPECT_EQ(panel.fields.size(), 1);
    // The form stays open a while: the caller keeps waiting.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(returned);

    panel.submit({{QStringLiteral("name"), QStringLiteral("Ada")}});
    const auto values = answer.get();
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(values->value(QStringLiteral("name")), QStringLiteral("Ada"));
}

TEST(FillInBridgeTest, CancellingGivesNoneAndALateSecondAnswerIsDropped) {
    FakePanel panel;
    FillInBridge bridge(panel.presenter());
    auto answer = std::async(std::launch::async, [&] { return bridge.requestFillInValues(Snippet{}, oneField()); });
    ASSERT_TRUE(pumpUntil([&] { return panel.shown == 1; }));
    panel.cancel();
    panel.submit({{QStringLiteral("name"), QStringLiteral("late")}});
    EXPECT_FALSE(answer.get().has_value());
}

TEST(FillInBridgeTest, QuittingReleasesAWaitingCaller) {
    FakePanel panel;
    FillInBridge bridge(panel.presenter());
    auto answer = std::async(std::launch::async, [&] { return bridge.requestFillInValues(Snippet{}, oneField()); });
    ASSERT_TRUE(pumpUntil([&] { return panel.shown == 1; }));
    bridge.cancelAll();
    EXPECT_FALSE(answer.get().has_value());
}

TEST(FillInBridgeTest, AskingOnTheMainThreadAnswersNoneInsteadOfWaitingForever) {
    FakePanel panel;
    FillInBridge bridge(panel.presenter());
    EXPECT_FALSE(bridge.requestFillInValues(Snippet{}, oneField()).has_value());
    EXPECT_EQ(panel.shown, 0);
}

} // namespace
} // namespace quillmark

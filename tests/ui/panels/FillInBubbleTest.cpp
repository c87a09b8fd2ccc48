#include "ui/panels/FillInBubble.h"
#include "expansion/PendingFillInAnchor.h"
#include "support/FakeScreens.h"
#include "support/FakeUserDefaults.h"
#include "support/FakeWorkspace.h"
#include "ui/panels/PanelFocusReturn.h"
#include "ui/panels/SuggestionPanel.h"

#include "ui/panels/WidgetInput.h"
#include <QCalendarWidget>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

FillInField field(const QString& label, FillInFieldType type = FillInFieldType::singleLine) {
    FillInField f;
    f.id = QUuid::createUuid();
    f.label = label;
    f.type = type;
    return f;
}

class FillInBubbleTest : public ::testing::Test {
protected:
    FillInBubbleTest() : bubble(&screens, &workspace, [this] { return BubbleSize::current(defaults); }) {
        screens.addScreen(QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875));
        workspace.focused = 77; // the window the user types in
        pendingFillInAnchor().set(CaretAnchor{QRectF(500, 300, 2, 18), 42, true, CaretAnchor::Placement::caret});
    }
    ~FillInBubbleTest() override { pendingFillInAnchor().set(std::nullopt); }

    void show(const QList<FillInField>& fields) {
        bubble.show(
            fields,
            [this](const QHash<QString, QString>& values) {
                ++completions;
                answers = values;
                focusedAtCallback = workspace.focused;
                refreshesAtCallback = workspace.frontmostRefreshes;
            },
            [this] {
                ++cancellations;
                focusedAtCallback = workspace.focused;
            });
    }

    // Types into the current text step and presses Return.
    void answer(const QString& text) {
        QLineEdit* input = bubble.textField();
        ASSERT_TRUE(input);
        input->setText(text);
        test::keyClick(input, Qt::Key_Return);
    }

    // The bubble takes the keyboard; the desktop's focus is then ours.
    void panelTakesTheFocus() { workspace.focused = 5; }

    FakeScreens screens;
    FakeWorkspace workspace;
    FakeUserDefaults defaults;
    FillInBubble bubble;
    int completions = 0;
    int cancellations = 0;
    QHash<QString, QString> answers;
    quint64 focusedAtCallback = 0;
    int refreshesAtCallback = 0;
};

TEST_F(FillInBubbleTest, AsksEachFieldInTurnWithACounter) {
    show({field("Name"), field("City"), field("Note", FillInFieldType::multiLine)});
    panelTakesTheFocus();
    QStringList counters;
    QStringList labels;
    for (const char* value : {"Ada", "", "hi"}) {
        ASSERT_TRUE(bubble.panel());
        counters << bubble.counterText();
        labels << bubble.panel()->findChild<SuggestionLabelField*>("label")->text();
        answer(QString::fromUtf8(value));
    }
    EXPECT_EQ(counters, QStringList({"1/3", "2/3", "3/3"}));
    EXPECT_EQ(labels, QStringList({"Name", "City", "Note"}));
    EXPECT_TRUE(test::waitUntil([&] { return completions == 1; }));
    EXPECT_EQ(cancellations, 0);
    // Return in an empty field answers the empty text.
    EXPECT_EQ(answers, (QHash<QString, QString>{{"Name", "Ada"}, {"City", ""}, {"Note", "hi"}}));
    EXPECT_FALSE(bubble.panel());
    // The keyboard was handed back before the caller heard of it.
    EXPECT_EQ(workspace.focusRequests, std::vector<quint64>{77});
    EXPECT_EQ(focusedAtCallback, 77u);
    // Watchers of the frontmost application were brought up to date first.
    EXPECT_EQ(refreshesAtCallback, 1);
}

TEST_F(FillInBubbleTest, OneFieldHasNoCounterAndTheStepIsPlacedAtTheAnchor) {
    show({field("Name")});
    ASSERT_TRUE(bubble.panel());
    EXPECT_TRUE(bubble.counterText().isEmpty());
    EXPECT_FALSE(bubble.panel()->findChild<QWidget*>("counter"));
    EXPECT_EQ(bubble.panel()->size(), QSize(380, 48));
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    // Panel origin (502, 246), 48 high.
    EXPECT_EQ(bubble.panel()->pos(), QPoint(primary.x() + 502, primary.y() + primary.height() - 294));
    EXPECT_TRUE(bubble.textField()->text().isEmpty());
    EXPECT_EQ(bubble.textField()->placeholderText(), QString::fromUtf8("Type here…"));
    EXPECT_TRUE(test::waitUntil([&] { return bubble.textField()->hasFocus(); }));
}

TEST_F(FillInBubbleTest, DuplicateLabelsAreAskedTwiceAndTheLastAnswerWins) {
    show({field("X"), field("X")});
    answer("first");
    answer("second");
    ASSERT_TRUE(test::waitUntil([&] { return completions == 1; }));
    EXPECT_EQ(answers, (QHash<QString, QString>{{"X", "second"}}));
}

TEST_F(FillInBubbleTest, EmptyRequestCompletesAtOnceWithoutAPanel) {
    show({});
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_FALSE(bubble.panel());
    EXPECT_TRUE(workspace.focusRequests.empty()); // the focus never left
}

TEST_F(FillInBubbleTest, EscapeCancelsOnceAndReturnsTheFocus) {
    show({field("A"), field("B")});
    panelTakesTheFocus();
    answer("a");
    QPointer<QWidget> panel = bubble.panel();
    test::keyClick(bubble.textField(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return cancellations == 1; }));
    EXPECT_FALSE(bubble.panel());
    EXPECT_EQ(focusedAtCallback, 77u);
    // Closing the panel does not cancel a second time, nor does anything complete.
    EXPECT_TRUE(test::waitUntil([&] { return panel.isNull(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(cancellations, 1);
    EXPECT_EQ(completions, 0);
}

TEST_F(FillInBubbleTest, LosingTheFocusCancelsOnceButMovingOnDoesNot) {
    QWidget elsewhere;
    elsewhere.show();
    show({field("A"), field("B")});
    ASSERT_TRUE(test::waitUntil([&] { return bubble.panel()->isActiveWindow(); }));
    answer("a"); // the bubble replaces its own panel: no cancel
    ASSERT_TRUE(test::waitUntil([&] { return bubble.panel() && bubble.panel()->isActiveWindow(); }));
    EXPECT_EQ(cancellations, 0);

    workspace.focused = 99; // the user clicked into another window
    elsewhere.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return cancellations == 1; }));
    EXPECT_FALSE(bubble.panel());
    // The focus stays where the user put it.
    EXPECT_TRUE(workspace.focusRequests.empty());
    EXPECT_EQ(focusedAtCallback, 99u);
    QCoreApplication::processEvents();
    EXPECT_EQ(cancellations, 1);
    EXPECT_EQ(completions, 0);
}

TEST_F(FillInBubbleTest, UntouchedDateStepAnswersTodayInTheMediumStyle) {
    show({field("When", FillInFieldType::datePicker), field("Who")});
    ASSERT_TRUE(bubble.datePicker());
    EXPECT_FALSE(bubble.textField());
    EXPECT_EQ(bubble.counterText(), "1/2");
    const QSize size = bubble.panel()->size();
    EXPECT_GE(size.width(), 340);
    EXPECT_GE(size.height(), 280);
    EXPECT_GE(bubble.datePicker()->width(), bubble.datePicker()->sizeHint().width() - 1);
    bubble.okButton()->click();
    ASSERT_TRUE(bubble.textField()); // the next step is a text step
    EXPECT_EQ(bubble.counterText(), "2/2");
    answer("me");
    ASSERT_TRUE(test::waitUntil([&] { return completions == 1; }));
    EXPECT_EQ(answers.value("When"), fillInMediumDate(QDate::currentDate()));
}

TEST(FillInMediumDateTest, LocaleMediumStyle) {
    EXPECT_EQ(fillInMediumDate(QDate(2026, 3, 5), "en_US"), "Mar 5, 2026");
    EXPECT_EQ(fillInMediumDate(QDate(2026, 3, 5), "de_DE"), "05.03.2026");
}

TEST_F(FillInBubbleTest, SizeSettingIsReadAgainAtEveryStep) {
    show({field("A"), field("B")});
    EXPECT_EQ(bubble.panel()->size(), QSize(380, 48));
    defaults.set("bubbleSize", "large");
    answer("a");
    EXPECT_EQ(bubble.panel()->size(), QSize(450, 56));
}

TEST_F(FillInBubbleTest, WithoutAnAnchorTheStepIsCentred) {
    pendingFillInAnchor().set(std::nullopt);
    show({field("A")});
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    // Centred on the visible frame (0,0)-(1440,875): origin (530, 413.5).
    EXPECT_EQ(bubble.panel()->pos(), QPoint(primary.x() + 530, primary.y() + primary.height() - int(413.5 + 48)));
}

TEST_F(FillInBubbleTest, LabelsAreShownAsPlainText) {
    show({field("<b>Name</b>")});
    auto* label = bubble.panel()->findChild<SuggestionLabelField*>("label");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "<b>Name</b>");
}

TEST_F(FillInBubbleTest, ASecondRequestCancelsAnOpenOne) {
    show({field("A")});
    int secondCompletions = 0;
    bubble.show(
        {field("B")}, [&](const QHash<QString, QString>&) { ++secondCompletions; }, [] {});
    EXPECT_EQ(cancellations, 1);
    answer("b");
    ASSERT_TRUE(test::waitUntil([&] { return secondCompletions == 1; }));
    EXPECT_EQ(completions, 0);
}

TEST(PanelFocusReturnTest, WaitsForTheWindowThenGivesUpAfterTheTimeOut) {
    FakeWorkspace workspace;
    workspace.focused = 7;
    PanelFocusReturn focus(&workspace);
    focus.noteTarget();
    workspace.focused = 5;
    workspace.focusRequestsIgnored = true;
    focus.timeout = std::chrono::milliseconds(2000);
    bool called = false;
    focus.restore([&] { called = true; });
    EXPECT_EQ(workspace.focusRequests, std::vector<quint64>{7});
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    workspace.focused = 7; // the desktop acts on the request
    EXPECT_TRUE(test::waitUntil([&] { return called; }, std::chrono::milliseconds(1000)));

    called = false;
    workspace.focused = 5;
    focus.timeout = std::chrono::milliseconds(30);
    focus.restore([&] { called = true; });
    EXPECT_TRUE(test::waitUntil([&] { return called; }));
}

} // namespace
} // namespace quillmark

#include "expansion/insertion/PreparedExpansionInserter.h"

#include "capture/TypeAheadLog.h"
#include "expansion/insertion/ClipboardTransactionActor.h"
#include "expansion/insertion/TextInserter.h"
#include "expansion/macros/KeyAction.h"

#include "expansion/insertion/InsertionFakes.h"
#include "support/FakeAccessibility.h"
#include "support/FakeKeyInjector.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace quillmark {
namespace {

using namespace std::chrono_literals;

// Four Delete presses, each followed by its 1 ms pause.
const QStringList erase4 = {"key 51", "pause 1", "key 51", "pause 1", "key 51", "pause 1", "key 51", "pause 1"};

QStringList pasteOf(const QString& text, int wait = 120) {
    return {"snapshot", "write [text/plain=" + text + "]", "key 9 control", QStringLiteral("sleep %1").arg(wait),
            "write [text/plain=mine]"};
}

// Four Delete presses with the copy of the clipboard and our write done in the first two pauses, then the paste.
QStringList erase4AndPaste(const QString& written) {
    return {
        "key 51", "snapshot", "pause 1",       "key 51",    "write " + written,       "pause 1", "key 51", "pause 1",
        "key 51", "pause 1",  "key 9 control", "sleep 120", "write [text/plain=mine]"};
}

class PreparedExpansionInserterTest : public ::testing::Test {
protected:
    void SetUp() override {
        pasteboard.log = &log;
        injector.log = &log;
        sleeper.log = &log;
        workspace.frontmost = editor;
        field = ax.makeElement("field", 42);
        ax.set(field, ax::value, "hello qqsig");
        ax.set(field, ax::selectedTextRange, AccessibilityTextRange{11, 0});
        ax.focus(field);
        pasteboard.items = {PasteboardItem{{{"text/plain", "mine"}}}};
        pasteboard.count = 5;
        target = *ExpansionTarget::capture(workspace, ax, "g");
    }

    bool insert(PreparedExpansion prepared, int deleteCount = 4) {
        return QCoro::waitFor(inserter.insertPreparedExpansion(std::move(prepared), snippet, target, deleteCount,
                                                               ExpansionInputState::Attempt{QUuid::createUuid(), 3}));
    }

    static PreparedExpansion text(const QString& raw, std::optional<qsizetype> cursorOffset = std::nullopt) {
        const KeyActionExtraction extracted = extractKeyActions(raw);
        MacroResult result;
        result.text = extracted.text;
        result.keyActions = extracted.actions;
        result.cursorOffset = cursorOffset;
        return PreparedExpansion{result};
    }

    void expectUntouched() {
        EXPECT_TRUE(injector.posts.empty());
        EXPECT_EQ(pasteboard.count, 5u);
        EXPECT_EQ(pasteboard.items, (QList<PasteboardItem>{PasteboardItem{{{"text/plain", "mine"}}}}));
        EXPECT_EQ(log.filter("snapshot").size(), 0);
    }

public:
    RunningApplication editor{42, "org.example.Editor", "Editor"};
    RunningApplication other{77, "org.example.Other", "Other"};
    QStringList log;
    FakePasteboard pasteboard;
    FakeKeyInjector injector;
    FakeWorkspace workspace;
    FakeAccessibility ax;
    FakeInsertionSleeper sleeper;
    ScriptedAttemptValidator validator;
    TextInserter textInserter{pasteboard, injector, workspace};
    ClipboardTransactionActor actor{textInserter, sleeper};
    PreparedExpansionInserter inserter{injector, workspace, ax, validator, actor, sleeper};
    AccessibilityElement field;
    ExpansionTarget target;
    Snippet snippet;
};

TEST_F(PreparedExpansionInserterTest, ContentStartingWithAKeyErasesThenPressesItBeforeAnyPaste) {
    EXPECT_TRUE(insert(text("%key:tab%Hello")));
    EXPECT_EQ(log, (erase4 + QStringList{"key 48", "sleep 50"} + pasteOf("Hello")));
}

TEST_F(PreparedExpansionInserterTest, TextKeyTextSavesAndRestoresAroundEachPaste) {
    EXPECT_TRUE(insert(text("Dear%key:enter%Sir")));
    EXPECT_EQ(log, (erase4AndPaste("[text/plain=Dear]") + QStringList{"key 36", "sleep 50"} + pasteOf("Sir")));
}

TEST_F(PreparedExpansionInserterTest, EmptyTextWithoutKeysOnlyErases) {
    EXPECT_TRUE(insert(text("")));
    EXPECT_EQ(log, erase4);
}

TEST_F(PreparedExpansionInserterTest, TheCaretMovesBackToItsMarkWithArrowsFiveMillisecondsApart) {
    EXPECT_TRUE(insert(text("Hello", 2), 2));
    EXPECT_EQ(log, (QStringList({"key 51", "snapshot", "pause 1", "key 51", "write [text/plain=Hello]", "pause 1",
                                 "key 9 control", "sleep 120", "write [text/plain=mine]"}) +
                    QStringList{"key 123", "sleep 5", "key 123", "sleep 5", "key 123", "sleep 5"}));
}

TEST_F(PreparedExpansionInserterTest, ArrowsStopWhenAnotherApplicationComesToTheFront) {
    injector.onPost = [this](const FakeKeyInjector::Post& post) {
        if (post.keyCode == keycode::leftArrow)
            workspace.frontmost = other;
    };
    EXPECT_TRUE(insert(text("Hello", 2), 0));
    EXPECT_EQ(log.filter("key 123").size(), 1);
}

TEST_F(PreparedExpansionInserterTest, ARefusedFirstStepErasesNothingAndTouchesNoClipboard) {
    const struct {
        const char* name;
        std::function<void(PreparedExpansionInserterTest&)> arrange;
    } cases[] = {
        {"another application in front", [](auto& t) { t.workspace.frontmost = t.other; }},
        {"focus moved to another field",
         [](auto& t) {
             auto second = t.ax.makeElement("second", 42);
             t.ax.set(second, ax::value, "hello qqsig");
             t.ax.set(second, ax::selectedTextRange, AccessibilityTextRange{11, 0});
             t.ax.focus(second);
         }},
        {"the user typed on", [](auto& t) { t.ax.set(t.field, ax::value, "hello qqsigx"); }},
        {"attempt no longer current at the guard", [](auto& t) { t.validator.answer = [](int n) { return n < 3; }; }},
        {"display gone", [](auto& t) { t.injector.displayAvailable = false; }},
        {"no V key in the keymap", [](auto& t) { t.injector.unavailableKeys = {keycode::v}; }},
    };
    for (const auto& c : cases) {
        SetUp();
        log.clear();
        injector.posts.clear();
        injector.displayAvailable = true;
        injector.unavailableKeys.clear();
        validator.answer = nullptr;
        validator.calls = 0;
        c.arrange(*this);
        EXPECT_FALSE(insert(text("Best regards,"))) << c.name;
        expectUntouched();
        EXPECT_TRUE(log.isEmpty()) << c.name << ": " << log.join(", ").toStdString();
    }
}

TEST_F(PreparedExpansionInserterTest, AKeyTheFieldShowsBeforeTheKeySourcePassedItOnIsKeptAfterThePaste) {
    // The user typed a space right after the trigger. The application shows it by the check, but the key
    // source passes it on to the log only with the next mark: the field is as the user left it, not changed.
    const auto typeAhead = std::make_shared<TypeAheadLog>();
    inserter.setTypeAheadLog(typeAhead);
    injector.markerLog = typeAhead.get();
    bool passedOn = false;
    injector.beforeMarker = [&] {
        if (std::exchange(passedOn, true))
            return;
        InputEvent space;
        space.text = QStringLiteral(" ");
        typeAhead->appendUserEvent(space, true, 4);
    };
    ax.set(field, ax::value, "hello qqsig ");
    ax.set(field, ax::selectedTextRange, AccessibilityTextRange{12, 0});
    EXPECT_TRUE(insert(text("Signature")));
    // Erased with the abbreviation and typed again after the paste.
    EXPECT_EQ(injector.reposted, QStringList{" "});
    EXPECT_EQ(log.filter("key 51").size(), 5);
}

TEST_F(PreparedExpansionInserterTest, AFirstKeyStepThatCannotBePostedErasesNothing) {
    injector.unavailableKeys = {keycode::tab};
    EXPECT_FALSE(insert(text("%key:tab%Hello")));
    expectUntouched();
}

TEST_F(PreparedExpansionInserterTest, ARefusedLaterStepKeepsWhatWasInserted) {
    // The user switches applications while the first part is being pasted.
    injector.onPost = [this](const FakeKeyInjector::Post& post) {
        if (post.keyCode == keycode::v)
            workspace.frontmost = other;
    };
    EXPECT_TRUE(insert(text("Dear%key:enter%Sir")));
    EXPECT_EQ(log, (erase4AndPaste("[text/plain=Dear]") + QStringList{"sleep 50"}));

    // The same with the attempt going stale instead, before a text step.
    log.clear();
    injector.onPost = nullptr;
    workspace.frontmost = editor;
    validator.calls = 0;
    validator.answer = [](int n) { return n < 5; }; // start, case, first guard, key guard; the second text's fails
    EXPECT_TRUE(insert(text("Dear%key:enter%Sir")));
    EXPECT_EQ(log, (erase4AndPaste("[text/plain=Dear]") + QStringList{"key 36", "sleep 50"}));
}

TEST_F(PreparedExpansionInserterTest, AStaleAttemptBeforeAnythingReturnsFalse) {
    validator.answer = [](int) { return false; };
    EXPECT_FALSE(insert(text("Hello")));
    expectUntouched();
}

TEST_F(PreparedExpansionInserterTest, WithoutDeletesTheFirstStepIsStillGuarded) {
    EXPECT_TRUE(insert(text("Hello"), 0));
    EXPECT_EQ(log, pasteOf("Hello"));
    log.clear();
    workspace.frontmost = other;
    EXPECT_FALSE(insert(text("Hello"), 0));
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(PreparedExpansionInserterTest, RichTextTravelsWithItsPlainText) {
    EXPECT_TRUE(insert(PreparedExpansion{PreparedExpansion::RichText{"{\\rtf1 Hi}", "Hi"}}));
    EXPECT_EQ(log, erase4AndPaste("[text/rtf={\\rtf1 Hi},text/plain=Hi]"));
}

TEST_F(PreparedExpansionInserterTest, ClipboardWorkBetweenDeletesCountsTowardTheirPause) {
    // Copying the user's clipboard takes 0.4 ms, our write 1.5 ms: the first pause is shortened, the second
    // skipped and the third shortened by what the write overran, so the four pauses end 4 ms after the first
    // press, as four pauses of 1 ms would.
    pasteboard.onSnapshot = [this] { sleeper.time += 400us; };
    pasteboard.onWrite = [this] {
        if (pasteboard.items.first().data("text/plain") != "mine")
            sleeper.time += 1500us;
    };
    EXPECT_TRUE(insert(text("Hello")));
    EXPECT_EQ(log.mid(0, 10), QStringList({"key 51", "snapshot", "pause 0.6", "key 51", "write [text/plain=Hello]",
                                           "key 51", "pause 0.5", "key 51", "pause 1", "key 9 control"}));
}

TEST_F(PreparedExpansionInserterTest, AnApplicationThatNeedsLongerPausesGetsEachWholeAfterThePressBeforeIt) {
    // Keys closer together than 12 ms are dropped there: a write that overran its pause does not shorten the
    // next one, as it does where a millisecond is enough.
    FakePasteboard primary;
    TextInserter slowInserter{pasteboard, primary, injector, workspace, [](const QString&) {
                                  PasteChord chord;
                                  chord.keyPause = 12ms;
                                  return chord;
                              }};
    ClipboardTransactionActor slowActor{slowInserter, sleeper};
    PreparedExpansionInserter slow{injector, workspace, ax, validator, slowActor, sleeper};
    pasteboard.onWrite = [this] {
        if (pasteboard.items.first().data("text/plain") != "mine")
            sleeper.time += 15ms;
    };
    EXPECT_TRUE(QCoro::waitFor(slow.insertPreparedExpansion(text("Hello"), snippet, target, 4,
                                                            ExpansionInputState::Attempt{QUuid::createUuid(), 3})));
    EXPECT_EQ(log.mid(0, 10), QStringList({"key 51", "snapshot", "pause 12", "key 51", "write [text/plain=Hello]",
                                           "key 51", "pause 12", "key 51", "pause 12", "key 9 control"}));
}

TEST_F(PreparedExpansionInserterTest, RepeatedKeysAreStampedApartOnlyForTheApplicationsThatNeedIt) {
    // The injector holds a repeated press back a moment where the target's chord asks for it, from the first
    // Delete of the insertion on; everywhere else the Deletes go out as they come.
    for (const bool apart : {true, false}) {
        FakePasteboard primary;
        TextInserter lookup{pasteboard, primary, injector, workspace, [apart](const QString& identifier) {
                                PasteChord chord;
                                chord.repeatsStampedApart = apart && identifier == QLatin1String("org.example.Editor");
                                return chord;
                            }};
        ClipboardTransactionActor lookupActor{lookup, sleeper};
        PreparedExpansionInserter inserting{injector, workspace, ax, validator, lookupActor, sleeper};
        injector.posts.clear();
        injector.repeatsApartAtPost.clear();
        injector.repeatsApart = !apart;
        EXPECT_TRUE(QCoro::waitFor(inserting.insertPreparedExpansion(
            text("Hello%key:tab%"), snippet, target, 4, ExpansionInputState::Attempt{QUuid::createUuid(), 3})));
        ASSERT_EQ(injector.posts.size(), 6u); // four Deletes, the paste chord, Tab
        EXPECT_EQ(injector.repeatsApartAtPost, std::vector<bool>(6, apart)) << apart;
    }
}

TEST_F(PreparedExpansionInserterTest, AnApplicationErasedBySelectingGetsShiftLeftBeforeAPasteAndDeletesOtherwise) {
    // There a Delete makes the application drop the key after it: before a paste the abbreviation is selected,
    // a millisecond apart, for the paste to replace; where no paste follows it is still erased with Deletes, at
    // the application's pause.
    FakePasteboard primary;
    TextInserter selectingInserter{pasteboard, primary, injector, workspace, [](const QString&) {
                                       PasteChord chord;
                                       chord.keyPause = 12ms;
                                       chord.erase = EraseBy::selecting;
                                       return chord;
                                   }};
    ClipboardTransactionActor selectingActor{selectingInserter, sleeper};
    PreparedExpansionInserter selecting{injector, workspace, ax, validator, selectingActor, sleeper};
    const auto insertInto = [&](const QString& raw) {
        return QCoro::waitFor(selecting.insertPreparedExpansion(text(raw), snippet, target, 4,
                                                                ExpansionInputState::Attempt{QUuid::createUuid(), 3}));
    };
    EXPECT_TRUE(insertInto("Hello"));
    EXPECT_EQ(log.mid(0, 11),
              QStringList({"key 123 shift", "snapshot", "pause 1", "key 123 shift", "write [text/plain=Hello]",
                           "pause 1", "key 123 shift", "pause 1", "key 123 shift", "pause 1", "key 9 control"}));
    log.clear();
    EXPECT_TRUE(insertInto("%key:tab%Hello"));
    EXPECT_EQ(log.mid(0, 9), QStringList({"key 51", "pause 12", "key 51", "pause 12", "key 51", "pause 12", "key 51",
                                          "pause 12", "key 48"}));
    log.clear();
    EXPECT_TRUE(insertInto(""));
    EXPECT_EQ(log,
              QStringList({"key 51", "pause 12", "key 51", "pause 12", "key 51", "pause 12", "key 51", "pause 12"}));
}

TEST_F(PreparedExpansionInserterTest, EachPostIsAnnouncedToTheInjectorShortlyBeforeItIsDue) {
    // The first Delete before the checks that precede it; every later press (the Deletes and the paste chord)
    // in the last 0.3 ms of the pause before it, which still ends a whole millisecond after the previous press.
    const auto start = sleeper.time;
    const auto ms = [&start](std::chrono::steady_clock::time_point at) {
        return double(std::chrono::duration_cast<std::chrono::microseconds>(at - start).count()) / 1000.0;
    };
    QStringList events;
    injector.onPrepare = [&] { events << QStringLiteral("prepare %1").arg(ms(sleeper.time)); };
    injector.onPost = [&](const FakeKeyInjector::Post& post) {
        events << QStringLiteral("key %1 %2").arg(post.keyCode).arg(ms(sleeper.time));
    };
    workspace.onFrontmostAsked = [&] { events << QStringLiteral("frontmost asked"); };
    EXPECT_TRUE(insert(text("Hello")));
    EXPECT_EQ(events, QStringList({"prepare 0", "frontmost asked", "key 51 0", "prepare 0.7", "key 51 1", "prepare 1.7",
                                   "key 51 2", "prepare 2.7", "key 51 3", "prepare 3.7", "key 9 4"}))
        << events.join(QLatin1String(", ")).toStdString();
    EXPECT_EQ(log.mid(0, 11), erase4AndPaste("[text/plain=Hello]").mid(0, 11));
}

TEST_F(PreparedExpansionInserterTest, ACopyTakenElsewhereRunsWhileTheDeletesGoOutAndTheWriteWaitsForIt) {
    // The copy starts before the checks; our write comes in the first pause that finds it done, or, when it is
    // still running after the last pause, right before the paste chord. A copy that could not be taken there
    // is taken in place.
    const struct {
        int notReadyChecks;
        bool fails;
        QStringList expected;
    } cases[] = {
        {1,
         false,
         {"copy started", "key 51", "pause 1", "key 51", "copy collected", "write [text/plain=Hello]", "pause 1",
          "key 51", "pause 1", "key 51", "pause 1", "key 9 control"}},
        {10,
         false,
         {"copy started", "key 51", "pause 1", "key 51", "pause 1", "key 51", "pause 1", "key 51", "pause 1",
          "copy collected", "write [text/plain=Hello]", "key 9 control"}},
        {10,
         true,
         {"copy started", "key 51", "pause 1", "key 51", "pause 1", "key 51", "pause 1", "key 51", "pause 1",
          "copy collected", "snapshot", "write [text/plain=Hello]", "key 9 control"}},
    };
    for (const auto& c : cases) {
        log.clear();
        pasteboard.items = {PasteboardItem{{{"text/plain", "mine"}}}};
        pasteboard.copiesElsewhere = true;
        pasteboard.copyReadyAfterChecks = c.notReadyChecks;
        pasteboard.copyFails = c.fails;
        EXPECT_TRUE(insert(text("Hello")));
        EXPECT_EQ(log.mid(0, c.expected.size()), c.expected) << c.notReadyChecks << c.fails;
        EXPECT_EQ(pasteboard.items, (QList<PasteboardItem>{PasteboardItem{{{"text/plain", "mine"}}}}));
    }
}

TEST_F(PreparedExpansionInserterTest, AClipboardCopiedFromDuringTheEraseIsCopiedAgainBeforeTheWrite) {
    // Another program copies between our copy of the clipboard and our write: its content is what comes back.
    injector.onPost = [this](const FakeKeyInjector::Post&) {
        if (injector.posts.size() == 2)
            pasteboard.writeExternally({PasteboardItem{{{"text/plain", "theirs"}}}});
    };
    EXPECT_TRUE(insert(text("Hello")));
    EXPECT_EQ(log.mid(0, 6), QStringList({"key 51", "snapshot", "pause 1", "key 51",
                                          "external write [text/plain=theirs]", "snapshot"}));
    EXPECT_EQ(log.last(), "write [text/plain=theirs]");
    EXPECT_EQ(pasteboard.items, (QList<PasteboardItem>{PasteboardItem{{{"text/plain", "theirs"}}}}));
}

TEST_F(PreparedExpansionInserterTest, ImagesArePastedAsPngThenTiffWithTheLongerWait) {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray tiff;
    QBuffer buffer(&tiff);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "TIFF"));

    QList<PasteboardItem> written;
    pasteboard.onWrite = [&] { written.append(pasteboard.items); };
    EXPECT_TRUE(insert(PreparedExpansion{PreparedExpansion::Image{tiff}}));
    ASSERT_EQ(written.size(), 2); // the image, then the user's clipboard back
    // Applications take the first image type they know; several list TIFF and never read it.
    ASSERT_EQ(written[0].representations.size(), 2);
    EXPECT_EQ(written[0].representations[0].first, "image/png");
    EXPECT_EQ(written[0].representations[1], (std::pair<QString, QByteArray>{"image/tiff", tiff}));
    QImage png;
    ASSERT_TRUE(png.loadFromData(written[0].representations[0].second, "PNG"));
    EXPECT_EQ(png.size(), QSize(4, 3));
    EXPECT_EQ(png.pixelColor(3, 2), QColor(Qt::red));
    EXPECT_EQ(log.filter("sleep"), (QStringList{"sleep 180"}));
    EXPECT_EQ(log.filter("key 51").size(), 4);
}

TEST_F(PreparedExpansionInserterTest, AnImageThatCannotBeDecodedIsPastedAsItsBytesAlone) {
    const QByteArray bytes("II*\0not really a picture");
    QList<PasteboardItem> written;
    pasteboard.onWrite = [&] { written.append(pasteboard.items); };
    EXPECT_TRUE(insert(PreparedExpansion{PreparedExpansion::Image{bytes}}));
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[0], (PasteboardItem{{{"image/tiff", bytes}}}));
}

} // namespace
} // namespace quillmark

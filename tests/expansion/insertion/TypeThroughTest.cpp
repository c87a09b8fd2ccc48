// Keys typed while a snippet is erased and pasted: wherever they land in the display's order, the field ends with
// the snippet followed by them, in an application that inserts the paste when it arrives (GTK, browsers,
// terminals) and in one that waits for it (Qt).

#include "InsertionFakes.h"

#include "capture/TypeAheadLog.h"
#include "expansion/insertion/TypeThrough.h"
#include "support/FakeKeyInjector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

using namespace quillmark;

namespace {

const QString snippet = QStringLiteral("Hello! Thanks for reaching out.");

// A text field fed in the display's order. An application that pastes asynchronously takes every key as it
// comes and the content when it is handed over; one that waits for the content after the paste chord takes
// nothing else meanwhile, then the content, then what queued up.
class Field {
public:
    explicit Field(bool waitsForPaste) : waitsForPaste_(waitsForPaste) {}

    void key(QChar c) { take(Op{Op::character, c}); }
    void erase() { take(Op{Op::erase, {}}); }
    void pasteChord() { take(Op{Op::chord, {}}); }
    void served() { take(Op{Op::content, {}}); }

    QString text;

private:
    struct Op {
        enum Kind { character, erase, chord, content } kind;
        QChar c;
    };
    void take(const Op& op) {
        if (waiting_ && op.kind != Op::content) {
            queued_.push_back(op);
            return;
        }
        apply(op);
        if (op.kind == Op::content) {
            waiting_ = false;
            for (const Op& later : std::exchange(queued_, {}))
                apply(later);
        }
    }
    void apply(const Op& op) {
        switch (op.kind) {
        case Op::character:
            text += op.c;
            break;
        case Op::erase:
            text.chop(1);
            break;
        case Op::chord:
            waiting_ = waitsForPaste_;
            break;
        case Op::content:
            text += snippet;
            break;
        }
    }
    bool waitsForPaste_;
    bool waiting_ = false;
    std::vector<Op> queued_;
};

// The user, the display and the field: his keys go into the log in their place, ours into the field.
struct Desk {
    explicit Desk(bool waitsForPaste) : field(waitsForPaste) {
        injector.markerLog = &log;
        injector.onPost = [this](const FakeKeyInjector::Post& post) {
            if (post.keyCode == keycode::deleteKey)
                field.erase();
            else if (post.keyCode == keycode::v)
                field.pasteChord();
        };
        injector.onRepost = [this](const InputEvent& typed) { field.key(typed.text.front()); };
    }

    quint64 type(const QString& text) {
        for (QChar c : text) {
            InputEvent event;
            event.text = c;
            log.appendUserEvent(event, true, ++revision);
            field.key(c);
        }
        return revision;
    }

    void erase(int count, const std::function<void(int)>& afterDelete = {}) {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(injector.postKey(keycode::deleteKey));
            if (afterDelete)
                afterDelete(i);
        }
    }

    TypeAheadLog log;
    FakeKeyInjector injector;
    FakeInsertionSleeper sleeper;
    Field field;
    quint64 revision = 0;
};

} // namespace

TEST(TypeThroughTest, KeysLandingAnywhereInTheEraseAndPasteComeOutAfterTheSnippetInOrder) {
    const struct {
        const char* name;
        QString beforeErase;  // typed after the trigger, before the first Delete
        QString amongDeletes; // after the third Delete
        QString afterChord;   // after the paste chord, before the content is handed over
        QString afterContent; // after it was handed over, before the keys are typed again
        int extraDeletes;     // Deletes beyond the abbreviation's own
    } cases[] = {
        {"nothing typed", "", "", "", "", 0},        {"among the Deletes", "", " ", "", "", 1},
        {"before the erasing", " w", "", "", "", 2}, {"after the chord", "", "", " wo", "", 3},
        {"everywhere", " ", "w", "or", "l", 4},      {"only after the content", "", "", "", " w", 0},
    };
    for (const bool waitsForPaste : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (waitsForPaste ? ", waiting field" : ", asynchronous field"));
            Desk desk(waitsForPaste);
            const quint64 trigger = desk.type(QStringLiteral("hello ;hello"));
            auto typeThrough = std::make_shared<TypeThrough>(desk.injector, desk.log, desk.sleeper, trigger);
            desk.type(c.beforeErase);
            EXPECT_EQ(typeThrough->typedSoFar(), c.beforeErase);
            desk.erase(6, [&](int i) {
                if (i == 2)
                    desk.type(c.amongDeletes);
            });
            ASSERT_TRUE(typeThrough->beforePasteChord());
            ASSERT_TRUE(desk.injector.postKey(keycode::v, modifier::control));
            typeThrough->afterPasteChord();
            EXPECT_EQ(desk.injector.holds, 0);
            desk.type(c.afterChord);
            typeThrough->beforeServe();
            desk.field.served();
            desk.type(c.afterContent);
            typeThrough->finish();
            EXPECT_EQ(desk.injector.holds, 0) << "every hold of the display ends";
            desk.type(QStringLiteral("d"));

            const QString typed = c.beforeErase + c.amongDeletes + c.afterChord + c.afterContent + "d";
            EXPECT_EQ(desk.field.text, QStringLiteral("hello ") + snippet + typed);
            const auto deletes = std::count_if(desk.injector.posts.begin(), desk.injector.posts.end(),
                                               [](const auto& p) { return p.keyCode == keycode::deleteKey; });
            const qsizetype typedAgain = desk.injector.reposted.size();
            // What landed after the content without anything kept before it is left where it is.
            const bool onlyAfterContent = typedAgain == 0;
            EXPECT_EQ(deletes, 6 + c.extraDeletes + (onlyAfterContent ? 0 : c.afterContent.size()));
            EXPECT_EQ(typeThrough->keptKeyCount(), typedAgain);
        }
    }
}

TEST(TypeThroughTest, KeysAfterOneThatIsMoreThanTypingAreLeftWhereTheyLand) {
    Desk desk(false);
    const quint64 trigger = desk.type(QStringLiteral(";hello"));
    TypeThrough typeThrough(desk.injector, desk.log, desk.sleeper, trigger);
    desk.type(QStringLiteral("a"));
    InputEvent click;
    click.type = InputEventType::mouseDown;
    desk.log.appendUserEvent(click, false, ++desk.revision);
    desk.type(QStringLiteral("b"));
    desk.erase(6);
    ASSERT_TRUE(typeThrough.beforePasteChord());
    typeThrough.afterPasteChord();
    typeThrough.finish();
    EXPECT_EQ(desk.injector.reposted, QStringList{QStringLiteral("a")});
}

TEST(TypeThroughTest, WithoutMarksNothingMoreIsErasedOrTyped) {
    Desk desk(false);
    desk.injector.markerLog = nullptr;
    const quint64 trigger = desk.type(QStringLiteral(";hello"));
    auto typeThrough = std::make_shared<TypeThrough>(desk.injector, desk.log, desk.sleeper, trigger);
    desk.type(QStringLiteral(" w"));
    desk.erase(6);
    EXPECT_FALSE(typeThrough->beforePasteChord());
    typeThrough->afterPasteChord();
    typeThrough->beforeServe();
    typeThrough->finish();
    EXPECT_EQ(desk.injector.posts.size(), 6u);
    EXPECT_TRUE(desk.injector.reposted.isEmpty());
}

namespace {

// A field like AbiWord's: Shift+Left and Shift+Right select, a typed key replaces what is selected, the paste
// chord deletes the selection and the content goes in where the caret was then, the caret at its end (keys
// typed while it is fetched end up behind the caret). A Delete is run only once the application has nothing
// else to do, and the key that reached it before is dropped: here every key reaches it at once, so the key
// after a Delete is always lost.
class SelectingField {
public:
    void key(QChar c) {
        if (dropped())
            return;
        replaceSelection();
        text.insert(caret_++, c);
    }
    void select(int direction) {
        if (dropped())
            return;
        if (anchor_ < 0)
            anchor_ = caret_;
        caret_ = std::clamp<qsizetype>(caret_ + direction, 0, text.size());
    }
    void erase() {
        if (dropped())
            return;
        if (anchor_ >= 0)
            replaceSelection();
        else if (caret_ > 0)
            text.remove(--caret_, 1);
        dropNext_ = true;
    }
    void pasteChord() {
        if (dropped())
            return;
        replaceSelection();
        pasteAt_ = caret_;
    }
    void served() {
        if (pasteAt_ < 0)
            return;
        text.insert(pasteAt_, snippet);
        caret_ = pasteAt_ + snippet.size();
        pasteAt_ = -1;
    }

    QString text;

private:
    bool dropped() { return std::exchange(dropNext_, false); }
    void replaceSelection() {
        if (anchor_ < 0)
            return;
        const qsizetype from = std::min(caret_, anchor_);
        text.remove(from, std::max(caret_, anchor_) - from);
        caret_ = from;
        anchor_ = -1;
    }
    qsizetype caret_ = 0;
    qsizetype anchor_ = -1; // the selection runs between the caret and here
    qsizetype pasteAt_ = -1;
    bool dropNext_ = false;
};

} // namespace

TEST(TypeThroughTest, WhereDeletesLoseTheNextKeyTheKeysAreSelectedAndReplacedWhereverTheyLand) {
    const struct {
        const char* name;
        QString beforeErase;  // typed after the trigger, before the first Shift+Left
        QString amongErasing; // after the third Shift+Left
        QString afterChord;   // after the paste chord, before the content is handed over
        QString afterContent; // after it was handed over, before the keys are typed again
    } cases[] = {
        // (Keys that come right after the content and before the keys typed again go in front of those: the
        // display takes no other client's keys then, only a keyboard's in that millisecond.)
        {"nothing typed", "", "", "", ""},
        {"among the erasing", "", " ", "", ""},
        {"before the erasing", " w", "", "", ""},
        {"after the chord", "", "", " wo", ""},
        {"everywhere", " ", "w", "or", ""},
        {"only after the content", "", "", "", " w"},
        {"before the erasing and after the chord", " ", "", "wo", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TypeAheadLog log;
        FakeKeyInjector injector;
        FakeInsertionSleeper sleeper;
        SelectingField field;
        quint64 revision = 0;
        injector.markerLog = &log;
        injector.onPost = [&](const FakeKeyInjector::Post& post) {
            if (post.keyCode == keycode::leftArrow && post.modifiers == modifier::shift)
                field.select(-1);
            else if (post.keyCode == keycode::rightArrow && post.modifiers == modifier::shift)
                field.select(1);
            else if (post.keyCode == keycode::deleteKey)
                field.erase();
            else if (post.keyCode == keycode::v)
                field.pasteChord();
        };
        injector.onRepost = [&](const InputEvent& typed) { field.key(typed.text.front()); };
        const auto type = [&](const QString& text) {
            for (QChar ch : text) {
                InputEvent event;
                event.text = ch;
                log.appendUserEvent(event, true, ++revision);
                field.key(ch);
            }
            return revision;
        };

        const quint64 trigger = type(QStringLiteral("hello ;hello"));
        auto typeThrough = std::make_shared<TypeThrough>(injector, log, sleeper, trigger, std::chrono::milliseconds(1),
                                                         EraseBy::selecting);
        type(c.beforeErase);
        for (int i = 0; i < 6; ++i) { // the abbreviation, as the inserter selects it for this application
            ASSERT_TRUE(injector.postKey(keycode::leftArrow, modifier::shift));
            if (i == 2)
                type(c.amongErasing);
        }
        ASSERT_TRUE(typeThrough->beforePasteChord());
        ASSERT_TRUE(injector.postKey(keycode::v, modifier::control));
        typeThrough->afterPasteChord();
        type(c.afterChord);
        typeThrough->beforeServe();
        field.served();
        type(c.afterContent);
        typeThrough->finish();
        EXPECT_EQ(injector.holds, 0) << "every hold of the display ends";
        type(QStringLiteral("d"));

        const QString typed = c.beforeErase + c.amongErasing + c.afterChord + c.afterContent + "d";
        EXPECT_EQ(field.text.toStdString(), (QStringLiteral("hello ") + snippet + typed).toStdString());
        EXPECT_TRUE(std::none_of(injector.posts.begin(), injector.posts.end(), [](const auto& p) {
            return p.keyCode == keycode::deleteKey;
        })) << "no Delete reaches the application";
    }
}

#include "expansion/insertion/ClipboardTransactionActor.h"
#include "expansion/insertion/TextInserter.h"

#include "expansion/insertion/InsertionFakes.h"
#include "support/FakeKeyInjector.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <qcoro/qcorotask.h>

namespace quillmark {
namespace {

using namespace std::chrono_literals;

PasteboardItem item(std::initializer_list<std::pair<const char*, const char*>> types) {
    PasteboardItem result;
    for (const auto& [type, bytes] : types)
        result.set(QString::fromUtf8(type), QByteArray(bytes));
    return result;
}

class ClipboardTransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        pasteboard.log = &log;
        primary.log = &log;
        primary.name = "primary";
        injector.log = &log;
        sleeper.log = &log;
        workspace.frontmost = RunningApplication{42, "org.example.Editor", "Editor"};
        workspace.running[7] = RunningApplication{7, "org.example.Terminal", "Terminal"};
        workspace.running[8] = RunningApplication{8, "org.example.OldTerminal", "Old Terminal"};
        workspace.running[9] = RunningApplication{9, "org.example.Browser", "Browser"};
        workspace.running[11] = RunningApplication{11, "org.example.Office", "Office"};
        pasteboard.items = {item({{"text/plain", "mine"}})};
        pasteboard.count = 10;
        primary.items = {item({{"text/plain", "selected"}})};
        primary.count = 20;
    }

    std::function<bool()> guard(const QString& name, bool allow = true) {
        return [this, name, allow] {
            log.append("guard " + name);
            return allow;
        };
    }

    QCoro::Task<bool> paste(const QString& text, std::function<bool()> g, qint32 pid = 42) {
        return actor.performPaste(PasteContent::text(text), ClipboardTransactionActor::textRestoreDelay, pid,
                                  std::move(g));
    }

    QStringList log;
    FakePasteboard pasteboard;
    FakePasteboard primary;
    FakeKeyInjector injector;
    FakeWorkspace workspace;
    FakeInsertionSleeper sleeper;
    TextInserter inserter{
        pasteboard, primary, injector, workspace, [](const QString& id) {
            if (id == "org.example.Terminal")
                return PasteChord{KeyChord{keycode::v, modifier::control | modifier::shift}};
            if (id == "org.example.OldTerminal")
                return PasteChord{KeyChord{keycode::insert, modifier::shift}, PasteSelection::primary};
            if (id == "org.example.Browser") {
                PasteChord chord;
                chord.fetchQuiet = 400ms;
                chord.fetchesPerPaste = 2;
                chord.longestFetchWait = 10s;
                return chord;
            }
            if (id == "org.example.Office") {
                PasteChord chord;
                chord.formatsKeptFor = 2050ms;
                return chord;
            }
            return PasteChord{};
        }};
    ClipboardTransactionActor actor{inserter, sleeper};
};

TEST_F(ClipboardTransactionTest, GuardSaveWritePasteWaitRestore) {
    EXPECT_TRUE(QCoro::waitFor(paste("Best regards,", guard("1"))));
    EXPECT_EQ(log, QStringList({"guard 1", "snapshot", "write [text/plain=Best regards,]", "key 9 control", "sleep 120",
                                "write [text/plain=mine]"}));
    EXPECT_EQ(pasteboard.items, QList<PasteboardItem>{item({{"text/plain", "mine"}})});
    EXPECT_FALSE(actor.transactionGate().isOccupied());
}

TEST_F(ClipboardTransactionTest, ASlowTargetGetsMoreTimeToReadBeforeTheRestore) {
    pasteboard.unreadChecks = 2;
    EXPECT_TRUE(QCoro::waitFor(paste("x", guard("1"))));
    EXPECT_EQ(log, QStringList({"guard 1", "snapshot", "write [text/plain=x]", "key 9 control", "sleep 120", "sleep 10",
                                "sleep 10", "write [text/plain=mine]"}));

    // One that never reads gets the clipboard back after two seconds in all.
    log.clear();
    pasteboard.unreadChecks = 1000;
    EXPECT_TRUE(QCoro::waitFor(paste("x", guard("2"))));
    EXPECT_EQ(log.filter("sleep 10").size(), (2000 - 120) / 10);
    EXPECT_EQ(log.last(), "write [text/plain=mine]");
}

// A target that asks more than once for one paste (Chromium fetches the content, asks for the formats with every
// key it takes meanwhile and inserts what a second fetch gets, a few hundred milliseconds later, or seconds
// later from a busy page): every question gets the snippet, and the user's content comes back once the target has
// fetched it as often as its chord says and then asked nothing for a while.
TEST_F(ClipboardTransactionTest, ATargetThatAsksAgainGetsTheSnippetUntilItStopsAsking) {
    const struct {
        const char* name;
        // Milliseconds after the chord; a negative time asks for the formats only.
        std::vector<int> requests;
        int restoredAfterMs; // the first look at the clock that finds the target quiet
        qint32 pid = 42;
    } rows[] = {
        {"one early fetch", {5}, 160},
        {"one fetch near the end of the wait", {100}, 250},
        {"a second fetch after the wait", {60, 125}, 280},
        {"formats asked after the fetch, then a fetch", {60, -100, -130, -170, 230}, 380},
        {"formats asked after the last fetch", {5, -90}, 240},
        {"a late single fetch", {400}, 550},
        {"a target whose chord asks for a longer quiet", {60, 125}, 530, 9},
        {"a target whose chord asks for two fetches, the second seconds later", {60, -900, 3000}, 3400, 9},
        {"a target whose chord asks for two fetches and gets one", {60, -900}, 10000, 9},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        log.clear();
        pasteboard.items = {item({{"text/plain", "mine"}})};
        std::chrono::steady_clock::time_point chord;
        injector.onPost = [&](const FakeKeyInjector::Post&) { chord = sleeper.time; };
        std::size_t next = 0;
        sleeper.onSleep = [&] {
            for (; next < row.requests.size() &&
                   chord + std::chrono::milliseconds(std::abs(row.requests[next])) <= sleeper.time;
                 ++next)
                pasteboard.request(chord + std::chrono::milliseconds(std::abs(row.requests[next])),
                                   row.requests[next] > 0);
        };
        pasteboard.unreadChecks = 1000;
        EXPECT_TRUE(QCoro::waitFor(paste("x", guard("1"), row.pid)));
        const auto fetches = std::count_if(row.requests.begin(), row.requests.end(), [](int at) { return at > 0; });
        EXPECT_EQ(log.filter("served").size(), fetches);
        EXPECT_EQ(log.filter("served [text/plain=x]").size(), fetches) << log.join(", ").toStdString();
        EXPECT_EQ(log.last(), "write [text/plain=mine]");
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(sleeper.time - chord).count(),
                  row.restoredAfterMs);
    }
    sleeper.onSleep = {};
}

TEST_F(ClipboardTransactionTest, TerminalsGetTheirOwnPasteChordAndImagesTheLongerWait) {
    PasteContent content = PasteContent::data("TIFF", "image/tiff");
    content.companions = {{"image/png", "PNG"}};
    EXPECT_TRUE(
        QCoro::waitFor(actor.performPaste(content, ClipboardTransactionActor::imageRestoreDelay, 7, guard("image"))));
    EXPECT_EQ(log, QStringList({"guard image", "snapshot", "write [image/tiff=TIFF,image/png=PNG]",
                                "key 9 control+shift", "sleep 180", "write [text/plain=mine]"}));
}

// A target whose paste key reads the primary selection gets the content there; the user's selection comes back
// under the clipboard's rules, and the clipboard is never touched. A clipboard paste leaves the primary alone.
TEST_F(ClipboardTransactionTest, TheSelectionTheChordReadsCarriesTheContentAndTheOtherIsLeftAlone) {
    const struct {
        const char* name;
        qint32 pid;
        FakePasteboard* used;
        FakePasteboard* other;
        QStringList expected; // after the guard, with a target that reads late
    } rows[] = {
        {"clipboard",
         42,
         &pasteboard,
         &primary,
         {"snapshot", "write [text/plain=x]", "key 9 control", "sleep 120", "sleep 10", "write [text/plain=mine]"}},
        {"primary",
         8,
         &primary,
         &pasteboard,
         {"primary snapshot", "primary write [text/plain=x]", "key 114 shift", "sleep 120", "sleep 10",
          "primary write [text/plain=selected]"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QList<PasteboardItem> usedBefore = row.used->items;
        const QList<PasteboardItem> otherBefore = row.other->items;
        const quint64 otherCount = row.other->count;

        // The user's content comes back once the target has read ours (here, on the second look).
        log.clear();
        row.used->unreadChecks = 1;
        EXPECT_TRUE(QCoro::waitFor(paste("x", guard(row.name), row.pid)));
        EXPECT_EQ(log, QStringList{QStringLiteral("guard ") + row.name} + row.expected);
        EXPECT_EQ(row.used->items, usedBefore);

        // What the user selects or copies there during the wait stays.
        sleeper.holdSleeps = true;
        auto task = paste("y", guard(row.name), row.pid);
        row.used->writeExternally({item({{"text/plain", "new meanwhile"}})});
        sleeper.releaseNext();
        EXPECT_TRUE(QCoro::waitFor(task));
        sleeper.holdSleeps = false;
        EXPECT_EQ(row.used->items, QList<PasteboardItem>{item({{"text/plain", "new meanwhile"}})});
        row.used->items = usedBefore;

        // The other selection was neither read nor written.
        EXPECT_EQ(row.other->items, otherBefore);
        EXPECT_EQ(row.other->count, otherCount);
    }
}

TEST_F(ClipboardTransactionTest, ARefusingGuardTouchesNothingAndPassesTheGateOn) {
    sleeper.holdSleeps = true;
    auto first = paste("first", guard("1"));
    auto refused = paste("refused", guard("2", false));
    auto third = paste("third", guard("3"));
    sleeper.releaseNext();
    sleeper.releaseNext();
    EXPECT_TRUE(QCoro::waitFor(first));
    EXPECT_FALSE(QCoro::waitFor(refused));
    EXPECT_TRUE(QCoro::waitFor(third));
    EXPECT_EQ(log, QStringList({"guard 1", "snapshot", "write [text/plain=first]", "key 9 control", "sleep 120",
                                "write [text/plain=mine]", "guard 2", "guard 3", "snapshot", "write [text/plain=third]",
                                "key 9 control", "sleep 120", "write [text/plain=mine]"}));

    log.clear();
    const quint64 count = pasteboard.count;
    const auto posts = injector.posts.size();
    EXPECT_FALSE(QCoro::waitFor(paste("refused", guard("alone", false))));
    EXPECT_EQ(log, QStringList({"guard alone"}));
    EXPECT_EQ(pasteboard.count, count);
    EXPECT_EQ(injector.posts.size(), posts);
    EXPECT_FALSE(actor.transactionGate().isOccupied());
}

TEST_F(ClipboardTransactionTest, AGuardMayRunTheClipboardStepsItselfAndTheRestRunAfterIt) {
    const struct {
        int stepsInGuard;
        bool allow;
        QStringList expected;
    } cases[] = {
        {1,
         true,
         {"guard", "snapshot", "write [text/plain=x]", "key 9 control", "sleep 120", "write [text/plain=mine]"}},
        {3,
         true,
         {"guard", "snapshot", "write [text/plain=x]", "key 9 control", "sleep 120", "write [text/plain=mine]"}},
        // Refusing after only reading leaves the clipboard as it was; after writing, it is put back at once.
        {1, false, {"guard", "snapshot"}},
        {2, false, {"guard", "snapshot", "write [text/plain=x]", "write [text/plain=mine]"}},
    };
    for (const auto& c : cases) {
        log.clear();
        pasteboard.items = {item({{"text/plain", "mine"}})};
        const auto posts = injector.posts.size();
        std::function<bool(const ClipboardTransactionActor::ClipboardStep&)> g =
            [&](const ClipboardTransactionActor::ClipboardStep& step) {
                log.append("guard");
                for (int i = 0; i < c.stepsInGuard; ++i)
                    step();
                return c.allow;
            };
        EXPECT_EQ(QCoro::waitFor(actor.performPaste(PasteContent::text("x"),
                                                    ClipboardTransactionActor::textRestoreDelay, 42, std::move(g))),
                  c.allow);
        EXPECT_EQ(log, c.expected) << c.stepsInGuard << c.allow;
        EXPECT_EQ(injector.posts.size(), posts + (c.allow ? 1 : 0));
        EXPECT_EQ(pasteboard.items, QList<PasteboardItem>{item({{"text/plain", "mine"}})});
    }
}

TEST_F(ClipboardTransactionTest, ConcurrentTransactionsRunOneAfterAnotherInArrivalOrder) {
    sleeper.holdSleeps = true;
    auto a = paste("a", guard("a"));
    auto b = paste("b", guard("b"));
    auto c = paste("c", guard("c"));
    // Only the first is in; the others wait for its restore.
    EXPECT_EQ(log.filter("guard"), QStringList({"guard a"}));
    EXPECT_EQ(actor.transactionGate().waiterCount(), 2u);
    sleeper.releaseNext();
    EXPECT_EQ(log.filter("guard"), QStringList({"guard a", "guard b"}));
    sleeper.releaseNext();
    sleeper.releaseNext();
    EXPECT_TRUE(QCoro::waitFor(a) && QCoro::waitFor(b) && QCoro::waitFor(c));
    const QStringList one = {"snapshot", "write [text/plain=%1]", "key 9 control", "sleep 120",
                             "write [text/plain=mine]"};
    QStringList expected;
    for (const QString name : {"a", "b", "c"}) {
        expected << "guard " + name;
        for (const QString& line : one)
            expected << (line.contains("%1") ? line.arg(name) : line);
    }
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(actor.transactionGate().isOccupied());
}

TEST_F(ClipboardTransactionTest, SeveralItemsWithSeveralTypesComeBackAsTheyWere) {
    const QList<PasteboardItem> before = {
        item({{"text/plain", "one"}, {"text/html", "<b>one</b>"}, {"application/x-custom", "\x01\x02"}}),
        item({{"image/png", "\x89PNG"}, {"text/uri-list", "file:///tmp/a.png"}})};
    pasteboard.items = before;
    EXPECT_TRUE(QCoro::waitFor(paste("x", guard("1"))));
    EXPECT_EQ(pasteboard.items, before);
}

TEST_F(ClipboardTransactionTest, ACopyMadeDuringTheWaitIsKept) {
    sleeper.holdSleeps = true;
    auto task = paste("x", guard("1"));
    pasteboard.writeExternally({item({{"text/plain", "copied meanwhile"}})});
    sleeper.releaseNext();
    EXPECT_TRUE(QCoro::waitFor(task));
    EXPECT_EQ(pasteboard.items, QList<PasteboardItem>{item({{"text/plain", "copied meanwhile"}})});
    EXPECT_EQ(log.filter("write [text/plain=mine]").size(), 0); // nothing restored over it
}

TEST_F(ClipboardTransactionTest, AnEmptyClipboardIsEmptyAgainAfterwards) {
    pasteboard.items.clear();
    EXPECT_TRUE(QCoro::waitFor(paste("x", guard("1"))));
    EXPECT_TRUE(pasteboard.items.isEmpty());
    EXPECT_EQ(log.last(), "write (empty)");
}

TEST_F(ClipboardTransactionTest, ACancelledWaitStillRestoresAndReleasesTheGate) {
    sleeper.holdSleeps = true;
    auto first = paste("first", guard("1"));
    auto second = paste("second", guard("2"));
    sleeper.releaseNext(/*cancelled=*/true);
    EXPECT_TRUE(QCoro::waitFor(first));
    EXPECT_EQ(pasteboard.items, QList<PasteboardItem>{item({{"text/plain", "second"}})});
    sleeper.releaseNext();
    EXPECT_TRUE(QCoro::waitFor(second));
    EXPECT_EQ(pasteboard.items, QList<PasteboardItem>{item({{"text/plain", "mine"}})});
    EXPECT_EQ(log.filter("write [text/plain=mine]").size(), 2);
}

// LibreOffice chooses from the list of formats it read up to two seconds before, whoever owns the clipboard now:
// right after the user's content came back it asked ours for a format of his and pasted nothing. Its chord goes
// again once that list is out of date, where the user is still in it; a refusal anywhere else is only logged.
TEST_F(ClipboardTransactionTest, AnApplicationThatAskedForAFormatFromAnOldListGetsTheChordAgainOnceTheListIsStale) {
    const struct {
        const char* name;
        qint32 pid;
        // For each chord, milliseconds after it: a fetch (positive) or a request for a format ours lacks
        // (negative).
        std::vector<std::vector<int>> requests;
        bool movesOn; // the user is in another application by the time the list is stale
        int chords;
    } rows[] = {
        {"an old list, then a fresh one", 11, {{-3}, {4}}, false, 2},
        {"an old list, the user gone elsewhere", 11, {{-3}}, true, 1},
        {"a format it lacks asked after a fetch", 11, {{4, -20}}, false, 1},
        {"a format it lacks, then a fetch of another while the list ages", 11, {{-3, 900}}, false, 1},
        {"an application that reads the list anew every time", 42, {{-3}}, false, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        log.clear();
        injector.posts.clear();
        pasteboard.items = {item({{"text/plain", "mine"}})};
        workspace.frontmost =
            RunningApplication{row.pid, row.pid == 11 ? "org.example.Office" : "org.example.Editor", "Target"};
        std::chrono::steady_clock::time_point chord;
        std::vector<int> requests;
        std::size_t chords = 0;
        std::size_t next = 0;
        injector.onPost = [&](const FakeKeyInjector::Post&) {
            chord = sleeper.time;
            requests = chords < row.requests.size() ? row.requests[chords] : std::vector<int>{};
            ++chords;
            next = 0;
        };
        sleeper.onSleep = [&] {
            for (;
                 next < requests.size() && chord + std::chrono::milliseconds(std::abs(requests[next])) <= sleeper.time;
                 ++next) {
                const auto at = chord + std::chrono::milliseconds(std::abs(requests[next]));
                if (requests[next] > 0)
                    pasteboard.request(at, true);
                else
                    pasteboard.refuse(at);
            }
            if (row.movesOn && sleeper.time - chord > 1s)
                workspace.frontmost = RunningApplication{99, "org.example.Other", "Other"};
        };
        pasteboard.unreadChecks = 1000;
        EXPECT_TRUE(QCoro::waitFor(paste("x", guard("1"), row.pid)));
        EXPECT_EQ(int(injector.posts.size()), row.chords) << log.join(", ").toStdString();
        if (row.chords == 2) {
            EXPECT_TRUE(log.contains("sleep 2050"));
            EXPECT_EQ(log.filter("served [text/plain=x]").size(), 1);
        }
        EXPECT_EQ(log.last(), "write [text/plain=mine]");
        EXPECT_FALSE(actor.transactionGate().isOccupied());
    }
    sleeper.onSleep = {};
    injector.onPost = {};
}

TEST_F(ClipboardTransactionTest, APasteChordThatCouldNotBePostedIsNoSuccess) {
    // The display goes away between the guard and the chord.
    EXPECT_FALSE(QCoro::waitFor(paste("x", [this] {
        injector.displayAvailable = false;
        return true;
    })));
    EXPECT_TRUE(injector.posts.empty());
    EXPECT_EQ(pasteboard.items, QList<PasteboardItem>{item({{"text/plain", "mine"}})});
    EXPECT_FALSE(actor.transactionGate().isOccupied());
}

} // namespace
} // namespace quillmark

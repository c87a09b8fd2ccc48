#include "ExpansionRunFixture.h"

#include "support/BackgroundJobs.h"

#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace quillmark::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ExpansionRunTest : public ExpansionRunFixture {};

TEST_F(ExpansionRunTest, TypedLocalSnippetIsInsertedCountedAndRemembered) {
    const Snippet sig = add(snippet(QStringLiteral(";sig"), QStringLiteral("Best, %clipboard")));
    caret->anchor = CaretAnchor{QRectF(1, 2, 1, 14), editorPid, true, CaretAnchor::Placement::caret};
    type(QStringLiteral("hi ;sig"));
    EXPECT_EQ(workspace->typedKeys, 7); // each key tells the workspace, which learns where keys go ahead of a match
    EXPECT_EQ(coordinator->lastCaretAnchor(), caret->anchor); // taken for a later inline-search form
    ASSERT_EQ(inserter->calls.size(), 1u);
    EXPECT_EQ(inserter->onlyText(), QStringLiteral("Best, from the clipboard"));
    EXPECT_EQ(inserter->calls.front().deleteCount, 4);
    EXPECT_EQ(usageCount(sig.id), 1);
    EXPECT_EQ(coordinator->lastExpandedSnippetId(), sig.id);
    EXPECT_THAT(usage->names, ElementsAre(QStringLiteral("first_expansion")));
    EXPECT_EQ(coordinator->keyBuffer().current(), QString());
}

TEST_F(ExpansionRunTest, ARunTakesTheReadBegunAtTheMatchOnlyForItsOwnSnippet) {
    const Snippet sig = add(snippet(QStringLiteral(";sig"), QStringLiteral("Best")));
    const Snippet addr = add(snippet(QStringLiteral(";addr"), QStringLiteral("1 Main St")));
    // A read begun for one snippet, then a run for another (no match announced it): the other is read.
    run->beginMatch(sig.id);
    auto [attempt, target] = openAttempt();
    run->expandImmediateMatch(TrieMatchResult{addr.id, QStringLiteral(";addr")}, 5, attempt, target);
    settle();
    EXPECT_EQ(inserter->onlyText(), QStringLiteral("1 Main St"));
    EXPECT_EQ(usageCount(addr.id), 1);
    EXPECT_EQ(usageCount(sig.id), 0);
}

TEST_F(ExpansionRunTest, AfterDelimiterErasesTheDelimiterToo) {
    defaults->set(QStringLiteral("triggerMode"), QStringLiteral("afterDelimiter"));
    add(snippet(QStringLiteral(";sig"), QStringLiteral("Best")));
    type(QStringLiteral(";sig "));
    ASSERT_EQ(inserter->calls.size(), 1u);
    EXPECT_EQ(inserter->calls.front().deleteCount, 5);
}

TEST_F(ExpansionRunTest, SnippetDeletedBeforeTheRunTypesNothingAndIsNamedOnlyAfterADelimiter) {
    for (const bool afterDelimiter : {false, true}) {
        SCOPED_TRACE(afterDelimiter);
        ExpansionLog log;
        inserter->calls.clear();
        defaults->set(QStringLiteral("triggerMode"),
                      afterDelimiter ? QStringLiteral("afterDelimiter") : QStringLiteral("immediate"));
        const Snippet gone =
            add(snippet(afterDelimiter ? QStringLiteral(";gone2") : QStringLiteral(";gone1"), QStringLiteral("never")));
        store->deleteSnippet(gone.id); // the trie still holds it until the next reload
        type(afterDelimiter ? QStringLiteral(";gone2 ") : QStringLiteral(";gone1"));
        EXPECT_TRUE(inserter->calls.empty());
        EXPECT_FALSE(coordinator->isExpanding());
        const QString line =
            QStringLiteral("Snippet not found for id: ") + gone.id.toString(QUuid::WithoutBraces).toUpper();
        EXPECT_EQ(log.contains(line), afterDelimiter) << log.messages().join('\n').toStdString();
    }
}

TEST_F(ExpansionRunTest, SharedSnippetExpandsInSharedModeWithoutAUsageCount) {
    // The id as another client sends it (upper case) and as this client writes it (lower case).
    for (const bool upperCase : {false, true}) {
        SCOPED_TRACE(upperCase);
        inserter->calls.clear();
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString abbreviation = upperCase ? QStringLiteral(";up") : QStringLiteral(";low");
        addShared(upperCase ? id.toUpper() : id, abbreviation, QStringLiteral("A%|B"));
        type(abbreviation);
        ASSERT_EQ(inserter->calls.size(), 1u);
        // Shared content never moves the caret: the marker stays as written.
        const auto& text = std::get<MacroResult>(inserter->calls.front().prepared.content);
        EXPECT_EQ(text.text, QStringLiteral("A%|B"));
        EXPECT_FALSE(text.cursorOffset.has_value());
    }
}

TEST_F(ExpansionRunTest, SharedSnippetThatBecameUnsafeEndsSilently) {
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const CachedSharedSnippet loaded = addShared(id, QStringLiteral(";team"), QStringLiteral("fine"));
    // A local snippet with the same id, deleted: a usage count raised for the shared run would land on it.
    Snippet twin = snippet(QStringLiteral(";twin"), QStringLiteral("x"));
    twin.id = QUuid::fromString(id);
    store->createSnippet(twin);
    store->deleteSnippet(twin.id);

    struct Change {
        const char* contentType;
        const char* content;
    };
    for (const Change change :
         {Change{"plainText", "paste %CLIPBOARD"}, Change{"plainText", "%Snippet:x%"}, Change{"plainText", "%KEY:tab%"},
          Change{"richText", "fine"}, Change{"plainText", "fine"}}) {
        SCOPED_TRACE(std::string(change.contentType) + " " + change.content);
        ExpansionLog log;
        inserter->calls.clear();
        db.exec(std::string(R"(UPDATE "sharedSnippetsCache" SET "contentType" = ')") + change.contentType +
                R"(', "content" = ')" + change.content + R"(' WHERE "id" = ')" + id.toStdString() + "'");
        type(QStringLiteral(";team"));
        const bool safe = QByteArray(change.contentType) == "plainText" && QByteArray(change.content) == "fine";
        EXPECT_EQ(inserter->calls.size(), safe ? 1u : 0u);
        EXPECT_THAT(log.messages(), IsEmpty());
    }
    EXPECT_EQ(usageCount(twin.id), 0);
    (void)loaded;
}

TEST_F(ExpansionRunTest, BlockListIsTrimmedExactAndIgnoresEmptyEntries) {
    struct Case {
        const char* list;
        std::optional<QString> frontmost;
        bool blocked;
    };
    const Case cases[] = {
        {" com.a , com.b ", QStringLiteral("com.b"), true},
        {" com.a , com.b ", QStringLiteral("com.a"), true},
        {" com.a , com.b ", QStringLiteral("COM.B"), false},
        {" com.a , com.b ", QStringLiteral("com"), false},
        {",,,", QStringLiteral("com.b"), false},
        {" , com.a", QStringLiteral("com.a"), true},
        {"\tcom.b\t", QStringLiteral("com.b"), true},
        {"com.b\n", QStringLiteral("com.b"), false},
        {"com.b", std::nullopt, false},
        {"com.b", QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.frontmost.value_or("<none>").toStdString());
        inserter->calls.clear();
        Snippet s = snippet(QStringLiteral(";b"), QStringLiteral("text"));
        s.allowedBundleIds = QString::fromUtf8(c.list);
        add(s);
        auto [attempt, target] = openAttempt();
        if (c.frontmost)
            workspace->frontmost->bundleIdentifier = *c.frontmost;
        else
            workspace->frontmost.reset();
        EXPECT_EQ(QCoro::waitFor(run->expand(s, 2, target, attempt, ContentOrigin::local)), !c.blocked);
        EXPECT_EQ(inserter->calls.size(), c.blocked ? 0u : 1u);
        coordinator->finishAttempt(attempt);
        workspace->frontmost = RunningApplication{editorPid, QStringLiteral("org.example.Editor"), {}};
    }
}

TEST_F(ExpansionRunTest, BlockedRunShowsNoFormAndRunsNoScript) {
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("ran"));
    Snippet form = snippet(QStringLiteral(";f"), QStringLiteral("Dear %filltext:name=Who%"));
    form.allowedBundleIds = QStringLiteral("org.example.Editor");
    Snippet script =
        snippet(QStringLiteral(";s"), QStringLiteral("touch '%1'; echo x").arg(marker), ContentType::script);
    script.scriptType = ScriptType::shell;
    script.allowedBundleIds = QStringLiteral("org.example.Editor");
    store->createSnippet(form);
    add(script);
    EXPECT_FALSE(expandNow(form));
    EXPECT_FALSE(expandNow(script));
    EXPECT_EQ(fillIn->requests, 0);
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_TRUE(inserter->calls.empty());
}

// Where the destination tells no caret range (a terminal, an application without accessibility) the form
// still opens and its answer goes in, as plain text does there; with no element at all, too.
TEST_F(ExpansionRunTest, DeferredRunWithoutACaretRangeStillAsksAndInserts) {
    const Snippet form = add(snippet(QStringLiteral(";f"), QStringLiteral("Dear %filltext:name=Who%")));
    fillIn->answers = QHash<QString, QString>{{QStringLiteral("Who"), QStringLiteral("Ann")}};
    accessibility->set(field, ax::selectedTextRange, AccessibilityValue()); // the element tells no selection
    ExpansionLog log;
    EXPECT_TRUE(expandNow(form));
    EXPECT_EQ(fillIn->requests, 1);
    EXPECT_EQ(inserter->onlyText(), QStringLiteral("Dear Ann"));
    EXPECT_FALSE(
        log.contains(QStringLiteral("Cancelled deferred expansion: destination does not expose a caret range")));

    inserter->calls.clear();
    // An application the accessibility interface knows nothing of.
    workspace->frontmost = RunningApplication{5151, QStringLiteral("xterm"), QStringLiteral("xterm")};
    EXPECT_TRUE(expandNow(form));
    EXPECT_EQ(fillIn->requests, 2);
    EXPECT_EQ(inserter->onlyText(), QStringLiteral("Dear Ann"));
}

// A browser asked for its page's accessibility a moment ago tells its caret a little later: the form waits for it
// rather than open at the page's corner, and opens where the search ends once the page had its time.
TEST_F(ExpansionRunTest, AFormWaitsForTheCaretOfAnApplicationBuildingItsTree) {
    const Snippet form = add(snippet(QStringLiteral(";f"), QStringLiteral("Dear %filltext:name=Who%")));
    fillIn->answers = QHash<QString, QString>{{QStringLiteral("Who"), QStringLiteral("Ann")}};
    CaretAnchor corner{QRectF(200, 731, 1, 1), editorPid, false, CaretAnchor::Placement::container};
    corner.settling = true;
    const CaretAnchor measured{QRectF(377, 512, 1, 16), editorPid, true, CaretAnchor::Placement::caret};

    caret->next = {corner, corner};
    caret->anchor = measured;
    type(QStringLiteral(";f"));
    EXPECT_EQ(fillIn->anchorSeen, measured);
    EXPECT_EQ(inserter->onlyText(), QStringLiteral("Dear Ann"));

    inserter->calls.clear();
    caret->anchor = corner;
    caret->columnHints.clear();
    type(QStringLiteral(";f"));
    EXPECT_EQ(fillIn->anchorSeen, corner);
    EXPECT_EQ(inserter->onlyText(), QStringLiteral("Dear Ann"));
    EXPECT_EQ(caret->columnHints.size(), std::size_t(ExpansionCoordinator::maxSettlingRetries + 1));
}

// A form chosen from the search opens at the caret as it is now, not where the last expansion left it.
TEST_F(ExpansionRunTest, InlineSearchFormOpensAtTheCaretOfNow) {
    const Snippet form = add(snippet(QStringLiteral(";f"), QStringLiteral("Dear %filltext:name=Who%")));
    fillIn->answers = QHash<QString, QString>{{QStringLiteral("Who"), QStringLiteral("Ann")}};
    const CaretAnchor stale{QRectF(10, 800, 1, 16), editorPid, true, CaretAnchor::Placement::caret};
    const CaretAnchor current{QRectF(300, 200, 1, 16), editorPid, true, CaretAnchor::Placement::caret};
    coordinator->setLastCaretAnchor(stale);
    caret->anchor = current;
    QCoro::waitFor(run->expandFromInlineSearch(form));
    EXPECT_EQ(fillIn->requests, 1);
    EXPECT_EQ(fillIn->anchorSeen, current);
    EXPECT_EQ(inserter->onlyText(), QStringLiteral("Dear Ann"));
}

// A snippet that must not expand in the application in front is not offered there; elsewhere it is.
TEST_F(ExpansionRunTest, SuggestionsLeaveOutSnippetsBlockedInTheApplicationInFront) {
    Snippet blocked = snippet(QStringLiteral(";hello"), QStringLiteral("Hello"));
    blocked.allowedBundleIds = QStringLiteral("com.other, org.example.Editor");
    store->createSnippet(blocked);
    add(snippet(QStringLiteral(";help"), QStringLiteral("Help")));
    // A snippet of the team's library, which the user blocked in the editor.
    CachedSharedSnippet team;
    team.id = QStringLiteral("a1");
    team.groupId = QStringLiteral("group");
    team.abbreviation = team.title = QStringLiteral(";heads");
    team.content = QStringLiteral("Heads up");
    team.updatedAt = clock->now();
    team.blockedApps = QStringLiteral("com.other, org.example.Editor");
    db.queue()->write([&](SQLite::Database& d) { SharedSnippetCache::upsertCachedSnippet(d, team); });
    ASSERT_TRUE(coordinator->reloadSnippetsNow());
    const auto shownFor = [&](const QString& bundle) -> std::optional<QList<Suggestion>> {
        workspace->frontmost->bundleIdentifier = bundle;
        panel->shown.clear();
        for (const QChar c : QStringLiteral(";he")) {
            const quint64 revision = coordinator->noteTypedKey();
            coordinator->handleKeystroke(QString(c), true, revision);
        }
        // One panel, for ";he": the one for ";h" was due only if no key had followed it.
        if (!test::waitUntil([&] { return !panel->shown.empty(); }, std::chrono::seconds(5)))
            return std::nullopt;
        coordinator->handleReset();
        QList<Suggestion> abbreviations = panel->shown.back().suggestions;
        return abbreviations;
    };
    const auto abbreviationsOf = [](const std::optional<QList<Suggestion>>& list) {
        QStringList names;
        for (const Suggestion& s : list.value_or(QList<Suggestion>{}))
            names.append(s.abbreviation);
        names.sort();
        return names;
    };
    EXPECT_EQ(abbreviationsOf(shownFor(QStringLiteral("org.example.Editor"))), (QStringList{QStringLiteral(";help")}));
    EXPECT_EQ(abbreviationsOf(shownFor(QStringLiteral("org.example.Other"))),
              (QStringList{QStringLiteral(";heads"), QStringLiteral(";hello"), QStringLiteral(";help")}));
}

TEST_F(ExpansionRunTest, InlineSearchInsertsWithoutErasingOrCounting) {
    const Snippet s = add(snippet(QStringLiteral(";i"), QStringLiteral("inline")));
    QCoro::waitFor(run->expandFromInlineSearch(s));
    QCoro::waitFor(run->expandFromInlineSearch(s));
    ASSERT_EQ(inserter->calls.size(), 2u);
    EXPECT_EQ(inserter->calls.front().deleteCount, 0);
    EXPECT_EQ(usageCount(s.id), 0);
    EXPECT_EQ(coordinator->lastExpandedSnippetId(), s.id);
    // The recorder sends it only once; the run reports each success.
    EXPECT_EQ(usage->names.size(), 2);
    EXPECT_FALSE(coordinator->isExpanding());
}

TEST_F(ExpansionRunTest, InlineSearchRefusals) {
    ExpansionLog log;
    Snippet disabled = snippet(QStringLiteral(";d"), QStringLiteral("d"));
    disabled.isEnabled = false;
    store->createSnippet(disabled);
    const Snippet unloaded = snippet(QStringLiteral(";u"), QStringLiteral("u"));
    store->createSnippet(unloaded); // no reload: not in the trie
    QCoro::waitFor(run->expandFromInlineSearch(disabled));
    QCoro::waitFor(run->expandFromInlineSearch(unloaded));
    EXPECT_THAT(log.messages(), IsEmpty());

    const Snippet loaded = add(snippet(QStringLiteral(";l"), QStringLiteral("l")));
    const auto busy = coordinator->beginAttempt(coordinator->inputRevision(), false);
    ASSERT_TRUE(busy);
    QCoro::waitFor(run->expandFromInlineSearch(loaded));
    EXPECT_TRUE(log.contains(QStringLiteral("Ignoring inline expansion while another expansion is active")));
    EXPECT_TRUE(inserter->calls.empty());
    coordinator->finishAttempt(*busy);
}

// A choice that goes nowhere (the guard refused, or no application is in front) is logged; one that arrives
// is not.
TEST_F(ExpansionRunTest, AnInlineSearchChoiceThatIsNotInsertedIsLogged) {
    const Snippet s = add(snippet(QStringLiteral(";i"), QStringLiteral("inline")));
    const QString line = QStringLiteral("A snippet chosen in the search was not inserted: the window it was chosen "
                                        "for was not in front, or the user went on");
    ExpansionLog log;
    QCoro::waitFor(run->expandFromInlineSearch(s));
    EXPECT_FALSE(log.contains(line));
    inserter->result = false;
    QCoro::waitFor(run->expandFromInlineSearch(s));
    EXPECT_EQ(log.messages().count(line), 1);
    inserter->result = true;
    workspace->frontmost.reset();
    QCoro::waitFor(run->expandFromInlineSearch(s));
    EXPECT_EQ(log.messages().count(line), 2);
    EXPECT_EQ(inserter->calls.size(), 2u);
    EXPECT_FALSE(coordinator->isExpanding());
}

// A form that fails counts as cancelled, and says why once.
TEST_F(ExpansionRunTest, FailingFormIsLoggedAndInsertsNothing) {
    add(snippet(QStringLiteral(";f"), QStringLiteral("Dear %filltext:name=Who%")));
    fillIn->fails = true;
    ExpansionLog log;
    type(QStringLiteral(";f"));
    EXPECT_EQ(fillIn->requests, 1);
    EXPECT_TRUE(inserter->calls.empty());
    EXPECT_FALSE(coordinator->isPresentingFillIn());
    EXPECT_EQ(log.messages().count(QStringLiteral("Fill-in form failed: the form for Ann could not open")), 1)
        << log.messages().join('\n').toStdString();
}

TEST_F(ExpansionRunTest, KeyTypedWhileAScriptRunsStopsTheRun) {
    for (const ScriptType type : {ScriptType::shell, ScriptType::javascript}) {
        ExpansionLog log;
        Snippet s = snippet(QStringLiteral(";slow"),
                            type == ScriptType::shell
                                ? QStringLiteral("sleep 0.3; echo late")
                                : QStringLiteral("var t = Date.now(); while (Date.now() - t < 300) {} 'late'"),
                            ContentType::script);
        s.scriptType = type;
        add(s);
        auto [attempt, target] = openAttempt();
        auto task = run->expand(s, 5, target, attempt, ContentOrigin::local);
        ASSERT_TRUE(test::waitUntil([] { return BackgroundJobs::running() > 0; }, std::chrono::seconds(10)));
        coordinator->noteInputEvent(); // the user typed on
        EXPECT_FALSE(QCoro::waitFor(task));
        coordinator->finishAttempt(attempt);
        EXPECT_TRUE(inserter->calls.empty());
        EXPECT_TRUE(log.contains(QStringLiteral("Script execution failed: Script authorization changed")))
            << log.messages().join('\n').toStdString();
    }
    EXPECT_TRUE(test::waitUntil([] { return BackgroundJobs::running() == 0; }, std::chrono::seconds(10)));
}

TEST_F(ExpansionRunTest, ScriptOutputIsInsertedLiterally) {
    Snippet s =
        snippet(QStringLiteral(";js"), QStringLiteral("'%clipboard and %key:tab% and %|'"), ContentType::script);
    s.scriptType = ScriptType::javascript;
    add(s);
    EXPECT_TRUE(expandNow(s));
    const auto& text = std::get<MacroResult>(inserter->calls.at(0).prepared.content);
    EXPECT_EQ(text.text, QStringLiteral("%clipboard and %key:tab% and %|"));
    EXPECT_TRUE(text.keyActions.isEmpty());
    EXPECT_FALSE(text.cursorOffset.has_value());
}

TEST_F(ExpansionRunTest, ScriptFailuresInsertNothingAndAreLogged) {
    struct Case {
        std::optional<ScriptType> type;
        const char* source;
        const char* logLine;
    };
    const Case cases[] = {
        {std::nullopt, "1", "Script snippet has no script type"},
        {ScriptType::applescript, "return 1",
         "Script execution failed: Script error: AppleScript is not available on this system"},
        {ScriptType::shell, "echo oops >&2; exit 1", "Script execution failed: Script error: oops"},
    };
    for (const Case& c : cases) {
        ExpansionLog log;
        Snippet s = snippet(QStringLiteral(";x"), QString::fromUtf8(c.source), ContentType::script);
        s.scriptType = c.type;
        add(s);
        EXPECT_FALSE(expandNow(s));
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logLine))) << log.messages().join('\n').toStdString();
    }
    EXPECT_TRUE(inserter->calls.empty());
}

TEST_F(ExpansionRunTest, RichTextAndImagesWithAndWithoutTheirData) {
    Snippet rich = snippet(QStringLiteral(";r"), QStringLiteral("plain %clipboard"), ContentType::richText);
    Snippet image = snippet(QStringLiteral(";i"), QStringLiteral("unused"), ContentType::image);
    store->createSnippet(rich);
    add(image);
    EXPECT_TRUE(expandNow(rich)); // no data: its plain content, macros and all
    EXPECT_EQ(inserter->onlyText(), QStringLiteral("plain from the clipboard"));
    ExpansionLog log;
    EXPECT_FALSE(expandNow(image));
    EXPECT_EQ(inserter->calls.size(), 1u);
    EXPECT_THAT(log.messages(), IsEmpty());

    rich.richContent = QByteArray("{\\rtf1 x}");
    image.richContent = QByteArray("II*\0", 4);
    inserter->calls.clear();
    EXPECT_TRUE(expandNow(rich));
    EXPECT_TRUE(expandNow(image));
    ASSERT_EQ(inserter->calls.size(), 2u);
    EXPECT_EQ(std::get<PreparedExpansion::RichText>(inserter->calls[0].prepared.content).rtf, *rich.richContent);
    EXPECT_EQ(std::get<PreparedExpansion::Image>(inserter->calls[1].prepared.content).tiff, *image.richContent);
}

TEST_F(ExpansionRunTest, CancelledFormLeavesTheAbbreviationAndFreesTyping) {
    add(snippet(QStringLiteral(";f"), QStringLiteral("Dear %filltext:name=Who%")));
    caret->anchor = CaretAnchor{QRectF(10, 20, 1, 14), editorPid, true, CaretAnchor::Placement::caret};
    ExpansionLog log;
    type(QStringLiteral(";f"));
    EXPECT_EQ(fillIn->requests, 1);
    EXPECT_EQ(fillIn->anchorSeen, caret->anchor);
    EXPECT_TRUE(inserter->calls.empty());
    EXPECT_TRUE(log.contains(QStringLiteral("Fill-in cancelled by user")));
    EXPECT_FALSE(coordinator->isPresentingFillIn());
    // The next trigger is handled at once.
    fillIn->answers = QHash<QString, QString>{{QStringLiteral("Who"), QStringLiteral("Ann")}};
    type(QStringLiteral(";f"));
    EXPECT_EQ(inserter->onlyText(), QStringLiteral("Dear Ann"));
}

TEST_F(ExpansionRunTest, PartIsDecidedBeforeTheFieldOfTheSameName) {
    add(snippet(QStringLiteral(";p"), QStringLiteral("a%fillpart:name=X%[%filltext:name=X%]%fillpartend%b")));
    fillIn->answers = QHash<QString, QString>{{QStringLiteral("X"), QStringLiteral("true")}};
    type(QStringLiteral(";p"));
    // Had the field been filled first, the part would have been judged by its text.
    EXPECT_EQ(inserter->onlyText(), QStringLiteral("a[true]b"));
}

TEST_F(ExpansionRunTest, NestedSnippetFoundByLowerCasedName) {
    add(snippet(QStringLiteral("Sig"), QStringLiteral("-- me")));
    add(snippet(QStringLiteral(";n"), QStringLiteral("bye %snippet:SIG%")));
    type(QStringLiteral(";n"));
    EXPECT_EQ(inserter->onlyText(), QStringLiteral("bye -- me"));
}

TEST_F(ExpansionRunTest, RefusedInsertionNeitherCountsNorRemembers) {
    const Snippet s = add(snippet(QStringLiteral(";r"), QStringLiteral("r")));
    inserter->result = false;
    type(QStringLiteral(";r"));
    EXPECT_EQ(inserter->calls.size(), 1u);
    EXPECT_EQ(usageCount(s.id), 0);
    EXPECT_FALSE(coordinator->lastExpandedSnippetId().has_value());
    EXPECT_THAT(usage->names, IsEmpty());
}

// Quit waits, within a bound, for every job off the main thread: a reload of the library and a running script
// both finish before the road and the database go away (the sanitizers watch the teardown).
using QuitTest = ExpansionRunFixture;

TEST_F(QuitTest, WaitsForARunningReloadAndScriptBeforeTheDatabaseCloses) {
    Snippet s = snippet(QStringLiteral(";slow"), QStringLiteral("sleep 0.3; echo late"), ContentType::script);
    s.scriptType = ScriptType::shell;
    add(s);
    auto [attempt, target] = openAttempt();
    auto task = run->expand(s, 5, target, attempt, ContentOrigin::local);
    ASSERT_TRUE(test::waitUntil([] { return BackgroundJobs::running() > 0; }, std::chrono::seconds(10)));
    // A change to the library makes the reload read it again, on a job of its own.
    const Snippet later = snippet(QStringLiteral(";later"), QStringLiteral("later"));
    store->createSnippet(later);
    const QFuture<void> reloaded = coordinator->reloadSnippets();

    EXPECT_TRUE(BackgroundJobs::waitForAll(std::chrono::seconds(10)));
    EXPECT_EQ(BackgroundJobs::running(), 0);
    EXPECT_TRUE(reloaded.isFinished());
    EXPECT_TRUE(coordinator->loadedSnippetIDs().contains(later.id));
    EXPECT_TRUE(QCoro::waitFor(task));
    coordinator->finishAttempt(attempt);
}

} // namespace
} // namespace quillmark::test

#pragma once

// A coordinator over a real library database with scriptable desktop, fill-in form, inserter and usage events,
// and the expansion run installed on it, for the tests of one expansion from trigger to insertion.

#include "support/WaitUntil.h"

#include "expansion/ExpansionCoordinatorFixture.h"

#include "expansion/CaretLocator.h"
#include "expansion/ExpansionCoordinator.h"
#include "expansion/ExpansionRun.h"
#include "expansion/FillInProvider.h"
#include "expansion/PendingFillInAnchor.h"
#include "expansion/UsageEventSink.h"
#include "expansion/insertion/ExpansionInserter.h"
#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"
#include "support/Clock.h"
#include "support/Log.h"

#include "support/FakeAccessibility.h"
#include "support/FakeUserDefaults.h"
#include "support/FakeWorkspace.h"
#include "support/LogCapture.h"
#include "support/TestDatabase.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace quillmark::test {

class RecordingUsageEvents final : public UsageEventSink {
public:
    void recordOnce(const QString& name) override { names.append(name); }
    QStringList names;
};

// Answers each form from a script; counts the forms. Called on the form's own thread.
class ScriptedFillIn final : public FillInProvider {
public:
    std::optional<QHash<QString, QString>> requestFillInValues(const Snippet&,
                                                               const QList<FillInField>& fields) override {
        std::lock_guard lock(mutex);
        ++requests;
        lastFields = fields;
        anchorSeen = pendingFillInAnchor().get();
        if (fails)
            throw std::runtime_error("the form for Ann could not open");
        return answers;
    }
    std::mutex mutex;
    int requests = 0;
    QList<FillInField> lastFields;
    std::optional<CaretAnchor> anchorSeen;
    std::optional<QHash<QString, QString>> answers;
    bool fails = false;
};

// Records what would be inserted; answers `result`.
class RecordingInserter final : public ExpansionInserter {
public:
    struct Call {
        PreparedExpansion prepared;
        Snippet snippet;
        int deleteCount = 0;
    };
    QCoro::Task<bool> insertPreparedExpansion(PreparedExpansion prepared, Snippet snippet, ExpansionTarget,
                                              int deleteCount, ExpansionInputState::Attempt) override {
        calls.push_back({std::move(prepared), std::move(snippet), deleteCount});
        co_return result;
    }
    // The text of the only insertion so far ("" when none or not text).
    QString onlyText() const {
        if (calls.size() != 1)
            return QStringLiteral("<%1 insertions>").arg(calls.size());
        if (const auto* text = std::get_if<MacroResult>(&calls.front().prepared.content))
            return text->text;
        return QStringLiteral("<not text>");
    }
    std::vector<Call> calls;
    bool result = true;
};

// Messages of the expansion log category, with private values shown, through the shared capture.
class ExpansionLog {
public:
    ExpansionLog() { log::setPrivateValuesShown(true); }
    ~ExpansionLog() { log::setPrivateValuesShown(false); }
    QStringList messages() const {
        QStringList texts;
        for (const LogCapture::Line& line : capture_.lines())
            texts.append(line.message);
        return texts;
    }
    bool contains(const QString& text) const { return messages().contains(text); }

private:
    LogCapture capture_{"app.quillmark.ExpansionCoordinator"};
};

class ExpansionRunFixture : public ::testing::Test, public CoordinatorFakes {
protected:
    static constexpr qint32 editorPid = 4242;

    void SetUp() override {
        workspace->frontmost =
            RunningApplication{editorPid, QStringLiteral("org.example.Editor"), QStringLiteral("Editor")};
        field = accessibility->makeElement(QStringLiteral("field"), editorPid);
        accessibility->set(field, ax::selectedTextRange, AccessibilityTextRange{5, 0});
        accessibility->set(field, ax::value, QStringLiteral("hello"));
        accessibility->focus(field);

        ExpansionCoordinator::Dependencies deps = dependencies(store, cache);
        deps.workspace = workspace;
        // The run's tasks and the coordinator's hand-offs go through the Qt event loop, as in the program.
        deps.mainQueue = nullptr;
        coordinator = ExpansionCoordinator::create(std::move(deps));
        coordinator->setFillInProvider(fillIn);
        run = ExpansionRun::install(
            {coordinator, workspace, accessibility, inserter, usage, [this] { return clipboardText; }, nullptr, {}});
    }

    Snippet snippet(const QString& abbreviation, const QString& content, ContentType type = ContentType::plainText) {
        Snippet s;
        s.id = QUuid::createUuid();
        s.title = abbreviation;
        s.abbreviation = abbreviation;
        s.content = content;
        s.contentType = type;
        s.createdAt = clock->now();
        s.updatedAt = clock->now();
        return s;
    }

    // Stores the snippet in the local library and reloads the coordinator.
    Snippet add(Snippet s) {
        store->createSnippet(s);
        EXPECT_TRUE(coordinator->reloadSnippetsNow());
        return s;
    }

    CachedSharedSnippet addShared(const QString& id, const QString& abbreviation, const QString& content) {
        CachedSharedSnippet row;
        row.id = id;
        row.groupId = QStringLiteral("group");
        row.title = abbreviation;
        row.abbreviation = abbreviation;
        row.content = content;
        row.updatedAt = clock->now();
        db.queue()->write([&](SQLite::Database& d) { SharedSnippetCache::upsertCachedSnippet(d, row); });
        EXPECT_TRUE(coordinator->reloadSnippetsNow());
        return row;
    }

    // Types each character as the capture would hand it over, then waits until the attempt it opened (if
    // any) has ended.
    void type(const QString& text) {
        for (const QChar c : text) {
            const quint64 revision = coordinator->noteInputEvent();
            coordinator->handleKeystroke(QString(c), false, revision);
        }
        settle();
    }

    void settle() {
        // The task starts on the next turn of the event loop; it has ended once no attempt is open.
        QCoreApplication::processEvents();
        EXPECT_TRUE(test::waitUntil([this] { return !coordinator->isExpanding(); }, std::chrono::seconds(10)));
        QCoreApplication::processEvents();
    }

    qint64 usageCount(const QUuid& id) {
        qint64 count = -1;
        db.queue()->read([&](SQLite::Database& d) {
            SQLite::Statement q(d, R"(SELECT "usageCount" FROM "snippets" WHERE "id" = ?)");
            q.bind(1, id.toString(QUuid::WithoutBraces).toUpper().toStdString());
            if (q.executeStep())
                count = q.getColumn(0).getInt64();
        });
        return count;
    }

    // An attempt opened as the inline search opens one, and the destination as it is now.
    std::pair<ExpansionInputState::Attempt, ExpansionTarget> openAttempt() {
        const auto attempt = coordinator->beginAttempt(coordinator->inputRevision(), false);
        EXPECT_TRUE(attempt.has_value());
        std::optional<ExpansionTarget> target = run->captureTarget(QString());
        EXPECT_TRUE(target.has_value());
        return {*attempt, target.value_or(ExpansionTarget{})};
    }

    bool expandNow(const Snippet& s, ContentOrigin origin = ContentOrigin::local) {
        auto [attempt, target] = openAttempt();
        const bool inserted = QCoro::waitFor(run->expand(s, 3, target, attempt, origin));
        coordinator->finishAttempt(attempt);
        return inserted;
    }

    TestDatabase db;
    std::shared_ptr<SharedSnippetCache> cache = std::make_shared<SharedSnippetCache>(db.queue());
    std::shared_ptr<SnippetStore> store = std::make_shared<SnippetStore>(db.queue(), clock, *cache);
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
    std::shared_ptr<RecordingInserter> inserter = std::make_shared<RecordingInserter>();
    std::shared_ptr<RecordingUsageEvents> usage = std::make_shared<RecordingUsageEvents>();
    std::shared_ptr<ScriptedFillIn> fillIn = std::make_shared<ScriptedFillIn>();
    QString clipboardText = QStringLiteral("from the clipboard");
    AccessibilityElement field;
    std::shared_ptr<ExpansionCoordinator> coordinator;
    std::shared_ptr<ExpansionRun> run;
};

} // namespace quillmark::test

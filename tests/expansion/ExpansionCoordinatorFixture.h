#pragma once

#include "support/FakeCaretLocator.h"
#include "support/FakeInputSource.h"
#include "support/FakeSnippetIndexSource.h"
#include "support/FakeSuggestionPresenter.h"
#include "support/FakeUserDefaults.h"
#include "support/ManualMainQueue.h"
#include "support/RecordingTaskLauncher.h"

#include "expansion/ExpansionCoordinator.h"
#include "library/SharedSnippetCache.h"
#include "library/Snippet.h"
#include "library/SnippetStore.h"
#include "support/Clock.h"
#include "support/StorageForms.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace quillmark {

// A local snippet row for the fake library.
inline SnippetIndexRow localRow(const QUuid& id, const QString& abbreviation, const QString& content,
                                qint64 updatedAtMs = 1000, bool caseSensitive = true) {
    return {id, {}, QStringLiteral("Title of ") + abbreviation, abbreviation, {}, content, updatedAtMs, caseSensitive};
}

// A shared row as the cache holds it: the id text as sent, and its UUID when it is one.
inline SnippetIndexRow sharedRow(const QString& id, const QString& abbreviation, const QString& content,
                                 std::optional<qint64> updatedAtMs = 1000, bool caseSensitive = true,
                                 const QString& contentType = QStringLiteral("plainText")) {
    return {storage::uuidFromText(id).value_or(QUuid()),
            id,
            QStringLiteral("Shared ") + abbreviation,
            abbreviation,
            contentType,
            content,
            updatedAtMs,
            caseSensitive};
}

// The coordinator's collaborators as fakes, built here only. A test adds or swaps what it is about (a monitor,
// a real library, the Qt main queue).
class CoordinatorFakes {
public:
    ExpansionCoordinator::Dependencies dependencies() {
        ExpansionCoordinator::Dependencies deps;
        deps.inputSource = inputSource;
        deps.userDefaults = defaults;
        deps.clock = clock;
        deps.caretLocator = caret;
        deps.suggestions = panel;
        deps.mainQueue = mainQueue;
        deps.indexSource = source;
        deps.taskLauncher = launcher;
        deps.isAccessibilityTrusted = [this] { return trusted; };
        return deps;
    }

    // The same collaborators, reading a real library instead of the fake rows.
    ExpansionCoordinator::Dependencies dependencies(std::shared_ptr<SnippetStore> store,
                                                    std::shared_ptr<SharedSnippetCache> sharedCache) {
        ExpansionCoordinator::Dependencies deps = dependencies();
        deps.store = std::move(store);
        deps.sharedCache = std::move(sharedCache);
        deps.indexSource = nullptr;
        return deps;
    }

    bool trusted = true;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<FakeUserDefaults> defaults = std::make_shared<FakeUserDefaults>();
    std::shared_ptr<FakeInputSource> inputSource = std::make_shared<FakeInputSource>();
    std::shared_ptr<FakeCaretLocator> caret = std::make_shared<FakeCaretLocator>();
    std::shared_ptr<FakeSuggestionPresenter> panel = std::make_shared<FakeSuggestionPresenter>();
    std::shared_ptr<ManualMainQueue> mainQueue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FakeSnippetIndexSource> source = std::make_shared<FakeSnippetIndexSource>();
    std::shared_ptr<RecordingTaskLauncher> launcher = std::make_shared<RecordingTaskLauncher>();
};

// A coordinator over fakes, with no keystroke monitor. Keys go straight to the delegate operations, each
// with the revision a fresh input event gives it, as the monitor would hand it over.
class CoordinatorFixture : public ::testing::Test, public CoordinatorFakes {
public:
    CoordinatorFixture() {
        defaults->registerDefaults({{QStringLiteral("expansionEnabled"), true}});
        coordinator = ExpansionCoordinator::create(dependencies());
    }

    // Loads the given library into the coordinator.
    void load(std::vector<SnippetIndexRow> local, std::vector<SnippetIndexRow> shared = {}) {
        source->setRows(std::move(local), std::move(shared));
        ASSERT_TRUE(coordinator->reloadSnippetsNow());
    }

    // One key-down as the monitor delivers it.
    void type(const QString& text, bool allowSuggestions = true) {
        const quint64 revision = coordinator->noteInputEvent();
        coordinator->handleKeystroke(text, allowSuggestions, revision);
    }

    // Each character as its own key, a tenth of a second apart.
    void typeKeys(const QString& keys) {
        for (QChar c : keys) {
            clock->advance(0.1);
            type(QString(c));
        }
    }

    void setTriggerMode(const QString& mode) { defaults->set(QStringLiteral("triggerMode"), mode); }

    QString buffer() { return coordinator->keyBuffer().current(); }

    Snippet snippet(const QUuid& id, bool enabled = true) {
        Snippet s;
        s.id = id;
        s.isEnabled = enabled;
        return s;
    }

    std::shared_ptr<ExpansionCoordinator> coordinator;
};

} // namespace quillmark

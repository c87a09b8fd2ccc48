#pragma once

#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"
#include "support/Clock.h"
#include "support/FakeLibraryStore.h"
#include "support/LogCapture.h"
#include "support/NotificationCenter.h"
#include "support/StorageForms.h"
#include "support/TestDatabase.h"
#include "support/WaitUntil.h"
#include "ui/library/ConcurrentLibraryStore.h"
#include "ui/library/MainViewModel.h"

#include <QCoroTask>

#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

namespace quillmark::test {

// Where the view model's store answers from: the in-memory fake, or the real store on a real database (with
// the fake around it to hold, fail and count calls).
enum class Backend { fake, real };

inline std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::fake ? "Fake" : "Real";
}

// One library window's model over a store, its own notification centre and a clock that stands still. Every
// test of the suite runs once on each backend.
class LibraryModelTest : public ::testing::TestWithParam<Backend> {
public:
    LibraryModelTest() {
        notifications.addObjectObserver(notifications::snippetsDidSync,
                                        [this](const QVariantMap&, const void* object) { posts.push_back(object); });
        rebuild();
    }

    // A store call still on its way when the model goes would never resume its caller. Calls a test holds stay.
    void TearDown() override {
        if (store) {
            EXPECT_TRUE(store->waitUntilAtRest()) << "a store call never ended";
        }
    }

    // A fresh, empty library with a new model over it.
    void rebuild() {
        model.reset();
        store.reset();
        real.reset();
        cache.reset();
        database.reset();
        posts.clear();
        milestones.clear();
        if (GetParam() == Backend::real) {
            database = std::make_unique<TestDatabase>();
            cache = std::make_shared<SharedSnippetCache>(database->queue());
            real = std::make_shared<ConcurrentLibraryStore>(database->queue(), clock, cache);
            store = std::make_shared<FakeLibraryStore>(real);
        } else {
            store = std::make_shared<FakeLibraryStore>(clock);
        }
        model = std::make_unique<MainViewModel>(store, notifications, clock,
                                                [this](qint64 count) { milestones.push_back(count); });
    }

    static QUuid uuid(int n) {
        return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar('0')));
    }

    static Snippet snippet(int n, const QString& title, const QString& abbreviation = {},
                           std::optional<QUuid> groupId = std::nullopt, bool enabled = true) {
        Snippet s;
        s.id = uuid(n);
        s.title = title;
        s.abbreviation = abbreviation;
        s.content = QStringLiteral("content %1").arg(n);
        s.fillInFieldsData = QByteArray("[]");
        s.groupId = groupId;
        s.isEnabled = enabled;
        s.createdAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
        s.updatedAt = s.createdAt;
        return s;
    }

    static SnippetGroup group(int n, const QString& name, qint64 sortOrder) {
        SnippetGroup g;
        g.id = uuid(1000 + n);
        g.name = name;
        g.sortOrder = sortOrder;
        return g;
    }

    static CachedSharedSnippet shared(const QString& id, const QString& groupId, const QString& title) {
        CachedSharedSnippet s;
        s.id = id;
        s.groupId = groupId;
        s.title = title;
        s.abbreviation = QStringLiteral(";") + id;
        s.content = title;
        s.updatedBy = QStringLiteral("someone");
        s.updatedAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
        return s;
    }

    // --- The library as another window or the synchroniser changes it (no call of the model's store) ---

    // Stored one second after the previous one, so the newest seeded comes first.
    void seed(Snippet s) {
        clock->advance(1);
        s.updatedAt = clock->now();
        if (real) {
            real->snippetStore().createSnippet(s);
        } else {
            store->memory().rows.push_back({s, 0});
        }
    }
    void seedGroup(const SnippetGroup& g) {
        if (real)
            real->snippetStore().saveGroup(g);
        else
            store->memory().groups.push_back(g);
    }
    void seedShared(const CachedSharedSnippet& s) {
        if (real)
            database->queue()->write([&](SQLite::Database& db) { SharedSnippetCache::upsertCachedSnippet(db, s); });
        else
            store->memory().shared.push_back(s);
    }
    // What an import that rewrites the snippet's content does to its revision.
    void raiseRevision(const QUuid& id) {
        if (real) {
            database->queue()->write([&](SQLite::Database& db) {
                SQLite::Statement update(db, "UPDATE snippets SET editorContentRevision = editorContentRevision + 1 "
                                             "WHERE id = ?");
                update.bind(1, storage::uuidText(id).toStdString());
                update.exec();
            });
        } else {
            ++store->memory().find(id)->revision;
        }
    }
    void deleteElsewhere(const QUuid& id) {
        if (real) {
            real->snippetStore().deleteSnippet(id);
        } else {
            auto* row = store->memory().find(id);
            row->snippet.isDeleted = true;
            row->snippet.isEnabled = false;
            ++row->revision;
        }
    }
    std::optional<Snippet> stored(const QUuid& id) {
        if (real)
            return database->queue()->read(
                [&](SQLite::Database& db) { return SnippetStore::fetchStoredSnippet(db, id); });
        if (auto* row = store->memory().find(id))
            return row->snippet;
        return std::nullopt;
    }
    std::vector<CachedSharedSnippet> storedShared() {
        if (real)
            return cache->fetchAllSnippets();
        return store->memory().shared;
    }

    // --- Running the model ---

    // Runs the event loop until the task has finished; returns its value or rethrows its error.
    template <typename T> static T finish(QCoro::Task<T> task) {
        struct Outcome {
            std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
            std::exception_ptr error;
            bool done = false;
        } outcome;
        capture(std::move(task), &outcome);
        if (!waitUntil([&] { return outcome.done; }, std::chrono::seconds(20)))
            throw std::runtime_error("the task did not finish");
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*outcome.value);
    }
    template <typename T, typename Outcome> static QCoro::Task<> capture(QCoro::Task<T> task, Outcome* outcome) {
        try {
            if constexpr (std::is_void_v<T>)
                co_await task;
            else
                outcome->value = co_await task;
        } catch (...) {
            outcome->error = std::current_exception();
        }
        outcome->done = true;
    }
    void load() { finish(model->load()); }
    // Waits until the model has finished one more load than `loads` (its count is the last step of a load).
    bool waitForLoads(size_t loads) {
        return waitUntil([&] { return milestones.size() >= loads; });
    }
    std::vector<QString> titles(const std::vector<Snippet>& snippets) const {
        std::vector<QString> result;
        for (const Snippet& s : snippets)
            result.push_back(s.title);
        return result;
    }
    std::vector<QString> titles(const std::vector<const Snippet*>& snippets) const {
        std::vector<QString> result;
        for (const Snippet* s : snippets)
            result.push_back(s->title);
        return result;
    }

    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::unique_ptr<TestDatabase> database;
    std::shared_ptr<SharedSnippetCache> cache;
    std::shared_ptr<ConcurrentLibraryStore> real;
    std::shared_ptr<FakeLibraryStore> store;
    NotificationCenter notifications;
    std::vector<const void*> posts;
    std::vector<qint64> milestones;
    std::unique_ptr<MainViewModel> model;
};

} // namespace quillmark::test

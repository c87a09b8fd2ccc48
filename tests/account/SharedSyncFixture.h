#pragma once

#include "AccountFakes.h"
#include "account/QuillmarkAPIClient.h"
#include "account/SharedLibrarySyncService.h"
#include "support/FakeSharedSynchroniser.h"
#include "support/FakeUserDefaults.h"
#include "support/NotificationCenter.h"
#include "support/TestDatabase.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <deque>
#include <variant>

namespace quillmark {

// A synchroniser over the real cache on a temporary database, with the service, the account, the waits and the
// clock in the test's hands.
class SharedSyncFixture : public ::testing::Test {
public:
    // One scripted answer: a page, an error, or a page held until the test opens the gate.
    struct Answer {
        std::variant<SyncResponse, std::exception_ptr> result;
        Gate* hold = nullptr;
        std::function<void()> beforeAnswer;
    };

    SharedSyncFixture() { service = std::make_unique<SharedLibrarySyncService>(collaborators()); }

    SharedLibrarySyncService::Collaborators collaborators() {
        return SharedLibrarySyncService::Collaborators{
            cache,
            scheduler,
            centre,
            defaults,
            clock,
            [this] {
                ++accessReads;
                if (onAccess)
                    onAccess(accessReads);
                return access;
            },
            [this](QString path) { return answer(std::move(path)); },
            [this](const QString& userID) -> std::optional<QString> {
                ++tokenReads;
                return userID == access.userID ? token : std::nullopt;
            },
            [this](QString groupID, QString used) { return unsubscribeCall(std::move(groupID), std::move(used)); },
            [this] { ++notifies; },
            [this](double seconds) { return virtualWait(seconds); },
        };
    }

    QCoro::Task<SyncResponse> answer(QString path) {
        paths.append(path);
        if (answers.empty())
            throw APIError::serverError(500);
        Answer next = std::move(answers.front());
        answers.pop_front();
        if (next.hold)
            co_await next.hold->wait();
        if (next.beforeAnswer)
            next.beforeAnswer();
        if (auto* error = std::get_if<std::exception_ptr>(&next.result))
            std::rethrow_exception(*error);
        co_return std::get<SyncResponse>(next.result);
    }

    QCoro::Task<> unsubscribeCall(QString groupID, QString used) {
        unsubscribed.append(groupID + QLatin1Char(' ') + used);
        if (unsubscribeError)
            std::rethrow_exception(unsubscribeError);
        co_return;
    }

    QCoro::Task<> virtualWait(double seconds) {
        waits.push_back(seconds);
        clock->advance(seconds);
        co_return;
    }

    void givePage(SyncResponse page) { answers.push_back(Answer{std::move(page), nullptr, {}}); }
    template <class E> void giveError(E error) {
        answers.push_back(Answer{std::make_exception_ptr(error), nullptr, {}});
    }

    static SyncGroup group(const QString& id, const QString& action = QStringLiteral("updated")) {
        return FakeSharedSynchroniser::group(id, action);
    }

    static SyncSnippet snippet(const QString& id, const QString& groupId,
                               const QString& action = QStringLiteral("updated")) {
        SyncSnippet s;
        s.id = id;
        s.groupId = groupId;
        s.title = QStringLiteral("Title ") + id;
        s.abbreviation = QStringLiteral(";") + id;
        s.content = QStringLiteral("Content ") + id;
        s.action = action;
        s.updatedAt = QStringLiteral("2026-03-01T10:00:00Z");
        return s;
    }

    // A page with the member group "m" and the subscribed group "s".
    static SyncResponse page(QList<SyncSnippet> snippets, std::optional<bool> hasMore = std::nullopt,
                             std::optional<QString> nextCursor = std::nullopt,
                             QString serverTime = QStringLiteral("2026-03-02T09:30:15.250Z")) {
        SyncResponse p;
        p.memberGroups = {group(QStringLiteral("m"))};
        p.subscribedGroups = {group(QStringLiteral("s"))};
        p.snippets = std::move(snippets);
        p.serverTime = std::move(serverTime);
        p.hasMore = hasMore;
        p.nextCursor = std::move(nextCursor);
        return p;
    }

    void runSync() {
        const auto outcome = awaitTask(asDone(service->sync()));
        ASSERT_TRUE(outcome.done);
        ASSERT_FALSE(outcome.error);
    }

    // Ids of every cached row, tombstones included, sorted.
    QStringList cachedIds() {
        QStringList ids = db.queue()->read([](SQLite::Database& d) {
            QStringList found;
            SQLite::Statement query(d, "SELECT id FROM sharedSnippetsCache");
            while (query.executeStep())
                found.append(QString::fromStdString(query.getColumn(0).getString()));
            return found;
        });
        ids.sort();
        return ids;
    }

    qint64 stagedRows() {
        return db.queue()->read(
            [](SQLite::Database& d) { return d.execAndGet("SELECT COUNT(*) FROM sharedSyncStaging").getInt64(); });
    }

    TestDatabase db;
    SharedSnippetCache cache{db.queue()};
    ManualScheduler scheduler;
    NotificationCenter centre;
    FakeUserDefaults defaults;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    SharedSyncAccess access{QStringLiteral("user-1"), true, true};
    std::optional<QString> token = QStringLiteral("token-1");
    std::exception_ptr unsubscribeError;

    std::deque<Answer> answers;
    QStringList paths;
    QStringList unsubscribed;
    std::vector<double> waits;
    int notifies = 0;
    int accessReads = 0;
    // Called at every read of the account, with the number of reads so far: lets a test act between steps.
    std::function<void(int)> onAccess;
    int tokenReads = 0;
    std::unique_ptr<SharedLibrarySyncService> service;
};

} // namespace quillmark

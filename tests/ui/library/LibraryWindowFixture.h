#pragma once

// The library window over a real library in a temporary database, with a scriptable account and
// synchroniser, and editor and sign-in sheet hosts that record what the window asks of them.

#include "account/AuthService.h"
#include "account/QuillmarkAPIClient.h"
#include "account/SharedSyncService.h"
#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"
#include "support/Clock.h"
#include "support/FakeLibraryStore.h"
#include "support/FakePermission.h"
#include "support/FakeUserDefaults.h"
#include "support/NotificationCenter.h"
#include "support/TestDatabase.h"
#include "support/WaitUntil.h"
#include "ui/library/ConcurrentLibraryStore.h"
#include "ui/library/GroupListView.h"
#include "ui/library/MainView.h"
#include "ui/library/SignInSheetHost.h"
#include "ui/library/SnippetEditorHost.h"
#include "ui/shell/PermissionService.h"
#include "ui/shell/ShellFixtures.h"

#include <QDialog>
#include <QLabel>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

namespace quillmark::test {

class FakeAccount final : public AuthService {
public:
    QCoro::Task<> initialize() override { co_return; }
    bool isLoggedIn() const override { return loggedIn; }
    bool isManualSignOut() const override { return false; }
    int observeLoggedIn(LoginObserver observer) override {
        observer(loggedIn);
        loginObservers.emplace(nextToken, std::move(observer));
        return nextToken++;
    }
    void removeLoginObserver(int token) override { loginObservers.erase(token); }
    std::optional<QString> userEmail() const override { return email; }
    std::optional<QString> currentUserID() const override { return std::nullopt; }
    std::optional<QString> currentAccessToken() const override { return token; }
    bool showLoginRequired() const override { return showLogin; }
    void setShowLoginRequired(bool show) override {
        showLogin = show;
        publish();
    }
    int observeState(StateObserver observer) override {
        stateObservers.emplace(nextToken, std::move(observer));
        return nextToken++;
    }
    void removeStateObserver(int token) override { stateObservers.erase(token); }
    void handleSignInSuccess(const SignInUser&) override {}
    QCoro::Task<> signOut() override { co_return; }
    SignInClient& signInClient() override { return client_; }

    void setLoggedIn(bool value, std::optional<QString> address = std::nullopt) {
        loggedIn = value;
        email = std::move(address);
        for (const auto& [token, observer] : std::map(loginObservers))
            observer(value);
        publish();
    }
    void publish() {
        for (const auto& [token, observer] : std::map(stateObservers))
            observer();
    }

    bool loggedIn = false;
    std::optional<QString> email;
    std::optional<QString> token;
    bool showLogin = false;
    std::map<int, LoginObserver> loginObservers;
    std::map<int, StateObserver> stateObservers;
    int nextToken = 1;

private:
    UnavailableSignInClient client_;
};

class FakeSync final : public SharedSyncService {
public:
    enum class Unsubscribe { succeed, fail, cancel };

    QCoro::Task<> restoreDownloadedGroups() override { co_return; }
    void start() override {}
    void stop() override {}
    QCoro::Task<> purgeForLogout() override { co_return; }
    QCoro::Task<> sync() override {
        ++syncCalls;
        if (onSync)
            onSync();
        co_return;
    }
    QList<SyncGroup> memberGroups() const override { return members; }
    QList<SyncGroup> subscribedGroups() const override { return subscribed; }
    bool syncError() const override { return error; }
    int observe(std::function<void()> observer) override {
        observers.emplace(nextToken, std::move(observer));
        return nextToken++;
    }
    void removeObserver(int token) override { observers.erase(token); }
    QCoro::Task<> unsubscribe(QString groupID) override {
        unsubscribed.append(groupID);
        if (outcome == Unsubscribe::cancel)
            throw CancellationError();
        if (outcome == Unsubscribe::fail)
            throw APIError::serverError(500);
        const auto without = [&](QList<SyncGroup>& groups) {
            groups.removeIf([&](const SyncGroup& group) { return group.id == groupID; });
        };
        without(members);
        without(subscribed);
        publish();
        co_return;
    }

    void setGroups(QList<SyncGroup> member, QList<SyncGroup> subscription) {
        members = std::move(member);
        subscribed = std::move(subscription);
        publish();
    }
    void publish() {
        for (const auto& [token, observer] : std::map(observers))
            observer();
    }

    QList<SyncGroup> members;
    QList<SyncGroup> subscribed;
    bool error = false;
    Unsubscribe outcome = Unsubscribe::succeed;
    QStringList unsubscribed;
    int syncCalls = 0;
    std::function<void()> onSync;
    std::map<int, std::function<void()>> observers;
    int nextToken = 1;
};

// Each editor is a label; the host keeps every set of inputs it was given.
class RecordingEditorHost final : public SnippetEditorHost {
public:
    QWidget* makeEditor(const SnippetEditorInputs& inputs, QWidget* parent) override {
        ++made;
        last = inputs;
        auto* editor = new QLabel(parent);
        editor->setObjectName(QStringLiteral("recorded-editor"));
        return editor;
    }
    void updateEditor(QWidget*, const SnippetEditorInputs& inputs) override {
        ++updated;
        last = inputs;
    }

    int made = 0;
    int updated = 0;
    SnippetEditorInputs last;
};

class RecordingSheetHost final : public SignInSheetHost {
public:
    QDialog* makeSheet(Binding given, QWidget* parent) override {
        ++made;
        binding = given;
        auto* sheet = new QDialog(parent);
        sheet->setFixedWidth(380);
        sheet->setMinimumHeight(400);
        last = sheet;
        return sheet;
    }

    int made = 0;
    Binding binding;
    QPointer<QDialog> last;
};

// Runs a task to its end without waiting for it here.
inline QCoro::Task<> detach(QCoro::Task<> task) {
    co_await std::move(task);
}

inline SyncGroup syncGroup(const QString& id, std::optional<QString> role = std::nullopt, QString name = {}) {
    return SyncGroup{id, name.isEmpty() ? QStringLiteral("Group ") + id : name, std::nullopt, QStringLiteral("updated"),
                     std::move(role)};
}

class LibraryWindowTest : public ::testing::Test {
public:
    LibraryWindowTest() {
        real = std::make_shared<ConcurrentLibraryStore>(database.queue(), clock, cache);
        notifications.addObjectObserver(notifications::snippetsDidSync,
                                        [this](const QVariantMap&, const void* object) { posts.push_back(object); });
        permissions.publishReadiness(ExpansionReadiness::ready);
    }

    ~LibraryWindowTest() override {
        view.reset();
        // Work the view started finishes before the database goes.
        if (store)
            store->waitUntilAtRest();
        else
            waitUntil([] { return false; }, std::chrono::milliseconds(20));
    }

    static QUuid uuid(int n) {
        return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar('0')));
    }

    Snippet seed(int n, const QString& title, std::optional<QUuid> groupId = std::nullopt) {
        Snippet s;
        s.id = uuid(n);
        s.title = title;
        s.abbreviation = QStringLiteral(";s%1").arg(n);
        s.content = QStringLiteral("content %1").arg(n);
        s.fillInFieldsData = QByteArray("[]");
        s.groupId = groupId;
        clock->advance(1);
        s.createdAt = clock->now();
        s.updatedAt = clock->now();
        real->snippetStore().createSnippet(s);
        return s;
    }
    SnippetGroup seedGroup(int n, const QString& name) {
        SnippetGroup g;
        g.id = uuid(1000 + n);
        g.name = name;
        g.sortOrder = n;
        real->snippetStore().saveGroup(g);
        return g;
    }
    CachedSharedSnippet seedShared(const QString& id, const QString& groupId, bool enabled = true) {
        CachedSharedSnippet s;
        s.id = id;
        s.groupId = groupId;
        s.title = QStringLiteral("Shared ") + id;
        s.abbreviation = QStringLiteral(";") + id;
        s.contentType = QStringLiteral("plainText");
        s.content = QStringLiteral("shared content ") + id;
        s.updatedBy = QStringLiteral("someone");
        s.updatedAt = clock->now();
        s.isEnabled = enabled;
        database.queue()->write([&](SQLite::Database& db) { SharedSnippetCache::upsertCachedSnippet(db, s); });
        return s;
    }
    void raiseRevision(const QUuid& id) {
        database.queue()->write([&](SQLite::Database& db) {
            SQLite::Statement update(db, "UPDATE snippets SET editorContentRevision = editorContentRevision + 1 "
                                         "WHERE id = ?");
            update.bind(1, id.toString(QUuid::WithoutBraces).toUpper().toStdString());
            update.exec();
        });
    }

    MainViewServices services() {
        SidebarServices sidebar{account,
                                sync,
                                client,
                                origin,
                                [this](const QUrl& url) { openedURLs.append(url); },
                                [this](const QString& key) {
                                    keychainReads.append(key);
                                    return QtFuture::makeReadyFuture(keychainEmail);
                                },
                                [this](QWidget*, const QString& title, const QString& proposed) {
                                    saveDialogs.append(title + QLatin1Char('|') + proposed);
                                    return saveAnswer;
                                },
                                clock};
        return MainViewServices{*shell->policy,
                                *shell->updates,
                                ShellEnvironment{},
                                permissions,
                                ExpansionStatusActions{&defaults, &notifications, [] {}},
                                notifications,
                                [this] {
                                    store = std::make_shared<FakeLibraryStore>(real);
                                    return store;
                                },
                                [](qint64) {},
                                *editorHost,
                                sheets,
                                sidebar};
    }

    // Opens the window and waits for its first load.
    void open(std::size_t expectedSnippets) {
        view = std::make_unique<MainView>(services());
        view->resize(1000, 600);
        view->show();
        ASSERT_TRUE(waitUntil(
            [&] { return model().snippets().size() == expectedSnippets && store->answered("fetchCollection") >= 1; }));
        settle();
    }

    MainViewModel& model() { return view->viewModel(); }

    // Lets queued work run: loads that have started finish.
    void settle() {
        if (store)
            store->waitUntilAtRest();
        waitUntil([] { return false; }, std::chrono::milliseconds(30));
    }

    TestDatabase database;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<SharedSnippetCache> cache = std::make_shared<SharedSnippetCache>(database.queue());
    std::shared_ptr<ConcurrentLibraryStore> real;
    std::shared_ptr<FakeLibraryStore> store;
    NotificationCenter notifications;
    std::vector<const void*> posts;
    std::unique_ptr<ShellServices> shell = std::make_unique<ShellServices>();
    FakePermission permission;
    PermissionService permissions{permission};
    FakeUserDefaults defaults;
    FakeAccount account;
    FakeSync sync;
    RecordingEditorHost editors;
    // The host the window builds its editors with; a test may put the program's own in its place.
    SnippetEditorHost* editorHost = &editors;
    RecordingSheetHost sheets;
    QuillmarkAPIClient* client = nullptr;
    QString origin = QStringLiteral("https://quillmark.example");
    QList<QUrl> openedURLs;
    QStringList keychainReads;
    std::optional<QString> keychainEmail;
    QStringList saveDialogs;
    QString saveAnswer;
    std::unique_ptr<MainView> view;
};

} // namespace quillmark::test

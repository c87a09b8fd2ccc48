#pragma once

#include "library/CachedSharedSnippet.h"
#include "library/ImportCommitResult.h"
#include "library/Snippet.h"
#include "library/SnippetGroup.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quillmark {

class Clock;
class LibraryStore;
class NotificationCenter;

// The colour of a snippet's abbreviation badge: none given, unique, or shared with another snippet.
enum class AbbreviationColor { secondary, green, orange };

// The state of one library window and every change of the local library the window offers. Main thread only.
// Every store failure is logged here and reported to no caller, except an import's, which is rethrown.
class MainViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::vector<SnippetGroup> groups READ groups NOTIFY groupsChanged)
    Q_PROPERTY(std::vector<Snippet> snippets READ snippets NOTIFY snippetsChanged)
    Q_PROPERTY(
        std::optional<QString> selectedItemId READ selectedItemId WRITE setSelectedItemId NOTIFY selectedItemIdChanged)
    Q_PROPERTY(std::optional<QUuid> selectedSnippetId READ selectedSnippetId WRITE setSelectedSnippetId NOTIFY
                   selectedSnippetIdChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(std::optional<QString> selectedSharedSnippetId READ selectedSharedSnippetId WRITE
                   setSelectedSharedSnippetId NOTIFY selectedSharedSnippetIdChanged)
    Q_PROPERTY(std::vector<CachedSharedSnippet> sharedSnippets READ sharedSnippets NOTIFY sharedSnippetsChanged)
    Q_PROPERTY(qint64 activeSnippetCount READ activeSnippetCount NOTIFY activeSnippetCountChanged)
    Q_PROPERTY(
        QSet<QUuid> activationRequestsInFlight READ activationRequestsInFlight NOTIFY activationRequestsInFlightChanged)
    Q_PROPERTY(
        QHash<QUuid, qint64> editorContentRevisions READ editorContentRevisions NOTIFY editorContentRevisionsChanged)
    Q_PROPERTY(QSet<QUuid> failedSaveSnippetIds READ failedSaveSnippetIds NOTIFY failedSaveSnippetIdsChanged)

public:
    // Reports the active-snippet milestones a count has reached.
    using MilestoneReport = std::function<void(qint64 activeSnippetCount)>;

    // The tag of "All Snippets".
    static const QUuid& allSnippetsID();
    static QString allSnippetsTag();
    static inline const QString sharedTagPrefix = QStringLiteral("shared:");

    MainViewModel(std::shared_ptr<LibraryStore> store, NotificationCenter& notifications, std::shared_ptr<Clock> clock,
                  MilestoneReport recordActiveSnippetMilestones, QObject* parent = nullptr);
    ~MainViewModel() override;

    // --- Published state ---
    const std::vector<SnippetGroup>& groups() const { return groups_; }
    const std::vector<Snippet>& snippets() const { return snippets_; }
    const std::optional<QString>& selectedItemId() const { return selectedItemId_; }
    void setSelectedItemId(const std::optional<QString>& tag);
    const std::optional<QUuid>& selectedSnippetId() const { return selectedSnippetId_; }
    void setSelectedSnippetId(const std::optional<QUuid>& id);
    const QString& searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    const std::optional<QString>& selectedSharedSnippetId() const { return selectedSharedSnippetId_; }
    void setSelectedSharedSnippetId(const std::optional<QString>& id);
    const std::vector<CachedSharedSnippet>& sharedSnippets() const { return sharedSnippets_; }
    qint64 activeSnippetCount() const { return activeSnippetCount_; }
    const QSet<QUuid>& activationRequestsInFlight() const { return activationRequestsInFlight_; }
    const QHash<QUuid, qint64>& editorContentRevisions() const { return editorContentRevisions_; }
    // The snippets whose last editor save failed in the store. Without this an editor over a library that cannot
    // be written looks saved while every keystroke is lost; the mark holds until a save of the snippet is stored.
    const QSet<QUuid>& failedSaveSnippetIds() const { return failedSaveSnippetIds_; }
    bool lastSaveFailed(const QUuid& snippetId) const { return failedSaveSnippetIds_.contains(snippetId); }

    // --- Derived ---
    std::optional<QString> selectedSharedGroupId() const;
    std::optional<Snippet> selectedSnippet() const;
    qint64 editorContentRevision(const QUuid& snippetId) const;
    // Pointers into `snippets`, valid until it is next published: a list of thousands of rows is read at every
    // change of the search text, and copying the records would cost more than the filtering.
    std::vector<const Snippet*> filteredSnippets() const;
    std::vector<CachedSharedSnippet> filteredSharedSnippets(const QString& query) const;
    AbbreviationColor abbreviationColor(const Snippet& snippet) const;

    // --- Loading ---
    QCoro::Task<> load();
    QCoro::Task<> refreshActiveSnippetCount();
    void reloadSharedSnippets();
    QCoro::Task<> loadSharedSnippets(QString sharedGroupId);

    // --- Editor saves and switches ---
    void updateSnippet(const Snippet& snippet, qint64 baseRevision);
    void setSnippetEnabled(const QUuid& snippetId, bool enabled, qint64 baseRevision);
    QCoro::Task<> setSharedSnippetEnabled(CachedSharedSnippet snippet, bool enabled);

    // --- Snippets and groups ---
    void addSnippet();
    void addSnippetFromContent(const QString& content);
    void duplicateSnippet(const Snippet& snippet);
    QCoro::Task<> deleteSnippet(QUuid snippetId);
    QCoro::Task<> moveSnippet(QUuid snippetId, std::optional<QUuid> groupId);
    void addGroup();
    void renameGroup(const QUuid& groupId, const QString& newName);
    void deleteGroup(const QUuid& groupId);

    // --- Import ---
    // Commits the groups and snippets; when it returns, the library is stored, reloaded and announced.
    QCoro::Task<ImportCommitResult> importSnippets(std::vector<Snippet> snippets, std::vector<SnippetGroup> groups);

    // --- Edit bookkeeping, readable for tests ---
    std::optional<quint64> editGeneration(const QUuid& snippetId) const;
    bool hasEditTask(const QUuid& snippetId) const;

Q_SIGNALS:
    void groupsChanged();
    void snippetsChanged();
    void selectedItemIdChanged();
    void selectedSnippetIdChanged();
    void searchTextChanged();
    void selectedSharedSnippetIdChanged();
    void sharedSnippetsChanged();
    void activeSnippetCountChanged();
    void activationRequestsInFlightChanged();
    void editorContentRevisionsChanged();
    void failedSaveSnippetIdsChanged();

private:
    // One queued editor save: successors wait until it has finished; load and conflicts cancel it.
    struct EditTask {
        bool cancelled = false;
        bool finished = false;
        std::vector<std::function<void()>> waiters;
    };
    struct FinishedAwaiter;

    // What the list needs of each snippet, built once per publish of `snippets`.
    struct SearchTexts {
        QString title;
        QString abbreviation;
        QString content;
    };

    enum class TagKind { all, localGroup, sharedGroup };
    struct ParsedTag {
        TagKind kind = TagKind::all;
        QUuid groupId;
    };
    static ParsedTag parseTag(const std::optional<QString>& tag);

    QCoro::Task<> loadRun(quint64 sequence);
    QCoro::Task<> countRun(quint64 sequence);
    struct SnippetIndex {
        std::vector<SearchTexts> searchTexts;
        QHash<QString, int> abbreviationCounts;
    };
    static std::shared_ptr<SnippetIndex> buildIndex(const std::vector<Snippet>& snippets);
    // The snippets whose shown editor revision changed in the store, and those of them that are gone.
    struct RevisionChanges {
        std::vector<QUuid> affected;
        std::vector<QUuid> vanished;
    };
    static RevisionChanges compareRevisions(const QHash<QUuid, qint64>& shown, const QHash<QUuid, qint64>& stored);
    // What a load read and built on its worker, for the main thread to publish.
    struct LoadedCollection {
        std::vector<Snippet> snippets;
        QHash<QUuid, qint64> editorContentRevisions;
        std::shared_ptr<SnippetIndex> index;
        RevisionChanges changes;
        quint64 comparedVersion = 0; // of editorContentRevisions_ when compared
    };
    void publishSnippets(std::vector<Snippet> snippets, std::shared_ptr<SnippetIndex> index,
                         QHash<QUuid, qint64> editorContentRevisions);
    void setSharedSnippets(std::vector<CachedSharedSnippet> snippets);
    void setActivationInFlight(const QUuid& id, bool inFlight);
    void setLastSaveFailed(const QUuid& id, bool failed);
    void cancelEditTask(const QUuid& snippetId);
    void post(const void* object);
    Snippet newSnippet(const std::optional<QUuid>& groupId, const QString& title, const QString& content) const;
    std::optional<QUuid> targetGroup() const;

    static QCoro::Task<> runSaveTask(QPointer<MainViewModel> self, std::shared_ptr<EditTask> task,
                                     std::shared_ptr<EditTask> predecessor, Snippet snippet, qint64 baseRevision,
                                     quint64 generation);
    static void markFinished(const std::shared_ptr<EditTask>& task);
    QCoro::Task<> persistSnippetEdit(Snippet snippet, qint64 baseRevision, quint64 generation,
                                     std::shared_ptr<EditTask> task);
    void finishSnippetEdit(const QUuid& snippetId, quint64 generation);
    static QCoro::Task<> runEnableTask(QPointer<MainViewModel> self, QUuid snippetId, bool enabled,
                                       qint64 baseRevision);
    static QCoro::Task<> runAddSnippet(QPointer<MainViewModel> self, Snippet snippet, bool startDisabled,
                                       const char* failureMessage);
    static QCoro::Task<> runAddGroup(QPointer<MainViewModel> self, SnippetGroup group);
    // Reloads after a change of the window's own and tells the rest of the program; nothing once the model is gone.
    static QCoro::Task<> reloadAndPost(QPointer<MainViewModel> self);
    static QCoro::Task<> runRenameGroup(QPointer<MainViewModel> self, QUuid groupId, QString newName);
    // Stores the group, then reloads; a failed save is logged with the operation's line and reloads nothing.
    static QCoro::Task<> saveGroupThenLoad(QPointer<MainViewModel> self, SnippetGroup group, const char* failureFormat);
    static QCoro::Task<> runDeleteGroup(QPointer<MainViewModel> self, QUuid groupId);

    std::vector<SnippetGroup> groups_;
    std::vector<Snippet> snippets_;
    std::optional<QString> selectedItemId_;
    std::optional<QUuid> selectedSnippetId_;
    QString searchText_;
    std::optional<QString> selectedSharedSnippetId_;
    std::vector<CachedSharedSnippet> sharedSnippets_;
    qint64 activeSnippetCount_ = 0;
    QSet<QUuid> activationRequestsInFlight_;
    QHash<QUuid, qint64> editorContentRevisions_;
    quint64 editorContentRevisionsVersion_ = 0; // counts the publishes of editorContentRevisions_
    QSet<QUuid> failedSaveSnippetIds_;

    std::shared_ptr<LibraryStore> store_;
    NotificationCenter& notifications_;
    std::shared_ptr<Clock> clock_;
    MilestoneReport recordActiveSnippetMilestones_;
    std::map<QUuid, std::shared_ptr<EditTask>> editTasks_;
    std::map<QUuid, quint64> editGenerations_;

    // Built with every publish of snippets_: the lists are walked at every read, and a badge per row must not
    // walk all snippets again.
    std::shared_ptr<SnippetIndex> index_ = std::make_shared<SnippetIndex>();

    // Overlapping loads: each run takes the next number when it starts, and a stage publishes only when no
    // later-started run has already published that stage.
    quint64 loadSequence_ = 0;
    quint64 groupsPublishedBy_ = 0;
    quint64 snippetsPublishedBy_ = 0;
    quint64 countSequence_ = 0;
    quint64 countPublishedBy_ = 0;
    quint64 sharedSequence_ = 0;
    quint64 sharedPublishedBy_ = 0;
};

} // namespace quillmark

#include "LibraryWindowFixture.h"

#include "support/LogCapture.h"
#include "support/LoopbackService.h"
#include "support/WindowKeys.h"
#include "ui/library/MemberListView.h"
#include "ui/library/SharedSnippetListView.h"

#include <QApplication>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>

namespace quillmark::test {
namespace {

// The service on the loopback interface, and a client that carries a valid token of its user.
class ServiceFixture {
public:
    ServiceFixture() {
        service.addUser({QStringLiteral("user-1"), QStringLiteral("one@example.com"), {}});
        token = service.issueAccessToken(QStringLiteral("user-1"));
    }
    std::unique_ptr<QuillmarkAPIClient> makeClient(const QString& at) {
        return std::make_unique<QuillmarkAPIClient>(
            at, [this] { return std::optional(token); }, Clock::system());
    }
    // A port nothing listens on.
    static QString noServer() { return QStringLiteral("http://127.0.0.1:9"); }

    LoopbackService service;
    QString token;
};

// Our own log lines (the platform plugin may write its own).
int ownLogLines(const LogCapture& capture) {
    int count = 0;
    for (const LogCapture::Line& line : capture.lines())
        if (line.category.startsWith("app.quillmark"))
            ++count;
    return count;
}

class SharedSnippetListViewTest : public LibraryWindowTest {
public:
    SharedSnippetListView& list() { return *view->sharedSnippetList(); }

    // The window on the shared group "g1", whose snippets "s1" and "s2" are loaded.
    void openGroup(std::optional<QString> role) {
        view.reset();
        sync.setGroups({syncGroup(QStringLiteral("g1"), std::move(role))}, {});
        open(0);
        model().setSelectedItemId(QStringLiteral("shared:g1"));
        ASSERT_TRUE(waitUntil([&] { return model().sharedSnippets().size() == 2; }));
        ASSERT_NE(view->sharedSnippetList(), nullptr);
        settle();
    }
    void seedGroup() {
        seedShared(QStringLiteral("s1"), QStringLiteral("g1"));
        seedShared(QStringLiteral("s2"), QStringLiteral("g1"));
    }
    static QStringList entries(QMenu& menu) {
        QStringList texts;
        for (QAction* action : menu.actions())
            texts.append(action->text());
        return texts;
    }
    // Runs the delete of one snippet to its end.
    void deleteAndWait(QuillmarkAPIClient* through, const CachedSharedSnippet& snippet) {
        bool done = false;
        [](QuillmarkAPIClient* c, SharedSyncService* s, CachedSharedSnippet sn, bool* flag) -> QCoro::Task<> {
            auto deleting = SharedSnippetListView::deleteSharedSnippet(c, s, std::move(sn));
            co_await deleting;
            *flag = true;
        }(through, &sync, snippet, &done);
        ASSERT_TRUE(waitUntil([&] { return done; }, std::chrono::seconds(20)));
    }
};

TEST_F(SharedSnippetListViewTest, OnlyOwnersAndEditorsMayDeleteOthersSeeTheLock) {
    seedGroup();
    const struct {
        const char* name;
        std::optional<QString> role;
        bool editable;
    } cases[] = {
        {"no role", std::nullopt, false},
        {"viewer", QStringLiteral("viewer"), false},
        {"Owner in other letters", QStringLiteral("Owner"), false},
        {"owner", QStringLiteral("owner"), true},
        {"editor", QStringLiteral("editor"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openGroup(c.role);
        EXPECT_EQ(list().isEditable(), c.editable);
        EXPECT_EQ(list().windowTitle(), QStringLiteral("Group g1"));
        const CachedSharedSnippet& first = *list().model()->snippetAt(0);
        EXPECT_EQ(presentSharedSnippetRow(first, list().isEditable(), list().palette()).showsLock, !c.editable);
        const std::unique_ptr<QMenu> menu = list().makeContextMenu(first);
        EXPECT_EQ(entries(*menu), c.editable ? QStringList{QStringLiteral("Delete")} : QStringList{});
    }
}

TEST_F(SharedSnippetListViewTest, TheSwitchWorksOnLockedRowsAndRestylesTheRow) {
    seedGroup();
    openGroup(std::nullopt);
    QListView* rows = list().listView();
    rows->resize(300, 200);
    const QModelIndex index = list().model()->index(0, 0);
    const QRect rect = rows->visualRect(index);
    const QString id = list().model()->snippetAt(0)->id;
    const QPoint onSwitch = list().delegate()->switchRect(rect).center();
    QMouseEvent release(QEvent::MouseButtonRelease, onSwitch, rows->viewport()->mapToGlobal(onSwitch), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QStyleOptionViewItem option;
    option.rect = rect;
    ASSERT_TRUE(list().delegate()->editorEvent(&release, list().model(), option, index));
    ASSERT_TRUE(waitUntil([&] {
        const auto row = list().model()->rowOf(id);
        return row && !list().model()->snippetAt(*row)->isEnabled;
    }));
    const CachedSharedSnippet off = *list().model()->snippetAt(*list().model()->rowOf(id));
    const SharedSnippetRowPresentation shown = presentSharedSnippetRow(off, false, list().palette());
    EXPECT_FALSE(shown.switchOn);
    EXPECT_TRUE(shown.titleIsSecondary);
    EXPECT_NE(shown.badgeColor, QColor(0x28, 0xa7, 0x45));
    bool storedOff = false;
    for (const CachedSharedSnippet& stored : cache->fetchAllSnippets())
        if (stored.id == id)
            storedOff = !stored.isEnabled;
    EXPECT_TRUE(storedOff);
}

TEST_F(SharedSnippetListViewTest, SpaceFlipsTheCurrentRowsSwitch) {
    seedGroup();
    openGroup(std::nullopt);
    QListView* rows = list().listView();
    activate(rows);
    rows->setFocus();
    rows->setCurrentIndex(list().model()->index(0, 0));
    const QString id = list().model()->snippetAt(0)->id;
    ASSERT_TRUE(list().model()->snippetAt(0)->isEnabled);
    systemKeyClick(rows, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] {
        const auto row = list().model()->rowOf(id);
        return row && !list().model()->snippetAt(*row)->isEnabled;
    }));
    systemKeyClick(rows, Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] {
        const auto row = list().model()->rowOf(id);
        return row && list().model()->snippetAt(*row)->isEnabled;
    }));
}

TEST_F(SharedSnippetListViewTest, ASearchThatMatchesNothingShowsTheEmptyState) {
    seedGroup();
    openGroup(QStringLiteral("owner"));
    EXPECT_FALSE(list().showsEmptyState());
    model().setSearchText(QStringLiteral("nothing like this"));
    EXPECT_TRUE(list().showsEmptyState());
}

TEST_F(SharedSnippetListViewTest, ARefusedDeleteLeavesTheRowAndDoesNothingElseAGoodOneSyncsOnce) {
    ServiceFixture fixture;
    int answer = 204;
    fixture.service.setHandler([&answer](const LoopbackRequest& request) -> std::optional<LoopbackResponse> {
        if (request.method != "DELETE")
            return std::nullopt;
        if (answer == 429)
            return LoopbackResponse{429, {{"Retry-After", "30"}}, {}};
        return LoopbackResponse::json(answer, answer == 204 ? QByteArray() : QByteArray(R"({"error":"no"})"));
    });
    const auto reachable = fixture.makeClient(fixture.service.origin());
    const auto unreachable = fixture.makeClient(ServiceFixture::noServer());
    CachedSharedSnippet snippet;
    snippet.id = QStringLiteral("s1");
    snippet.groupId = QStringLiteral("g1");
    const struct {
        const char* name;
        int status;
        QuillmarkAPIClient* client;
        int syncs;
    } cases[] = {
        {"401", 401, reachable.get(), 0},      {"429", 429, reachable.get(), 0},
        {"500", 500, reachable.get(), 0},      {"no server", 204, unreachable.get(), 0},
        {"accepted", 204, reachable.get(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sync.syncCalls = 0;
        answer = c.status;
        LogCapture log;
        deleteAndWait(c.client, snippet);
        EXPECT_EQ(sync.syncCalls, c.syncs);
        EXPECT_EQ(ownLogLines(log), 0);
        const QWidgetList windows = QApplication::topLevelWidgets();
        EXPECT_TRUE(std::none_of(windows.begin(), windows.end(),
                                 [](QWidget* w) { return w->isVisible() && qobject_cast<QDialog*>(w); }));
    }
    const QList<LoopbackRequest> sent = fixture.service.requestsTo("/api/v1/groups/g1/snippets/s1");
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent.front().headers.value("authorization"), "Bearer " + fixture.token.toUtf8());
}

TEST_F(SharedSnippetListViewTest, IdsReachTheServiceAsOneEncodedSegmentOrNotAtAll) {
    ServiceFixture fixture;
    fixture.service.setHandler([](const LoopbackRequest& request) -> std::optional<LoopbackResponse> {
        return LoopbackResponse::json(request.method == "DELETE" ? 204 : 200, request.method == "DELETE" ? "" : "[]");
    });
    const auto client = fixture.makeClient(fixture.service.origin());
    const struct {
        QString id;
        std::optional<QByteArray> segment;
    } cases[] = {
        {QStringLiteral("a/b"), QByteArray("a%2Fb")},
        {QStringLiteral("a?b"), QByteArray("a%3Fb")},
        {QStringLiteral("a#b"), QByteArray("a%23b")},
        {QStringLiteral("a%b"), QByteArray("a%25b")},
        {QStringLiteral("../x"), QByteArray("..%2Fx")},
        {QStringLiteral("A-1.b_c~"), QByteArray("A-1.b_c~")},
        {QString(), std::nullopt},
        {QStringLiteral("."), std::nullopt},
        {QStringLiteral(".."), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        const int before = int(fixture.service.requests().size());
        CachedSharedSnippet snippet;
        snippet.id = c.id;
        snippet.groupId = c.id;
        deleteAndWait(client.get(), snippet);
        MemberListView members(client.get(), c.id);
        members.load();
        ASSERT_TRUE(waitUntil([&] { return !members.isLoading(); }, std::chrono::seconds(20)));
        const QList<LoopbackRequest> all = fixture.service.requests();
        QList<QByteArray> targets;
        for (int i = before; i < all.size(); ++i)
            targets.append(all[i].target);
        if (!c.segment) {
            EXPECT_TRUE(targets.isEmpty());
            EXPECT_TRUE(members.showsNoMembers());
            continue;
        }
        EXPECT_EQ(targets, (QList<QByteArray>{"/api/v1/groups/" + *c.segment + "/snippets/" + *c.segment,
                                              "/api/v1/shared-groups/" + *c.segment + "/members"}));
    }
}

TEST_F(SharedSnippetListViewTest, TheMemberListShowsNoMembersAfterEveryFailure) {
    ServiceFixture fixture;
    QByteArray body;
    int status = 200;
    fixture.service.setHandler([&](const LoopbackRequest&) -> std::optional<LoopbackResponse> {
        return LoopbackResponse::json(status, body);
    });
    const auto reachable = fixture.makeClient(fixture.service.origin());
    const auto unreachable = fixture.makeClient(ServiceFixture::noServer());
    const struct {
        const char* name;
        int status;
        QByteArray body;
        QuillmarkAPIClient* client;
        QStringList emails;
    } cases[] = {
        {"an empty list", 200, "[]", reachable.get(), {}},
        {"401", 401, R"({"error":"unauthorized"})", reachable.get(), {}},
        {"500", 500, R"({"error":"broken"})", reachable.get(), {}},
        {"no server", 200, "[]", unreachable.get(), {}},
        {"a member without email",
         200,
         R"([{"id":"1","email":"a@example.com","role":"owner"},{"id":"2","role":"editor"}])",
         reachable.get(),
         {}},
        {"two members",
         200,
         R"([{"id":"1","email":"<b>a</b>@example.com","role":"owner","extra":1},{"id":"2","email":"b@example.com","role":"Owner"}])",
         reachable.get(),
         {"<b>a</b>@example.com", "b@example.com"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        status = c.status;
        body = c.body;
        LogCapture log;
        MemberListView members(c.client, QStringLiteral("g1"));
        EXPECT_EQ(members.width(), MemberListView::sheetWidth);
        members.load();
        EXPECT_TRUE(members.isLoading());
        EXPECT_FALSE(members.showsNoMembers());
        ASSERT_TRUE(waitUntil([&] { return !members.isLoading(); }, std::chrono::seconds(20)));
        EXPECT_EQ(members.showsNoMembers(), c.emails.isEmpty());
        QStringList shown;
        for (const MemberListView::MemberInfo& member : members.members())
            shown.append(member.email);
        EXPECT_EQ(shown, c.emails);
        EXPECT_EQ(members.list()->count(), c.emails.size());
        EXPECT_EQ(ownLogLines(log), 0);
    }
}

TEST(MemberRoleColorTest, OnlyTheExactRolesHaveColoursOfTheirOwn) {
    const QPalette palette;
    const QColor secondary = MemberListView::roleColor(QStringLiteral("viewer"), palette);
    const struct {
        QString role;
        QColor color;
    } cases[] = {
        {QStringLiteral("owner"), QColor(0xff, 0x95, 0x00)},
        {QStringLiteral("editor"), QColor(0x00, 0x7a, 0xff)},
        {QStringLiteral("Owner"), secondary},
        {QStringLiteral("EDITOR"), secondary},
        {QString(), secondary},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MemberListView::roleColor(c.role, palette), c.color) << c.role.toStdString();
    EXPECT_NE(secondary, QColor(0xff, 0x95, 0x00));
}

} // namespace
} // namespace quillmark::test

#include "ui/editor/AppRestrictionPicker.h"

#include "support/FakeApplicationCatalogue.h"
#include "support/FakeWorkspace.h"

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillmark {
namespace {

using test::FakeApplicationCatalogue;

QStringList names(const std::vector<AppInfo>& apps) {
    QStringList out;
    for (const AppInfo& app : apps)
        out.append(app.name);
    return out;
}

ListedRunningApplication running(const QString& id, const QString& name) {
    return {RunningApplication{1, id, name}, {}};
}

class AppRestrictionPickerTest : public ::testing::Test {
protected:
    std::unique_ptr<AppRestrictionPicker> makePicker() {
        FieldBinding<std::optional<QString>> binding{[this] { return field; },
                                                     [this](std::optional<QString> value) {
                                                         field = std::move(value);
                                                         writes.push_back(field);
                                                     }};
        auto picker = std::make_unique<AppRestrictionPicker>(std::move(binding), catalogue, workspace);
        picker->resize(520, 220);
        return picker;
    }

    // A click at the far right of the row, where only empty space and the mark are: the whole row reacts.
    static void clickRow(QListView* view, const QString& name) {
        const auto* model = view->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (index.data(Qt::DisplayRole).toString() != name)
                continue;
            const QRect rect = view->visualRect(index);
            const QPoint at(rect.right() - 30, rect.center().y());
            for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(view->viewport(), &event);
            }
            return;
        }
        ADD_FAILURE() << "no row " << name.toStdString();
    }

    static QStringList rows(QListView* view) {
        QStringList out;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            out.append(view->model()->index(row, 0).data(Qt::DisplayRole).toString());
        return out;
    }

    FakeApplicationCatalogue catalogue;
    FakeWorkspace workspace;
    std::optional<QString> field;
    std::vector<std::optional<QString>> writes;
};

TEST_F(AppRestrictionPickerTest, GathersOnceWhenFirstShownEntriesBeforeRunningFirstFoundWins) {
    catalogue.applications = {{"app.a", "A-local", "a-icon"}, {"app.b1", "beta", {}}, {"app.c", "Gamma", {}}};
    workspace.runningList = {running("app.a", "A-running"), running("app.b2", "Beta"), running("", "No id"),
                             running("app.noname", ""), running("app.c", "Gamma twice")};
    auto picker = makePicker();
    EXPECT_FALSE(picker->loaded());
    EXPECT_THAT(picker->installedApps(), testing::IsEmpty());

    picker->show();
    picker->hide();
    catalogue.applications.push_back({"app.late", "Late", {}});
    picker->show();

    EXPECT_EQ(catalogue.reads, 1);
    EXPECT_TRUE(picker->loaded());
    // "beta" and "Beta" compare equal ignoring case: found order (entry before running) stays.
    EXPECT_EQ(names(picker->installedApps()), (QStringList{"A-local", "beta", "Beta", "Gamma"}));
    EXPECT_EQ(rows(picker->availableList()), (QStringList{"A-local", "beta", "Beta", "Gamma"}));

    // The other way round the same names keep the other order: the sort is stable, not by identifier.
    FakeApplicationCatalogue swapped;
    swapped.applications = {{"app.b2", "Beta", {}}};
    FakeWorkspace otherWorkspace;
    otherWorkspace.runningList = {running("app.b1", "beta")};
    FieldBinding<std::optional<QString>> binding{[] { return std::optional<QString>(); },
                                                 [](std::optional<QString>) {}};
    AppRestrictionPicker other(std::move(binding), swapped, otherWorkspace);
    other.loadInstalledApps();
    EXPECT_EQ(names(other.installedApps()), (QStringList{"Beta", "beta"}));
}

TEST_F(AppRestrictionPickerTest, SearchNarrowsTheAvailableListOnly) {
    catalogue.applications = {{"org.example.Mail", "Mail", {}},
                              {"org.example.Merge", "Mail Merge", {}},
                              {"org.gnome.TextEditor", "Text Editor", {}},
                              {"org.example.Notes", "Notes", {}}};
    field = QStringLiteral("org.example.Notes");
    auto picker = makePicker();
    picker->show();

    struct Case {
        const char* search;
        QStringList available;
    };
    const Case cases[] = {
        {"", {"Mail", "Mail Merge", "Text Editor"}},
        {"MAIL", {"Mail", "Mail Merge"}},
        {"gnome", {"Text Editor"}}, // the identifier matches, the name does not
        {"mail ", {"Mail Merge"}},  // the trailing space is part of the search
        {" mail", {}},              // nor is a leading one trimmed
        {"notes", {}},              // blocked applications are not offered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        picker->setSearch(QString::fromUtf8(c.search));
        EXPECT_EQ(names(picker->availableApps()), c.available);
        EXPECT_EQ(rows(picker->availableList()), c.available);
        EXPECT_EQ(rows(picker->blockedList()), QStringList{"Notes"});
    }
}

TEST_F(AppRestrictionPickerTest, ClickMovesTheRowAndKeepsTheSearch) {
    catalogue.applications = {{"com.z.editor", "Editor", {}},
                              {"com.a.mail", "Mail", {}},
                              {"com.m.terminal", "Terminal", {}},
                              {"com.b.browser", "Browser", {}}};
    field = QStringLiteral("com.z.editor , ,com.b.browser,,com.z.editor");
    auto picker = makePicker();
    picker->show();
    EXPECT_EQ(rows(picker->blockedList()), (QStringList{"Browser", "Editor"}));

    picker->setSearch(QStringLiteral("TERM"));
    ASSERT_EQ(rows(picker->availableList()), QStringList{"Terminal"});
    clickRow(picker->availableList(), QStringLiteral("Terminal"));

    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(field, QStringLiteral("com.b.browser,com.m.terminal,com.z.editor"));
    EXPECT_EQ(rows(picker->blockedList()), (QStringList{"Browser", "Editor", "Terminal"}));
    EXPECT_EQ(picker->search(), QStringLiteral("TERM"));
    EXPECT_THAT(rows(picker->availableList()), testing::IsEmpty());

    // Unblocking one by one: the last one leaves the field absent, never an empty text.
    for (const char* name : {"Editor", "Browser", "Terminal"})
        clickRow(picker->blockedList(), QString::fromUtf8(name));
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[1], QStringLiteral("com.b.browser,com.m.terminal"));
    EXPECT_EQ(writes[2], QStringLiteral("com.m.terminal"));
    EXPECT_EQ(writes[3], std::nullopt);
    EXPECT_TRUE(picker->emptyBlockedView()->isVisible());
    EXPECT_FALSE(picker->clearButton()->isVisible());
}

TEST_F(AppRestrictionPickerTest, ClearIsOfferedOnlyForANonEmptySetAndRemovesUnlistedIdentifiers) {
    catalogue.applications = {{"com.listed", "Listed", {}}};
    struct Case {
        std::optional<QString> text;
        bool clearShown;
    };
    const Case cases[] = {{std::nullopt, false},
                          {QString(), false},
                          {QStringLiteral(" \t , "), false},
                          {QStringLiteral("com.gone,com.also.gone"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or(QStringLiteral("<absent>")).toStdString());
        field = c.text;
        writes.clear();
        auto picker = makePicker();
        picker->show();
        EXPECT_TRUE(picker->emptyBlockedView()->isVisible());
        EXPECT_EQ(rows(picker->availableList()), QStringList{"Listed"});
        EXPECT_EQ(picker->clearButton()->isVisible(), c.clearShown);
        if (c.clearShown) {
            picker->clearButton()->click();
            ASSERT_EQ(writes.size(), 1u);
            EXPECT_EQ(field, std::nullopt);
            EXPECT_FALSE(picker->clearButton()->isVisible());
        }
    }
}

TEST_F(AppRestrictionPickerTest, ScreenshotOverAFakeCatalogue) {
    catalogue.applications = {{"org.gnome.TextEditor", "Text Editor", "accessories-text-editor"},
                              {"org.example.Mail", "Mail", {}},
                              {"debian-xterm", "XTerm", {}},
                              {"org.example.Notes", "Notes <b>bold?</b>", {}},
                              {"org.mozilla.firefox", "Firefox Web Browser", {}}};
    QImage windowIcon(32, 32, QImage::Format_ARGB32);
    windowIcon.fill(QColor(40, 120, 200));
    workspace.runningList = {{RunningApplication{7, "qm_target_window", "Target"}, windowIcon}};
    field = QStringLiteral("debian-xterm");
    auto picker = makePicker();
    picker->show();
    picker->setSearch(QStringLiteral("t"));
    const QString folder = QStringLiteral(QUILLMARK_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QImage shot = picker->grab().toImage();
    ASSERT_TRUE(shot.save(folder + QStringLiteral("/blocked_apps_picker.png")));
    EXPECT_EQ(rows(picker->blockedList()), QStringList{"XTerm"});
    EXPECT_EQ(rows(picker->availableList()), (QStringList{"Notes <b>bold?</b>", "Target", "Text Editor"}));
}

} // namespace
} // namespace quillmark

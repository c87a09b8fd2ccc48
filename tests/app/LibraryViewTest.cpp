#include "ui/shell/PermissionService.h"
#include "app/ShellAdapters.h"
#include "support/FakePermission.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace quillmark {
namespace {

// Everything the placeholder library view says, in order.
QStringList textsOf(QWidget* view) {
    QStringList texts;
    for (QLabel* label : view->findChildren<QLabel*>())
        texts.append(label->text());
    return texts;
}

TEST(LibraryViewTest, TheNoteSaysSnippetsExpandOnlyWhileExpansionIsReady) {
    const struct {
        ExpansionReadiness readiness;
        bool promisesExpansion;
    } cases[] = {{ExpansionReadiness::ready, true},
                 {ExpansionReadiness::paused, false},
                 {ExpansionReadiness::accessibilityRequired, false},
                 {ExpansionReadiness::monitorUnavailable, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(readinessTitle(c.readiness).toStdString());
        FakePermission permission;
        PermissionService permissions(permission);
        std::unique_ptr<QWidget> view(makeReadinessPage(permissions));
        permissions.publishReadiness(c.readiness);
        const QString all = textsOf(view.get()).join(QLatin1Char('\n'));
        EXPECT_TRUE(all.contains(readinessTitle(c.readiness))) << all.toStdString();
        EXPECT_EQ(all.contains(QStringLiteral("Your snippets expand as you type")), c.promisesExpansion)
            << all.toStdString();
    }
}

TEST(LibraryViewTest, ASwitchedOnAccessibilityBusAsksForARestartOfEarlierApplications) {
    for (const bool switchedOn : {false, true}) {
        FakePermission permission;
        PermissionService permissions(permission);
        permissions.setAccessibilityBusSwitchedOn(switchedOn);
        std::unique_ptr<QWidget> view(makeReadinessPage(permissions));
        permissions.publishReadiness(ExpansionReadiness::ready);
        const QString all = textsOf(view.get()).join(QLatin1Char('\n'));
        EXPECT_EQ(all.contains(QStringLiteral("applications that were already running must be restarted")), switchedOn)
            << all.toStdString();
    }
}

} // namespace
} // namespace quillmark

#include "ui/library/ExpansionStatusBanner.h"
#include "ui/library/ExpansionStatusLayout.h"
#include "ui/library/ExpansionStatusView.h"

#include "support/FakePermission.h"
#include "support/FakeUserDefaults.h"
#include "support/NotificationCenter.h"
#include "ui/shell/PermissionService.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace quillmark;

namespace {

QPushButton* visibleButton(const QWidget& root, const QString& title) {
    for (QPushButton* button : root.findChildren<QPushButton*>()) {
        if (!button->isHidden() && button->text() == title)
            return button;
    }
    return nullptr;
}

class ExpansionStatusBannerTest : public ::testing::Test {
protected:
    FakePermission permission;
    PermissionService permissions{permission};
    FakeUserDefaults defaults;
    NotificationCenter notifications;
    int opened = 0;

    ExpansionStatusActions actions() {
        return {&defaults, &notifications, [this] { ++opened; }};
    }

    // A window with the banner over a plain content, laid out at the given size.
    struct Window {
        QWidget* content = new QLabel(QStringLiteral("library"));
        std::unique_ptr<ExpansionStatusLayout> layout;
    };
    Window show(bool hide = false, QSize size = {800, 500}) {
        Window window;
        window.layout = std::make_unique<ExpansionStatusLayout>(permissions, window.content, hide, actions());
        window.layout->resize(size);
        window.layout->show();
        QApplication::processEvents();
        return window;
    }
};

struct StateCase {
    ExpansionReadiness readiness;
    bool shown;
    bool caption;
    QStringList buttons;
};

TEST_F(ExpansionStatusBannerTest, EachStateShowsItsTextsAndButtonsInOrder) {
    const std::vector<StateCase> cases = {
        {ExpansionReadiness::checking, false, false, {}},
        {ExpansionReadiness::accessibilityRequired, true, true, {"Open Accessibility Settings", "Check Again"}},
        {ExpansionReadiness::paused, true, false, {"Enable Expansion", "Check Again"}},
        {ExpansionReadiness::secureInput, true, false, {"Check Again"}},
        {ExpansionReadiness::monitorUnavailable, true, true, {"Open Accessibility Settings", "Check Again"}},
        {ExpansionReadiness::ready, false, false, {}},
    };
    // One window through every state, and back: the banner follows the published readiness.
    Window window = show();
    for (const auto& c : cases) {
        SCOPED_TRACE(readinessTitle(c.readiness).toStdString());
        permissions.publishReadiness(c.readiness);
        QApplication::processEvents();
        ExpansionStatusBanner* banner = window.layout->banner();
        EXPECT_EQ(banner->isVisible(), c.shown);
        EXPECT_EQ(banner->view()->showsHelpCaption(), c.caption);
        EXPECT_EQ(banner->view()->buttonTitles(), c.buttons);
        const auto* title = window.layout->findChild<QLabel*>(QStringLiteral("expansion-readiness-title"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), readinessTitle(c.readiness));
        // Announced by its words, not by its identifier.
        QAccessibleInterface* announced = QAccessible::queryAccessibleInterface(const_cast<QLabel*>(title));
        ASSERT_NE(announced, nullptr);
        EXPECT_EQ(announced->text(QAccessible::Name), readinessTitle(c.readiness));
        if (c.shown) {
            EXPECT_TRUE(title->isVisible());
            EXPECT_LT(window.content->height(), window.layout->height());
        } else {
            EXPECT_EQ(window.content->geometry(), window.layout->rect());
        }
        const auto* caption = window.layout->findChild<QLabel*>(QStringLiteral("expansion-readiness-caption"));
        EXPECT_EQ(caption->text(), QStringLiteral("Already turned on? Log out and back in so that your applications "
                                                  "start with accessibility, then choose Check Again."));
    }
}

TEST_F(ExpansionStatusBannerTest, HiddenWarningLeavesTheWholeHeightToTheContentInEveryState) {
    Window window = show(true);
    for (ExpansionReadiness readiness :
         {ExpansionReadiness::accessibilityRequired, ExpansionReadiness::paused, ExpansionReadiness::secureInput,
          ExpansionReadiness::monitorUnavailable, ExpansionReadiness::checking, ExpansionReadiness::ready}) {
        permissions.publishReadiness(readiness);
        QApplication::processEvents();
        EXPECT_FALSE(window.layout->banner()->isVisible());
        EXPECT_EQ(window.content->geometry(), window.layout->rect());
    }
    // The main window lifts the hiding when the required update clears.
    permissions.publishReadiness(ExpansionReadiness::paused);
    window.layout->setHidePermissionWarning(false);
    QApplication::processEvents();
    EXPECT_TRUE(window.layout->banner()->isVisible());
    window.layout->setHidePermissionWarning(true);
    QApplication::processEvents();
    EXPECT_FALSE(window.layout->banner()->isVisible());
    EXPECT_EQ(window.content->geometry(), window.layout->rect());
}

TEST_F(ExpansionStatusBannerTest, EnableExpansionIsStoredBeforeTheRecheckIsPosted) {
    defaults.set(QStringLiteral("expansionEnabled"), false);
    std::vector<bool> seenByObserver;
    std::vector<QVariantMap> userInfos;
    notifications.addObserver(notifications::expansionPermissionRecheck, [&](const QVariantMap& info) {
        seenByObserver.push_back(defaults.boolean(QStringLiteral("expansionEnabled")));
        userInfos.push_back(info);
    });
    permissions.publishReadiness(ExpansionReadiness::paused);
    Window window = show();
    visibleButton(*window.layout, "Enable Expansion")->click();
    EXPECT_EQ(seenByObserver, std::vector<bool>{true});
    EXPECT_EQ(userInfos, std::vector<QVariantMap>{QVariantMap()});
    EXPECT_EQ(opened, 0);
}

TEST_F(ExpansionStatusBannerTest, CheckAgainPostsOnceAndTheOpenerRunsOncePerPress) {
    int rechecks = 0;
    notifications.addObserver(notifications::expansionPermissionRecheck, [&](const QVariantMap&) { ++rechecks; });
    permissions.publishReadiness(ExpansionReadiness::accessibilityRequired);
    Window window = show();
    visibleButton(*window.layout, "Check Again")->click();
    EXPECT_EQ(rechecks, 1);
    EXPECT_EQ(opened, 0);
    visibleButton(*window.layout, "Open Accessibility Settings")->click();
    visibleButton(*window.layout, "Open Accessibility Settings")->click();
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(rechecks, 1);
    EXPECT_FALSE(defaults.contains(QStringLiteral("expansionEnabled")));
}

TEST_F(ExpansionStatusBannerTest, ALongDetailWrapsAndTheBannerGrowsWhenNarrower) {
    permissions.publishReadiness(ExpansionReadiness::monitorUnavailable);
    Window wide = show(false, {900, 500});
    Window narrow = show(false, {280, 500});
    const int wideHeight = wide.layout->banner()->height();
    const int narrowHeight = narrow.layout->banner()->height();
    EXPECT_GT(narrowHeight, wideHeight);
    // Nothing is cut: every line of the detail fits inside the banner.
    const auto* detail = narrow.layout->findChild<QLabel*>(QStringLiteral("expansion-readiness-detail"));
    EXPECT_GE(detail->height(), detail->heightForWidth(detail->width()));
    const QPoint bottom = detail->mapTo(narrow.layout->banner(), QPoint(0, detail->height()));
    EXPECT_LE(bottom.y(), narrow.layout->banner()->height());
}

} // namespace

#include "app/DataPage.h"
#include "library/SharedSnippetCache.h"
#include "services/AnalyticsRecorder.h"
#include "support/Clock.h"
#include "support/FakeUserDefaults.h"
#include "support/NotificationCenter.h"
#include "support/TestDatabase.h"
#include "ui/settings/DataSettingsTab.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace quillmark::test {
namespace {

TEST(DataPageTest, TheFactoryBuildsTheDataTabOverTheLibraryWithEveryButtonReady) {
    TestDatabase database;
    NotificationCenter notifications;
    FakeUserDefaults defaults;
    AnalyticsRecorder analytics(
        defaults, [](const AnalyticsRequest&, std::function<void(bool)>) {}, QString());
    const auto factory =
        dataPageFactory(database.queue(), Clock::system(), std::make_shared<SharedSnippetCache>(database.queue()),
                        notifications, analytics);
    std::unique_ptr<QWidget> page(factory());
    auto* tab = qobject_cast<DataSettingsTab*>(page.get());
    ASSERT_NE(tab, nullptr);
    for (const char* name : {"importLibraryButton", "exportJSONButton", "exportCSVButton"}) {
        auto* button = tab->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_TRUE(button->isEnabled()) << name;
    }
    EXPECT_FALSE(tab->importResult());
    EXPECT_FALSE(tab->statusMessage());
}

} // namespace
} // namespace quillmark::test

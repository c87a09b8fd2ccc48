#include "ui/shell/ExpansionReadiness.h"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

// Applications started before Quillmark switched the accessibility bus on show no caret until they restart: every
// state's detail says so then, and none says it otherwise.
TEST(ExpansionReadinessTest, ASwitchedOnAccessibilityBusAsksForARestartOfEarlierApplications) {
    const QString restart = QStringLiteral("applications that were already running must be restarted");
    for (const ExpansionReadiness readiness :
         {ExpansionReadiness::checking, ExpansionReadiness::accessibilityRequired, ExpansionReadiness::paused,
          ExpansionReadiness::secureInput, ExpansionReadiness::monitorUnavailable, ExpansionReadiness::ready}) {
        SCOPED_TRACE(readinessTitle(readiness).toStdString());
        for (const bool switchedOn : {false, true}) {
            const QString detail = readinessDetail(readiness, switchedOn);
            EXPECT_EQ(detail.contains(restart), switchedOn) << detail.toStdString();
            EXPECT_TRUE(detail.startsWith(readinessDetail(readiness))) << detail.toStdString();
        }
    }
}

} // namespace
} // namespace quillmark

#include "services/BuildInfo.h"
#include "services/RequiredUpdateEnvelope.h"
#include "services/RequiredUpdateService.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace quillmark;

// What the build generated must be usable by the code that reads it.
TEST(BuildInfoTest, GeneratedValuesAreWellFormed) {
    const QString origin = BuildInfo::serviceOrigin();
    EXPECT_TRUE(origin.isEmpty() || QRegularExpression("^https?://[A-Za-z0-9.-]+(:[0-9]+)?$").match(origin).hasMatch())
        << origin.toStdString();
    EXPECT_TRUE(parseBuildNumber(BuildInfo::buildNumber())) << BuildInfo::buildNumber().toStdString();
    EXPECT_TRUE(QRegularExpression("^[0-9]+\\.[0-9]+\\.[0-9]+$").match(BuildInfo::shortVersion()).hasMatch());
    const auto platform = parseSystemVersion(BuildInfo::platformCompatibilityVersion());
    ASSERT_TRUE(platform);
    EXPECT_EQ(RequiredUpdateService::runningSystemVersion(), *platform);
    EXPECT_EQ(RequiredUpdateService::installedBuildNumber(), BuildInfo::buildNumber());
}

#include "app/URLSchemeHandler.h"

#include "FakeAccount.h"
#include "ManualScheduler.h"
#include "support/LogCapture.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

namespace quillmark {
namespace {

struct Case {
    const char* url;
    bool syncs;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << '"' << c.url << '"';
}

class URLSchemeHandlerTest : public ::testing::TestWithParam<Case> {};

TEST_P(URLSchemeHandlerTest, SyncsOnlyForTheExactSchemeAndHost) {
    CallLog log;
    FakeSharedSync sync(log);
    ManualScheduler scheduler;
    URLSchemeHandler handler(sync, scheduler);

    QLoggingCategory::setFilterRules(QStringLiteral("app.quillmark.*.info=true"));
    QStringList capturedLines;
    {
        test::LogCapture log;
        handler.handleURL(QString::fromUtf8(GetParam().url));
        for (const test::LogCapture::Line& line : log.lines())
            capturedLines.append(QString::fromLatin1(line.category) + QStringLiteral(": ") + line.message);
    }

    EXPECT_EQ(sync.syncCalls, 0) << "the sync runs on a later turn, not inside the handler";
    scheduler.runTurns();
    EXPECT_EQ(sync.syncCalls, GetParam().syncs ? 1 : 0);
    const QStringList expectedLog =
        GetParam().syncs ? QStringList{QStringLiteral("app.quillmark.URLScheme: Group sync requested")} : QStringList{};
    EXPECT_EQ(capturedLines, expectedLog);
}

INSTANTIATE_TEST_SUITE_P(Urls, URLSchemeHandlerTest,
                         ::testing::Values(Case{"quillmark://sync", true}, Case{"quillmark://sync/x?y#z", true},
                                           Case{"quillmark://sync?now", true}, Case{"quillmark://sync#x", true},
                                           Case{"QUILLMARK://sync", false}, Case{"quillmark://SYNC", false},
                                           Case{"quillmark:sync", false}, Case{"quillmark:///x", false},
                                           Case{"quillmark://", false}, Case{"quillmark://syncs", false},
                                           Case{"other://sync", false}, Case{"", false},
                                           Case{"quillmark://sy nc", false}));

} // namespace
} // namespace quillmark

#include "ui/statistics/StatsViewModel.h"
#include "ui/statistics/StatCard.h"
#include "ui/statistics/StatsView.h"

#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"
#include "support/Clock.h"
#include "support/LogCapture.h"
#include "support/TestDatabase.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QLabel>

#include <gtest/gtest.h>

#include <limits>

using namespace quillmark;
using namespace quillmark::test;

namespace {

class StatsTest : public ::testing::Test {
protected:
    TestDatabase database;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<SnippetStore> store = std::make_shared<SnippetStore>(database.queue(), clock);
    StatsViewModel model{store};

    // Each snippet is stored a second after the one before, so the later ones are the newer.
    QUuid add(const QString& title, qint64 usageCount, bool enabled = true) {
        Snippet snippet;
        snippet.id = QUuid::createUuid();
        snippet.title = title;
        snippet.abbreviation = ";" + title;
        snippet.content = "content of " + title;
        snippet.usageCount = usageCount;
        snippet.isEnabled = enabled;
        clock->advance(1);
        snippet.createdAt = clock->now();
        store->createSnippet(snippet);
        return snippet.id;
    }

    void load() {
        auto task = model.load();
        QCoro::waitFor(task);
    }

    QStringList topTitles() const {
        QStringList titles;
        for (const Snippet& snippet : model.topSnippets())
            titles.append(QStringLiteral("%1:%2").arg(snippet.title).arg(snippet.usageCount));
        return titles;
    }
};

TEST_F(StatsTest, TimeSavedIsWholeMinutesThenHoursAndMinutes) {
    const std::vector<std::pair<qint64, QString>> cases = {
        {0, "0m"}, {11, "0m"}, {12, "1m"}, {719, "59m"}, {720, "1h 0m"}, {1000, "1h 23m"}, {12345, "17h 8m"},
    };
    for (const auto& [expansions, text] : cases) {
        const QUuid id = add(QStringLiteral("used %1").arg(expansions), expansions);
        load();
        EXPECT_EQ(model.totalExpansions(), expansions);
        EXPECT_EQ(model.timeSaved(), text) << expansions;
        store->deleteSnippet(id);
    }
}

TEST_F(StatsTest, CountsNearTheLimitSaturate) {
    const qint64 max = std::numeric_limits<qint64>::max();
    add("almost", max - 1);
    add("five", 5);
    add("most", max);
    load();
    EXPECT_EQ(model.totalExpansions(), max);
    // The seconds saturate too: the largest time, not a negative one.
    EXPECT_EQ(model.timeSaved(), QStringLiteral("%1h %2m").arg(max / 3600).arg(max % 3600 / 60));
    EXPECT_EQ(topTitles().first(), QStringLiteral("most:%1").arg(max));
}

TEST_F(StatsTest, AnEmptyLibraryShowsZeros) {
    load();
    EXPECT_EQ(model.totalExpansions(), 0);
    EXPECT_EQ(model.activeSnippets(), 0);
    EXPECT_TRUE(model.topSnippets().isEmpty());
    EXPECT_EQ(model.timeSaved(), "0m");
}

TEST_F(StatsTest, TheTenMostUsedWithTiesNewestFirst) {
    // Twelve used: the ten highest, equal counts with the more recently updated first.
    for (int i = 1; i <= 12; ++i)
        add(QStringLiteral("s%1").arg(i), i <= 4 ? 7 : i);
    load();
    EXPECT_EQ(topTitles(),
              (QStringList{"s12:12", "s11:11", "s10:10", "s9:9", "s8:8", "s7:7", "s4:7", "s3:7", "s2:7", "s1:7"}));
    EXPECT_EQ(model.totalExpansions(), 4 * 7 + (5 + 6 + 7 + 8 + 9 + 10 + 11 + 12));
    EXPECT_EQ(model.activeSnippets(), 12);
}

TEST_F(StatsTest, UnusedSnippetsFillTheListNewestFirst) {
    add("a", 0);
    add("b", 3);
    add("c", 0);
    load();
    EXPECT_EQ(topTitles(), (QStringList{"b:3", "c:0", "a:0"}));
}

TEST_F(StatsTest, DisabledDeletedAndSharedSnippetsCountAsTheyShould) {
    add("on", 10);
    add("off", 700, false);
    const QUuid gone = add("gone", 5000);
    store->deleteSnippet(gone);
    database.queue()->write([](SQLite::Database& db) {
        CachedSharedSnippet shared;
        shared.id = QStringLiteral("team-1");
        shared.groupId = QStringLiteral("team");
        shared.title = QStringLiteral("shared");
        shared.abbreviation = QStringLiteral(";shared");
        SharedSnippetCache::upsertCachedSnippet(db, shared);
    });
    load();
    EXPECT_EQ(model.totalExpansions(), 710); // the disabled one counts in expansions
    EXPECT_EQ(model.activeSnippets(), 1);    // but not as active
    EXPECT_EQ(topTitles(), (QStringList{"off:700", "on:10"}));
    EXPECT_EQ(model.timeSaved(), "59m");
}

TEST_F(StatsTest, AFailedReadKeepsTheFiguresAndLogsOneLine) {
    add("kept", 720);
    load();
    ASSERT_EQ(model.timeSaved(), "1h 0m");
    database.exec("ALTER TABLE snippets RENAME TO snippets_elsewhere");
    LogCapture log("app.quillmark.StatsViewModel");
    int changes = 0;
    QObject::connect(&model, &StatsViewModel::changed, [&changes] { ++changes; });
    load();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(model.totalExpansions(), 720);
    EXPECT_EQ(model.activeSnippets(), 1);
    EXPECT_EQ(topTitles(), QStringList{"kept:720"});
    EXPECT_EQ(model.timeSaved(), "1h 0m");
    const auto lines = log.messages(QtCriticalMsg);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].startsWith("Failed to load statistics: ")) << lines[0].toStdString();
}

TEST_F(StatsTest, TheViewLoadsWhenShownAndShowsTextsAsStored) {
    add("<b>bold</b>", 720);
    add("second", 0, false);
    StatsView view(store);
    EXPECT_EQ(view.expansionsCard()->value(), "0");
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.expansionsCard()->value() == "720"; }));
    EXPECT_EQ(view.activeCard()->value(), "1");
    EXPECT_EQ(view.timeSavedCard()->value(), "1h 0m");
    EXPECT_EQ(view.rowTexts(), (QStringList{"<b>bold</b>|;<b>bold</b>|720", "second|;second|0"}));
    for (const QLabel* label : view.findChildren<QLabel*>("rowTitle"))
        EXPECT_EQ(label->textFormat(), Qt::PlainText);

    // While shown the figures stay; shown again after hiding, they are read anew.
    add("third", 12345);
    QApplication::processEvents();
    EXPECT_EQ(view.expansionsCard()->value(), "720");
    view.hide();
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.expansionsCard()->value() == "13065"; }));
    EXPECT_EQ(view.timeSavedCard()->value(), "18h 8m");

    // A return from minimised reads anew as well.
    add("fourth", 35);
    view.setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    view.setWindowState(Qt::WindowNoState);
    ASSERT_TRUE(waitUntil([&] { return view.expansionsCard()->value() == "13100"; }));
}

} // namespace

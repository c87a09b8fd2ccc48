#pragma once

// A library database for the expansion benchmarks: local snippets with realistic contents (a quarter of them
// rich text carrying RTF data, some with fill-in data) and cached shared snippets, a tenth of which the
// expansion filter must leave out.
#include "expansion/SuggestionPresenter.h"
#include "library/DatabaseQueue.h"
#include "library/Migrations.h"
#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"
#include "support/Clock.h"
#include "support/MainQueue.h"

#include <QTemporaryDir>
#include <QUuid>

#include <memory>
#include <random>
#include <vector>

namespace quillmark::bench {

// A suggestion panel that shows nothing, and a main queue that runs nothing: the coordinator's work per key
// or per reload is measured without them.
class NoPanel final : public SuggestionPresenter {
public:
    void show(const QList<Suggestion>&, const std::optional<CaretAnchor>&) override {}
    void dismiss() override {}
};

class DiscardingQueue final : public MainQueue {
public:
    void post(std::function<void()>) override {}
    void postDelayed(int, std::function<void()>) override {}
};

inline QString words(std::mt19937& random, int count) {
    static const char* vocabulary[] = {"thanks", "for",       "reaching", "out",     "please",  "find",     "attached",
                                       "the",    "report",    "best",     "regards", "meeting", "tomorrow", "at",
                                       "noon",   "let",       "me",       "know",    "if",      "you",      "have",
                                       "any",    "questions", "kind",     "invoice", "number",  "address",  "street"};
    QString text;
    for (int i = 0; i < count; ++i) {
        if (i)
            text += QLatin1Char(' ');
        text += QLatin1String(vocabulary[random() % std::size(vocabulary)]);
    }
    return text;
}

// The abbreviation of local snippet i (";l" + base-26 letters) and shared snippet i (";s" + ...).
inline QString abbreviation(char kind, int i) {
    QString letters;
    do {
        letters.prepend(QChar(u'a' + i % 26));
        i /= 26;
    } while (i > 0);
    return QStringLiteral(";") + QLatin1Char(kind) + letters;
}

// The id of shared snippet i when the ids are chosen to collide under Qt's qHash(QUuid), which folds the four
// 32-bit words together: the counter appears in the first and the last word, and cancels out.
inline QString collidingSharedId(int i) {
    return QStringLiteral("%1-0000-4000-8000-%2").arg(i, 8, 16, QLatin1Char('0')).arg(i, 12, 16, QLatin1Char('0'));
}

// Fills a new database at `path` and closes it again. Shared ids are random, or chosen to collide.
inline void populateLibrary(const QString& path, int localCount, int sharedCount, bool collidingSharedIds = false) {
    auto queue = std::make_shared<DatabaseQueue>(path, DatabaseQueue::Mode::readWrite);
    Migrations::apply(*queue);
    auto clock = std::make_shared<TestClock>();
    SnippetStore store(queue, clock);
    std::mt19937 random(42);
    const QDateTime base(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);

    std::vector<Snippet> snippets;
    snippets.reserve(size_t(localCount));
    for (int i = 0; i < localCount; ++i) {
        Snippet s;
        s.id = QUuid::createUuid();
        s.title = QStringLiteral("Snippet ") + words(random, 3);
        s.abbreviation = abbreviation('l', i);
        s.content = words(random, 20 + int(random() % 60));
        if (i % 4 == 0) {
            s.contentType = ContentType::richText;
            s.richContent = QByteArray(6000 + int(random() % 4000), 'r');
        }
        if (i % 10 == 0)
            s.fillInFieldsData = QByteArray(400, 'f');
        s.caseSensitive = i % 3 != 0;
        s.isEnabled = i % 20 != 0;
        s.createdAt = base;
        s.updatedAt = base.addSecs(qint64(random() % 10000000));
        snippets.push_back(std::move(s));
    }
    store.commitImport({}, snippets);

    queue->write([&](SQLite::Database& db) {
        for (int i = 0; i < sharedCount; ++i) {
            CachedSharedSnippet s;
            s.id = collidingSharedIds ? collidingSharedId(i + 1) : QUuid::createUuid().toString(QUuid::WithoutBraces);
            s.groupId = QStringLiteral("group-%1").arg(i % 50);
            s.title = QStringLiteral("Shared ") + words(random, 3);
            s.abbreviation = abbreviation('s', i);
            s.content = words(random, 15 + int(random() % 40));
            if (i % 20 == 0)
                s.content += QStringLiteral(" %key:tab%");
            if (i % 20 == 1)
                s.contentType = QStringLiteral("richText");
            s.caseSensitive = i % 2 == 0;
            s.updatedAt = base.addSecs(qint64(random() % 10000000));
            SharedSnippetCache::upsertCachedSnippet(db, s);
        }
    });
}

} // namespace quillmark::bench

#include "expansion/ExpansionIndex.h"

#include "support/BackgroundJobs.h"
#include "support/Text.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <future>
#include <limits>
#include <thread>

namespace quillmark {

namespace {

// A UUID other than the null one. QUuid::isNull is not inline, and a build asks it several times for every row.
bool isSet(const QUuid& id) {
    return id != QUuid();
}

// The id text a tie of updatedAt is decided by: lower-cased, the UUID's canonical text for local snippets.
QString sortText(const SnippetIndexRow& row) {
    return row.idText.isEmpty() ? row.uuid.toString(QUuid::WithoutBraces) : row.idText.toLower();
}

// The order of two UUIDs' lower-case texts, without making the texts: the hex digits spell the fields in order.
bool uuidTextLess(const QUuid& a, const QUuid& b) {
    if (a.data1 != b.data1)
        return a.data1 < b.data1;
    if (a.data2 != b.data2)
        return a.data2 < b.data2;
    if (a.data3 != b.data3)
        return a.data3 < b.data3;
    return std::lexicographical_compare(std::begin(a.data4), std::end(a.data4), std::begin(b.data4), std::end(b.data4));
}

// The lower-cased abbreviation; most are lower-case ASCII already and are returned as they are.
QString lowered(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x80 || (c >= u'A' && c <= u'Z'))
            return text::lowerDefault(text);
    return text;
}

struct SortKey {
    const SnippetIndexRow* row;
    qint64 updatedAt;
    bool byUuid;     // the id text is the UUID's own text, in either case
    QString lowered; // otherwise the lower-cased id text
};

// Later updatedAt first (none counts as the most distant past); equal times by the lower-cased id text.
// Imports give many snippets the same time, so ties are common and must be cheap.
std::vector<const SnippetIndexRow*> sortedRows(const std::vector<SnippetIndexRow>& rows) {
    std::vector<SortKey> keys;
    keys.reserve(rows.size());
    for (const auto& row : rows) {
        // A 36-character id text that reads as a UUID is that UUID's text in some letter case.
        const bool byUuid = isSet(row.uuid) && (row.idText.isEmpty() || row.idText.size() == 36);
        keys.push_back({&row, row.updatedAtMs.value_or(std::numeric_limits<qint64>::min()), byUuid,
                        byUuid ? QString() : sortText(row)});
    }
    std::sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
        if (a.updatedAt != b.updatedAt)
            return a.updatedAt > b.updatedAt;
        if (a.byUuid && b.byUuid)
            return uuidTextLess(a.row->uuid, b.row->uuid);
        return (a.byUuid ? sortText(*a.row) : a.lowered) < (b.byUuid ? sortText(*b.row) : b.lowered);
    });
    std::vector<const SnippetIndexRow*> sorted;
    sorted.reserve(keys.size());
    for (const SortKey& key : keys)
        sorted.push_back(key.row);
    return sorted;
}

} // namespace

void releaseOffMainThread(std::function<void()> release) {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        BackgroundJobs::start(std::move(release)); // rare: only when the main thread held the last reference
    else
        release();
}

bool sharedSnippetMayExpand(const SnippetIndexRow& row) {
    if (row.contentType != QLatin1String("plainText"))
        return false;
    // Every macro starts with "%": most contents have none, and need no lower-casing.
    if (!row.content.contains(QLatin1Char('%')))
        return true;
    const QString lowered = text::lowerDefault(row.content);
    return !(lowered.contains(QLatin1String("%snippet:")) || lowered.contains(QLatin1String("%key:")) ||
             lowered.contains(QLatin1String("%clipboard")));
}

struct ExpansionIndexBuilder::SharedFeed::State {
    std::vector<SnippetIndexRow> rows;
    std::vector<const SnippetIndexRow*> sorted; // into rows
    // Shared contents as if alone (an abbreviation already present, as written, keeps its first snippet); the
    // build lets every local content replace a shared one under the same key.
    QHash<QString, NestedSnippetContent> contents;
    std::promise<void> sortedReady;
    std::promise<void> contentsReady;
    std::shared_future<void> sortedDone = sortedReady.get_future().share();
    std::shared_future<void> contentsDone = contentsReady.get_future().share();
};

ExpansionIndexBuilder::SharedFeed::SharedFeed() : state_(std::make_shared<State>()) {}

void ExpansionIndexBuilder::SharedFeed::supply(const std::function<std::vector<SnippetIndexRow>()>& read) {
    State& state = *state_;
    try {
        state.rows = read();
        std::erase_if(state.rows, [](const SnippetIndexRow& row) { return !sharedSnippetMayExpand(row); });
        state.sorted = sortedRows(state.rows);
    } catch (...) {
        state.sortedReady.set_exception(std::current_exception());
        state.contentsReady.set_exception(std::current_exception());
        return;
    }
    state.sortedReady.set_value();
    try {
        QHash<QString, NestedSnippetContent>& contents = state.contents;
        contents.reserve(qsizetype(2 * state.sorted.size()));
        for (const SnippetIndexRow* row : state.sorted) {
            if (contents.contains(row->abbreviation))
                continue;
            const NestedSnippetContent content{row->content, true};
            contents.insert(row->abbreviation, content);
            if (QString lower = lowered(row->abbreviation); lower != row->abbreviation)
                contents.insert(std::move(lower), content);
        }
    } catch (...) {
        state.contentsReady.set_exception(std::current_exception());
        return;
    }
    state.contentsReady.set_value();
}

ExpansionIndex ExpansionIndexBuilder::build(const std::vector<SnippetIndexRow>& localRows, const SharedFeed& shared) {
    const std::shared_ptr<SharedFeed::State> feed = shared.state_;
    // The shared rows sorted, once they are; throws what reading them threw.
    const auto shareds = [&feed]() -> const std::vector<const SnippetIndexRow*>& {
        feed->sortedDone.get();
        return feed->sorted;
    };
    const std::vector<const SnippetIndexRow*> locals = sortedRows(localRows);
    ExpansionIndex index;

    // The trie and the suggestion list are built on threads of their own, local part first (local entries win
    // an abbreviation, and local suggestions come first), while this one builds the contents and the ids. All
    // only read the sorted rows. Declared after what they read, so that leaving early waits for both.
    auto trieDone = std::async(std::launch::async, [&] {
        QList<TrieMatcher::Entry> entries;
        entries.reserve(qsizetype(locals.size()));
        for (const SnippetIndexRow* row : locals)
            if (isSet(row->uuid))
                entries.push_back({row->abbreviation, row->uuid, row->caseSensitive});
        index.trie->rebuild(entries);
        const std::vector<const SnippetIndexRow*>& rest = shareds();
        entries.clear();
        entries.reserve(qsizetype(rest.size()));
        for (const SnippetIndexRow* row : rest)
            if (isSet(row->uuid))
                entries.push_back({row->abbreviation, row->uuid, row->caseSensitive});
        index.trie->insertShared(entries);
        index.trie->compact();
    });
    auto suggestionsDone = std::async(std::launch::async, [&] {
        QList<Suggestion> suggestions;
        suggestions.reserve(qsizetype(locals.size()));
        for (const SnippetIndexRow* row : locals)
            suggestions.push_back({row->abbreviation, row->title});
        index.suggestions->beginAbbreviations(std::move(suggestions));
        const std::vector<const SnippetIndexRow*>& rest = shareds();
        QList<Suggestion> more;
        more.reserve(qsizetype(rest.size()));
        for (const SnippetIndexRow* row : rest)
            more.push_back({row->abbreviation, row->title});
        index.suggestions->appendAbbreviations(std::move(more));
    });

    // Later local snippets replace earlier ones: the least recently updated keeps an abbreviation.
    QHash<QString, NestedSnippetContent> localContents;
    localContents.reserve(qsizetype(2 * locals.size()));
    for (const SnippetIndexRow* row : locals) {
        const NestedSnippetContent content{row->content, false};
        localContents.insert(row->abbreviation, content);
        if (QString lower = lowered(row->abbreviation); lower != row->abbreviation)
            localContents.insert(std::move(lower), content);
    }
    index.loadedIds.reserve(qsizetype(locals.size()));
    for (const SnippetIndexRow* row : locals)
        if (isSet(row->uuid))
            index.loadedIds.insert(row->uuid);

    for (const SnippetIndexRow* row : shareds())
        if (isSet(row->uuid))
            index.loadedIds.insert(row->uuid);
    feed->contentsDone.get();
    index.nestedContents = std::move(localContents);
    for (auto it = feed->contents.cbegin(); it != feed->contents.cend(); ++it)
        if (!index.nestedContents.contains(it.key()))
            index.nestedContents.insert(it.key(), it.value());

    trieDone.get();
    suggestionsDone.get();
    return index;
}

ExpansionIndex buildExpansionIndex(std::vector<SnippetIndexRow> local, std::vector<SnippetIndexRow> shared) {
    ExpansionIndexBuilder::SharedFeed feed;
    feed.supply([&] { return std::move(shared); });
    return ExpansionIndexBuilder::build(local, feed);
}

} // namespace quillmark

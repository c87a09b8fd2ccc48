#include "expansion/ExpansionIndex.h"

#include "support/BackgroundJobs.h"
#include "support/Text.h"
#include "support/ThreadHeap.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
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

struct ExpansionIndexBuilder::Feeds::Half {
    std::vector<SnippetIndexRow> rows;
    std::vector<const SnippetIndexRow*> sorted; // into rows
    // Each half's contents as if alone: among local rows the least recently updated keeps an abbreviation, among
    // shared ones (an abbreviation already present, as written, is skipped) the most recently updated one.
    QHash<QString, NestedSnippetContent> contents;
    std::promise<void> sortedReady;
    std::promise<void> contentsReady;
    std::shared_future<void> sortedDone = sortedReady.get_future().share();
    std::shared_future<void> contentsDone = contentsReady.get_future().share();

    // The rows sorted, once they are; throws what reading them threw.
    const std::vector<const SnippetIndexRow*>& waitSorted() const {
        sortedDone.get();
        return sorted;
    }
};

struct ExpansionIndexBuilder::Feeds::State {
    Half local;
    Half shared;

    std::mutex lock;
    std::condition_variable arrived;
    const Half* first = nullptr; // the half sorted (or failed) first

    void supply(Half& half, const std::function<std::vector<SnippetIndexRow>()>& read);
    void announce(const Half& half) {
        {
            std::lock_guard guard(lock);
            if (!first)
                first = &half;
        }
        arrived.notify_all();
    }
    // Whether the local half is sorted (or has failed) before the shared one, waiting for the first of them.
    bool localFirst() {
        std::unique_lock guard(lock);
        arrived.wait(guard, [this] { return first != nullptr; });
        return first == &local;
    }
};

ExpansionIndexBuilder::Feeds::Feeds() : state_(std::make_shared<State>()) {}

void ExpansionIndexBuilder::Feeds::supplyLocal(const std::function<std::vector<SnippetIndexRow>()>& read) {
    state_->supply(state_->local, read);
}

void ExpansionIndexBuilder::Feeds::supplyShared(const std::function<std::vector<SnippetIndexRow>()>& read) {
    state_->supply(state_->shared, read);
}

void ExpansionIndexBuilder::Feeds::State::supply(Half& half, const std::function<std::vector<SnippetIndexRow>()>& read) {
    const bool isShared = &half == &shared;
    try {
        half.rows = read();
        if (isShared)
            std::erase_if(half.rows, [](const SnippetIndexRow& row) { return !sharedSnippetMayExpand(row); });
        half.sorted = sortedRows(half.rows);
    } catch (...) {
        half.sortedReady.set_exception(std::current_exception());
        half.contentsReady.set_exception(std::current_exception());
        announce(half);
        return;
    }
    half.sortedReady.set_value();
    announce(half);
    try {
        QHash<QString, NestedSnippetContent>& contents = half.contents;
        contents.reserve(qsizetype(2 * half.sorted.size()));
        for (const SnippetIndexRow* row : half.sorted) {
            // Later local snippets replace earlier ones; a shared abbreviation already present stays (looked up
            // once: a new key is made in place and filled).
            const NestedSnippetContent content{row->content, isShared};
            if (isShared) {
                const qsizetype before = contents.size();
                NestedSnippetContent& slot = contents[row->abbreviation];
                if (contents.size() == before)
                    continue;
                slot = content;
            } else {
                contents.insert(row->abbreviation, content);
            }
            if (QString lower = lowered(row->abbreviation); lower != row->abbreviation)
                contents.insert(std::move(lower), content);
        }
    } catch (...) {
        half.contentsReady.set_exception(std::current_exception());
        return;
    }
    half.contentsReady.set_value();
}

namespace {

QList<TrieMatcher::Entry> trieEntries(const std::vector<const SnippetIndexRow*>& rows) {
    QList<TrieMatcher::Entry> entries;
    entries.reserve(qsizetype(rows.size()));
    for (const SnippetIndexRow* row : rows)
        if (isSet(row->uuid))
            entries.push_back({row->abbreviation, row->uuid, row->caseSensitive});
    return entries;
}

QList<Suggestion> suggestionsOf(const std::vector<const SnippetIndexRow*>& rows) {
    QList<Suggestion> suggestions;
    suggestions.reserve(qsizetype(rows.size()));
    for (const SnippetIndexRow* row : rows)
        suggestions.push_back({row->abbreviation, row->title});
    return suggestions;
}

} // namespace

ExpansionIndex ExpansionIndexBuilder::build(const Feeds& feeds) {
    const std::shared_ptr<Feeds::State> state = feeds.state_;
    const Feeds::Half& local = state->local;
    const Feeds::Half& shared = state->shared;
    ExpansionIndex index;

    // The trie and the suggestion list are built on threads of their own while this one gathers the ids and the
    // contents. Local entries win an abbreviation and local suggestions come first, whichever half is there first.
    // Each half's trie entries are gathered as soon as it is sorted, so that the later half's are ready when the
    // trie is done with the earlier one. Declared after what they read, so that leaving early waits for all.
    const auto entriesOf = [](const Feeds::Half& half) {
        return std::async(std::launch::async, [&half] {
            makeRoomInThreadHeap();
            return trieEntries(half.waitSorted());
        });
    };
    std::future<QList<TrieMatcher::Entry>> localEntries = entriesOf(local);
    std::future<QList<TrieMatcher::Entry>> sharedEntries = entriesOf(shared);
    auto trieDone = std::async(std::launch::async, [&] {
        makeRoomInThreadHeap();
        if (state->localFirst()) {
            index.trie->rebuild(localEntries.get());
            index.trie->insertShared(sharedEntries.get());
        } else {
            index.trie->rebuild({});
            index.trie->insertShared(sharedEntries.get());
            index.trie->insertLocal(localEntries.get());
        }
        index.trie->compact();
    });
    auto suggestionsDone = std::async(std::launch::async, [&] {
        makeRoomInThreadHeap();
        if (state->localFirst()) {
            index.suggestions->beginAbbreviations(suggestionsOf(local.waitSorted()));
            index.suggestions->appendAbbreviations(suggestionsOf(shared.waitSorted()));
        } else {
            index.suggestions->beginAbbreviations(suggestionsOf(shared.waitSorted()));
            index.suggestions->prependAbbreviations(suggestionsOf(local.waitSorted()));
        }
    });

    const bool localFirst = state->localFirst();
    const Feeds::Half& early = localFirst ? local : shared;
    const Feeds::Half& late = localFirst ? shared : local;
    for (const Feeds::Half* half : {&early, &late}) {
        const std::vector<const SnippetIndexRow*>& rows = half->waitSorted();
        index.loadedIds.reserve(index.loadedIds.size() + qsizetype(rows.size()));
        for (const SnippetIndexRow* row : rows)
            if (isSet(row->uuid))
                index.loadedIds.insert(row->uuid);
    }

    // The feeds are this build's alone from here.
    local.contentsDone.get();
    shared.contentsDone.get();
    index.nestedContents = {std::move(state->local.contents), std::move(state->shared.contents)};

    trieDone.get();
    suggestionsDone.get();
    return index;
}

ExpansionIndex buildExpansionIndex(std::vector<SnippetIndexRow> local, std::vector<SnippetIndexRow> shared) {
    ExpansionIndexBuilder::Feeds feeds;
    feeds.supplyLocal([&] { return std::move(local); });
    feeds.supplyShared([&] { return std::move(shared); });
    return ExpansionIndexBuilder::build(feeds);
}

} // namespace quillmark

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
        const bool byUuid = !row.uuid.isNull() && (row.idText.isEmpty() || row.idText.size() == 36);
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

ExpansionIndexBuilder::ExpansionIndexBuilder(std::vector<SnippetIndexRow> local)
    : localRows_(std::move(local)), locals_(sortedRows(localRows_)) {
    // The local part of the trie is built beside the local contents and ids.
    auto trieDone = std::async(std::launch::async, [this] {
        QList<TrieMatcher::Entry> entries;
        entries.reserve(qsizetype(locals_.size()));
        for (const SnippetIndexRow* row : locals_)
            if (!row->uuid.isNull())
                entries.push_back({row->abbreviation, row->uuid, row->caseSensitive});
        index_.trie->rebuild(entries);
    });
    // So is the local part of the suggestion list, which comes first in it.
    auto suggestionsDone = std::async(std::launch::async, [this] {
        QList<Suggestion> suggestions;
        suggestions.reserve(qsizetype(locals_.size()));
        for (const SnippetIndexRow* row : locals_)
            suggestions.push_back({row->abbreviation, row->title});
        index_.suggestions->beginAbbreviations(std::move(suggestions));
    });
    // Later local snippets replace earlier ones: the least recently updated keeps an abbreviation.
    localContents_.reserve(qsizetype(2 * locals_.size()));
    for (const SnippetIndexRow* row : locals_) {
        const NestedSnippetContent content{row->content, false};
        localContents_.insert(row->abbreviation, content);
        if (QString lower = lowered(row->abbreviation); lower != row->abbreviation)
            localContents_.insert(std::move(lower), content);
    }
    index_.loadedIds.reserve(qsizetype(locals_.size()));
    for (const SnippetIndexRow* row : locals_)
        if (!row->uuid.isNull())
            index_.loadedIds.insert(row->uuid);
    trieDone.get();
    suggestionsDone.get();
}

ExpansionIndexBuilder::SharedRows ExpansionIndexBuilder::prepareShared(std::vector<SnippetIndexRow> shared) {
    SharedRows prepared;
    prepared.rows_ = std::move(shared);
    std::erase_if(prepared.rows_, [](const SnippetIndexRow& row) { return !sharedSnippetMayExpand(row); });
    prepared.sorted_ = sortedRows(prepared.rows_);
    // Shared contents as if alone (an abbreviation already present, as written, keeps its first snippet); finish
    // lets every local content replace a shared one under the same key.
    QHash<QString, NestedSnippetContent>& contents = prepared.contents_;
    contents.reserve(qsizetype(2 * prepared.sorted_.size()));
    for (const SnippetIndexRow* row : prepared.sorted_) {
        if (contents.contains(row->abbreviation))
            continue;
        const NestedSnippetContent content{row->content, true};
        contents.insert(row->abbreviation, content);
        if (QString lower = lowered(row->abbreviation); lower != row->abbreviation)
            contents.insert(std::move(lower), content);
    }
    return prepared;
}

ExpansionIndex ExpansionIndexBuilder::finish(SharedRows shared) && {
    const std::vector<const SnippetIndexRow*>& shareds = shared.sorted_;
    const QHash<QString, NestedSnippetContent>& sharedContents = shared.contents_;

    // The trie and the suggestion list are completed on threads of their own while this one completes the
    // contents and the ids; the four only read the sorted rows.
    auto trieDone = std::async(std::launch::async, [&] {
        for (const SnippetIndexRow* row : shareds)
            if (!row->uuid.isNull())
                index_.trie->insertShared(row->abbreviation, row->uuid, row->caseSensitive);
        index_.trie->compact();
    });
    auto suggestionsDone = std::async(std::launch::async, [&] {
        QList<Suggestion> suggestions;
        suggestions.reserve(qsizetype(shareds.size()));
        for (const SnippetIndexRow* row : shareds)
            suggestions.push_back({row->abbreviation, row->title});
        index_.suggestions->appendAbbreviations(std::move(suggestions));
    });

    index_.nestedContents = std::move(localContents_);
    for (auto it = sharedContents.cbegin(); it != sharedContents.cend(); ++it)
        if (!index_.nestedContents.contains(it.key()))
            index_.nestedContents.insert(it.key(), it.value());

    for (const SnippetIndexRow* row : shareds)
        if (!row->uuid.isNull())
            index_.loadedIds.insert(row->uuid);
    trieDone.get();
    suggestionsDone.get();
    return std::move(index_);
}

ExpansionIndex buildExpansionIndex(std::vector<SnippetIndexRow> local, std::vector<SnippetIndexRow> shared) {
    return ExpansionIndexBuilder(std::move(local)).finish(std::move(shared));
}

} // namespace quillmark

#include "capture/TrieMatcher.h"

#include "support/Text.h"

#include <algorithm>
#include <utility>

namespace quillmark {

namespace {

// The key of a case-insensitive entry: the lower-cased abbreviation, which for most abbreviations is the
// abbreviation itself, then kept as the same string rather than a copy (a large library would hold every
// abbreviation twice).
QString loweredKey(const QString& abbreviation) {
    for (QChar c : abbreviation) {
        if (c.unicode() >= 0x80 || (c >= u'A' && c <= u'Z')) {
            QString lowered = text::lowerDefault(abbreviation);
            return lowered == abbreviation ? abbreviation : lowered;
        }
    }
    return abbreviation;
}

} // namespace

void TrieMatcher::Root::clear(size_t expectedEdges) {
    trie.clear(expectedEdges);
    entryAt.assign(1, -1);
    entryAt.reserve(expectedEdges + 1);
}

void TrieMatcher::Root::reserve(size_t moreEdges) {
    trie.reserve(moreEdges);
    entryAt.reserve(trie.nodeCount() + moreEdges);
}

TrieMatcher::TrieMatcher() {
    root_.clear();
    caseInsensitiveRoot_.clear();
}

namespace {

// The UTF-16 units of the case-sensitive and of the other abbreviations: about the edges each trie gains.
std::pair<size_t, size_t> unitsByCase(const QList<TrieMatcher::Entry>& entries) {
    size_t sensitive = 0;
    size_t insensitive = 0;
    for (const TrieMatcher::Entry& entry : entries)
        (entry.caseSensitive ? sensitive : insensitive) += static_cast<size_t>(entry.abbreviation.size());
    return {sensitive, insensitive};
}

} // namespace

void TrieMatcher::rebuild(const QList<Entry>& entries) {
    std::lock_guard guard(lock_);
    alphabet_.clear();
    entries_.clear();
    // Size both edge tables for the whole library up front so that the build never rehashes.
    const auto [sensitiveUnits, insensitiveUnits] = unitsByCase(entries);
    root_.clear(sensitiveUnits);
    caseInsensitiveRoot_.clear(insensitiveUnits);
    insertEntries(entries, false);
}

void TrieMatcher::insertShared(const QString& abbreviation, const QUuid& snippetId, bool caseSensitive) {
    insertShared(QList<Entry>{{abbreviation, snippetId, caseSensitive}});
}

void TrieMatcher::insertShared(const QList<Entry>& entries) {
    std::lock_guard guard(lock_);
    reserveFor(entries);
    insertEntries(entries, true);
}

void TrieMatcher::insertLocal(const QList<Entry>& entries) {
    std::lock_guard guard(lock_);
    reserveFor(entries);
    insertEntries(entries, false);
}

void TrieMatcher::reserveFor(const QList<Entry>& entries) {
    const auto [sensitiveUnits, insensitiveUnits] = unitsByCase(entries);
    root_.reserve(sensitiveUnits);
    caseInsensitiveRoot_.reserve(insensitiveUnits);
}

void TrieMatcher::insertEntries(const QList<Entry>& entries, bool isShared) {
    entries_.reserve(entries_.size() + static_cast<size_t>(entries.size()));
    std::vector<uint32_t> ids;
    for (const Entry& entry : entries) {
        const QString key = entry.caseSensitive ? entry.abbreviation : loweredKey(entry.abbreviation);
        ids.clear();
        alphabet_.add(key, ids);
        insert(key, ids.data(), ids.data() + ids.size(), entry.snippetId, isShared,
               entry.caseSensitive ? root_ : caseInsensitiveRoot_);
    }
}

void TrieMatcher::compact() {
    std::lock_guard guard(lock_);
    root_.trie.compact();
    caseInsensitiveRoot_.trie.compact();
}

void TrieMatcher::insert(const QString& key, const uint32_t* begin, const uint32_t* end, const QUuid& snippetId,
                         bool isShared, Root& root) {
    uint32_t node = detail::CharacterTrie::root;
    for (const uint32_t* c = begin; c != end; ++c)
        node = root.trie.addChild(node, *c);
    if (root.entryAt.size() < root.trie.nodeCount())
        root.entryAt.resize(root.trie.nodeCount(), -1);
    // The first entry for a key owns it, except that a local entry takes a key from a shared owner: local
    // entries win whichever half of the library went in first. (The shared entry it replaces stays unreachable
    // in entries_ until the next rebuild.)
    if (const int32_t owner = root.entryAt[node];
        owner >= 0 && (isShared || !entries_[static_cast<size_t>(owner)].isShared))
        return;
    root.entryAt[node] = static_cast<int32_t>(entries_.size());
    entries_.push_back(StoredEntry{snippetId, key, isShared, static_cast<int32_t>(end - begin)});
}

int32_t TrieMatcher::lookup(const Root& root, const uint32_t* begin, const uint32_t* end) const {
    const uint32_t node = root.trie.walk(detail::CharacterTrie::root, begin, end);
    return node == detail::CharacterTrie::none ? -1 : root.entryAt[node];
}

int32_t TrieMatcher::preferredIndex(int32_t earlier, int32_t later) const {
    if (earlier < 0)
        return later;
    if (later < 0)
        return earlier;
    const StoredEntry& e = entries_[static_cast<size_t>(earlier)];
    const StoredEntry& l = entries_[static_cast<size_t>(later)];
    if (l.characterCount > e.characterCount)
        return later;
    if (l.characterCount == e.characterCount && e.isShared && !l.isShared)
        return later;
    return earlier;
}

std::optional<TrieMatchResult> TrieMatcher::preferredResult(const std::optional<TrieMatchResult>& earlier,
                                                            const std::optional<TrieMatchResult>& later) {
    if (!earlier)
        return later;
    if (!later)
        return earlier;
    const qsizetype earlierCount = text::graphemeCount(earlier->abbreviation);
    const qsizetype laterCount = text::graphemeCount(later->abbreviation);
    if (laterCount > earlierCount)
        return later;
    if (laterCount == earlierCount && earlier->isShared && !later->isShared)
        return later;
    return earlier;
}

namespace {

// The characters of each lower-cased suffix, as spans of one pool of ids.
struct LoweredSuffixes {
    std::vector<uint32_t> pool;
    std::vector<std::pair<size_t, size_t>> spans; // per suffix start: offset into pool, length
};

// Lower-casing a suffix on its own is what decides a match, but doing it for up to 50 suffixes per key is
// costly. The default mapping is the same code point by code point wherever it stands, except for capital sigma
// (final form depends on its neighbours), so without a sigma every suffix's lower-case form is a tail of the
// lower-cased text. Its characters are that tail's characters when the tail begins on a character boundary;
// any suffix for which that cannot be shown is lower-cased on its own.
void lowerSuffixes(const detail::CharacterAlphabet& alphabet, QStringView text, const std::vector<qsizetype>& starts,
                   LoweredSuffixes& out) {
    const size_t n = starts.size();
    out.spans.assign(n, {0, 0});
    std::vector<bool> done(n, false);

    if (!text.contains(QChar(0x03A3))) {
        const QString lowered = text::lowerDefault(text);
        // Where each original character begins in the lower-cased text.
        std::vector<qsizetype> loweredStart(n);
        qsizetype offset = 0;
        const bool ascii = text::isAscii(text);
        for (size_t p = 0; p < n; ++p) {
            loweredStart[p] = offset;
            const qsizetype end = p + 1 < n ? starts[p + 1] : text.size();
            const QStringView cluster = text.mid(starts[p], end - starts[p]);
            offset += ascii || text::isAscii(cluster) ? cluster.size() : text::lowerDefault(cluster).size();
        }
        if (offset == lowered.size()) {
            std::vector<qsizetype> loweredStarts;
            alphabet.lookup(lowered, out.pool, loweredStarts);
            const size_t total = out.pool.size();
            size_t q = 0;
            for (size_t p = 0; p < n; ++p) {
                while (q < loweredStarts.size() && loweredStarts[q] < loweredStart[p])
                    ++q;
                if (q < loweredStarts.size() && loweredStarts[q] == loweredStart[p]) {
                    out.spans[p] = {q, total - q};
                    done[p] = true;
                }
            }
        }
    }

    for (size_t p = 0; p < n; ++p) {
        if (done[p])
            continue;
        const size_t begin = out.pool.size();
        alphabet.lookup(text::lowerDefault(text.mid(starts[p])), out.pool);
        out.spans[p] = {begin, out.pool.size() - begin};
    }
}

} // namespace

std::optional<TrieMatchResult> TrieMatcher::match(QStringView text) const {
    std::lock_guard guard(lock_);
    std::vector<uint32_t> ids;
    std::vector<qsizetype> starts;
    alphabet_.lookup(text, ids, starts);
    const size_t n = ids.size();
    if (n == 0)
        return std::nullopt;

    LoweredSuffixes lowered;
    lowerSuffixes(alphabet_, text, starts, lowered);

    // Every suffix is examined, the whole text first; the preference rules pick among the hits.
    int32_t result = -1;
    for (size_t p = 0; p < n; ++p) {
        const int32_t sensitive = lookup(root_, ids.data() + p, ids.data() + n);
        const auto [offset, length] = lowered.spans[p];
        const uint32_t* loweredBegin = lowered.pool.data() + offset;
        const int32_t insensitive = lookup(caseInsensitiveRoot_, loweredBegin, loweredBegin + length);
        result = preferredIndex(result, preferredIndex(sensitive, insensitive));
    }
    if (result < 0)
        return std::nullopt;
    const StoredEntry& entry = entries_[static_cast<size_t>(result)];
    return TrieMatchResult{entry.snippetId, entry.abbreviation, entry.isShared};
}

} // namespace quillmark

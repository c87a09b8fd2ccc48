#pragma once

#include "capture/CharacterTrie.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <mutex>
#include <optional>
#include <vector>

namespace quillmark {

// A snippet whose abbreviation the typed text ends with.
struct TrieMatchResult {
    QUuid snippetId;
    // The abbreviation as stored: lower-cased for an entry that matches in any case. Its character count is the
    // number of typed characters to erase.
    QString abbreviation;
    bool isShared = false;

    bool operator==(const TrieMatchResult&) const = default;
};

// Finds the longest enabled abbreviation that the typed text ends with. Case-sensitive abbreviations live in
// `root` unchanged, the others lower-cased (Unicode default mapping, whatever the locale) in
// `caseInsensitiveRoot`. Characters are extended grapheme clusters compared by canonical equivalence.
class TrieMatcher {
public:
    struct Entry {
        QString abbreviation;
        QUuid snippetId;
        bool caseSensitive = false;
    };

    TrieMatcher();

    TrieMatcher(const TrieMatcher&) = delete;
    TrieMatcher& operator=(const TrieMatcher&) = delete;

    // Replaces both tries with the given local entries, in order; the first entry for a key owns it.
    void rebuild(const QList<Entry>& entries);
    // Adds local entries, in order, to tries that may hold shared ones already: a key owned by a shared entry
    // passes to the first local entry for it; one owned by a local entry stays. Shared entries then local ones
    // leave the tries rebuild(local entries) followed by insertShared(shared entries) leaves.
    void insertLocal(const QList<Entry>& entries);

    // Adds a shared entry; a key already owned (by a local entry or an earlier shared one) stays with its owner.
    void insertShared(const QString& abbreviation, const QUuid& snippetId, bool caseSensitive);
    // The same for each of `entries` in order, with room made for all of them at once.
    void insertShared(const QList<Entry>& entries);

    // Gives back the room both tries keep for further entries, once the last one is in (entries may still be
    // added afterwards).
    void compact();

    // The preferred entry among those whose abbreviation equals a suffix of the text: the longest wins; at equal
    // length a case-sensitive entry beats a case-insensitive one unless it is shared and the other is local.
    std::optional<TrieMatchResult> match(QStringView text) const;

    // Of two results, the earlier first: the later one when it is longer, or as long and local where the
    // earlier is shared; otherwise the earlier one. A missing result loses to any other.
    static std::optional<TrieMatchResult> preferredResult(const std::optional<TrieMatchResult>& earlier,
                                                          const std::optional<TrieMatchResult>& later);

private:
    struct StoredEntry {
        QUuid snippetId;
        QString abbreviation;
        bool isShared;
        int32_t characterCount; // beside the flag: an entry is 48 bytes rather than 56
    };

    struct Root {
        detail::CharacterTrie trie;
        std::vector<int32_t> entryAt; // per node: index into entries_, or -1
        void clear(size_t expectedEdges = 0);
        void reserve(size_t moreEdges);
    };

    // Callers hold lock_.
    void insertEntries(const QList<Entry>& entries, bool isShared);
    void reserveFor(const QList<Entry>& entries);
    void insert(const QString& key, const uint32_t* begin, const uint32_t* end, const QUuid& snippetId, bool isShared,
                Root& root);
    int32_t lookup(const Root& root, const uint32_t* begin, const uint32_t* end) const;
    int32_t preferredIndex(int32_t earlier, int32_t later) const;
    void loweredSuffixes(QStringView text, const std::vector<qsizetype>& starts,
                         std::vector<std::vector<uint32_t>>& out) const;

    mutable std::mutex lock_;
    detail::CharacterAlphabet alphabet_;
    Root root_;
    Root caseInsensitiveRoot_;
    std::vector<StoredEntry> entries_;
};

} // namespace quillmark

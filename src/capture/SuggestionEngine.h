#pragma once

#include "capture/CharacterTrie.h"

#include <QList>
#include <QString>

#include <array>
#include <mutex>
#include <vector>

namespace quillmark {

// An abbreviation with its snippet's title: what the engine knows and what it proposes.
struct Suggestion {
    QString abbreviation;
    QString title;

    bool operator==(const Suggestion&) const = default;
};

// Offers at most three abbreviations the user may be in the middle of typing. Every tail of the last 20 typed
// characters that is 2 or more long is matched (case-sensitive) against the abbreviations it begins without
// completing; matches of longer tails rank first, then the list's own order, and an abbreviation appears once,
// titled by its first candidate. Characters are grapheme clusters, equal when canonically equivalent.
class SuggestionEngine {
public:
    static constexpr int maxSuggestions = 3;
    static constexpr int windowLength = 20;
    static constexpr int minimumSuffixLength = 2;

    SuggestionEngine();
    ~SuggestionEngine();

    SuggestionEngine(const SuggestionEngine&) = delete;
    SuggestionEngine& operator=(const SuggestionEngine&) = delete;

    // Replaces the whole list; duplicates are kept as given.
    void updateAbbreviations(QList<Suggestion> abbreviations);
    // The same in two stretches, for a list whose first part is known before the rest (a reload's local snippets
    // before its shared ones): beginAbbreviations(first) then appendAbbreviations(rest) leave exactly what
    // updateAbbreviations(first + rest) does. The engine answers for the list so far in between.
    void beginAbbreviations(QList<Suggestion> first);
    void appendAbbreviations(QList<Suggestion> rest);
    // The other way round, for a list whose last part is known first: beginAbbreviations(rest) then
    // prependAbbreviations(first) leave what updateAbbreviations(first + rest) does as well.
    void prependAbbreviations(QList<Suggestion> first);

    // At most three completions for the typed text (the key buffer's contents), best first.
    QList<Suggestion> suggestions(QStringView typedText) const;

    QList<Suggestion> abbreviations() const;

private:
    // The list with a trie over its abbreviations. Every node knows the first three entries, in list order and
    // with distinct abbreviations, that end strictly below it: exactly the candidates a suffix reaching that
    // node can contribute, since no more than three are ever returned.
    struct Index {
        QList<Suggestion> list;
        detail::CharacterAlphabet alphabet;
        detail::CharacterTrie trie;
        std::vector<uint32_t> endNode;                               // per entry: node where its abbreviation ends
        std::vector<std::array<int32_t, maxSuggestions>> firstBelow; // per node: entry indices, -1 when unused

        // Starts the list anew with `abbreviations`; the trie is left sized for growth.
        void begin(QList<Suggestion> abbreviations);
        // Adds entries at the end of the list, in order.
        void append(QList<Suggestion> abbreviations);
        // Adds entries at the start of the list, in order.
        void prepend(QList<Suggestion> abbreviations);
        void compact() { trie.compact(); }

    private:
        void index(qsizetype from);
        // The path of nodes before each character of entry i's abbreviation; returns the node it ends at.
        uint32_t addPath(qsizetype i, std::vector<uint32_t>& ids, std::vector<uint32_t>& path);
    };

    mutable std::mutex lock_;
    Index index_;
};

} // namespace quillmark

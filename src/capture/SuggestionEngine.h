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

// Proposes up to three abbreviations that complete what the user is typing. A suffix of the last 20 typed
// characters, at least 2 long, proposes every abbreviation that it is a proper prefix of (case-sensitive); longer
// suffixes come first, then the order of the list; each abbreviation text is proposed once, with the title of its
// first candidate. Characters are extended grapheme clusters compared by canonical equivalence.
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

        void build(QList<Suggestion> abbreviations);
    };

    mutable std::mutex lock_;
    Index index_;
};

} // namespace quillmark

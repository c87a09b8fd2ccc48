#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

// Building blocks shared by the abbreviation matcher and the suggestion engine. Both walk tries whose edges are
// characters as the user sees them; to keep a key press down to microseconds every character becomes a 32-bit id
// and every edge lives in one flat hash table instead of a map per node.
namespace quillmark::detail {

// Maps characters (extended grapheme clusters in canonical composition) to ids. A cluster that composes to a
// single UTF-16 unit is its own id; longer clusters are numbered from 0x10000 in the order first seen.
class CharacterAlphabet {
public:
    // Id of a cluster that was never added: no edge carries it.
    static constexpr uint32_t unknown = 0xFFFFFFFFu;

    // Appends the ids of the characters of `text` to `out`, adding unseen clusters to the alphabet.
    void add(QStringView text, std::vector<uint32_t>& out);

    // Appends the ids of the characters of `text` to `out`; unseen clusters give `unknown`.
    void lookup(QStringView text, std::vector<uint32_t>& out) const;

    // As `lookup`, also appending to `starts` the UTF-16 offset where each character begins.
    void lookup(QStringView text, std::vector<uint32_t>& out, std::vector<qsizetype>& starts) const;

    void clear() { long_.clear(); }

private:
    template <typename IdOf>
    static void encode(QStringView text, std::vector<uint32_t>& out, std::vector<qsizetype>* starts, IdOf idOf);

    QHash<QString, uint32_t> long_;
};

// The edges of a trie whose nodes are numbered 0 (the root), 1, 2, ... in order of creation. Every node keeps
// its first child inline, so the long single-child chains at the ends of abbreviations are built and walked in
// memory laid out in order; only further children go to a hash table keyed by (parent, character).
class CharacterTrie {
public:
    static constexpr uint32_t root = 0;
    static constexpr uint32_t none = 0xFFFFFFFFu;

    CharacterTrie() { clear(); }

    // The child of `node` along `character`, or `none`.
    uint32_t child(uint32_t node, uint32_t character) const {
        const Node& n = nodes_[node];
        if (n.firstCharacter == character)
            return n.firstChild;
        return used_ == 0 ? none : otherChild(node, character);
    }

    // The child of `node` along `character`, created (with the next node number) when missing.
    uint32_t addChild(uint32_t node, uint32_t character);

    // Follows `characters` from `node`; `none` when an edge is missing.
    uint32_t walk(uint32_t node, const uint32_t* begin, const uint32_t* end) const {
        for (const uint32_t* c = begin; c != end && node != none; ++c)
            node = child(node, *c);
        return node;
    }

    uint32_t nodeCount() const { return static_cast<uint32_t>(nodes_.size()); }

    // Empties the trie; room is made for about `expectedEdges` edges so that a rebuild seldom reallocates.
    void clear(size_t expectedEdges = 0);
    // Makes room for about `moreEdges` edges besides those there, as `clear` does for a new trie.
    void reserve(size_t moreEdges);

    // Once the trie is complete: shrinks the table of further children to what they need. Built for growth it
    // may be up to five times their size, which for a large library is most of a megabyte. More children may
    // still be added afterwards.
    void compact();

private:
    struct Node {
        uint32_t firstCharacter = none; // `none` while the node has no child
        uint32_t firstChild = none;
    };
    struct Slot {
        uint32_t parent;
        uint32_t character;
        uint32_t child;
    };
    static constexpr uint32_t emptyParent = 0xFFFFFFFFu;

    uint32_t otherChild(uint32_t node, uint32_t character) const;
    size_t slotOf(uint32_t parent, uint32_t character) const;
    void grow();
    void rehash(size_t slotCount);

    std::vector<Node> nodes_;
    std::vector<Slot> slots_; // any size: a hash is scaled to it rather than masked
    size_t used_ = 0;
};

} // namespace quillmark::detail

#include "capture/CharacterTrie.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>

using quillmark::detail::CharacterTrie;

namespace {

// Random edges, most of them further children of a few hundred parents, with the trie's own answers kept
// beside them.
struct Edges {
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> children;

    void add(CharacterTrie& trie, std::mt19937& rng, int count) {
        std::uniform_int_distribution<uint32_t> character(0x20, 0x2FFF);
        for (int i = 0; i < count; ++i) {
            const uint32_t parent =
                std::uniform_int_distribution<uint32_t>(0, std::min(trie.nodeCount() - 1, 300u))(rng);
            const uint32_t c = character(rng);
            const uint32_t child = trie.addChild(parent, c);
            const auto [known, added] = children.emplace(std::pair{parent, c}, child);
            ASSERT_EQ(known->second, child) << "an existing edge must lead to its child";
            ASSERT_EQ(added, child + 1 == trie.nodeCount()) << "only a new edge creates a node";
        }
    }

    void expectIn(const CharacterTrie& trie, std::mt19937& rng) const {
        for (const auto& [edge, child] : children)
            ASSERT_EQ(trie.child(edge.first, edge.second), child);
        // Edges that were never added lead nowhere.
        std::uniform_int_distribution<uint32_t> character(0x3000, 0x4000);
        for (uint32_t node = 0; node < std::min(trie.nodeCount(), 400u); ++node)
            ASSERT_EQ(trie.child(node, character(rng)), CharacterTrie::none);
    }
};

} // namespace

TEST(CharacterTrie, CompactingKeepsEveryEdgeAndTakesMoreAfterwards) {
    // A table sized for many more edges than arrive, as a rebuild sizes it from the abbreviations' lengths.
    for (const size_t expectedEdges : {size_t(0), size_t(5000), size_t(200000)}) {
        std::mt19937 rng(static_cast<unsigned>(expectedEdges) + 7);
        CharacterTrie trie;
        trie.clear(expectedEdges);
        Edges edges;
        edges.add(trie, rng, 3000);
        trie.compact();
        edges.expectIn(trie, rng);
        edges.add(trie, rng, 3000); // grows again from the compact table
        edges.expectIn(trie, rng);
        trie.compact();
        trie.compact();
        edges.expectIn(trie, rng);
    }
}

#include "capture/SuggestionEngine.h"

#include <algorithm>
#include <utility>

namespace quillmark {

SuggestionEngine::SuggestionEngine() {
    index_.begin({});
}

SuggestionEngine::~SuggestionEngine() = default;

void SuggestionEngine::Index::begin(QList<Suggestion> abbreviations) {
    list = std::move(abbreviations);
    alphabet.clear();
    qsizetype units = 0;
    for (const Suggestion& pair : list)
        units += pair.abbreviation.size();
    trie.clear(static_cast<size_t>(units));
    endNode.clear();
    firstBelow.assign(1, {-1, -1, -1});
    firstBelow.reserve(static_cast<size_t>(units) + 1);
    index(0);
}

void SuggestionEngine::Index::append(QList<Suggestion> abbreviations) {
    const qsizetype from = list.size();
    list.append(std::move(abbreviations));
    index(from);
}

uint32_t SuggestionEngine::Index::addPath(qsizetype i, std::vector<uint32_t>& ids, std::vector<uint32_t>& path) {
    ids.clear();
    alphabet.add(std::as_const(list)[i].abbreviation, ids);
    path.clear();
    uint32_t node = detail::CharacterTrie::root;
    for (uint32_t id : ids) {
        path.push_back(node);
        node = trie.addChild(node, id);
    }
    if (firstBelow.size() < trie.nodeCount())
        firstBelow.resize(trie.nodeCount(), {-1, -1, -1});
    return node;
}

void SuggestionEngine::Index::index(qsizetype from) {
    endNode.resize(static_cast<size_t>(list.size()), detail::CharacterTrie::root);
    std::vector<uint32_t> ids;
    std::vector<uint32_t> path;
    for (qsizetype i = from; i < list.size(); ++i) {
        const uint32_t node = addPath(i, ids, path);
        endNode[static_cast<size_t>(i)] = node;
        // Shorter prefixes than the minimum suffix never propose anything; skip their bookkeeping.
        for (size_t depth = minimumSuffixLength; depth < path.size(); ++depth) {
            auto& first = firstBelow[path[depth]];
            for (int32_t& slot : first) {
                if (slot < 0) {
                    slot = static_cast<int32_t>(i);
                    break;
                }
                if (endNode[static_cast<size_t>(slot)] == node)
                    break; // this abbreviation is already represented by an earlier entry
            }
        }
    }
}

void SuggestionEngine::Index::prepend(QList<Suggestion> abbreviations) {
    const auto count = static_cast<int32_t>(abbreviations.size());
    if (count == 0)
        return;
    abbreviations.append(std::move(list));
    list = std::move(abbreviations);
    endNode.insert(endNode.begin(), static_cast<size_t>(count), detail::CharacterTrie::root);
    // Every entry there was moves back by `count`.
    for (auto& first : firstBelow)
        for (int32_t& slot : first)
            if (slot >= 0)
                slot += count;
    // Each node keeps its first entries (by distinct end node) in list order: the new entries come before every
    // earlier one, after the new ones already there. An earlier entry ending where a new one does gives way to
    // it; one pushed past the last slot is never needed again, since later new entries only go before it.
    std::vector<uint32_t> ids;
    std::vector<uint32_t> path;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t node = addPath(i, ids, path);
        endNode[static_cast<size_t>(i)] = node;
        for (size_t depth = minimumSuffixLength; depth < path.size(); ++depth) {
            auto& first = firstBelow[path[depth]];
            std::array<int32_t, maxSuggestions + 1> merged;
            size_t size = 0;
            bool placed = false;
            for (int32_t slot : first) {
                if (slot < 0)
                    break;
                if (slot < i) { // a new entry placed before this one
                    if (endNode[static_cast<size_t>(slot)] == node)
                        placed = true; // represented already
                    merged[size++] = slot;
                    continue;
                }
                if (!placed) {
                    merged[size++] = i;
                    placed = true;
                }
                if (endNode[static_cast<size_t>(slot)] != node)
                    merged[size++] = slot;
            }
            if (!placed)
                merged[size++] = i;
            for (size_t k = 0; k < first.size(); ++k)
                first[k] = k < size ? merged[k] : -1;
        }
    }
}

void SuggestionEngine::updateAbbreviations(QList<Suggestion> abbreviations) {
    // Rebuilt in place: the index keeps its memory from one reload to the next, which for a large library costs
    // far less than fresh pages would.
    std::lock_guard guard(lock_);
    index_.begin(std::move(abbreviations));
    index_.compact();
}

void SuggestionEngine::beginAbbreviations(QList<Suggestion> first) {
    std::lock_guard guard(lock_);
    index_.begin(std::move(first));
}

void SuggestionEngine::appendAbbreviations(QList<Suggestion> rest) {
    std::lock_guard guard(lock_);
    index_.append(std::move(rest));
    index_.compact();
}

void SuggestionEngine::prependAbbreviations(QList<Suggestion> first) {
    std::lock_guard guard(lock_);
    index_.prepend(std::move(first));
    index_.compact();
}

QList<Suggestion> SuggestionEngine::suggestions(QStringView typedText) const {
    std::lock_guard guard(lock_);
    QList<Suggestion> result;
    std::vector<uint32_t> ids;
    index_.alphabet.lookup(typedText, ids);
    const size_t n = ids.size();
    if (n < static_cast<size_t>(minimumSuffixLength))
        return result;

    std::array<uint32_t, maxSuggestions> taken{};
    int count = 0;
    const size_t window = std::min(n, static_cast<size_t>(windowLength));
    for (size_t length = window; length >= static_cast<size_t>(minimumSuffixLength) && count < maxSuggestions;
         --length) {
        const uint32_t node = index_.trie.walk(detail::CharacterTrie::root, ids.data() + (n - length), ids.data() + n);
        if (node == detail::CharacterTrie::none)
            continue;
        for (int32_t entry : index_.firstBelow[node]) {
            if (entry < 0 || count == maxSuggestions)
                break;
            const uint32_t end = index_.endNode[static_cast<size_t>(entry)];
            if (std::find(taken.begin(), taken.begin() + count, end) != taken.begin() + count)
                continue;
            taken[static_cast<size_t>(count++)] = end;
            result.append(index_.list[entry]);
        }
    }
    return result;
}

QList<Suggestion> SuggestionEngine::abbreviations() const {
    std::lock_guard guard(lock_);
    return index_.list;
}

} // namespace quillmark

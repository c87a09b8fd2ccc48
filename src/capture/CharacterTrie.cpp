#include "capture/CharacterTrie.h"

#include "support/Text.h"

#include <algorithm>

namespace quillmark::detail {
namespace {

// Plain ASCII without CR needs no segmentation: every unit is a cluster (only CR LF joins).
bool isSimpleAscii(QStringView text) {
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80 || u == u'\r')
            return false;
    }
    return true;
}

} // namespace

template <typename IdOf>
void CharacterAlphabet::encode(QStringView text, std::vector<uint32_t>& out, std::vector<qsizetype>* starts,
                               IdOf idOf) {
    if (isSimpleAscii(text)) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            out.push_back(text[i].unicode());
            if (starts)
                starts->push_back(i);
        }
        return;
    }
    const std::vector<qsizetype> bounds = text::graphemeBoundaries(text);
    for (size_t i = 1; i < bounds.size(); ++i) {
        const QStringView cluster = text.mid(bounds[i - 1], bounds[i] - bounds[i - 1]);
        if (starts)
            starts->push_back(bounds[i - 1]);
        if (cluster.size() == 1 && cluster[0].unicode() < 0x300) {
            // Nothing below the combining marks changes under composition on its own.
            out.push_back(cluster[0].unicode());
            continue;
        }
        const QString composed = text::nfc(cluster);
        if (composed.size() == 1 && !composed[0].isSurrogate())
            out.push_back(composed[0].unicode());
        else
            out.push_back(idOf(composed));
    }
}

void CharacterAlphabet::add(QStringView text, std::vector<uint32_t>& out) {
    encode(text, out, nullptr, [this](const QString& cluster) {
        auto it = long_.constFind(cluster);
        if (it != long_.constEnd())
            return it.value();
        const uint32_t id = 0x10000u + static_cast<uint32_t>(long_.size());
        long_.insert(cluster, id);
        return id;
    });
}

void CharacterAlphabet::lookup(QStringView text, std::vector<uint32_t>& out) const {
    encode(text, out, nullptr, [this](const QString& cluster) { return long_.value(cluster, unknown); });
}

void CharacterAlphabet::lookup(QStringView text, std::vector<uint32_t>& out, std::vector<qsizetype>& starts) const {
    encode(text, out, &starts, [this](const QString& cluster) { return long_.value(cluster, unknown); });
}

void CharacterTrie::clear(size_t expectedEdges) {
    // Memory is kept for the next build unless the library shrank a lot.
    if (nodes_.capacity() > 4 * (expectedEdges + 1) + 4096)
        std::vector<Node>().swap(nodes_);
    nodes_.clear();
    nodes_.reserve(expectedEdges + 1);
    nodes_.push_back(Node{});
    // Most nodes have one child; a quarter of the edges is a generous guess for the others.
    int bits = 4;
    while ((size_t(1) << bits) * 2 < expectedEdges / 2)
        ++bits;
    if (slots_.capacity() > 4 * (size_t(1) << bits) + 4096)
        std::vector<Slot>().swap(slots_);
    slots_.assign(size_t(1) << bits, Slot{emptyParent, 0, 0});
    used_ = 0;
}

void CharacterTrie::reserve(size_t moreEdges) {
    nodes_.reserve(nodes_.size() + moreEdges);
    // The same guess as in clear: a quarter of the new edges go to the table, kept at most 3/4 full.
    const size_t wanted = (used_ + moreEdges / 4 + 1) * 4 / 3 + 1;
    if (wanted > slots_.size())
        rehash(wanted);
}

size_t CharacterTrie::slotOf(uint32_t parent, uint32_t character) const {
    // Fibonacci hashing spreads the (parent, character) pairs; the top 32 bits of the product, scaled to the
    // table's size, pick the slot, so that the table need not be a power of two. Probing is linear.
    const uint64_t key = (uint64_t(parent) << 32) | character;
    const uint64_t hash = (key * 0x9E3779B97F4A7C15ull) >> 32;
    const size_t size = slots_.size();
    size_t i = static_cast<size_t>((hash * size) >> 32);
    while (slots_[i].parent != emptyParent && (slots_[i].parent != parent || slots_[i].character != character))
        i = i + 1 == size ? 0 : i + 1;
    return i;
}

uint32_t CharacterTrie::otherChild(uint32_t node, uint32_t character) const {
    const Slot& slot = slots_[slotOf(node, character)];
    return slot.parent == node ? slot.child : none;
}

uint32_t CharacterTrie::addChild(uint32_t node, uint32_t character) {
    const uint32_t created = static_cast<uint32_t>(nodes_.size());
    if (nodes_[node].firstChild == none) {
        nodes_.push_back(Node{});
        nodes_[node] = Node{character, created};
        return created;
    }
    if (nodes_[node].firstCharacter == character)
        return nodes_[node].firstChild;
    size_t i = slotOf(node, character);
    if (slots_[i].parent == node)
        return slots_[i].child;
    // Keep at most 3/4 of the slots in use so that probe runs stay short.
    if ((used_ + 1) * 4 > slots_.size() * 3) {
        grow();
        i = slotOf(node, character);
    }
    slots_[i] = Slot{node, character, created};
    ++used_;
    nodes_.push_back(Node{});
    return created;
}

void CharacterTrie::grow() {
    rehash(slots_.size() * 2);
}

void CharacterTrie::compact() {
    // Three fifths in use: a table built for growth is between three eighths and three quarters full, so the
    // probe runs stay within what lookups already meet.
    const size_t wanted = std::max<size_t>(16, used_ * 5 / 3 + 1);
    if (wanted < slots_.size())
        rehash(wanted);
}

void CharacterTrie::rehash(size_t slotCount) {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(slotCount, Slot{emptyParent, 0, 0});
    for (const Slot& slot : old) {
        if (slot.parent != emptyParent)
            slots_[slotOf(slot.parent, slot.character)] = slot;
    }
}

} // namespace quillmark::detail

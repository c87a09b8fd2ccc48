#pragma once

#include <QHash>
#include <QSet>
#include <QUuid>

#include <type_traits>

namespace quillmark {

// A UUID as the key of a hash container, hashed over all 16 of its bytes with the container's random seed.
// Qt's own qHash(QUuid) folds the id's four 32-bit words together with exclusive-or, so every id whose words
// fold to the same value lands in the same bucket and the container degrades to a list: ids made from a
// counter do that by accident, and shared snippets' ids come from the service, so a set of them can be made to
// do it on purpose.
struct UuidKey {
    QUuid id;

    UuidKey() = default;
    UuidKey(const QUuid& uuid) : id(uuid) {} // NOLINT: a QUuid is used wherever a key is expected

    friend bool operator==(const UuidKey& a, const UuidKey& b) noexcept { return a.id == b.id; }
    friend size_t qHash(const UuidKey& key, size_t seed = 0) noexcept {
        static_assert(sizeof(QUuid) == 16 && std::has_unique_object_representations_v<QUuid>);
        return qHashBits(&key.id, sizeof(QUuid), seed);
    }
};

using UuidSet = QSet<UuidKey>;
template <class T> using UuidHash = QHash<UuidKey, T>;

} // namespace quillmark

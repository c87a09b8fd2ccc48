#pragma once

#include "library/SyncGroup.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace quillmark {

// A value that cannot be written in its stored form.
class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the last synchronisation of shared libraries reported for one account. Stored as the JSON payload of
// row 1 of "sharedLibraryMetadata".
struct SharedLibraryMetadata {
    QString userID;
    QList<SyncGroup> subscribedGroups;
    QList<SyncGroup> memberGroups;
    QDateTime syncedAt; // UTC, milliseconds

    bool operator==(const SharedLibraryMetadata&) const = default;

    // Keys "userID", "subscribedGroups", "memberGroups" and "syncedAt" (a number of seconds, with fraction,
    // since 2001-01-01 00:00:00 UTC). Throws EncodingError when syncedAt is not a valid time.
    QJsonObject toJson() const;
    // The four keys are required; other keys are ignored. Throws DecodingError.
    static SharedLibraryMetadata fromJson(const QJsonObject& object);

    // The stored payload: compact UTF-8 JSON. Throws EncodingError.
    QByteArray encode() const;
    // None when the payload is not a JSON object of the form above.
    static std::optional<SharedLibraryMetadata> decode(const QByteArray& payload);

    // The reference date of stored sync times.
    static QDateTime referenceDate();
};

} // namespace quillmark

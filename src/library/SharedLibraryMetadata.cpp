#include "library/SharedLibraryMetadata.h"

#include "library/Snippet.h" // DecodingError

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace quillmark {

namespace {
// Far beyond any real sync time, but small enough that milliseconds stay exact in a double and in QDateTime.
constexpr double maximumSeconds = 1.0e11;

QJsonValue requireMember(const QJsonObject& object, const char* key) {
    const auto it = object.constFind(QLatin1String(key));
    if (it == object.constEnd())
        throw DecodingError(std::string("missing key ") + key);
    return *it;
}
} // namespace

QDateTime SharedLibraryMetadata::referenceDate() {
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
}

QJsonObject SharedLibraryMetadata::toJson() const {
    if (!syncedAt.isValid())
        throw EncodingError("the sync time is not a valid point in time");
    const double seconds = static_cast<double>(referenceDate().msecsTo(syncedAt)) / 1000.0;
    if (!std::isfinite(seconds) || std::abs(seconds) > maximumSeconds)
        throw EncodingError("the sync time is out of range");
    return QJsonObject{
        {QStringLiteral("userID"), userID},
        {QStringLiteral("subscribedGroups"), SyncGroup::toJsonArray(subscribedGroups)},
        {QStringLiteral("memberGroups"), SyncGroup::toJsonArray(memberGroups)},
        {QStringLiteral("syncedAt"), seconds},
    };
}

SharedLibraryMetadata SharedLibraryMetadata::fromJson(const QJsonObject& object) {
    SharedLibraryMetadata metadata;
    const QJsonValue user = requireMember(object, "userID");
    if (!user.isString())
        throw DecodingError("wrong type for key userID");
    metadata.userID = user.toString();
    metadata.subscribedGroups = SyncGroup::fromJsonArray(requireMember(object, "subscribedGroups"));
    metadata.memberGroups = SyncGroup::fromJsonArray(requireMember(object, "memberGroups"));
    const QJsonValue synced = requireMember(object, "syncedAt");
    if (!synced.isDouble())
        throw DecodingError("wrong type for key syncedAt");
    const double seconds = synced.toDouble();
    if (!std::isfinite(seconds) || std::abs(seconds) > maximumSeconds)
        throw DecodingError("syncedAt is out of range");
    metadata.syncedAt = referenceDate().addMSecs(static_cast<qint64>(std::llround(seconds * 1000.0)));
    return metadata;
}

QByteArray SharedLibraryMetadata::encode() const {
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<SharedLibraryMetadata> SharedLibraryMetadata::decode(const QByteArray& payload) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    try {
        return fromJson(document.object());
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

} // namespace quillmark

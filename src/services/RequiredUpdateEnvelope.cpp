#include "services/RequiredUpdateEnvelope.h"

#include "services/RequiredUpdateStatus.h"

#include <QRegularExpression>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <limits>

namespace quillmark {

namespace {

using Json = nlohmann::json;

constexpr qint64 maxBuild = 2147483647;
constexpr qint64 maxRevision = 2147483647;
constexpr qsizetype maxMessageUnits = 500;
constexpr qsizetype maxVersionLength = 32;
constexpr qint64 futureSkewMs = 300 * 1000;
constexpr qint64 dayMs = 86400 * 1000;

// A member that must be there and not null.
const Json* required(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

// Integers only as written without fraction or exponent, within the signed 64-bit range.
bool readInteger(const Json& value, qint64& out) {
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return false;
        out = static_cast<qint64>(unsignedValue);
        return true;
    }
    if (value.is_number_integer()) {
        out = value.get<std::int64_t>();
        return true;
    }
    return false;
}

bool requiredInteger(const Json& object, const char* key, qint64& out) {
    const Json* value = required(object, key);
    return value && readInteger(*value, out);
}

bool requiredString(const Json& object, const char* key, QString& out) {
    const Json* value = required(object, key);
    if (!value || !value->is_string())
        return false;
    out = QString::fromStdString(value->get_ref<const std::string&>());
    return true;
}

bool requiredBool(const Json& object, const char* key, bool& out) {
    const Json* value = required(object, key);
    if (!value || !value->is_boolean())
        return false;
    out = value->get<bool>();
    return true;
}

bool decodePolicy(const Json& object, RequiredUpdateEnvelope::Policy& policy) {
    if (!object.is_object())
        return false;
    if (!requiredInteger(object, "revision", policy.revision) || !requiredBool(object, "enabled", policy.enabled) ||
        !requiredString(object, "messageEn", policy.messageEn) ||
        !requiredString(object, "messageKo", policy.messageKo))
        return false;
    const auto blocked = object.find("blockedThroughBuild");
    if (blocked != object.end() && !blocked->is_null()) {
        qint64 value = 0;
        if (!readInteger(*blocked, value))
            return false;
        policy.blockedThroughBuild = value;
    }
    return true;
}

bool decodeRelease(const Json& object, RequiredUpdateEnvelope::Release& release) {
    return object.is_object() && requiredString(object, "version", release.version) &&
           requiredInteger(object, "build", release.build) &&
           requiredString(object, "downloadUrl", release.downloadUrl) &&
           requiredString(object, "feedUrl", release.feedUrl) &&
           requiredString(object, "minimumSystemVersion", release.minimumSystemVersion);
}

bool isAsciiDigits(const QString& text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// 1 to 500 UTF-16 units, nothing to trim at either end.
bool isAcceptableMessage(const QString& message) {
    if (message.isEmpty() || message.size() > maxMessageUnits)
        return false;
    return !message.front().isSpace() && !message.back().isSpace();
}

bool releaseIsAcceptable(const RequiredUpdateEnvelope::Release& release, const QString& origin) {
    if (!parseBuildNumber(QString::number(release.build)))
        return false;
    static const QRegularExpression versionPattern(QStringLiteral("^[0-9]+\\.[0-9]+\\.[0-9]+$"));
    if (release.version.size() > maxVersionLength || !versionPattern.match(release.version).hasMatch())
        return false;
    // Without an origin there is no place a release could legitimately come from.
    if (origin.isEmpty())
        return false;
    if (release.feedUrl != origin + QStringLiteral("/releases/appcast.xml"))
        return false;
    if (release.downloadUrl !=
        origin + QStringLiteral("/releases/Quillmark-") + release.version + QStringLiteral(".dmg"))
        return false;
    return parseSystemVersion(release.minimumSystemVersion).has_value();
}

} // namespace

std::optional<RequiredUpdateEnvelope> RequiredUpdateEnvelope::decode(const QByteArray& json) {
    const Json document = Json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded() || !document.is_object())
        return std::nullopt;

    RequiredUpdateEnvelope envelope;
    if (!requiredInteger(document, "schemaVersion", envelope.schemaVersion))
        return std::nullopt;
    const Json* policy = required(document, "policy");
    if (!policy || !decodePolicy(*policy, envelope.policy))
        return std::nullopt;
    const auto release = document.find("release");
    if (release != document.end() && !release->is_null()) {
        Release decoded;
        if (!decodeRelease(*release, decoded))
            return std::nullopt;
        envelope.release = std::move(decoded);
    }
    if (!requiredString(document, "checkedAt", envelope.checkedAt) ||
        !requiredString(document, "expiresAt", envelope.expiresAt))
        return std::nullopt;
    return envelope;
}

bool RequiredUpdateEnvelope::isValid(const QDateTime& now, const QString& origin) const {
    if (schemaVersion != 1)
        return false;
    if (policy.revision < 0 || policy.revision > maxRevision)
        return false;
    if (!isAcceptableMessage(policy.messageEn) || !isAcceptableMessage(policy.messageKo))
        return false;

    const auto checked = parseEnvelopeDate(checkedAt);
    const auto expires = parseEnvelopeDate(expiresAt);
    if (!checked || !expires)
        return false;
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const qint64 c = checked->toMSecsSinceEpoch();
    const qint64 e = expires->toMSecsSinceEpoch();
    if (c > nowMs + futureSkewMs || c <= nowMs - dayMs)
        return false;
    if (e <= nowMs || e <= c || e > nowMs + dayMs || e - c > dayMs)
        return false;

    if (policy.enabled) {
        if (!release || !policy.blockedThroughBuild || *policy.blockedThroughBuild < 1 ||
            *policy.blockedThroughBuild > maxBuild)
            return false;
    } else if (policy.blockedThroughBuild) {
        return false;
    }
    if (!release)
        return true;
    if (!releaseIsAcceptable(*release, origin))
        return false;
    if (policy.enabled && *policy.blockedThroughBuild >= release->build)
        return false;
    return true;
}

std::optional<QDateTime> parseEnvelopeDate(const QString& text) {
    // Full date, "T", full time, optional fraction, and a zone designator: upper-case letters only.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):(["
                                                           "0-9]{2})(?:\\.([0-9]+))?(Z|([+-])([0-9]{2}):([0-9]{2}))$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int year = match.captured(1).toInt();
    const int month = match.captured(2).toInt();
    const int day = match.captured(3).toInt();
    const int hour = match.captured(4).toInt();
    const int minute = match.captured(5).toInt();
    const int second = match.captured(6).toInt();
    if (!QDate::isValid(year, month, day) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    int millisecond = 0;
    if (match.hasCaptured(7)) {
        const QString fraction = match.captured(7).left(3).leftJustified(3, QLatin1Char('0'));
        millisecond = fraction.toInt();
    }
    int offsetSeconds = 0;
    if (match.captured(8) != QLatin1String("Z")) {
        const int offsetHours = match.captured(10).toInt();
        const int offsetMinutes = match.captured(11).toInt();
        if (offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (match.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime local(QDate(year, month, day), QTime(hour, minute, second, millisecond), Qt::UTC);
    if (!local.isValid())
        return std::nullopt;
    return local.addSecs(-offsetSeconds);
}

std::optional<qint64> parseBuildNumber(const QString& text) {
    if (text.isEmpty() || text.size() > 10 || !isAsciiDigits(text))
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < 1 || value > maxBuild)
        return std::nullopt;
    return value;
}

std::optional<SystemVersion> parseSystemVersion(const QString& text) {
    const QStringList pieces = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (pieces.size() != 2 && pieces.size() != 3)
        return std::nullopt;
    QList<qint64> numbers;
    for (const QString& piece : pieces) {
        if (piece.size() > 3 || !isAsciiDigits(piece))
            return std::nullopt;
        if (piece.size() > 1 && piece.front() == QLatin1Char('0'))
            return std::nullopt;
        numbers.append(piece.toLongLong());
    }
    if (numbers[0] < 10)
        return std::nullopt;
    return SystemVersion{numbers[0], numbers[1], numbers.size() == 3 ? numbers[2] : 0};
}

bool isVersionLower(const QList<qint64>& lhs, const QList<qint64>& rhs) {
    const qsizetype common = std::min(lhs.size(), rhs.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (lhs[i] != rhs[i])
            return lhs[i] < rhs[i];
    }
    return lhs.size() < rhs.size();
}

bool systemMeetsMinimum(const RequiredUpdateEnvelope& envelope, const SystemVersion& system) {
    if (!envelope.release)
        return false;
    const auto minimum = parseSystemVersion(envelope.release->minimumSystemVersion);
    if (!minimum)
        return false;
    return !isVersionLower({system.major, system.minor, system.patch},
                           {minimum->major, minimum->minor, minimum->patch});
}

RequiredUpdateStatus evaluate(const RequiredUpdateEnvelope& envelope, const QString& installedBuild,
                              const SystemVersion& system, const QDateTime& now, const QString& origin) {
    const auto build = parseBuildNumber(installedBuild);
    if (!build)
        return RequiredUpdateStatus::unavailable();
    const auto& policy = envelope.policy;
    if (!policy.enabled || !policy.blockedThroughBuild || *policy.blockedThroughBuild < *build)
        return RequiredUpdateStatus::allowed();
    if (!envelope.release)
        return RequiredUpdateStatus::unavailable();
    if (envelope.release->build <= *build)
        return RequiredUpdateStatus::allowed();
    if (!systemMeetsMinimum(envelope, system))
        return RequiredUpdateStatus::incompatible();
    if (!envelope.isValid(now, origin))
        return RequiredUpdateStatus::unavailable();
    return RequiredUpdateStatus::required(envelope);
}

} // namespace quillmark

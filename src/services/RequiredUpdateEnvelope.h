#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quillmark {

// The running system's version as the policy compares it.
struct SystemVersion {
    qint64 major = 0;
    qint64 minor = 0;
    qint64 patch = 0;
    friend bool operator==(const SystemVersion&, const SystemVersion&) = default;
};

// The service's required-update policy document, exactly as received. Dates stay text and are read when used.
struct RequiredUpdateEnvelope {
    struct Policy {
        qint64 revision = 0;
        bool enabled = false;
        std::optional<qint64> blockedThroughBuild;
        QString messageEn;
        QString messageKo;
        friend bool operator==(const Policy&, const Policy&) = default;
    };

    struct Release {
        QString version;
        qint64 build = 0;
        QString downloadUrl;
        QString feedUrl;
        QString minimumSystemVersion;
        friend bool operator==(const Release&, const Release&) = default;
    };

    qint64 schemaVersion = 0;
    Policy policy;
    std::optional<Release> release;
    QString checkedAt;
    QString expiresAt;

    friend bool operator==(const RequiredUpdateEnvelope&, const RequiredUpdateEnvelope&) = default;

    // Strict decoding of one JSON document: a missing required key, a null where a value is required, a value
    // of another JSON type (a number with a fraction or exponent is not an integer) or an integer outside the
    // signed 64-bit range makes the whole document undecodable. Unknown keys are ignored.
    static std::optional<RequiredUpdateEnvelope> decode(const QByteArray& json);

    // Whether the envelope may be trusted at `now`, for a service at `origin` (scheme and host).
    bool isValid(const QDateTime& now, const QString& origin) const;
};

// An RFC 3339 date-time with a zone designator: with fractional seconds, else without. None otherwise.
std::optional<QDateTime> parseEnvelopeDate(const QString& text);

// A build number from plain decimal digits (at most 10, value 1 to 2147483647); none otherwise.
std::optional<qint64> parseBuildNumber(const QString& text);

// "major.minor[.patch]", each piece 1 to 3 digits without a leading zero, major at least 10; none otherwise.
std::optional<SystemVersion> parseSystemVersion(const QString& text);

// Whether `lhs` orders before `rhs`, position by position; a shorter equal prefix orders first.
bool isVersionLower(const QList<qint64>& lhs, const QList<qint64>& rhs);

// Whether `system` satisfies the release's minimum; false without a release or with an unreadable minimum.
bool systemMeetsMinimum(const RequiredUpdateEnvelope& envelope, const SystemVersion& system);

} // namespace quillmark

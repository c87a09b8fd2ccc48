#pragma once

// Envelope documents for tests: a valid blocking policy by default, changed through the fields below.

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace quillmark::test {

inline const QString kOrigin = QStringLiteral("https://updates.example");

struct EnvelopeSpec {
    QString origin = kOrigin;
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    qint64 checkedOffsetSeconds = 0;    // checkedAt = now + offset
    qint64 expiresOffsetSeconds = 3600; // expiresAt = now + offset
    qint64 revision = 5;
    bool enabled = true;
    QJsonValue blockedThroughBuild = 239;
    QString messageEn = QStringLiteral("Please update Quillmark.");
    QString messageKo = QStringLiteral("Quillmark을 업데이트하세요.");
    bool withRelease = true;
    QString version = QStringLiteral("2.4.0");
    qint64 build = 240;
    QString minimumSystemVersion = QStringLiteral("14.0");
    // Last word on the JSON object, for shapes the fields above cannot express.
    std::function<void(QJsonObject&)> tweak;

    static QString iso(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs); }

    QJsonObject object() const {
        QJsonObject policy{
            {"revision", revision}, {"enabled", enabled}, {"messageEn", messageEn}, {"messageKo", messageKo}};
        if (!blockedThroughBuild.isUndefined())
            policy.insert("blockedThroughBuild", blockedThroughBuild);
        QJsonObject root{{"schemaVersion", 1},
                         {"policy", policy},
                         {"checkedAt", iso(now.addSecs(checkedOffsetSeconds))},
                         {"expiresAt", iso(now.addSecs(expiresOffsetSeconds))}};
        if (withRelease) {
            root.insert("release", QJsonObject{{"version", version},
                                               {"build", build},
                                               {"downloadUrl", origin + "/releases/Quillmark-" + version + ".dmg"},
                                               {"feedUrl", origin + "/releases/appcast.xml"},
                                               {"minimumSystemVersion", minimumSystemVersion}});
        }
        if (tweak)
            tweak(root);
        return root;
    }

    QByteArray json() const { return QJsonDocument(object()).toJson(QJsonDocument::Compact); }
};

} // namespace quillmark::test

#include "services/RequiredUpdateEnvelope.h"
#include "services/RequiredUpdateStatus.h"

#include "EnvelopeFixtures.h"

#include <gtest/gtest.h>

using namespace quillmark;
using quillmark::test::EnvelopeSpec;
using quillmark::test::kOrigin;

namespace {

bool validFor(const EnvelopeSpec& spec) {
    const auto envelope = RequiredUpdateEnvelope::decode(spec.json());
    EXPECT_TRUE(envelope) << spec.json().constData();
    return envelope && envelope->isValid(spec.now, spec.origin);
}

} // namespace

TEST(RequiredUpdateEnvelopeTest, DecodesTheDocumentAndIgnoresUnknownKeys) {
    EnvelopeSpec spec;
    spec.tweak = [](QJsonObject& root) { root.insert("extra", QJsonObject{{"nested", true}}); };
    const auto envelope = RequiredUpdateEnvelope::decode(spec.json());
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->schemaVersion, 1);
    EXPECT_EQ(envelope->policy.revision, 5);
    EXPECT_EQ(envelope->policy.blockedThroughBuild, 239);
    EXPECT_EQ(envelope->policy.messageKo, spec.messageKo);
    ASSERT_TRUE(envelope->release);
    EXPECT_EQ(envelope->release->version, "2.4.0");
    EXPECT_EQ(envelope->release->build, 240);
    EXPECT_EQ(envelope->release->feedUrl, kOrigin + "/releases/appcast.xml");
}

TEST(RequiredUpdateEnvelopeTest, StrictDecoding) {
    const QByteArray base = EnvelopeSpec().json();
    struct Case {
        const char* what;
        QByteArray from;
        QByteArray to;
        bool decodes;
    };
    // Textual edits keep the number spellings exactly as a server might send them.
    const Case cases[] = {
        {"fraction in an integer", "\"revision\":5", "\"revision\":5.0", false},
        {"exponent in an integer", "\"revision\":5", "\"revision\":5e0", false},
        {"integer as text", "\"revision\":5", "\"revision\":\"5\"", false},
        {"null in a required key", "\"revision\":5", "\"revision\":null", false},
        {"missing required key", ",\"revision\":5", "", false},
        {"boolean as number", "\"enabled\":true", "\"enabled\":1", false},
        {"beyond 64 bits", "\"revision\":5", "\"revision\":9223372036854775808", false},
        {"largest 64-bit integer", "\"revision\":5", "\"revision\":9223372036854775807", true},
        {"negative integer", "\"revision\":5", "\"revision\":-1", true},
        {"null optional build", "\"blockedThroughBuild\":239", "\"blockedThroughBuild\":null", true},
        {"fraction in optional build", "\"blockedThroughBuild\":239", "\"blockedThroughBuild\":239.5", false},
        {"release null", "\"release\":{", "\"release\":null,\"unused\":{", true},
        {"release of wrong type", "\"release\":{", "\"release\":[],\"unused\":{", false},
        {"date as number", "\"checkedAt\":\"", "\"checkedAt\":1,\"unused\":\"", false},
    };
    for (const auto& c : cases) {
        QByteArray json = base;
        ASSERT_TRUE(json.contains(c.from)) << c.what;
        json.replace(c.from, c.to);
        const auto envelope = RequiredUpdateEnvelope::decode(json);
        EXPECT_EQ(envelope.has_value(), c.decodes) << c.what << ": " << json.constData();
    }
    EXPECT_FALSE(RequiredUpdateEnvelope::decode("[]"));
    EXPECT_FALSE(RequiredUpdateEnvelope::decode("{"));
    EXPECT_FALSE(RequiredUpdateEnvelope::decode(""));
    EXPECT_FALSE(RequiredUpdateEnvelope::decode("{\"schemaVersion\":1,\"policy\":\"\xff\"}"));

    QByteArray releaseNull = base;
    releaseNull.replace("\"release\":{", "\"release\":null,\"unused\":{");
    EXPECT_FALSE(RequiredUpdateEnvelope::decode(releaseNull)->release);
}

TEST(RequiredUpdateEnvelopeTest, ParseBuildNumber) {
    const std::pair<QString, std::optional<qint64>> cases[] = {
        {"", std::nullopt},         {"+1", std::nullopt},         {" 1", std::nullopt},          {"1 ", std::nullopt},
        {"0", std::nullopt},        {"2147483648", std::nullopt}, {"12345678901", std::nullopt}, {"0042", 42},
        {"2147483647", 2147483647}, {"１", std::nullopt},         {"-1", std::nullopt},          {"239", 239},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseBuildNumber(text), expected) << text.toStdString();
}

TEST(RequiredUpdateEnvelopeTest, ParseSystemVersion) {
    const std::pair<QString, std::optional<SystemVersion>> cases[] = {
        {"14.0", SystemVersion{14, 0, 0}},
        {"13.6.1", SystemVersion{13, 6, 1}},
        {"10.0.0", SystemVersion{10, 0, 0}},
        {"14", std::nullopt},
        {"14.0.0.1", std::nullopt},
        {"14.01", std::nullopt},
        {"14..1", std::nullopt},
        {"9.6", std::nullopt},
        {"14.1000", std::nullopt},
        {"14.a", std::nullopt},
        {"", std::nullopt},
        {"14.0.", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseSystemVersion(text), expected) << text.toStdString();
}

TEST(RequiredUpdateEnvelopeTest, IsVersionLower) {
    EXPECT_TRUE(isVersionLower({13, 6, 1}, {14, 0, 0}));
    EXPECT_FALSE(isVersionLower({14, 0, 0}, {14, 0, 0}));
    EXPECT_TRUE(isVersionLower({14, 0}, {14, 0, 1}));
    EXPECT_FALSE(isVersionLower({14, 0, 1}, {14, 0}));
    EXPECT_FALSE(isVersionLower({15}, {14, 9, 9}));
}

TEST(RequiredUpdateEnvelopeTest, ReadsInternetDateTimes) {
    const QDateTime expected(QDate(2025, 3, 1), QTime(9, 30, 0, 250), Qt::UTC);
    EXPECT_EQ(parseEnvelopeDate("2025-03-01T09:30:00.250Z"), expected);
    EXPECT_EQ(parseEnvelopeDate("2025-03-01T09:30:00+09:00"), QDateTime(QDate(2025, 3, 1), QTime(0, 30), Qt::UTC));
    EXPECT_EQ(parseEnvelopeDate("2025-03-01T09:30:00-01:30"), QDateTime(QDate(2025, 3, 1), QTime(11, 0), Qt::UTC));
    for (const char* bad : {"2025-03-01 09:30:00Z", "2025-03-01T09:30:00", "2025-02-30T09:30:00Z",
                            "2025-03-01T24:00:00Z", "2025-03-01T09:30:00+0900", "2025-03-01t09:30:00z", ""})
        EXPECT_FALSE(parseEnvelopeDate(bad)) << bad;
}

TEST(RequiredUpdateEnvelopeTest, ValidityBoundaries) {
    struct Case {
        const char* what;
        std::function<void(EnvelopeSpec&)> change;
        bool valid;
    };
    const Case cases[] = {
        {"the default", [](EnvelopeSpec&) {}, true},
        {"checked 300 s ahead", [](EnvelopeSpec& s) { s.checkedOffsetSeconds = 300; }, true},
        {"checked 301 s ahead", [](EnvelopeSpec& s) { s.checkedOffsetSeconds = 301; }, false},
        {"checked exactly a day ago",
         [](EnvelopeSpec& s) {
             s.checkedOffsetSeconds = -86400;
             s.expiresOffsetSeconds = 10;
         },
         false},
        {"checked just under a day ago",
         [](EnvelopeSpec& s) {
             s.checkedOffsetSeconds = -86399;
             s.expiresOffsetSeconds = 1;
         },
         true},
        {"expires now", [](EnvelopeSpec& s) { s.expiresOffsetSeconds = 0; }, false},
        {"expires a day after checked", [](EnvelopeSpec& s) { s.expiresOffsetSeconds = 86400; }, true},
        {"expires a day and a second after checked",
         [](EnvelopeSpec& s) {
             s.checkedOffsetSeconds = -1;
             s.expiresOffsetSeconds = 86400;
         },
         false},
        {"expires more than a day ahead", [](EnvelopeSpec& s) { s.expiresOffsetSeconds = 86401; }, false},
        {"expires before it was checked",
         [](EnvelopeSpec& s) {
             s.checkedOffsetSeconds = 200;
             s.expiresOffsetSeconds = 100;
         },
         false},
        {"message of 500 units", [](EnvelopeSpec& s) { s.messageEn = QString(500, 'a'); }, true},
        {"message of 501 units", [](EnvelopeSpec& s) { s.messageEn = QString(501, 'a'); }, false},
        {"astral character counts twice",
         [](EnvelopeSpec& s) { s.messageKo = QString(499, 'a') + QString::fromUtf8("\xF0\x9F\x98\x80"); }, false},
        {"empty message", [](EnvelopeSpec& s) { s.messageKo = ""; }, false},
        {"leading space", [](EnvelopeSpec& s) { s.messageEn = " Update"; }, false},
        {"trailing line break", [](EnvelopeSpec& s) { s.messageKo = "Update\n"; }, false},
        {"revision 0", [](EnvelopeSpec& s) { s.revision = 0; }, true},
        {"revision 2147483647", [](EnvelopeSpec& s) { s.revision = 2147483647; }, true},
        {"revision -1", [](EnvelopeSpec& s) { s.revision = -1; }, false},
        {"revision 2147483648", [](EnvelopeSpec& s) { s.revision = 2147483648LL; }, false},
        {"schema 2", [](EnvelopeSpec& s) { s.tweak = [](QJsonObject& r) { r["schemaVersion"] = 2; }; }, false},
        {"blocking through the release's build", [](EnvelopeSpec& s) { s.blockedThroughBuild = 240; }, false},
        {"blocking through 0", [](EnvelopeSpec& s) { s.blockedThroughBuild = 0; }, false},
        {"enabled without a release", [](EnvelopeSpec& s) { s.withRelease = false; }, false},
        {"enabled without a blocked build", [](EnvelopeSpec& s) { s.blockedThroughBuild = QJsonValue(); }, false},
        {"disabled with blocked build 0",
         [](EnvelopeSpec& s) {
             s.enabled = false;
             s.blockedThroughBuild = 0;
         },
         false},
        {"disabled, null blocked build, no release",
         [](EnvelopeSpec& s) {
             s.enabled = false;
             s.blockedThroughBuild = QJsonValue(QJsonValue::Null);
             s.withRelease = false;
         },
         true},
        {"version of two numbers", [](EnvelopeSpec& s) { s.version = "2.4"; }, false},
        {"version with a suffix", [](EnvelopeSpec& s) { s.version = "2.4.0-beta"; }, false},
        {"version with leading zeros", [](EnvelopeSpec& s) { s.version = "02.04.00"; }, true},
        {"version of 33 characters", [](EnvelopeSpec& s) { s.version = QString(29, '1') + ".0.0"; }, false},
        {"version of 32 characters", [](EnvelopeSpec& s) { s.version = QString(28, '1') + ".0.0"; }, true},
        {"release build 0", [](EnvelopeSpec& s) { s.build = 0; }, false},
        {"unreadable minimum", [](EnvelopeSpec& s) { s.minimumSystemVersion = "9.6"; }, false},
        {"feed with a trailing slash",
         [](EnvelopeSpec& s) {
             s.tweak = [o = s.origin](QJsonObject& r) {
                 auto release = r["release"].toObject();
                 release["feedUrl"] = o + "/releases/appcast.xml/";
                 r["release"] = release;
             };
         },
         false},
        {"feed in another letter case",
         [](EnvelopeSpec& s) {
             s.tweak = [o = s.origin](QJsonObject& r) {
                 auto release = r["release"].toObject();
                 release["feedUrl"] = o + "/Releases/appcast.xml";
                 r["release"] = release;
             };
         },
         false},
        {"download for another version",
         [](EnvelopeSpec& s) {
             s.tweak = [o = s.origin](QJsonObject& r) {
                 auto release = r["release"].toObject();
                 release["downloadUrl"] = o + "/releases/Quillmark-2.4.1.dmg";
                 r["release"] = release;
             };
         },
         false},
        {"a space instead of T",
         [](EnvelopeSpec& s) {
             s.tweak = [](QJsonObject& r) { r["checkedAt"] = r["checkedAt"].toString().replace('T', ' '); };
         },
         false},
    };
    for (const auto& c : cases) {
        EnvelopeSpec spec;
        c.change(spec);
        EXPECT_EQ(validFor(spec), c.valid) << c.what;
    }
}

TEST(RequiredUpdateEnvelopeTest, ReleaseLocationsAreTiedToTheOrigin) {
    EnvelopeSpec spec;
    const auto envelope = RequiredUpdateEnvelope::decode(spec.json());
    ASSERT_TRUE(envelope);
    EXPECT_TRUE(envelope->isValid(spec.now, kOrigin));
    EXPECT_FALSE(envelope->isValid(spec.now, "https://other.example"));
    EXPECT_FALSE(envelope->isValid(spec.now, "")) << "no origin: no release can be trusted";
}

TEST(RequiredUpdateEnvelopeTest, Evaluate) {
    using Kind = RequiredUpdateStatus::Kind;
    const EnvelopeSpec spec; // blocks through 239, release 2.4.0 (240), minimum 14.0
    const auto envelope = *RequiredUpdateEnvelope::decode(spec.json());
    const SystemVersion sonoma{14, 0, 0};
    const QDateTime expired = spec.now.addSecs(7200);
    struct Case {
        QString installed;
        SystemVersion system;
        QDateTime now;
        Kind expected;
    };
    const Case cases[] = {
        {"239", sonoma, spec.now, Kind::required},         {"1", sonoma, spec.now, Kind::required},
        {"240", sonoma, spec.now, Kind::allowed},          {"241", sonoma, spec.now, Kind::allowed},
        {"239", {13, 6, 0}, spec.now, Kind::incompatible}, {"239", {13, 6, 0}, expired, Kind::incompatible},
        {"239", sonoma, expired, Kind::unavailable},       {"", sonoma, spec.now, Kind::unavailable},
        {"abc", sonoma, spec.now, Kind::unavailable},
    };
    for (const auto& c : cases) {
        const auto status = evaluate(envelope, c.installed, c.system, c.now, kOrigin);
        EXPECT_EQ(status.kind, c.expected) << c.installed.toStdString() << " at " << c.now.toString().toStdString();
        EXPECT_EQ(status.envelope.has_value(), c.expected == Kind::required);
    }
    EXPECT_EQ(evaluate(envelope, "239", sonoma, spec.now, kOrigin), RequiredUpdateStatus::required(envelope));

    auto disabled = envelope;
    disabled.policy.enabled = false;
    EXPECT_EQ(evaluate(disabled, "239", sonoma, spec.now, kOrigin).kind, Kind::allowed);
    auto noRelease = envelope;
    noRelease.release.reset();
    EXPECT_EQ(evaluate(noRelease, "239", sonoma, spec.now, kOrigin).kind, Kind::unavailable);
}

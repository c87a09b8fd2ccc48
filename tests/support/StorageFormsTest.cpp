#include "support/StorageForms.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace quillmark;

namespace {
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}
} // namespace

TEST(StorageForms, TimeReaderTable) {
    struct Case {
        const char* text;
        std::optional<QDateTime> expected;
    };
    const Case cases[] = {
        {"2026-03-04 05:06:07.089", utc(2026, 3, 4, 5, 6, 7, 89)},
        {"2026-03-04 05:06:07", utc(2026, 3, 4, 5, 6, 7, 0)},
        {"2026-03-04T05:06:07.089", utc(2026, 3, 4, 5, 6, 7, 89)},
        {"2026-03-04 07:06:07.089+02:00", utc(2026, 3, 4, 5, 6, 7, 89)},
        {"2026-03-04 03:06-02:00", utc(2026, 3, 4, 5, 6, 0, 0)},
        {"2026-03-04T05:06:07Z", utc(2026, 3, 4, 5, 6, 7, 0)},
        {"2026-03-04 05:06:07.0891234", utc(2026, 3, 4, 5, 6, 7, 89)},
        {"2026-03-04 05:06:07.5", utc(2026, 3, 4, 5, 6, 7, 500)},
        {"2026-03-04", utc(2026, 3, 4, 0, 0, 0, 0)},
        {"05:06:07", std::nullopt},
        {"2026-3-04", std::nullopt},
        {"2026-03-04 05:06:07.", std::nullopt},
        {"2026-03-04 05:06:07 garbage", std::nullopt},
        {"2026-02-30", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(storage::timeFromText(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(StorageForms, WrittenTimesAreTwentyThreeCharactersAndReadBackEqual) {
    for (const QDateTime& t : {utc(2026, 1, 1, 0, 0, 0, 0), utc(1999, 12, 31, 23, 59, 59, 999),
                               QDateTime(QDate(2026, 6, 1), QTime(12, 0, 0, 5), QTimeZone(7200))}) {
        const QString text = storage::timeText(t);
        EXPECT_EQ(text.size(), 23) << text.toStdString();
        EXPECT_EQ(storage::timeFromText(text), t);
    }
    EXPECT_EQ(storage::timeFromEpochSeconds(1.5), QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC));
}

TEST(StorageForms, UuidForms) {
    const QUuid id = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    EXPECT_EQ(storage::uuidText(id), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_EQ(storage::uuidFromText(u"0f8fad5b-d9cb-469f-a165-70867728950e"), id);
    EXPECT_EQ(storage::uuidFromText(u"0F8FAD5B-D9CB-469F-A165-70867728950E"), id);
    EXPECT_EQ(storage::uuidFromBytes(id.toRfc4122()), id);
    EXPECT_FALSE(storage::uuidFromText(u"{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    EXPECT_FALSE(storage::uuidFromText(u"0f8fad5b-d9cb-469f-a165-70867728950"));
    EXPECT_FALSE(storage::uuidFromText(u"0f8fad5bxd9cb-469f-a165-70867728950e"));
    EXPECT_FALSE(storage::uuidFromBytes(QByteArray(15, 'a')));
    EXPECT_EQ(storage::uuidFromText(u"00000000-0000-0000-0000-000000000000"), QUuid());
}

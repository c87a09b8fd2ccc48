#include "library/FillInField.h"
#include "library/Snippet.h"
#include "library/SnippetVersion.h"
#include "support/StorageForms.h"

#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace quillmark;

namespace {

QDateTime at(int ms) {
    return QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9, 0), Qt::UTC).addMSecs(ms);
}

Snippet sample() {
    Snippet s;
    s.id = QUuid::createUuid();
    s.title = QStringLiteral("Signature");
    s.abbreviation = QStringLiteral("sig");
    s.contentType = ContentType::richText;
    s.content = QStringLiteral("Best regards");
    s.richContent = QByteArray("\x00\x01rtf", 5);
    s.scriptType = ScriptType::shell;
    s.fillInFieldsData = QByteArray("[]");
    s.isEnabled = false;
    s.usageCount = 7;
    s.createdAt = at(1);
    s.updatedAt = at(2);
    s.caseSensitive = false;
    s.allowedBundleIds = QStringLiteral("org.gnome.Terminal,code");
    s.keepDelimiter = true;
    s.expandImmediately = false;
    return s;
}

std::vector<Snippet> readAll(DatabaseQueue& queue, const std::string& sql = "SELECT * FROM snippets") {
    return queue.read([&](SQLite::Database& db) {
        std::vector<Snippet> result;
        SQLite::Statement q(db, sql);
        Row row(q);
        while (q.executeStep())
            result.push_back(Snippet::fromRow(row));
        return result;
    });
}

SnippetVersion readVersion(DatabaseQueue& queue) {
    return queue.read([](SQLite::Database& d) {
        SQLite::Statement q(d, "SELECT * FROM snippetVersions");
        Row row(q);
        q.executeStep();
        return SnippetVersion::fromRow(row);
    });
}

} // namespace

TEST(Records, SnippetRoundTripsThroughTheDatabaseInStorageForms) {
    TestDatabase db;
    Snippet s = sample();
    db.queue()->write([&](SQLite::Database& d) { insertSnippet(d, s); });
    auto back = readAll(*db.queue());
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], s);

    // Stored forms: upper-case id, 23-character times, switches exactly 0/1, bytes as BLOB.
    db.queue()->read([&](SQLite::Database& d) {
        SQLite::Statement q(d, "SELECT id, createdAt, updatedAt, isEnabled, caseSensitive, keepDelimiter, "
                               "typeof(richContent) FROM snippets");
        ASSERT_TRUE(q.executeStep());
        EXPECT_EQ(QString::fromStdString(q.getColumn(0).getString()), storage::uuidText(s.id));
        EXPECT_EQ(q.getColumn(1).getString().size(), 23u);
        EXPECT_EQ(q.getColumn(2).getString().size(), 23u);
        EXPECT_EQ(q.getColumn(3).getInt(), 0);
        EXPECT_EQ(q.getColumn(4).getInt(), 0);
        EXPECT_EQ(q.getColumn(5).getInt(), 1);
        EXPECT_EQ(q.getColumn(6).getString(), "blob");
    });

    // Saving with absent optionals writes NULL into the existing row; empty bytes stay bytes.
    s.groupId.reset();
    s.allowedBundleIds.reset();
    s.richContent = QByteArray();
    db.queue()->write([&](SQLite::Database& d) { EXPECT_TRUE(updateSnippet(d, s)); });
    back = readAll(*db.queue());
    EXPECT_EQ(back[0], s);

    // Equality covers usageCount and times.
    Snippet other = s;
    other.usageCount += 1;
    EXPECT_NE(other, s);
    other = s;
    other.updatedAt = other.updatedAt.addMSecs(1);
    EXPECT_NE(other, s);
}

TEST(Records, RowsOfOlderFormsReadWithDefaults) {
    TestDatabase db(QStringLiteral("v1"));
    const QUuid id = QUuid::createUuid();
    const QUuid blobId = QUuid::createUuid();
    db.exec("INSERT INTO snippets (id, title, abbreviation, contentType, content, scriptType, isEnabled, usageCount,"
            " isDeleted, createdAt, updatedAt) VALUES ('" +
            storage::uuidText(id).toLower().toStdString() +
            "', 't', 'a', 'html', 'c', 'python', 1, 0, 0, '2026-01-02T03:04:05+02:00', '2026-01-02')");
    db.queue()->write([&](SQLite::Database& d) {
        SQLite::Statement q(d, "INSERT INTO snippets (id, title, abbreviation, contentType, content, isEnabled, "
                               "usageCount, isDeleted, createdAt, updatedAt) VALUES "
                               "(?, '', '', 'PlainText', '', 5, 0, 0, 1700000000, 1700000000.25)");
        const QByteArray bytes = blobId.toRfc4122();
        q.bind(1, bytes.constData(), static_cast<int>(bytes.size()));
        q.exec();
    });
    auto rows = readAll(*db.queue(), "SELECT * FROM snippets ORDER BY title DESC");
    ASSERT_EQ(rows.size(), 2u);
    const Snippet& first = rows[0];
    EXPECT_EQ(first.id, id);
    EXPECT_EQ(first.contentType, ContentType::plainText);
    EXPECT_FALSE(first.scriptType.has_value());
    EXPECT_TRUE(first.caseSensitive);
    EXPECT_FALSE(first.allowedBundleIds.has_value());
    EXPECT_FALSE(first.keepDelimiter);
    EXPECT_TRUE(first.expandImmediately);
    EXPECT_EQ(first.createdAt, QDateTime(QDate(2026, 1, 2), QTime(1, 4, 5), Qt::UTC));
    EXPECT_EQ(first.updatedAt, QDateTime(QDate(2026, 1, 2), QTime(0, 0), Qt::UTC));
    const Snippet& second = rows[1];
    EXPECT_EQ(second.id, blobId);
    EXPECT_EQ(second.contentType, ContentType::plainText); // raw values are case-sensitive
    EXPECT_TRUE(second.isEnabled);                         // any non-zero switch is true
    EXPECT_EQ(second.updatedAt.toMSecsSinceEpoch(), 1700000000250);
}

TEST(Records, UnreadableRowsAndVersions) {
    TestDatabase db;
    // A time of day without a date is not a point in time.
    db.exec("INSERT INTO snippets (id, createdAt, updatedAt) VALUES ('" +
            storage::uuidText(QUuid::createUuid()).toStdString() + "', '10:00:00', '2026-01-01')");
    EXPECT_THROW(readAll(*db.queue()), RecordError);

    TestDatabase db2;
    Snippet s = sample();
    db2.queue()->write([&](SQLite::Database& d) { insertSnippet(d, s); });
    SnippetVersion v{QUuid::createUuid(), s.id, "t", "a", "c", ContentType::script, at(5)};
    db2.queue()->write([&](SQLite::Database& d) { v.insert(d); });
    EXPECT_EQ(readVersion(*db2.queue()), v);
    db2.exec("UPDATE snippetVersions SET contentType = 'html'");
    EXPECT_THROW(readVersion(*db2.queue()), RecordError);
}

TEST(Records, GeneralJsonCodingIsStrict) {
    const Snippet s = sample();
    EXPECT_EQ(Snippet::fromJson(s.toJson()), s);

    Snippet bare = sample();
    bare.richContent.reset();
    bare.scriptType.reset();
    bare.fillInFieldsData.reset();
    bare.groupId.reset();
    bare.allowedBundleIds.reset();
    const QJsonObject o = bare.toJson();
    for (const char* key : {"richContent", "scriptType", "fillInFieldsData", "groupId", "allowedBundleIds"})
        EXPECT_FALSE(o.contains(QLatin1String(key))) << key;
    EXPECT_EQ(Snippet::fromJson(o), bare);

    QJsonObject missing = o;
    missing.remove(QStringLiteral("keepDelimiter"));
    EXPECT_THROW(Snippet::fromJson(missing), DecodingError);
    QJsonObject badType = o;
    badType.insert(QStringLiteral("contentType"), QStringLiteral("html"));
    EXPECT_THROW(Snippet::fromJson(badType), DecodingError);
    QJsonObject badScript = o;
    badScript.insert(QStringLiteral("scriptType"), QStringLiteral("python"));
    EXPECT_THROW(Snippet::fromJson(badScript), DecodingError);

    const SnippetVersion v{QUuid::createUuid(), s.id, "t", "a", "c", ContentType::image, at(9)};
    EXPECT_EQ(SnippetVersion::fromJson(v.toJson()), v);
}

TEST(Records, FillInFieldListCoding) {
    EXPECT_EQ(FillInField::encodeList({}), QByteArray("[]"));

    FillInField name{QUuid::createUuid(), FillInFieldType::singleLine, "Name", std::nullopt, std::nullopt, false};
    FillInField pick{QUuid::createUuid(), FillInFieldType::dropdown, "Pick", QString("b"), QStringList{"a", "b"}, true};
    const QByteArray encoded = FillInField::encodeList({name, pick});
    const auto decoded = FillInField::decodeList(encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (QList<FillInField>{name, pick}));

    // Absent optionals are left out; members are sorted by name.
    const QByteArray one = FillInField::encodeList({name});
    EXPECT_FALSE(one.contains("defaultValue"));
    EXPECT_FALSE(one.contains("options"));
    EXPECT_LT(one.indexOf("\"id\""), one.indexOf("\"isOptional\""));
    EXPECT_LT(one.indexOf("\"label\""), one.indexOf("\"type\""));

    // One element that does not read fails the whole list.
    const QByteArray bad =
        "[" + one.mid(1, one.size() - 2) + ",{\"id\":\"x\",\"type\":\"toggle\",\"label\":\"\",\"isOptional\":false}]";
    EXPECT_FALSE(FillInField::decodeList(bad));
    EXPECT_FALSE(FillInField::decodeList("{}"));
    EXPECT_FALSE(FillInField::decodeList("[{\"id\":\"" + storage::uuidText(name.id).toUtf8() +
                                         "\",\"type\":\"slider\",\"label\":\"\",\"isOptional\":false}]"));
    EXPECT_TRUE(FillInField::decodeList("[]").value().isEmpty());
}

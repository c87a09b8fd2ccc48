#include "support/UserDefaults.h"

#include "FakeUserDefaults.h"
#include "FileSizeLimit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPoint>
#include <QTemporaryDir>
#include <QUrl>

#include <cmath>
#include <csignal>
#include <limits>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace quillmark;
using quillmark::test::FileSizeLimit;

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class UserDefaultsFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("config/quillmark/defaults.json"));
};

} // namespace

TEST_F(UserDefaultsFile, ValuesKeepTheirTypeThroughTheFile) {
    const QDateTime time = QDateTime(QDate(2026, 4, 5), QTime(6, 7, 8, 901), Qt::UTC);
    struct Case {
        const char* key;
        QVariant value;
        QVariant expected; // the normalized form read back
    };
    const Case cases[] = {
        {"flag", true, true},
        {"falseFlag", false, false},
        {"small int", 42, qlonglong(42)},
        {"largest integer", std::numeric_limits<qlonglong>::max(), std::numeric_limits<qlonglong>::max()},
        {"negative", qlonglong(-7), qlonglong(-7)},
        {"fraction", 0.25, 0.25},
        {"whole double stays a double", 3.0, 3.0},
        {"infinity", std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()},
        {"text", QStringLiteral("größer \u2603"), QStringLiteral("größer \u2603")},
        {"text that looks like a number", QStringLiteral("12"), QStringLiteral("12")},
        {"empty text", QString(""), QString("")},
        {"bytes", QByteArray("\x00\xff\x01", 3), QByteArray("\x00\xff\x01", 3)},
        {"time", time, time},
        {"text list", QStringList{"a", "b"}, QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
        {"nested", QVariantMap{{"n", 1}, {"l", QVariantList{true, 2.5}}},
         QVariantMap{{"n", qlonglong(1)}, {"l", QVariantList{true, 2.5}}}},
    };
    {
        FileUserDefaults defaults(path);
        for (const Case& c : cases)
            defaults.set(QString::fromLatin1(c.key), c.value);
    }
    FileUserDefaults reread(path);
    EXPECT_FALSE(reread.setAsidePath());
    for (const Case& c : cases) {
        const QVariant back = reread.value(QString::fromLatin1(c.key));
        EXPECT_EQ(back.typeId(), c.expected.typeId()) << c.key;
        EXPECT_EQ(back, c.expected) << c.key;
    }
}

TEST_F(UserDefaultsFile, RegisteredDefaultsAnswerOnlyForMissingKeysAndAreNeverWritten) {
    FileUserDefaults defaults(path);
    defaults.registerDefaults({{"expansionEnabled", true}, {"scriptTimeout", 30.0}});
    EXPECT_TRUE(defaults.boolean(QStringLiteral("expansionEnabled")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("expansionEnabled")));

    defaults.set(QStringLiteral("expansionEnabled"), false);
    EXPECT_FALSE(defaults.boolean(QStringLiteral("expansionEnabled")));
    defaults.remove(QStringLiteral("expansionEnabled"));
    EXPECT_TRUE(defaults.boolean(QStringLiteral("expansionEnabled")));
    EXPECT_EQ(defaults.number(QStringLiteral("scriptTimeout")), 30.0);

    FileUserDefaults reread(path);
    EXPECT_FALSE(reread.value(QStringLiteral("expansionEnabled")).isValid());
    EXPECT_FALSE(reread.value(QStringLiteral("scriptTimeout")).isValid());
}

TEST(UserDefaults, TypedReadsConvertLikeSettingsExpect) {
    FakeUserDefaults defaults;
    struct Case {
        const char* name;
        QVariant stored;
        bool boolean;
        qint64 integer;
        double number;
        std::optional<QString> string;
    };
    const Case cases[] = {
        {"missing", QVariant(), false, 0, 0.0, std::nullopt},
        {"true", true, true, 1, 1.0, std::nullopt},
        {"integer", qlonglong(3), true, 3, 3.0, std::nullopt},
        {"zero", 0, false, 0, 0.0, std::nullopt},
        {"fraction", 2.75, true, 2, 2.75, std::nullopt},
        {"text yes", QStringLiteral("YES"), true, 0, 0.0, QStringLiteral("YES")},
        {"text number", QStringLiteral("15"), true, 15, 15.0, QStringLiteral("15")},
        {"text zero", QStringLiteral("0"), false, 0, 0.0, QStringLiteral("0")},
        {"bytes", QByteArray("1"), false, 0, 0.0, std::nullopt},
    };
    for (const Case& c : cases) {
        defaults.set(QStringLiteral("k"), c.stored);
        EXPECT_EQ(defaults.boolean(QStringLiteral("k")), c.boolean) << c.name;
        EXPECT_EQ(defaults.integer(QStringLiteral("k")), c.integer) << c.name;
        EXPECT_EQ(defaults.number(QStringLiteral("k")), c.number) << c.name;
        EXPECT_EQ(defaults.string(QStringLiteral("k")), c.string) << c.name;
    }
}

TEST(UserDefaults, ATypeThatCannotBeKeptIsRefusedAndNothingIsStored) {
    FakeUserDefaults defaults;
    defaults.set(QStringLiteral("k"), QStringLiteral("before"));
    EXPECT_THROW(defaults.set(QStringLiteral("k"), QUrl(QStringLiteral("https://example.org"))), UserDefaultsTypeError);
    EXPECT_THROW(defaults.set(QStringLiteral("k"), QVariantList{1, QUrl()}), UserDefaultsTypeError);
    EXPECT_EQ(defaults.string(QStringLiteral("k")), QStringLiteral("before"));
}

TEST_F(UserDefaultsFile, AnUnreadableFileIsSetAsideAndNeverOverwritten) {
    const QByteArray cases[] = {
        "{ this is not json",
        R"({"version": 1, "values": {"k": {"type": "string", "value": 5}}})", // a value not of its type
        R"({"version": 2, "values": {}})",                                    // a format we do not know
        "",
    };
    for (const QByteArray& damaged : cases) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, damaged);
        FileUserDefaults defaults(path);
        EXPECT_FALSE(defaults.value(QStringLiteral("k")).isValid()) << damaged.constData();
        ASSERT_TRUE(defaults.setAsidePath()) << damaged.constData();
        EXPECT_EQ(readFile(*defaults.setAsidePath()), damaged);

        defaults.set(QStringLiteral("k"), QStringLiteral("new"));
        EXPECT_EQ(FileUserDefaults(path).string(QStringLiteral("k")), QStringLiteral("new"));
        EXPECT_EQ(readFile(*defaults.setAsidePath()), damaged) << "the set-aside copy must stay as it was";
        QFile::remove(*defaults.setAsidePath());
    }
}

TEST_F(UserDefaultsFile, AFailedSaveKeepsTheLastGoodFileAndTheNextChangeSavesEverything) {
    FileUserDefaults defaults(path);
    defaults.set(QStringLiteral("kept"), QStringLiteral("on disk"));
    ASSERT_FALSE(defaults.lastSaveError());
    const QByteArray good = readFile(path);
    {
        const FileSizeLimit full(static_cast<rlim_t>(good.size()));
        defaults.set(QStringLiteral("lost?"), QString(4096, QLatin1Char('x')));
    }
    EXPECT_TRUE(defaults.lastSaveError());
    EXPECT_EQ(readFile(path), good) << "the last good file must stay as it was";
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{"defaults.json"});
    EXPECT_EQ(defaults.string(QStringLiteral("lost?"))->size(), 4096) << "the change stays in memory";

    defaults.set(QStringLiteral("next"), true);
    EXPECT_FALSE(defaults.lastSaveError());
    FileUserDefaults reread(path);
    EXPECT_EQ(reread.string(QStringLiteral("kept")), QStringLiteral("on disk"));
    EXPECT_EQ(reread.string(QStringLiteral("lost?"))->size(), 4096);
    EXPECT_TRUE(reread.boolean(QStringLiteral("next")));
}

TEST_F(UserDefaultsFile, AFolderThatCannotBeMadeFailsEachSaveVisibly) {
    // A file where the folder should be: permissions would not stop the root user that CI runs as.
    writeFile(dir.filePath(QStringLiteral("config")), "in the way");
    FileUserDefaults defaults(path);
    defaults.set(QStringLiteral("k"), qlonglong(1));
    EXPECT_TRUE(defaults.lastSaveError());
    EXPECT_EQ(defaults.integer(QStringLiteral("k")), 1);
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("config"))), "in the way");

    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("config"))));
    defaults.set(QStringLiteral("k2"), qlonglong(2));
    EXPECT_FALSE(defaults.lastSaveError());
    FileUserDefaults reread(path);
    EXPECT_EQ(reread.integer(QStringLiteral("k")), 1);
    EXPECT_EQ(reread.integer(QStringLiteral("k2")), 2);
}

TEST_F(UserDefaultsFile, AFileThatCannotBeOpenedIsNeverReplaced) {
    // A folder in the file's place cannot be read as a file, by root or anyone.
    ASSERT_TRUE(QDir().mkpath(path));
    writeFile(path + QStringLiteral("/inside"), "user data");
    FileUserDefaults defaults(path);
    defaults.set(QStringLiteral("k"), true);
    EXPECT_TRUE(defaults.boolean(QStringLiteral("k")));
    EXPECT_FALSE(defaults.lastSaveError()) << "nothing is tried, so nothing fails";
    EXPECT_EQ(readFile(path + QStringLiteral("/inside")), "user data");
}

// The settings tell what the user does and where: for the user alone, also a file an earlier version left
// readable by everyone.
TEST_F(UserDefaultsFile, TheFileAndTheFolderItMakesAreTheUsersAlone) {
    const auto mode = [](const QString& item) {
        struct stat status {};
        return ::stat(QFile::encodeName(item).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
    };
    const auto makeReadable = [](const QString& item) { ::chmod(QFile::encodeName(item).constData(), 0644); };
    {
        FileUserDefaults defaults(path);
        defaults.set(QStringLiteral("k"), qlonglong(1));
    }
    EXPECT_EQ(mode(dir.filePath(QStringLiteral("config/quillmark"))), 0700);
    EXPECT_EQ(mode(path), 0600);

    makeReadable(path);
    FileUserDefaults reread(path);
    EXPECT_EQ(mode(path), 0600) << "tightened when read";
    makeReadable(path);
    reread.set(QStringLiteral("k2"), qlonglong(2));
    EXPECT_EQ(mode(path), 0600) << "written for the user alone";
    EXPECT_EQ(FileUserDefaults(path).integer(QStringLiteral("k")), 1);
}

TEST_F(UserDefaultsFile, ChangesFromSeveralThreadsAllReachTheFile) {
    FileUserDefaults defaults(path);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&defaults, t] {
            for (int i = 0; i < 10; ++i)
                defaults.set(QStringLiteral("t%1.%2").arg(t).arg(i), qlonglong(t * 100 + i));
        });
    }
    for (auto& thread : threads)
        thread.join();
    FileUserDefaults reread(path);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(reread.integer(QStringLiteral("t%1.%2").arg(t).arg(i)), t * 100 + i);
}

TEST(UserDefaults, TheStandardFileLivesUnderTheXdgConfigFolder) {
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/quillmark-config-check");
    EXPECT_EQ(UserDefaults::defaultFilePath(), QStringLiteral("/tmp/quillmark-config-check/quillmark/defaults.json"));
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
}

namespace quillmark {
namespace {

TEST(UserDefaults, ObserversHearEveryChangeUntilRemoved) {
    FakeUserDefaults defaults;
    QStringList heard;
    const int token = defaults.addChangeObserver([&](const QString& key) { heard.append(key); });
    defaults.set(QStringLiteral("expansionEnabled"), false);
    defaults.remove(QStringLiteral("triggerMode"));
    EXPECT_THROW(defaults.set(QStringLiteral("bad"), QVariant::fromValue(QPoint(1, 2))), UserDefaultsTypeError);
    defaults.registerDefaults({{QStringLiteral("registered"), true}});
    defaults.removeChangeObserver(token);
    defaults.set(QStringLiteral("after"), 1);
    EXPECT_EQ(heard, (QStringList{QStringLiteral("expansionEnabled"), QStringLiteral("triggerMode")}));
}

} // namespace
} // namespace quillmark

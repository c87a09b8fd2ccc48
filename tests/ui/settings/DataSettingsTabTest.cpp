#include "ui/settings/DataSettingsTab.h"
#include "library/SharedSnippetCache.h"
#include "library/SnippetStore.h"
#include "library/formats/LibraryCSV.h"
#include "library/formats/LibraryJSON.h"
#include "library/formats/PropertyListImport.h"
#include "services/AnalyticsRecorder.h"
#include "support/Clock.h"
#include "support/FakeFilePicker.h"
#include "support/FakeLibraryStore.h"
#include "support/FakeUserDefaults.h"
#include "support/FileSizeLimit.h"
#include "support/NotificationCenter.h"
#include "support/TestDatabase.h"
#include "support/WaitUntil.h"
#include "ui/library/ConcurrentLibraryStore.h"
#include "ui/settings/DataImport.h"
#include "ui/settings/FilePicker.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

namespace quillmark::test {
namespace {

const QString kFixtures = QStringLiteral(QUILLMARK_TEST_DATA "/formats/");
const QString kNothingFound = QStringLiteral("No importable snippets or groups were found in the selected files.");

QUuid uuid(int n) {
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar('0')));
}

Snippet snippet(int n, ContentType type = ContentType::plainText, bool enabled = true) {
    Snippet s;
    s.id = uuid(n);
    s.title = QStringLiteral("Snippet %1").arg(n);
    s.abbreviation = QStringLiteral(";s%1").arg(n);
    s.content = QStringLiteral("content %1").arg(n);
    s.contentType = type;
    if (type == ContentType::script)
        s.scriptType = ScriptType::shell;
    s.fillInFieldsData = QByteArray("[]");
    s.isEnabled = enabled;
    s.createdAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    s.updatedAt = s.createdAt;
    return s;
}

SnippetGroup group(int n) {
    SnippetGroup g;
    g.id = uuid(1000 + n);
    g.name = QStringLiteral("Group %1").arg(n);
    g.sortOrder = n;
    g.isEnabled = true;
    return g;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The Data tab over a temporary database with the real store and library model, the scripted picker and the
// real recorder over a transport that keeps every request.
class DataTabTest : public ::testing::Test {
protected:
    DataTabTest() {
        notifications.addObserver(notifications::snippetsDidSync, [this](const QVariantMap&) { ++syncPosts; });
        tab = std::make_unique<DataSettingsTab>(DataSettingsServices{
            importStore, exportSource, notifications, clock, picker,
            [this](const QString& name, const AnalyticsProperties& properties) { recorder.record(name, properties); }});
    }

    // The tab's reads (a report's refresh) end before the store goes.
    void TearDown() override { EXPECT_TRUE(importStore->waitUntilAtRest()) << "a store call never ended"; }

    QString tempPath(const QString& name) const { return folder.filePath(name); }

    // Picks the files, imports them and waits until the import has ended. Some fixtures are tens of megabytes,
    // read and decoded under the sanitizers on a machine that may be running every other suite too.
    void importFiles(const QStringList& paths) {
        picker.openAnswers.push_back(paths);
        tab->importLibrary();
        ASSERT_TRUE(waitUntil([&] { return !tab->isImporting() && !tab->isWorking(); }, 60s));
    }

    // A snippet of the shared cache, which neither export may carry.
    void cacheSharedSnippet() {
        database.queue()->write([](SQLite::Database& db) {
            CachedSharedSnippet shared;
            shared.id = QStringLiteral("shared-1");
            shared.groupId = QStringLiteral("team");
            shared.title = QStringLiteral("Shared");
            SharedSnippetCache::upsertCachedSnippet(db, shared);
        });
    }

    void exportTo(ExportFormat format, const QString& path) {
        picker.saveAnswers.push_back(path);
        tab->exportLibrary(format);
        ASSERT_TRUE(waitUntil([&] { return !tab->isWorking(); }));
    }

    // Writes a library document with these entries and returns its path.
    QString jsonFile(const QString& name, const std::vector<Snippet>& snippets,
                     const std::vector<SnippetGroup>& groups = {}) {
        const QString path = tempPath(name);
        writeFile(path, exportLibraryJSON(snippets, groups, *clock));
        return path;
    }

    QStringList eventNames() const {
        QStringList names;
        for (const QByteArray& body : bodies)
            names << QJsonDocument::fromJson(body).object().value("name").toString();
        return names;
    }
    QJsonObject lastEvent(const QString& name) const {
        for (auto it = bodies.rbegin(); it != bodies.rend(); ++it) {
            const QJsonObject event = QJsonDocument::fromJson(*it).object();
            if (event.value("name").toString() == name)
                return event.value("properties").toObject();
        }
        return {};
    }

    qint64 countRows(const char* sql) {
        return database.queue()->read([&](SQLite::Database& db) {
            SQLite::Statement query(db, sql);
            query.executeStep();
            return query.getColumn(0).getInt64();
        });
    }

    QTemporaryDir folder;
    TestDatabase database;
    std::shared_ptr<Clock> clock = Clock::system();
    std::shared_ptr<SharedSnippetCache> cache = std::make_shared<SharedSnippetCache>(database.queue());
    std::shared_ptr<FakeLibraryStore> importStore =
        std::make_shared<FakeLibraryStore>(std::make_shared<ConcurrentLibraryStore>(database.queue(), clock, cache));
    std::shared_ptr<StoreExportSource> exportSource = std::make_shared<StoreExportSource>(database.queue(), clock);
    NotificationCenter notifications;
    FakeFilePicker picker;
    FakeUserDefaults defaults;
    std::vector<QByteArray> bodies;
    AnalyticsRecorder recorder{defaults,
                               [this](const AnalyticsRequest& request, std::function<void(bool)> done) {
                                   bodies.push_back(request.body);
                                   done(true);
                               },
                               QStringLiteral("https://service.example")};
    int syncPosts = 0;
    std::unique_ptr<DataSettingsTab> tab;
};

// --- Routing and merging ---------------------------------------------------------------------------------------

TEST(DataImportRouting, TheExtensionInLowerCaseChoosesTheReader) {
    const std::vector<std::pair<QString, ImportFormat>> table = {
        {"Work.CSV", ImportFormat::csv},
        {"my.team.csv", ImportFormat::csv},
        {"backup.JSON", ImportFormat::json},
        {"team.QUILLMARK", ImportFormat::json},
        {"library.plist", ImportFormat::propertyList},
        {"export.txt", ImportFormat::propertyList},
        {"README", ImportFormat::propertyList},
    };
    for (const auto& [name, format] : table)
        EXPECT_EQ(importFormatOf(QStringLiteral("/tmp/x/") + name), format) << name.toStdString();
}

TEST_F(DataTabTest, ACSVFileNamesItsGroupAfterTheNameWithoutTheLastExtension) {
    const QByteArray table = "abbreviation,snippet\n;hi,Hello\n";
    writeFile(tempPath("Work.CSV"), table);
    writeFile(tempPath("my.team.csv"), table);
    const ImportRead read = readImportFiles({tempPath("Work.CSV"), tempPath("my.team.csv")});
    ASSERT_FALSE(read.failure);
    QStringList names;
    for (const SnippetGroup& g : read.merged.groups)
        names << g.name;
    EXPECT_EQ(names, (QStringList{"Work", "my.team"}));
}

TEST(DataImportMerge, TheLastOccurrenceOfAnIdWinsWithItsPositionAndFallbackFlag) {
    const Snippet a = snippet(1), b = snippet(2), c = snippet(3);
    Snippet aAgain = snippet(1);
    aAgain.title = QStringLiteral("A again");
    ImportResult first;
    first.snippets = {a, b};
    first.groups = {group(1)};
    ImportResult second;
    second.snippets = {c, aAgain};
    second.groups = {group(2), group(1)};
    second.plainTextFallbackSnippetIDs = {aAgain.id};

    const ImportResult merged = mergeImportResults({first, second});
    ASSERT_EQ(merged.snippets.size(), 3U);
    EXPECT_EQ(merged.snippets[0].id, b.id);
    EXPECT_EQ(merged.snippets[1].id, c.id);
    EXPECT_EQ(merged.snippets[2].title, QStringLiteral("A again"));
    EXPECT_EQ(merged.plainTextFallbackSnippetIDs, QSet<QUuid>{a.id});
    ASSERT_EQ(merged.groups.size(), 2U);
    EXPECT_EQ(merged.groups[0].id, group(2).id);

    // A later file without the flag clears it.
    first.plainTextFallbackSnippetIDs = {a.id};
    second.plainTextFallbackSnippetIDs = {};
    EXPECT_TRUE(mergeImportResults({first, second}).plainTextFallbackSnippetIDs.isEmpty());
}

// --- Import end to end -------------------------------------------------------------------------------------------

TEST_F(DataTabTest, TheFixturesChosenTogetherAreCommittedOnceAndTheReportMatchesTheDatabase) {
    importFiles(
        {kFixtures + "csv-group-export.csv", kFixtures + "library.json", kFixtures + "library-export.xml.plist"});
    EXPECT_EQ(importStore->count("commitImport"), 1);
    EXPECT_EQ(syncPosts, 1);
    ASSERT_TRUE(tab->importResult());
    const ImportPresentationResult& report = *tab->importResult();
    EXPECT_EQ(report.savedSnippetCount, countRows("SELECT COUNT(*) FROM snippets WHERE isDeleted = 0"));
    EXPECT_EQ(report.savedGroupCount, countRows("SELECT COUNT(*) FROM snippetGroups"));
    EXPECT_EQ(report.activeSnippetCount,
              countRows("SELECT COUNT(*) FROM snippets WHERE isDeleted = 0 AND isEnabled = 1"));
    EXPECT_GT(report.savedSnippetCount, 0);
    EXPECT_EQ(qint64(tab->lastImportedSnippetIDs().size()), report.savedSnippetCount);
    EXPECT_EQ(eventNames(),
              (QStringList{"library_import_started", "library_import_parsed", "library_import_completed"}));
    EXPECT_EQ(lastEvent("library_import_started").value("file_count").toString(), "3");
    EXPECT_EQ(lastEvent("library_import_completed").value("saved_count").toString(),
              QString::number(report.savedSnippetCount));
    EXPECT_FALSE(tab->statusMessage());
}

TEST_F(DataTabTest, GroupsAloneAreCommitted) {
    importFiles({jsonFile("groups.json", {}, {group(1), group(2)})});
    ASSERT_TRUE(tab->importResult());
    EXPECT_EQ(tab->importResult()->savedGroupCount, 2);
    EXPECT_EQ(tab->importResult()->savedSnippetCount, 0);
    EXPECT_EQ(countRows("SELECT COUNT(*) FROM snippetGroups"), 2);
}

TEST_F(DataTabTest, AnUnreadableSecondFileAbortsTheWholeImport) {
    importFiles({jsonFile("good.json", {snippet(1)}), tempPath("missing.json")});
    ASSERT_TRUE(tab->statusMessage());
    EXPECT_TRUE(tab->statusMessage()->startsWith("Import failed: ")) << tab->statusMessage()->toStdString();
    EXPECT_GT(tab->statusMessage()->size(), QStringLiteral("Import failed: ").size());
    EXPECT_EQ(importStore->count("commitImport"), 0);
    EXPECT_EQ(countRows("SELECT COUNT(*) FROM snippets"), 0);
    EXPECT_EQ(eventNames(), QStringList{"library_import_started"});
}

// A file larger than its reader takes is refused by name before it is read; nothing of the import is saved. The
// files are sparse: they take no room on the disk and would take their whole size in memory if read.
TEST_F(DataTabTest, AFileLargerThanItsFormatAllowsIsRefusedByNameBeforeItIsRead) {
    const std::pair<const char*, qint64> cases[] = {
        {"huge.csv", kMaxLibraryCSVBytes}, {"huge.json", kMaxLibraryJSONBytes}, {"huge.plist", kMaxPropertyListBytes}};
    for (const auto& [name, limit] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(importFileLimit(importFormatOf(tempPath(name))), limit);
        QFile huge(tempPath(name));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(limit + 1));
        huge.close();
        importFiles({jsonFile("good.json", {snippet(1)}), tempPath(name)});
        ASSERT_TRUE(tab->statusMessage());
        EXPECT_EQ(*tab->statusMessage(), QStringLiteral("Import failed: “%1” is larger than %2 MB, the most Quillmark "
                                                        "imports from a file of its kind.")
                                             .arg(QString::fromLatin1(name))
                                             .arg(limit / (1024 * 1024)));
    }
    EXPECT_EQ(importStore->count("commitImport"), 0);
    EXPECT_EQ(countRows("SELECT COUNT(*) FROM snippets"), 0);

    // The readers themselves refuse as much, whoever hands them the bytes.
    const QByteArray tooLong(kMaxLibraryCSVBytes + 1, ' ');
    EXPECT_TRUE(importLibraryCSV(tooLong, QStringLiteral("x")).isEmpty());
}

TEST_F(DataTabTest, ALoneForeignJSONFindsNothingAndStillRecordsTheParsedEventWithZeroCounts) {
    writeFile(tempPath("other.json"), R"({"hello":"world"})");
    importFiles({tempPath("other.json")});
    EXPECT_EQ(tab->statusMessage(), kNothingFound + "\nother.json: \"app\" is missing");
    EXPECT_FALSE(tab->importResult());
    ASSERT_EQ(bodies.size(), 2U);
    EXPECT_EQ(bodies[1], QByteArray(R"({"name":"library_import_parsed","properties":{"group_count":"0",)"
                                    R"("plain_text_fallback_count":"0","script_count":"0","supported_count":"0",)"
                                    R"("unsupported_count":"0"}})"));
}

TEST_F(DataTabTest, ACancelledPickerChangesNothing) {
    tab->importLibrary();
    EXPECT_TRUE(bodies.empty());
    EXPECT_FALSE(tab->statusMessage());
    EXPECT_FALSE(tab->isImporting());
}

TEST_F(DataTabTest, AFailedCommitKeepsTheEarlierReportAndEndsWorking) {
    importFiles({jsonFile("first.json", {snippet(1)})});
    ASSERT_TRUE(tab->importResult());

    // While a commit runs, neither an import nor an export can be started.
    importStore->hold("commitImport");
    picker.openAnswers.push_back({jsonFile("held.json", {snippet(9)})});
    tab->importLibrary();
    ASSERT_TRUE(waitUntil([&] { return importStore->waiting("commitImport") == 1; }));
    EXPECT_TRUE(tab->isWorking());
    EXPECT_FALSE(tab->findChild<QPushButton*>("importLibraryButton")->isEnabled());
    EXPECT_FALSE(tab->findChild<QPushButton*>("exportJSONButton")->isEnabled());
    EXPECT_FALSE(tab->findChild<QPushButton*>("exportCSVButton")->isEnabled());
    tab->importLibrary();
    EXPECT_EQ(picker.requests.size(), 2U) << "no second picker while a commit runs";
    importStore->release("commitImport");
    ASSERT_TRUE(waitUntil([&] { return !tab->isWorking() && !tab->isImporting(); }));
    const ImportPresentationResult earlier = *tab->importResult();
    const std::vector<QUuid> earlierIds = tab->lastImportedSnippetIDs();

    database.exec("CREATE TRIGGER refuse BEFORE INSERT ON snippets BEGIN SELECT RAISE(ABORT, 'refused'); END");
    importFiles({jsonFile("second.json", {snippet(2), snippet(3)})});

    ASSERT_TRUE(tab->statusMessage());
    EXPECT_TRUE(tab->statusMessage()->startsWith("Nothing was imported because the library could not be saved: "));
    EXPECT_EQ(tab->importResult(), earlier);
    EXPECT_EQ(tab->lastImportedSnippetIDs(), earlierIds);
    EXPECT_EQ(countRows("SELECT COUNT(*) FROM snippets"), 2);
    EXPECT_TRUE(tab->findChild<QPushButton*>("importLibraryButton")->isEnabled());
}

TEST_F(DataTabTest, AFailedStatusReadAfterTheCommitStillReportsTheCommittedImport) {
    importStore->fail("importedSnippetStatus", QStringLiteral("status unreadable"));
    importFiles({jsonFile("lib.json", {snippet(1), snippet(2, ContentType::script)})});
    EXPECT_EQ(tab->statusMessage(),
              QStringLiteral("The library remains saved, but its current activation state could not be refreshed: "
                             "status unreadable"));
    ASSERT_TRUE(tab->importResult());
    EXPECT_EQ(tab->importResult()->savedSnippetCount, 2);
    EXPECT_EQ(tab->importResult()->activeSnippetCount, 1);
    EXPECT_EQ(tab->importResult()->otherInactiveCount, 1);
    EXPECT_EQ(tab->lastImportedSnippetIDs().size(), 2U);
    EXPECT_EQ(countRows("SELECT COUNT(*) FROM snippets"), 2);
    EXPECT_EQ(syncPosts, 1);
    const QJsonObject completed = lastEvent("library_import_completed");
    EXPECT_EQ(completed.value("saved_count").toString(), "2");
    EXPECT_EQ(completed.value("active_count").toString(), "1");
    EXPECT_EQ(completed.value("inactive_count").toString(), "1");
}

TEST_F(DataTabTest, EnablingAndDeletingImportedSnippetsMovesTheCountsAtTheNextRefresh) {
    importFiles({jsonFile("lib.json", {snippet(1), snippet(2, ContentType::script)})});
    ASSERT_TRUE(tab->importResult());
    EXPECT_EQ(tab->importResult()->activeSnippetCount, 1);
    EXPECT_EQ(tab->importResult()->otherInactiveCount, 1);
    ASSERT_NE(tab->findChild<QLabel*>("importInactiveNote"), nullptr);

    MainViewModel& library = tab->importer();
    library.setSnippetEnabled(uuid(2), true, library.editorContentRevision(uuid(2)));
    ASSERT_TRUE(waitUntil([&] { return tab->importResult()->activeSnippetCount == 2; }));
    EXPECT_EQ(tab->importResult()->otherInactiveCount, 0);
    EXPECT_EQ(tab->findChild<QLabel*>("importOtherInactive"), nullptr);
    EXPECT_EQ(tab->findChild<QLabel*>("importInactiveNote"), nullptr);

    auto deleting = library.deleteSnippet(uuid(1));
    static_cast<void>(deleting);
    ASSERT_TRUE(waitUntil([&] { return tab->importResult()->activeSnippetCount == 1; }));
    EXPECT_EQ(tab->importResult()->otherInactiveCount, 1);
    EXPECT_EQ(tab->importResult()->savedSnippetCount, 2);
}

TEST_F(DataTabTest, ABurstOfSyncNoticesReachesTheStoreAtMostTwice) {
    importFiles({jsonFile("lib.json", {snippet(1)})});
    const int before = importStore->count("importedSnippetStatus");
    importStore->hold("importedSnippetStatus");
    for (int i = 0; i < 100; ++i)
        notifications.post(notifications::snippetsDidSync);
    ASSERT_TRUE(waitUntil([&] { return importStore->waiting("importedSnippetStatus") == 1; }));
    importStore->releaseOne("importedSnippetStatus");
    ASSERT_TRUE(waitUntil([&] { return importStore->waiting("importedSnippetStatus") == 1; }));
    importStore->releaseOne("importedSnippetStatus");
    ASSERT_TRUE(waitUntil(
        [&] { return importStore->answered("importedSnippetStatus") == importStore->count("importedSnippetStatus"); }));
    EXPECT_EQ(importStore->count("importedSnippetStatus") - before, 2);
}

TEST_F(DataTabTest, BadInputFindsNothingWritesNothingAndCrashesNothing) {
    QByteArray random(50 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    writeFile(tempPath("random.json"), random);
    writeFile(tempPath("binary.csv"), readFile(kFixtures + "library-export.binary.plist"));
    writeFile(tempPath("invalid.csv"), QByteArray("title,abbreviation,content\n\xff\xfe,\xc3\x28,\x80\n"));
    for (const QString& path : {tempPath("random.json"), tempPath("binary.csv"), tempPath("invalid.csv"),
                                kFixtures + "hostile-cycle.binary.plist"}) {
        importFiles({path});
        ASSERT_TRUE(tab->statusMessage()) << path.toStdString();
        EXPECT_TRUE(tab->statusMessage()->startsWith(kNothingFound + "\n" + QFileInfo(path).fileName() + ": "))
            << tab->statusMessage()->toStdString();
    }
    EXPECT_EQ(importStore->count("commitImport"), 0);
    EXPECT_EQ(countRows("SELECT COUNT(*) FROM snippets"), 0);
}

// --- The tab's store ------------------------------------------------------------------------------------------

TEST(ConcurrentLibraryStoreOrder, StatusReadsRunBehindTheWritesAskedForBeforeThemAndAnswerInOrder) {
    TestDatabase database;
    ConcurrentLibraryStore store(database.queue(), Clock::system(),
                                 std::make_shared<SharedSnippetCache>(database.queue()));
    const std::vector<QUuid> ids = {uuid(1), uuid(2), uuid(3)};
    // Asked back to back without waiting: each read sees exactly the writes asked for before it.
    auto committing = store.commitImport({}, {snippet(1), snippet(2), snippet(3, ContentType::script)});
    auto afterCommit = store.importedSnippetStatus(ids);
    auto disabling = store.setSnippetEnabled(uuid(1), false, 0);
    auto afterDisable = store.importedSnippetStatus(ids);
    auto deleting = store.deleteSnippet(uuid(2));
    auto afterDelete = store.importedSnippetStatus(ids);

    EXPECT_EQ(QCoro::waitFor(afterCommit), (ImportedSnippetStatus{3, 2}));
    EXPECT_EQ(QCoro::waitFor(afterDisable), (ImportedSnippetStatus{3, 1}));
    EXPECT_EQ(QCoro::waitFor(afterDelete), (ImportedSnippetStatus{2, 0}));
    EXPECT_EQ(QCoro::waitFor(committing).savedSnippetCount, 3);
    QCoro::waitFor(disabling);
    QCoro::waitFor(deleting);
}

// --- Report --------------------------------------------------------------------------------------------------

struct ReportCase {
    const char* name;
    std::vector<Snippet> snippets;
    qint64 groups;
    qint64 fallbacks;
    ImportPresentationResult expected;
    QStringList shown;
    QString summary;
};

TEST(ImportReport, BuildsTheRecordAndShowsOnlyTheLinesItsCountsCallFor) {
    std::vector<Snippet> plain12, mixed, ten, oneScript = {snippet(0, ContentType::script, false)};
    for (int i = 0; i < 12; ++i)
        plain12.push_back(snippet(i));
    for (int i = 0; i < 8; ++i)
        mixed.push_back(snippet(i, i < 3 ? ContentType::script : ContentType::plainText, i >= 3));
    for (int i = 0; i < 10; ++i)
        ten.push_back(snippet(i));
    const QStringList always = {"importSummary", "importActive", "importCompatibilityHeading", "importPreserved"};
    const std::vector<ReportCase> cases = {
        {"12 plain in 2 groups", plain12, 2, 0, {12, 2, 12, 0, 12, 0, 0}, always, "Saved 12 snippets and 2 groups."},
        {"3 scripts and 5 others",
         mixed,
         0,
         0,
         {8, 0, 5, 3, 8, 0, 3},
         always + QStringList{"importOtherInactive", "importScriptNote", "importInactiveNote"},
         "Saved 8 snippets and 0 groups."},
        {"4 of 10 fall back",
         ten,
         0,
         4,
         {10, 0, 10, 0, 6, 4, 0},
         always + QStringList{"importFallback"},
         "Saved 10 snippets and 0 groups."},
        {"groups only", {}, 3, 0, {0, 3, 0, 0, 0, 0, 0}, always, "Saved 0 snippets and 3 groups."},
        {"one script in one group",
         oneScript,
         1,
         0,
         {1, 1, 0, 1, 1, 0, 1},
         always + QStringList{"importOtherInactive", "importScriptNote", "importInactiveNote"},
         "Saved 1 snippet and 1 group."},
    };
    const QStringList all =
        always + QStringList{"importOtherInactive", "importFallback", "importScriptNote", "importInactiveNote"};
    for (const ReportCase& c : cases) {
        ImportResult committed;
        committed.snippets = c.snippets;
        committed.countScripts();
        for (qint64 i = 0; i < c.fallbacks; ++i)
            committed.plainTextFallbackSnippetIDs.insert(c.snippets[size_t(i)].id);
        ImportCommitResult outcome;
        outcome.savedSnippetCount = qint64(c.snippets.size());
        outcome.savedGroupCount = c.groups;
        for (const Snippet& s : c.snippets)
            outcome.enabledSnippetCount += s.isEnabled ? 1 : 0;
        outcome.disabledSnippetCount = outcome.savedSnippetCount - outcome.enabledSnippetCount;

        const ImportPresentationResult result = ImportPresentationResult::build(committed, outcome);
        EXPECT_EQ(result, c.expected) << c.name;
        std::unique_ptr<QWidget> view(DataSettingsTab::importReport(result));
        for (const QString& name : all)
            EXPECT_EQ(view->findChild<QLabel*>(name) != nullptr, c.shown.contains(name))
                << c.name << " " << name.toStdString();
        EXPECT_EQ(view->findChild<QLabel*>("importSummary")->text(), c.summary) << c.name;
        if (const auto* note = view->findChild<QLabel*>("importScriptNote")) {
            const QString start =
                c.expected.scriptCount == 1
                    ? QStringLiteral("Saved 1 script snippet disabled.")
                    : QStringLiteral("Saved %1 script snippets disabled.").arg(c.expected.scriptCount);
            EXPECT_TRUE(note->text().startsWith(start)) << note->text().toStdString();
        }
        EXPECT_EQ(view->findChild<QLabel*>("importActive")->text(),
                  QStringLiteral("Active %1").arg(c.expected.activeSnippetCount));
        EXPECT_EQ(view->findChild<QLabel*>("importPreserved")->text(),
                  QStringLiteral("Preserved without detected content loss: %1").arg(c.expected.fullySupportedCount));
    }
}

TEST(ImportReport, RefreshingNeverTakesOtherInactiveBelowZero) {
    const ImportPresentationResult report{2, 0, 1, 1, 2, 0, 1};
    EXPECT_EQ(report.refreshed({2, 2}), (ImportPresentationResult{2, 0, 2, 0, 2, 0, 1}));
    EXPECT_EQ(report.refreshed({5, 5}), (ImportPresentationResult{2, 0, 5, 0, 2, 0, 1}));
    EXPECT_EQ(report.refreshed({0, 0}), (ImportPresentationResult{2, 0, 0, 2, 2, 0, 1}));
}

// --- Export ----------------------------------------------------------------------------------------------------

TEST_F(DataTabTest, AnEmptyLibraryExportsEmptyListsAndOnlyTheCSVHeader) {
    exportTo(ExportFormat::json, tempPath("quillmark-library.json"));
    EXPECT_EQ(tab->statusMessage(), QStringLiteral("Exported 0 snippets to quillmark-library.json."));
    const QJsonObject document = QJsonDocument::fromJson(readFile(tempPath("quillmark-library.json"))).object();
    EXPECT_TRUE(document.value("snippets").toArray().isEmpty());
    EXPECT_TRUE(document.value("groups").toArray().isEmpty());
    EXPECT_EQ(picker.requests.back().defaultName, QStringLiteral("quillmark-library.json"));
    EXPECT_EQ(picker.requests.back().title, QStringLiteral("Export Snippet Library"));

    exportTo(ExportFormat::csv, tempPath("quillmark-snippets.csv"));
    EXPECT_EQ(readFile(tempPath("quillmark-snippets.csv")), QByteArray(kLibraryCSVHeader));
    EXPECT_EQ(picker.requests.back().defaultName, QStringLiteral("quillmark-snippets.csv"));
    EXPECT_TRUE(bodies.empty()) << "export records no usage event";
}

TEST_F(DataTabTest, TheStatusNamesOnlyTheFileAsPlainTextAndLeavesOutDeletedAndSharedSnippets) {
    SnippetStore store(database.queue(), clock);
    store.createSnippet(snippet(1));
    store.createSnippet(snippet(2));
    store.deleteSnippet(uuid(2));
    store.saveGroup(group(7));
    cacheSharedSnippet();
    QDir(folder.path()).mkdir("sub");
    exportTo(ExportFormat::csv, tempPath("sub/<b>x.csv"));
    EXPECT_EQ(tab->statusMessage(), QStringLiteral("Exported 1 snippets to <b>x.csv."));
    EXPECT_EQ(tab->findChild<QLabel*>("statusMessage")->textFormat(), Qt::PlainText);
    EXPECT_EQ(readFile(tempPath("sub/<b>x.csv")).count('\n'), 1);

    exportTo(ExportFormat::json, tempPath("all.json"));
    const QJsonObject document = QJsonDocument::fromJson(readFile(tempPath("all.json"))).object();
    ASSERT_EQ(document.value("snippets").toArray().size(), 1);
    EXPECT_EQ(document.value("snippets").toArray()[0].toObject().value("id").toString(),
              uuid(1).toString(QUuid::WithoutBraces).toUpper());
    ASSERT_EQ(document.value("groups").toArray().size(), 1) << "a group without snippets is exported";
}

TEST_F(DataTabTest, TheStreamedExportIsTheWholeDocumentOfTheStoredLibrary) {
    // Rows whose table order differs from their time order, two with equal times, an image and fill-in data, a
    // group without snippets, a deleted snippet and a shared one.
    auto storeClock = std::make_shared<TestClock>();
    const QDateTime start(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    SnippetStore store(database.queue(), storeClock);
    store.saveGroup(group(1));
    SnippetGroup empty = group(2);
    empty.icon = QStringLiteral("star");
    empty.sortOrder = 0;
    store.saveGroup(empty);
    QByteArray image;
    for (int i = 0; i < 3 * 256 + 1; ++i)
        image += char(i);
    const std::vector<std::pair<Snippet, int>> rows = [&] {
        Snippet pictured = snippet(4, ContentType::image);
        pictured.richContent = image;
        pictured.groupId = uuid(1001);
        Snippet quoted = snippet(1);
        quoted.content = QStringLiteral("a, \"quoted\"\nline\t\u00e9\U0001F600");
        quoted.allowedBundleIds = QStringLiteral("org.example.editor");
        return std::vector<std::pair<Snippet, int>>{
            {snippet(3), 0}, {quoted, 10}, {pictured, 5}, {snippet(2), 0}, {snippet(5, ContentType::script), 20},
            {snippet(6), 30}};
    }();
    for (const auto& [entry, seconds] : rows) {
        storeClock->setNow(start.addSecs(seconds));
        store.createSnippet(entry);
    }
    store.deleteSnippet(uuid(6));
    cacheSharedSnippet();

    auto exportClock = std::make_shared<TestClock>();
    DataSettingsTab exporter(DataSettingsServices{importStore, exportSource, notifications, exportClock, picker,
                                                  [](const QString&, const AnalyticsProperties&) {}});
    const auto exportWith = [&](ExportFormat format, const QString& path) {
        picker.saveAnswers.push_back(path);
        exporter.exportLibrary(format);
        EXPECT_TRUE(waitUntil([&] { return !exporter.isWorking(); }));
        EXPECT_EQ(exporter.statusMessage(),
                  QStringLiteral("Exported 5 snippets to %1.").arg(QFileInfo(path).fileName()));
        return readFile(path);
    };

    const std::vector<Snippet> whole = store.fetchAllSnippets();
    const std::vector<SnippetGroup> groups = store.fetchGroups();
    ASSERT_EQ(whole.size(), 5U);
    ASSERT_EQ(groups.size(), 2U);
    EXPECT_EQ(exportWith(ExportFormat::json, tempPath("streamed.json")),
              exportLibraryJSON(whole, groups, *exportClock));
    EXPECT_EQ(exportWith(ExportFormat::csv, tempPath("streamed.csv")), exportLibraryCSV(whole, groups));
    const QJsonArray snippets =
        QJsonDocument::fromJson(readFile(tempPath("streamed.json"))).object().value("snippets").toArray();
    ASSERT_EQ(snippets.size(), 5);
    EXPECT_EQ(snippets[2].toObject().value("richContent").toString(), QString::fromLatin1(image.toBase64()));
}

TEST_F(DataTabTest, AFailedWriteLeavesTheOldFileByteForByte) {
    // Refused at the first piece, and in the middle of a library written in several pieces.
    SnippetStore store(database.queue(), clock);
    for (int i = 0; i < 50; ++i)
        store.createSnippet(snippet(i));
    for (int i = 50; i < 53; ++i) {
        Snippet pictured = snippet(i, ContentType::image);
        pictured.richContent = QByteArray(1 << 20, char(i));
        store.createSnippet(pictured);
    }
    const QByteArray old = "old content that must survive\n";
    for (const rlim_t limit : {static_cast<rlim_t>(old.size()), static_cast<rlim_t>(2 << 20)}) {
        writeFile(tempPath("kept.json"), old);
        {
            const FileSizeLimit full(limit);
            exportTo(ExportFormat::json, tempPath("kept.json"));
        }
        ASSERT_TRUE(tab->statusMessage());
        EXPECT_TRUE(tab->statusMessage()->startsWith("Export failed: ")) << tab->statusMessage()->toStdString();
        EXPECT_EQ(readFile(tempPath("kept.json")), old);
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).filter("kept"), QStringList{"kept.json"})
            << "no temporary file is left behind";
    }
}

TEST_F(DataTabTest, AFailedReadTouchesNoFile) {
    database.exec("ALTER TABLE snippets RENAME TO gone");
    exportTo(ExportFormat::json, tempPath("none.json"));
    ASSERT_TRUE(tab->statusMessage());
    EXPECT_TRUE(tab->statusMessage()->startsWith("Export failed: "));
    EXPECT_FALSE(QFile::exists(tempPath("none.json")));
}

TEST_F(DataTabTest, SectionsAppearOnlyWithTheirState) {
    tab->show();
    EXPECT_FALSE(tab->findChild<QWidget*>("importResultSection")->isVisible());
    EXPECT_FALSE(tab->findChild<QWidget*>("statusSection")->isVisible());
    importFiles({jsonFile("lib.json", {snippet(1)})});
    EXPECT_TRUE(tab->findChild<QWidget*>("importResultSection")->isVisible());
    writeFile(tempPath("other.json"), "{}");
    importFiles({tempPath("other.json")});
    EXPECT_TRUE(tab->findChild<QWidget*>("statusSection")->isVisible());
    EXPECT_EQ(tab->findChild<QLabel*>("statusMessage")->text(), kNothingFound + "\nother.json: \"app\" is missing");
    EXPECT_TRUE(tab->findChild<QWidget*>("importResultSection")->isVisible()) << "the earlier report stays";
}

// --- Files that give nothing say why -----------------------------------------------------------------------------

TEST_F(DataTabTest, AFileThatGivesNothingIsNamedWithTheReasonItsReaderGave) {
    std::vector<Snippet> hundred;
    for (int i = 1; i <= 100; ++i)
        hundred.push_back(snippet(i));
    const QByteArray library = exportLibraryJSON(hundred, {group(1)}, *clock);
    QJsonObject withoutDate = QJsonDocument::fromJson(library).object();
    withoutDate.remove("exportedAt");
    QJsonObject oneWithoutContent = QJsonDocument::fromJson(library).object();
    QJsonArray entries = oneWithoutContent.value("snippets").toArray();
    QJsonObject entry57 = entries[56].toObject();
    entry57.remove("content");
    entries[56] = entry57;
    oneWithoutContent.insert("snippets", entries);

    const struct {
        const char* file;
        QByteArray bytes;
        QString reason; // the whole reason, or its beginning when it ends with "…"
    } cases[] = {
        {"no-date.json", QJsonDocument(withoutDate).toJson(), "\"exportedAt\" is missing"},
        {"cut.json", library.left(library.size() / 2), "not valid JSON (…"},
        {"one-bad.json", QJsonDocument(oneWithoutContent).toJson(), "snippet 57: \"content\" is missing"},
        {"version-2.json", QByteArray(library).replace("\"version\": 1", "\"version\": 2"),
         "version 2 is not supported"},
        {"broken.csv", "title,abbreviation,content\n\"Hello,;h,world\nBye,;b,bye\n",
         "the quoted field that starts on line 2 is never closed"},
        {"header-only.csv", "title,abbreviation,content\n", "the table has a header line but no rows"},
        {"short-rows.csv", "title,abbreviation,content\na,b\nc,d\n",
         "no row has the three fields title, abbreviation and content"},
        {"latin1.csv", "title,abbreviation,content\nCaf\xe9,;c,x\n", "the file is not UTF-8 text"},
        {"notes.plist", "just some text", "not a readable property list"},
        {"other.plist",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>b</string></dict></plist>",
         "the property list has no \"SMSnippetGroups\""},
    };
    for (const auto& c : cases) {
        writeFile(tempPath(c.file), c.bytes);
        importFiles({tempPath(c.file)});
        ASSERT_TRUE(tab->statusMessage()) << c.file;
        const QString expected = kNothingFound + "\n" + QString::fromLatin1(c.file) + ": " + c.reason;
        if (c.reason.endsWith(u'…'))
            EXPECT_TRUE(tab->statusMessage()->startsWith(expected.chopped(1))) << tab->statusMessage()->toStdString();
        else
            EXPECT_EQ(*tab->statusMessage(), expected) << c.file;
        // Every line can be read in the tab.
        EXPECT_EQ(tab->findChild<QLabel*>("statusMessage")->text(), *tab->statusMessage());
    }
    EXPECT_EQ(importStore->count("commitImport"), 0);

    // Several files that give nothing: one line each, in the order chosen.
    importFiles({tempPath("no-date.json"), tempPath("header-only.csv")});
    EXPECT_EQ(tab->statusMessage(), kNothingFound + "\nno-date.json: \"exportedAt\" is missing"
                                                    "\nheader-only.csv: the table has a header line but no rows");
}

// --- The real save dialog ------------------------------------------------------------------------------------------

// Answers the next modal file dialog: checks where it starts, types `name` and accepts.
void answerSaveDialog(const QString& name, QString* startedIn) {
    QTimer::singleShot(0, [name, startedIn] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            answerSaveDialog(name, startedIn);
            return;
        }
        *startedIn = dialog->directory().absolutePath();
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!field) {
            dialog->reject();
            return;
        }
        field->setText(name);
        static_cast<QDialog*>(dialog)->accept();
    });
}

TEST_F(DataTabTest, ANameTypedWithoutExtensionIsSavedAsJSONInTheHomeFolderAndReadsBackWhole) {
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());

    SnippetStore store(database.queue(), clock);
    SnippetGroup work = group(1);
    work.icon = QStringLiteral("briefcase");
    store.saveGroup(work);
    Snippet plain = snippet(1);
    plain.groupId = work.id;
    plain.caseSensitive = false;
    plain.keepDelimiter = true;
    plain.expandImmediately = false;
    plain.allowedBundleIds = QStringLiteral("org.gnome.Terminal");
    plain.content = QStringLiteral("Dear %filltext:name=Name%,\n\ttabbed \"quoted\" ü");
    Snippet script = snippet(2, ContentType::script, false);
    script.scriptType = ScriptType::javascript;
    store.createSnippet(plain);
    store.createSnippet(script);

    DialogFilePicker dialogs;
    DataSettingsTab dialogTab(DataSettingsServices{importStore, exportSource, notifications, clock, dialogs, {}});
    dialogTab.show();
    QString startedIn;
    answerSaveDialog(QStringLiteral("my-backup"), &startedIn);
    dialogTab.exportLibrary(ExportFormat::json);
    ASSERT_TRUE(waitUntil([&] { return !dialogTab.isWorking(); }));
    qputenv("HOME", oldHome);

    EXPECT_EQ(QDir(startedIn), QDir(home.path())) << startedIn.toStdString();
    const QString written = QDir(home.path()).filePath("my-backup.json");
    ASSERT_TRUE(QFile::exists(written)) << QDir(home.path()).entryList(QDir::Files).join(", ").toStdString();
    EXPECT_FALSE(QFile::exists(QDir(home.path()).filePath("my-backup")));
    EXPECT_EQ(dialogTab.statusMessage(), QStringLiteral("Exported 2 snippets to my-backup.json."));

    const ImportRead read = readImportFiles({written});
    ASSERT_FALSE(read.failure);
    EXPECT_TRUE(read.problems.empty());
    ASSERT_EQ(read.merged.groups.size(), 1U);
    const SnippetGroup& readGroup = read.merged.groups[0];
    EXPECT_EQ(readGroup.id, work.id);
    EXPECT_EQ(readGroup.name, work.name);
    EXPECT_EQ(readGroup.icon, work.icon);
    EXPECT_EQ(readGroup.sortOrder, work.sortOrder);
    ASSERT_EQ(read.merged.snippets.size(), 2U);
    for (const Snippet& original : {plain, script}) {
        const auto found = std::find_if(read.merged.snippets.begin(), read.merged.snippets.end(),
                                        [&](const Snippet& s) { return s.id == original.id; });
        ASSERT_NE(found, read.merged.snippets.end());
        EXPECT_EQ(found->title, original.title);
        EXPECT_EQ(found->abbreviation, original.abbreviation);
        EXPECT_EQ(found->content, original.content);
        EXPECT_EQ(found->contentType, original.contentType);
        EXPECT_EQ(found->scriptType, original.scriptType);
        EXPECT_EQ(found->groupId, original.groupId);
        EXPECT_EQ(found->isEnabled, original.isEnabled);
        EXPECT_EQ(found->caseSensitive, original.caseSensitive);
        EXPECT_EQ(found->keepDelimiter, original.keepDelimiter);
        EXPECT_EQ(found->expandImmediately, original.expandImmediately);
        EXPECT_EQ(found->allowedBundleIds, original.allowedBundleIds);
        EXPECT_EQ(found->richContent, original.richContent);
        EXPECT_EQ(found->fillInFieldsData, original.fillInFieldsData);
    }
}

TEST(DialogFilePicker, TheSuffixComesFromTheFiltersFirstPattern) {
    EXPECT_EQ(defaultSuffixOf(QStringLiteral("JSON (*.json)")), QStringLiteral("json"));
    EXPECT_EQ(defaultSuffixOf(QStringLiteral("JSON (*.json *.quillmark)")), QStringLiteral("json"));
    EXPECT_EQ(defaultSuffixOf(QStringLiteral("Quillmark share files (*.quillmark)")), QStringLiteral("quillmark"));
    EXPECT_EQ(defaultSuffixOf(QStringLiteral("All files (*)")), QString());
}

TEST_F(DataTabTest, TheImportDialogOffersEverySupportedKindFirst) {
    tab->importLibrary();
    ASSERT_FALSE(picker.requests.empty());
    const QStringList filters = picker.requests.back().filters;
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_EQ(filters.first(), QStringLiteral("All supported (*.json *.quillmark *.csv *.plist *.xml)"));
    for (const char* name : {"a.json", "b.quillmark", "c.csv", "d.plist", "e.xml"})
        EXPECT_TRUE(QDir::match(filters.first().section('(', 1).chopped(1).split(' '), QString::fromLatin1(name)))
            << name;
}

} // namespace
} // namespace quillmark::test

#include "app/LibraryOpenFailure.h"

#include "library/DatabaseManager.h"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

const QString databasePath = QStringLiteral("/home/ada/.local/share/quillmark/quillmark.sqlite");

TEST(LibraryOpenFailureTest, AFailedBackupIsNamedAsSuchNotAsAnUnreadableLibrary) {
    const QString folder = QStringLiteral("/home/ada/.local/share/quillmark/Backups/20260102-030405-678");
    const DatabaseManager::BackupError error(folder, QStringLiteral("Could not create backup folder ") + folder);
    const LibraryOpenFailure failure = LibraryOpenFailure::describe(error, databasePath);
    EXPECT_EQ(failure.message, QStringLiteral("Quillmark could not back up your library"));
    EXPECT_TRUE(failure.informativeText.contains(QStringLiteral("Could not create backup folder ") + folder))
        << failure.informativeText.toStdString();
    EXPECT_FALSE(failure.informativeText.contains(QStringLiteral("read-only")));
}

TEST(LibraryOpenFailureTest, AnyOtherFailureSaysTheLibraryCouldNotBeOpenedAndWhereItIs) {
    const DatabaseError error("file is not a database", 26);
    const LibraryOpenFailure failure = LibraryOpenFailure::describe(error, databasePath);
    EXPECT_EQ(failure.message, QStringLiteral("Quillmark cannot open your library"));
    EXPECT_TRUE(failure.informativeText.contains(QStringLiteral("not even read-only")));
    EXPECT_TRUE(failure.informativeText.endsWith(databasePath));
}

} // namespace
} // namespace quillmark

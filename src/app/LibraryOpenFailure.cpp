#include "app/LibraryOpenFailure.h"

#include "library/DatabaseManager.h"

#include <QCoreApplication>

namespace quillmark {

LibraryOpenFailure LibraryOpenFailure::describe(const std::exception& error, const QString& databasePath) {
    // The copy made before every open failed: the library itself may well be sound, so say what failed.
    if (const auto* backup = dynamic_cast<const DatabaseManager::BackupError*>(&error)) {
        return {QCoreApplication::translate("LibraryOpenFailure", "Quillmark could not back up your library"),
                QCoreApplication::translate("LibraryOpenFailure",
                                            "Quillmark copies your library into a backup folder before it opens it, "
                                            "and that copy failed, so your library was not opened. It was left as "
                                            "it is.\n%1\nMake sure that the folder can be written to and that the "
                                            "disk has free space, then start Quillmark again.")
                    .arg(backup->detail())};
    }
    return {QCoreApplication::translate("LibraryOpenFailure", "Quillmark cannot open your library"),
            QCoreApplication::translate("LibraryOpenFailure",
                                        "The library database could not be opened, not even read-only. It was left "
                                        "as it is.\n%1")
                .arg(databasePath)};
}

} // namespace quillmark

#pragma once

#include "library/formats/ImportResult.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quillmark {

// Which reader a chosen file goes to, by its extension in lower case.
enum class ImportFormat { csv, json, propertyList };
ImportFormat importFormatOf(const QString& path);

// The largest file of that format an import reads (its reader's own limit): a larger file is refused, by its name,
// before anything of it is read.
qint64 importFileLimit(ImportFormat format);

// A chosen file in which its reader found nothing, and why.
struct ImportFileProblem {
    QString fileName; // the last component of its path
    QString reason;   // the reader's description, e.g. "not valid JSON (unterminated object at byte 812)"
};

// The readers' results of the chosen files merged into one import, or the first file that could not be read.
struct ImportRead {
    ImportResult merged;
    // Set when a file could not be read: "Import failed: " and this follow, and nothing is imported.
    std::optional<QString> failure;
    // Every file that was read but gave nothing, in the order chosen.
    std::vector<ImportFileProblem> problems;

    // One line per problem: "<file name>: <reason>".
    QString problemsText() const;
};

// The readers' results, in the order of the files, as one import: for every snippet and group id only its last
// occurrence is kept, in the order of those last occurrences, and a snippet's fallback flag is that of the last
// result that held it.
ImportResult mergeImportResults(std::vector<ImportResult> results);

// Reads every file in order with the reader its extension selects, noting each file that gave nothing and why,
// then keeps, for every snippet and group
// id, only its last occurrence (in the order of those last occurrences). A snippet's fallback flag is that of
// the last file that held it. Pure apart from reading the files, so it may run on any thread.
ImportRead readImportFiles(const QStringList& paths);

} // namespace quillmark

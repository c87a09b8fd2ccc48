#pragma once

#include "library/ImportCommitResult.h"
#include "library/ImportedSnippetStatus.h"
#include "library/formats/ImportResult.h"

#include <QtGlobal>

namespace quillmark {

// What the Data tab's report shows of the last successful import. The saved, supported, fallback and script
// counts are fixed at the import; the active and other-inactive counts follow the library at each refresh.
struct ImportPresentationResult {
    qint64 savedSnippetCount = 0;
    qint64 savedGroupCount = 0;
    qint64 activeSnippetCount = 0;
    qint64 otherInactiveCount = 0;
    qint64 fullySupportedCount = 0;
    qint64 plainTextFallbackCount = 0;
    qint64 scriptCount = 0;

    bool operator==(const ImportPresentationResult&) const = default;

    // The report of a committed import.
    static ImportPresentationResult build(const ImportResult& committed, const ImportCommitResult& outcome);
    // The same report with the activation state read from the library now. Imported snippets deleted since
    // count as inactive: the saved count never changes.
    ImportPresentationResult refreshed(const ImportedSnippetStatus& status) const;
};

} // namespace quillmark

#include "ui/settings/ImportPresentationResult.h"

#include <algorithm>

namespace quillmark {

ImportPresentationResult ImportPresentationResult::build(const ImportResult& committed,
                                                         const ImportCommitResult& outcome) {
    ImportPresentationResult result;
    result.savedSnippetCount = outcome.savedSnippetCount;
    result.savedGroupCount = outcome.savedGroupCount;
    result.activeSnippetCount = outcome.enabledSnippetCount;
    result.otherInactiveCount = outcome.disabledSnippetCount;
    const auto fallbacks = static_cast<qint64>(committed.plainTextFallbackSnippetIDs.size());
    result.fullySupportedCount = std::max<qint64>(0, static_cast<qint64>(committed.snippets.size()) - fallbacks);
    result.plainTextFallbackCount = fallbacks;
    result.scriptCount = committed.scriptCount;
    return result;
}

ImportPresentationResult ImportPresentationResult::refreshed(const ImportedSnippetStatus& status) const {
    ImportPresentationResult result = *this;
    result.activeSnippetCount = status.activeSnippetCount;
    result.otherInactiveCount = std::max<qint64>(0, savedSnippetCount - status.activeSnippetCount);
    return result;
}

} // namespace quillmark

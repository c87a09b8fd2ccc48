#include "expansion/BlockList.h"

#include "library/BlockedBundleIds.h"
#include "library/Snippet.h"

namespace quillmark {

QStringList blockedBundleIds(const Snippet& snippet) {
    return parseBlockedBundleIds(snippet.blockedBundleIdsText());
}

bool isBlockedIn(const Snippet& snippet, const std::optional<RunningApplication>& frontmost) {
    if (!frontmost || frontmost->bundleIdentifier.isEmpty())
        return false;
    return blockedBundleIds(snippet).contains(frontmost->bundleIdentifier, Qt::CaseSensitive);
}

} // namespace quillmark

#include "expansion/BlockList.h"

#include "library/Snippet.h"

namespace quillmark {

namespace {

bool isTrimmed(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimmedEntry(QStringView entry) {
    qsizetype begin = 0;
    qsizetype end = entry.size();
    while (begin < end && isTrimmed(entry[begin]))
        ++begin;
    while (end > begin && isTrimmed(entry[end - 1]))
        --end;
    return entry.mid(begin, end - begin).toString();
}

} // namespace

QStringList blockedBundleIds(const Snippet& snippet) {
    QStringList ids;
    const auto& text = snippet.blockedBundleIdsText();
    if (!text)
        return ids;
    for (const QStringView piece : QStringView(*text).split(QLatin1Char(','), Qt::SkipEmptyParts))
        ids.append(trimmedEntry(piece));
    return ids;
}

bool isBlockedIn(const Snippet& snippet, const std::optional<RunningApplication>& frontmost) {
    if (!frontmost || frontmost->bundleIdentifier.isEmpty())
        return false;
    return blockedBundleIds(snippet).contains(frontmost->bundleIdentifier, Qt::CaseSensitive);
}

} // namespace quillmark

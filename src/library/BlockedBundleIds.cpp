#include "library/BlockedBundleIds.h"

#include <algorithm>

namespace quillmark {

namespace {

bool isTrimmed(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QStringView trimmedPiece(QStringView piece) {
    qsizetype begin = 0;
    qsizetype end = piece.size();
    while (begin < end && isTrimmed(piece[begin]))
        ++begin;
    while (end > begin && isTrimmed(piece[end - 1]))
        --end;
    return piece.mid(begin, end - begin);
}

void sortUnique(QStringList& ids) {
    std::sort(ids.begin(), ids.end(), codePointLess);
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

} // namespace

bool codePointLess(const QString& a, const QString& b) {
    // UTF-16 order puts U+E000..U+FFFF after the surrogates, that is after every character above U+FFFF;
    // decoding to code points gives the order a person reading the list expects.
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

QStringList parseBlockedBundleIds(const std::optional<QString>& text) {
    QStringList ids;
    if (!text)
        return ids;
    for (const QStringView piece : QStringView(*text).split(QLatin1Char(','))) {
        const QStringView id = trimmedPiece(piece);
        if (!id.isEmpty())
            ids.append(id.toString());
    }
    sortUnique(ids);
    return ids;
}

std::optional<QString> joinBlockedBundleIds(QStringList ids) {
    ids.removeAll(QString());
    if (ids.isEmpty())
        return std::nullopt;
    sortUnique(ids);
    return ids.join(QLatin1Char(','));
}

} // namespace quillmark

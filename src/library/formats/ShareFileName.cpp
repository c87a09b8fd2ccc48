#include "library/formats/ShareFileName.h"

namespace quillmark {

namespace {
constexpr QLatin1String kExtension(".quillmark");
constexpr qsizetype kMaxFileNameBytes = 255;
} // namespace

QString groupShareFileName(const QString& groupName) {
    QString name = groupName;
    for (QChar& c : name) {
        if (c == u'/' || c == u'\\' || c.isNull())
            c = u'-';
    }
    qsizetype dots = 0;
    while (dots < name.size() && name.at(dots) == u'.')
        ++dots;
    name.remove(0, dots);

    // Keep the longest run of whole characters whose UTF-8 form fits, never half of a surrogate pair.
    const qsizetype budget = kMaxFileNameBytes - kExtension.size();
    qsizetype bytes = 0;
    qsizetype keep = 0;
    while (keep < name.size()) {
        const char16_t u = name.at(keep).unicode();
        const bool pair = QChar::isHighSurrogate(u) && keep + 1 < name.size() && name.at(keep + 1).isLowSurrogate();
        const qsizetype width = pair ? 4 : u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        if (bytes + width > budget)
            break;
        bytes += width;
        keep += pair ? 2 : 1;
    }
    name.truncate(keep);
    if (name.trimmed().isEmpty())
        name = QStringLiteral("Group");
    return name + kExtension;
}

} // namespace quillmark

#include "support/DisplayText.h"

#include <algorithm>

namespace quillmark {

QString displayHead(QStringView text, qsizetype limit) {
    if (text.size() <= limit)
        return text.toString();
    qsizetype cut = std::max<qsizetype>(0, limit);
    if (cut > 0 && text[cut - 1].isHighSurrogate() && text[cut].isLowSurrogate())
        --cut;
    QString head;
    head.reserve(cut + 1);
    head.append(text.first(cut));
    head.append(QChar(0x2026));
    return head;
}

qsizetype longestLineLength(QStringView text) {
    // Read as plain UTF-16 units: the text may have millions of them.
    const char16_t* const begin = text.utf16();
    const char16_t* const end = begin + text.size();
    const char16_t* start = begin;
    qsizetype longest = 0;
    for (const char16_t* at = begin; at != end; ++at) {
        if (*at == u'\n' || *at == u'\r' || *at == u'\u2029') {
            longest = std::max<qsizetype>(longest, at - start);
            start = at + 1;
        }
    }
    return std::max<qsizetype>(longest, end - start);
}

} // namespace quillmark

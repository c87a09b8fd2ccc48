#include "support/Text.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

namespace quillmark::text {
namespace {

// Creating a break iterator is costly; per-key work reuses one per thread.
icu::BreakIterator* characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            it.reset();
        return it;
    }();
    return iterator.get();
}

// Boundaries of the grapheme clusters: 0, ..., size.
std::vector<qsizetype> boundaries(QStringView text) {
    std::vector<qsizetype> result;
    result.push_back(0);
    if (text.isEmpty())
        return result;
    if (isAscii(text)) {
        // Every ASCII character is its own cluster, except CR LF which stays together.
        for (qsizetype i = 1; i <= text.size(); ++i) {
            if (i < text.size() && text[i - 1] == QLatin1Char('\r') && text[i] == QLatin1Char('\n'))
                continue;
            result.push_back(i);
        }
        return result;
    }
    icu::BreakIterator* it = characterIterator();
    if (!it) {
        for (qsizetype i = 1; i <= text.size(); ++i)
            result.push_back(i);
        return result;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUChars(nullptr, reinterpret_cast<const UChar*>(text.utf16()), text.size(), &status);
    if (U_FAILURE(status)) {
        for (qsizetype i = 1; i <= text.size(); ++i)
            result.push_back(i);
        return result;
    }
    it->setText(ut, status);
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next())
        result.push_back(b);
    // Detach the iterator from the text before the UText goes away.
    it->setText(icu::UnicodeString());
    utext_close(ut);
    if (result.back() != text.size())
        result.push_back(text.size());
    return result;
}

} // namespace

bool isAscii(QStringView text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

std::vector<qsizetype> graphemeBoundaries(QStringView text) {
    return boundaries(text);
}

QStringList graphemes(QStringView text) {
    const auto b = boundaries(text);
    QStringList result;
    result.reserve(static_cast<qsizetype>(b.size()) - 1);
    for (size_t i = 1; i < b.size(); ++i)
        result.append(text.mid(b[i - 1], b[i] - b[i - 1]).toString());
    return result;
}

qsizetype graphemeCount(QStringView text) {
    return static_cast<qsizetype>(boundaries(text).size()) - 1;
}

qsizetype offsetOfLastGraphemes(QStringView text, qsizetype count) {
    const auto b = boundaries(text);
    const qsizetype clusters = static_cast<qsizetype>(b.size()) - 1;
    if (count <= 0)
        return text.size();
    if (count >= clusters)
        return 0;
    return b[static_cast<size_t>(clusters - count)];
}

QString lastGraphemes(QStringView text, qsizetype count) {
    return text.mid(offsetOfLastGraphemes(text, count)).toString();
}

QString dropLastGraphemes(QStringView text, qsizetype count) {
    return text.left(offsetOfLastGraphemes(text, count)).toString();
}

QString nfc(QStringView text) {
    if (isAscii(text))
        return text.toString();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text.toString();
    const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(text.utf16()),
                                    static_cast<int32_t>(text.size()));
    if (normalizer->isNormalized(source, status) && U_SUCCESS(status))
        return text.toString();
    status = U_ZERO_ERROR;
    const icu::UnicodeString normalized = normalizer->normalize(source, status);
    if (U_FAILURE(status))
        return text.toString();
    return QString(reinterpret_cast<const QChar*>(normalized.getBuffer()), normalized.length());
}

QString lowerDefault(QStringView text) {
    if (isAscii(text))
        return text.toString().toLower();
    const int32_t length = static_cast<int32_t>(text.size());
    std::vector<UChar> buffer(static_cast<size_t>(length) * 3 + 4);
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale id selects the root locale: the default mapping without language-specific rules.
    int32_t written = u_strToLower(buffer.data(), static_cast<int32_t>(buffer.size()),
                                   reinterpret_cast<const UChar*>(text.utf16()), length, "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        buffer.resize(static_cast<size_t>(written));
        status = U_ZERO_ERROR;
        written = u_strToLower(buffer.data(), static_cast<int32_t>(buffer.size()),
                               reinterpret_cast<const UChar*>(text.utf16()), length, "", &status);
    }
    if (U_FAILURE(status))
        return text.toString().toLower();
    return QString(reinterpret_cast<const QChar*>(buffer.data()), written);
}

} // namespace quillmark::text

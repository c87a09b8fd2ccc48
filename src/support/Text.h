#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// Characters as the user sees them: extended grapheme clusters, compared by canonical equivalence (NFC),
// lower-cased with the Unicode default mapping whatever the locale. QString::size() counts UTF-16 units and
// must never be used to count what the user typed.
namespace quillmark::text {

// The extended grapheme clusters of the text, in order.
QStringList graphemes(QStringView text);

// UTF-16 offsets where the grapheme clusters begin, followed by the size of the text: 0, ..., size.
// The empty text yields {0}.
std::vector<qsizetype> graphemeBoundaries(QStringView text);

// Number of extended grapheme clusters.
qsizetype graphemeCount(QStringView text);

// The last `count` grapheme clusters (all of the text when it has fewer).
QString lastGraphemes(QStringView text, qsizetype count);

// The text without its last `count` grapheme clusters (empty when it has no more).
QString dropLastGraphemes(QStringView text, qsizetype count);

// UTF-16 offset where the last `count` grapheme clusters begin (0 when the text has no more).
qsizetype offsetOfLastGraphemes(QStringView text, qsizetype count);

// Canonical composition (NFC).
QString nfc(QStringView text);

// Full Unicode default lower-case mapping, independent of the locale (no Turkish or Lithuanian rules).
QString lowerDefault(QStringView text);

// True when the text has only ASCII characters (fast paths may skip ICU then).
bool isAscii(QStringView text);

} // namespace quillmark::text

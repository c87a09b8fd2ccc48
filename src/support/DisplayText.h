#pragma once

#include <QString>
#include <QStringView>

// Text from data (titles, abbreviations, contents) prepared for views that cannot show all of it. Laying out text
// takes time in the length of its lines: a line of millions of characters holds the window for minutes.
namespace quillmark {

// A view that shows one line of a title, an abbreviation or a preview never needs more of it than this many UTF-16
// units (some thousand pixels of the narrowest font).
inline constexpr qsizetype singleLineDisplayLimit = 1000;

// The start of the text: the text itself when it has at most `limit` UTF-16 units, else its first `limit` units
// (never half of a surrogate pair) followed by "…". Takes time in `limit`, not in the length of the text.
QString displayHead(QStringView text, qsizetype limit = singleLineDisplayLimit);

// The length in UTF-16 units of the longest line of the text; lines end at '\n', '\r' or a paragraph separator
// (where a text document starts a new block).
qsizetype longestLineLength(QStringView text);

} // namespace quillmark

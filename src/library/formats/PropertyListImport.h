#pragma once

#include "library/ContentType.h"
#include "library/formats/ImportResult.h"
#include "support/Clock.h"

#include <QByteArray>
#include <QVariantMap>

#include <optional>

namespace quillmark {

// Reads another expander's property-list library export (XML or binary) with the root key "SMSnippetGroups"
// into groups and snippets. Plain text and scripts are carried over; entries whose formatting or kind cannot
// be kept are imported as their plain text and listed in plainTextFallbackSnippetIDs. Every group and snippet
// gets a new id. Input that cannot be read gives the empty result; nothing is thrown or logged.
ImportResult importPropertyListLibrary(const QByteArray& bytes, const Clock& clock = *Clock::system());

// True only when the script flags gave no script type and the entry's "snippetType" is a number whose integer
// value is not 0. `snippet` holds the entry's values as the importer reads them: texts as QString, data as
// QByteArray, booleans as bool, integers as qint64, reals as double.
bool hasUnsupportedSnippetType(std::optional<ScriptType> scriptType, const QVariantMap& snippet);

// The largest file the importer reads; bigger files give the empty result.
inline constexpr qsizetype kMaxPropertyListBytes = 64 * 1024 * 1024;

} // namespace quillmark

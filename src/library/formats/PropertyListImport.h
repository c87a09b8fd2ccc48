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

// Why importPropertyListLibrary finds nothing in these bytes, for a person to read (not a property list, no
// "SMSnippetGroups"...). Empty when the list has groups to read. Never throws.
QString propertyListLibraryProblem(const QByteArray& bytes);

// Whether the entry is of a kind we cannot import: no script type came from its script flags, yet its
// "snippetType" is numeric and nonzero once truncated to an integer. `snippet` holds the entry's values in the
// importer's types: QString texts, QByteArray data, bool, qint64 integers, double reals.
bool hasUnsupportedSnippetType(std::optional<ScriptType> scriptType, const QVariantMap& snippet);

// The largest file the importer reads; bigger files give the empty result.
inline constexpr qsizetype kMaxPropertyListBytes = 64 * 1024 * 1024;

} // namespace quillmark

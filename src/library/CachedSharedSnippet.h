#pragma once

#include "library/Row.h"
#include "library/Snippet.h"
#include "support/Clock.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace quillmark {

// One snippet of a shared library as the local cache holds it, table "sharedSnippetsCache". The first eleven
// fields come from the sharing service; isEnabled and blockedApps are the user's own choices and survive every
// later synchronisation of the same snippet.
struct CachedSharedSnippet {
    QString id; // the service's id, kept exactly as received
    QString groupId;
    QString title;
    QString abbreviation;
    QString contentType = QStringLiteral("plainText"); // raw text; only "plainText" may ever expand
    QString content;
    bool caseSensitive = true;
    QString updatedBy;
    bool isDeleted = false; // tombstone: no read of the cache returns it
    std::optional<QDateTime> updatedAt;
    QString source = QStringLiteral("member"); // "member" or "subscription"
    bool isEnabled = true;
    QString blockedApps; // comma-joined application identifiers, empty when none

    bool operator==(const CachedSharedSnippet&) const = default;

    // Reads one row by column name. Tables from before the later migrations lack "source", "isEnabled" and
    // "blockedApps"; those read as "member", true and the empty text. A NULL "updatedBy" (the column allows it)
    // reads as the empty text. Throws RecordError for a missing, NULL or unreadable required column.
    static CachedSharedSnippet fromRow(const Row& row);

    // The record as the library's own snippet, so expansion, search and the library window can treat it like
    // one. Never fails: an id that is not a UUID gets a fresh random one at every conversion, an unknown content
    // type text becomes plainText, a missing updatedAt becomes the clock's now.
    Snippet toSnippet(const Clock& clock) const;
    Snippet toSnippet() const;

    // True when the content, lower-cased, holds "%snippet:", "%key:" or "%clipboard": such a snippet would
    // expand other snippets, press keys or read the clipboard.
    bool usesDynamicMacros() const;

    // The one test every path to expansion applies to a shared snippet: plain text (exactly "plainText") that
    // uses no dynamic macro. Content from other people never runs scripts or touches the clipboard.
    bool mayExpand() const;

    // The thirteen column values in field order, in their storage forms (absent updatedAt as NULL).
    std::vector<std::pair<const char*, SqlValue>> columnValues() const;

    // Keys are the field names; updatedAt (ISO 8601) is left out when absent and may be missing; every other
    // key is required. Throws DecodingError.
    QJsonObject toJson() const;
    static CachedSharedSnippet fromJson(const QJsonObject& object);
};

// The thirteen column names of "sharedSnippetsCache" in field order, joined for SELECT lists.
const char* cachedSharedSnippetColumnList();

} // namespace quillmark

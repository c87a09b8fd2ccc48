#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quillmark {

// The stored list of applications a snippet must not expand in (`Snippet::allowedBundleIds`), read and written
// in one place so that the editor writes exactly what the expansion check reads.

// The identifiers in the stored text: split at ",", each piece trimmed of tabs and space separators at both
// ends (never of line breaks), pieces empty after trimming dropped, each identifier once, in code-point order.
// An absent text reads as no identifier.
QStringList parseBlockedBundleIds(const std::optional<QString>& text);

// The stored text for a set of identifiers: absent for none, else the identifiers once each in code-point
// order, joined by "," without spaces.
std::optional<QString> joinBlockedBundleIds(QStringList ids);

// Plain text order: character by character by Unicode code point, not by UTF-16 unit and not by locale, so
// that a character outside the Basic Multilingual Plane sorts after every character inside it.
bool codePointLess(const QString& a, const QString& b);

} // namespace quillmark

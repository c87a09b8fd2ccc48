#pragma once

#include "library/FillInField.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace quillmark {

// Answers of a fill-in form, keyed by field label.
using FillInAnswers = QHash<QString, QString>;

// How a token's NAME reads. Text, area, date and part tokens use the first form ("Label:default=Value");
// a dropdown uses the second ("Label:default=A:A:B:C", every piece split at its colons).
struct FillInName {
    QString label;
    std::optional<QString> defaultValue;
    std::optional<QStringList> options;
};
FillInName readFillInName(QStringView name);
FillInName readFillInPopupName(QStringView name);

// Every fill-in token of the content as a field: single-line, multi-line, dropdown, date, part, then optional
// sections, each group in text order. Each field gets a fresh id; nothing is merged.
QList<FillInField> parseFillInFields(QStringView content);

// Optional sections: removed when the answer for their NAME is exactly "false", otherwise replaced by their
// body.
QString applyOptionalSections(QStringView text, const FillInAnswers& answers);

// Part sections ("%fillpart:name=...%body%fillpartend%"): kept (body only) when the answer for the token's
// label is exactly "true" or "1", removed otherwise.
QString applyFillParts(QStringView text, const FillInAnswers& answers);

// Replaces the tokens of one kind ("filltext", "fillarea", "fillpopup", "filldate") by the answer for the label
// the parser gives that token; a token without an answer stays as written.
QString replaceFillTokens(QStringView text, QStringView kind, const FillInAnswers& answers);

// All of the above in the order content preparation uses once the form is answered: optional sections, parts,
// then text, area, dropdown and date tokens.
QString applyFillInAnswers(QStringView content, const FillInAnswers& answers);

// The answer for a label: exact key, else a key equal when both are lower-cased, else a key equal when spaces
// and tabs are trimmed from both (case counts).
std::optional<QString> lookupFillValue(QStringView name, const FillInAnswers& answers);

} // namespace quillmark

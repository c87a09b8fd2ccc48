#pragma once

#include "expansion/macros/KeyAction.h"
#include "library/FillInField.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmark {

// A snippet's text after its macros ran, with what the insertion needs besides the text.
struct MacroResult {
    QString text;
    // Grapheme clusters from the start of text.
    std::optional<qsizetype> cursorOffset;
    std::optional<qsizetype> selectToOffset;
    QList<KeyAction> keyActions;
    QList<FillInField> fillInFields;
    QStringList nestedSnippetAbbreviations;

    friend bool operator==(const MacroResult&, const MacroResult&) = default;
};

} // namespace quillmark

#pragma once

#include "expansion/macros/KeyAction.h"

#include <QList>
#include <QString>

#include <variant>

namespace quillmark {

// One step of an insertion: text to paste, or a key to press.
struct ExpansionStep {
    std::variant<QString, KeyAction::Key> value;

    static ExpansionStep text(QString t) { return ExpansionStep{std::move(t)}; }
    static ExpansionStep key(KeyAction::Key k) { return ExpansionStep{k}; }

    bool isText() const { return std::holds_alternative<QString>(value); }
    bool isKey() const { return std::holds_alternative<KeyAction::Key>(value); }
    const QString& textValue() const { return std::get<QString>(value); }
    KeyAction::Key keyValue() const { return std::get<KeyAction::Key>(value); }

    friend bool operator==(const ExpansionStep&, const ExpansionStep&) = default;

    // Cuts the text at the key positions (grapheme clusters). Keys keep their list order; a position behind
    // an earlier cut counts as that cut, one beyond the end as the end. Text steps are never empty.
    static QList<ExpansionStep> makeSteps(const QString& text, const QList<KeyAction>& keyActions);
};

} // namespace quillmark

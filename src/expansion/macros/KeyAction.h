#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace quillmark {

// A key press that a snippet asks for in the middle of its text ("%key:tab%").
struct KeyAction {
    // The order and the words are the token names; both are part of the stored snippet language.
    enum class Key { enter, tab, esc, return_, left, right, up, down };

    Key key = Key::enter;
    // Grapheme clusters of the output text that come before the press.
    qsizetype position = 0;

    friend bool operator==(const KeyAction&, const KeyAction&) = default;

    // Exactly one of the eight names, case-sensitive ("return" for return_).
    static std::optional<Key> keyFromName(QStringView name);
    static QString name(Key key);
    // The virtual key code the insertion posts (Return, Tab, Escape, arrows).
    static quint16 keyCode(Key key);
};

struct KeyActionExtraction {
    QString text;
    QList<KeyAction> actions;
};

// Takes the eight "%key:<name>%" tokens out of the text and records where each stood. Any other name stays
// in the text as typed.
KeyActionExtraction extractKeyActions(QStringView text);

} // namespace quillmark

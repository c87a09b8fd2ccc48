#pragma once

#include "expansion/macros/KeyAction.h"

#include <QString>

#include <array>

namespace quillmark {

// The eight key tokens in KeyAction::Key order ("%key:enter%", ...), written from the key names.
inline const std::array<QString, 8>& keyTokens() {
    static const std::array<QString, 8> tokens = [] {
        std::array<QString, 8> t;
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = QStringLiteral("%key:") + KeyAction::name(KeyAction::Key(i)) + QLatin1Char('%');
        return t;
    }();
    return tokens;
}

inline const QString& selectToMark() {
    static const QString mark = QStringLiteral("%selectto%");
    return mark;
}

inline const QString& caretMark() {
    static const QString mark = QStringLiteral("%|");
    return mark;
}

} // namespace quillmark

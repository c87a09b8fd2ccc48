#pragma once

#include "expansion/macros/MacroResult.h"

#include <QByteArray>

#include <variant>

namespace quillmark {

// What preparation hands to insertion: text with its key presses and caret, or pasteboard data.
struct PreparedExpansion {
    struct RichText {
        QByteArray rtf;
        // The snippet's plain content, offered beside the RTF for applications that take only text.
        QString plainText;
    };
    struct Image {
        QByteArray tiff;
    };
    std::variant<MacroResult, RichText, Image> content;
};

} // namespace quillmark

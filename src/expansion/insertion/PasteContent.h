#pragma once

#include "platform/Pasteboard.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <variant>

namespace quillmark {

// MIME types of what insertion pastes.
namespace pasteType {
inline const QString plainText = QStringLiteral("text/plain");
inline const QString rtf = QStringLiteral("text/rtf");
inline const QString tiff = QStringLiteral("image/tiff");
inline const QString png = QStringLiteral("image/png");
} // namespace pasteType

// What one paste transaction writes to the clipboard: plain text, or bytes under a type. Other representations
// of the same content may travel in the same item, so that applications that cannot read the main type
// still get something (the plain text beside RTF, a TIFF beside a PNG).
struct PasteContent {
    struct Data {
        QByteArray bytes;
        QString type;
        friend bool operator==(const Data&, const Data&) = default;
    };

    std::variant<QString, Data> value;
    QList<std::pair<QString, QByteArray>> companions;

    static PasteContent text(QString text) { return PasteContent{std::move(text), {}}; }
    static PasteContent data(QByteArray bytes, QString type) {
        return PasteContent{Data{std::move(bytes), std::move(type)}, {}};
    }

    bool isText() const { return std::holds_alternative<QString>(value); }

    // The one clipboard item: the main representation first, then the companions.
    PasteboardItem item() const {
        PasteboardItem result;
        if (const auto* t = std::get_if<QString>(&value))
            result.set(pasteType::plainText, t->toUtf8());
        else
            result.set(std::get<Data>(value).type, std::get<Data>(value).bytes);
        for (const auto& [type, bytes] : companions)
            if (!result.data(type))
                result.set(type, bytes);
        return result;
    }

    friend bool operator==(const PasteContent&, const PasteContent&) = default;
};

} // namespace quillmark

#include "library/ContentType.h"

namespace quillmark {

QString rawValue(ContentType type) {
    switch (type) {
    case ContentType::plainText:
        return QStringLiteral("plainText");
    case ContentType::richText:
        return QStringLiteral("richText");
    case ContentType::script:
        return QStringLiteral("script");
    case ContentType::image:
        return QStringLiteral("image");
    }
    return QStringLiteral("plainText");
}

QString rawValue(ScriptType type) {
    switch (type) {
    case ScriptType::javascript:
        return QStringLiteral("javascript");
    case ScriptType::applescript:
        return QStringLiteral("applescript");
    case ScriptType::shell:
        return QStringLiteral("shell");
    }
    return QStringLiteral("javascript");
}

std::optional<ContentType> contentTypeFromRaw(QStringView raw) {
    for (ContentType t : allContentTypes) {
        if (raw == rawValue(t))
            return t;
    }
    return std::nullopt;
}

std::optional<ScriptType> scriptTypeFromRaw(QStringView raw) {
    for (ScriptType t : allScriptTypes) {
        if (raw == rawValue(t))
            return t;
    }
    return std::nullopt;
}

} // namespace quillmark

#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quillmark {

enum class ContentType { plainText, richText, script, image };
enum class ScriptType { javascript, applescript, shell };

inline constexpr std::array<ContentType, 4> allContentTypes = {ContentType::plainText, ContentType::richText,
                                                               ContentType::script, ContentType::image};
inline constexpr std::array<ScriptType, 3> allScriptTypes = {ScriptType::javascript, ScriptType::applescript,
                                                             ScriptType::shell};

QString rawValue(ContentType type);
QString rawValue(ScriptType type);

// Exact, case-sensitive match of the raw value; anything else is none.
std::optional<ContentType> contentTypeFromRaw(QStringView raw);
std::optional<ScriptType> scriptTypeFromRaw(QStringView raw);

} // namespace quillmark

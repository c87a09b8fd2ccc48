#pragma once

#include <QString>

namespace quillmark {

// The suggested file name of a group share file: "<group name>.quillmark". A group name is typed by the user
// or arrives in an imported file, so it is made safe as a single file name in the save folder: path separators
// and NUL become "-", leading dots go (no hidden file, no "." or ".."), the name is cut to fit the usual
// 255-byte limit, and a name that ends up empty becomes "Group".
QString groupShareFileName(const QString& groupName);

} // namespace quillmark

#pragma once

#include <QString>

namespace quillmark {

// The user's own data (the library, its backups, the settings) is for the user alone: its folders and files keep
// no permission for the group or for others (0700 and 0600 as made), and the owner's own stay as they are.
namespace privateFiles {

// Changes an existing item only (a symbolic link is left alone); false when it exists and could not be changed.
bool makePrivate(const QString& path);

// Creates the folder with any missing parents, then makes the folder itself (not the parents) private, whether
// it was made now or was there. False when it cannot be made.
bool makePrivateFolder(const QString& folder);

} // namespace privateFiles

} // namespace quillmark

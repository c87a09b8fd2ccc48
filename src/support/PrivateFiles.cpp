#include "support/PrivateFiles.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <sys/stat.h>

namespace quillmark::privateFiles {

bool makePrivate(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0)
        return errno == ENOENT;
    // A link is left as it is: changing it would change whatever it points at.
    const mode_t owners = status.st_mode & S_IRWXU;
    if (S_ISLNK(status.st_mode) || (status.st_mode & 07777) == owners)
        return true;
    return ::chmod(native.constData(), owners) == 0;
}

bool makePrivateFolder(const QString& folder) {
    if (!QDir().mkpath(folder))
        return false;
    return makePrivate(folder);
}

} // namespace quillmark::privateFiles

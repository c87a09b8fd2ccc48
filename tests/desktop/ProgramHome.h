#pragma once

#include "DesktopSession.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace quillmark::test {

// A private home for runs of the whole program: its own XDG config, data, cache and runtime folders, so a test
// never reads or writes the settings and library of the user who runs it.
class ProgramHome {
public:
    // Makes the four XDG folders and any `subfolders` (paths inside the home); false when one cannot be made.
    bool prepare(const QStringList& subfolders = {}) {
        if (!dir.isValid())
            return false;
        for (const QString& folder : QStringList{QStringLiteral("config"), QStringLiteral("data"),
                                                 QStringLiteral("cache"), QStringLiteral("runtime")} +
                                         subfolders)
            if (!QDir().mkpath(dir.filePath(folder)))
                return false;
        // The runtime folder must belong to the user alone, as the XDG rules ask.
        QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return true;
    }

    QString filePath(const QString& name) const { return dir.filePath(name); }

#ifdef QUILLMARK_APP_PROGRAM
    // Starts the `quillmark` program on `desktop` with this home, the test's own `environment` and `arguments`;
    // its standard error joins its standard output, so the test can read the log.
    ChildProcess* startProgram(DesktopSession& desktop, const QStringList& environment,
                               const QStringList& arguments = {}) const {
        ChildProcess::Options options;
        options.extraEnvironment = environment;
        options.extraEnvironment += {
            QStringLiteral("XDG_CONFIG_HOME=") + dir.filePath(QStringLiteral("config")),
            QStringLiteral("XDG_DATA_HOME=") + dir.filePath(QStringLiteral("data")),
            QStringLiteral("XDG_CACHE_HOME=") + dir.filePath(QStringLiteral("cache")),
            QStringLiteral("XDG_RUNTIME_DIR=") + dir.filePath(QStringLiteral("runtime")),
            // Leaks at exit are not what these tests look at; the logic tests check them.
            QStringLiteral("ASAN_OPTIONS=detect_leaks=0"),
        };
        QStringList shellArguments{QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" 2>&1"),
                                   QStringLiteral(QUILLMARK_APP_PROGRAM)};
        shellArguments += arguments;
        return desktop.spawn(QStringLiteral("/bin/sh"), shellArguments, options);
    }
#endif

private:
    QTemporaryDir dir;
};

} // namespace quillmark::test

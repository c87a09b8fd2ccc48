#pragma once

#include "platform/ApplicationCatalogue.h"

#include <QDateTime>
#include <QStringList>

#include <mutex>
#include <optional>

namespace quillmark {

// The installed applications of a freedesktop desktop: the desktop entries directly inside the
// "applications" folders of XDG_DATA_HOME, then of each XDG_DATA_DIRS entry. The first file of a desktop-file
// id decides: it is listed when it is an application entry that is neither hidden nor NoDisplay, and either
// way later files of that id are left out, so an entry of the user's that hides a system one hides it.
// Exec and TryExec are never run; unreadable files are skipped.
class XdgApplicationCatalogue final : public ApplicationCatalogue {
public:
    // `directories` for tests; empty means the standard applications folders, looked up at each read.
    explicit XdgApplicationCatalogue(QStringList directories = {});

    std::vector<InstalledApplication> installedApplications() const override;

    // The listed application a window of class `wmClass` (the class part of WM_CLASS) belongs to, as task
    // bars match windows to entries: the entry whose StartupWMClass equals the class, else the one whose id
    // equals it ignoring case. Answers from a copy of the list that is read again only when one of the folders
    // changed, so asking before each expansion costs a few stat calls. Thread-safe.
    std::optional<InstalledApplication> applicationForWindowClass(const QString& wmClass) const;

private:
    struct Entry {
        InstalledApplication application;
        QString startupWMClass;
    };
    QStringList directories() const;
    std::vector<Entry> scan(const QStringList& directories) const;

    QStringList fixedDirectories_;
    mutable std::mutex mutex_;
    mutable QStringList cachedDirectories_;
    mutable QList<QDateTime> cachedTimes_;
    mutable std::vector<Entry> cached_;
    mutable bool cacheValid_ = false;
};

} // namespace quillmark

#include "platform/x11/XdgApplicationCatalogue.h"

#include "platform/DesktopEntry.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

namespace quillmark {

namespace {

const QLatin1String desktopSuffix(".desktop");

QList<QDateTime> modificationTimes(const QStringList& directories) {
    QList<QDateTime> times;
    times.reserve(directories.size());
    for (const QString& directory : directories)
        times.append(QFileInfo(directory).lastModified());
    return times;
}

} // namespace

XdgApplicationCatalogue::XdgApplicationCatalogue(QStringList directories) : fixedDirectories_(std::move(directories)) {}

QStringList XdgApplicationCatalogue::directories() const {
    if (!fixedDirectories_.isEmpty())
        return fixedDirectories_;
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

std::vector<XdgApplicationCatalogue::Entry> XdgApplicationCatalogue::scan(const QStringList& directories) const {
    std::vector<Entry> entries;
    QSet<QString> seen;
    for (const QString& directory : directories) {
        // Files only, hidden ones included, no descent: an entry in a subfolder is not one we list.
        const QDir dir(directory);
        const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString& name : names) {
            if (!name.endsWith(desktopSuffix, Qt::CaseSensitive) || name.size() == desktopSuffix.size())
                continue;
            const QString id = name.chopped(desktopSuffix.size());
            if (seen.contains(id))
                continue;
            const std::optional<DesktopEntry> entry = DesktopEntry::read(dir.filePath(name));
            if (!entry)
                continue; // unreadable: as if it were not there
            seen.insert(id);
            if (!entry->hasEntryGroup() || !entry->isApplication() || !entry->isShown())
                continue;
            const QString entryName = entry->name();
            entries.push_back(Entry{InstalledApplication{id, entryName.isEmpty() ? id : entryName, entry->icon()},
                                    entry->startupWMClass()});
        }
    }
    return entries;
}

std::vector<InstalledApplication> XdgApplicationCatalogue::installedApplications() const {
    std::vector<InstalledApplication> applications;
    for (Entry& entry : scan(directories()))
        applications.push_back(std::move(entry.application));
    return applications;
}

std::optional<InstalledApplication> XdgApplicationCatalogue::applicationForWindowClass(const QString& wmClass) const {
    if (wmClass.isEmpty())
        return std::nullopt;
    const QStringList current = directories();
    const QList<QDateTime> times = modificationTimes(current);
    std::lock_guard lock(mutex_);
    if (!cacheValid_ || current != cachedDirectories_ || times != cachedTimes_) {
        cached_ = scan(current);
        cachedDirectories_ = current;
        cachedTimes_ = times;
        cacheValid_ = true;
    }
    for (const Entry& entry : cached_)
        if (entry.startupWMClass == wmClass)
            return entry.application;
    for (const Entry& entry : cached_)
        if (entry.application.identifier.compare(wmClass, Qt::CaseInsensitive) == 0)
            return entry.application;
    return std::nullopt;
}

} // namespace quillmark

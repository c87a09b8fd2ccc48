#pragma once

#include <QString>

#include <vector>

namespace quillmark {

// An application the desktop offers to start. `identifier` is what the workspace reports for its windows
// (the desktop-entry id, see RunningApplication::bundleIdentifier).
struct InstalledApplication {
    QString identifier;
    QString name;
    // A theme icon name or an absolute file; empty when the entry names none.
    QString icon;

    bool operator==(const InstalledApplication&) const = default;
};

// The installed applications, in the order the desktop finds them (the user's own before the system's).
class ApplicationCatalogue {
public:
    virtual ~ApplicationCatalogue() = default;

    // Read anew on each call; runs on the caller's thread.
    virtual std::vector<InstalledApplication> installedApplications() const = 0;
};

} // namespace quillmark

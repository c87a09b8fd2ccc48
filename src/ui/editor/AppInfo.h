#pragma once

#include <QIcon>
#include <QString>

namespace quillmark {

// One application the blocked-apps picker can list. `bundleId` is its identity: what the snippet stores and
// what the expansion compares with the application in front.
struct AppInfo {
    QString name;
    QString bundleId;
    // Set for a running application (from its window); empty for an installed one until it is shown.
    QIcon icon;
    // For an installed application: a theme icon name or an absolute file, loaded only when its row is
    // painted; empty when the entry names none.
    QString iconSource;
};

} // namespace quillmark

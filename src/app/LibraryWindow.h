#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace quillmark {

class AnalyticsRecorder;
class ApplicationCatalogue;
class AppUpdateService;
class AuthService;
class Clock;
class ImageChooser;
class DatabaseQueue;
class NotificationCenter;
class PermissionService;
class QuillmarkAPIClient;
class RequiredUpdateService;
class SharedSnippetCache;
class SharedSyncService;
class UserDefaults;
class Workspace;

// What the library window is built over in the program.
struct LibraryWindowServices {
    RequiredUpdateService& policy;
    AppUpdateService& updates;
    PermissionService& permissions;
    UserDefaults& defaults;
    NotificationCenter& notifications;
    AnalyticsRecorder& analytics;
    AuthService& auth;
    SharedSyncService& sharedSync;
    // None in a build without a service.
    QuillmarkAPIClient* client;
    // The service origin the account uses; empty without one.
    QString serviceOrigin;
    std::shared_ptr<DatabaseQueue> queue;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<SharedSnippetCache> sharedCache;
    std::function<void()> openAccessibilitySettings;
    // Where a group share file goes; none: the desktop's save dialog.
    std::function<QString(QWidget*, const QString&, const QString&)> chooseSaveFile = {};
    // What the editor's blocked-apps picker lists: the program passes the desktop's application entries and the
    // workspace its expansion road already watches, so no second window watcher runs; none: nothing.
    std::shared_ptr<const ApplicationCatalogue> installedApplications = {};
    std::shared_ptr<const Workspace> runningApplications = {};
    // Where the editor's image drop zone picks a file; none: the desktop's file dialog.
    std::shared_ptr<ImageChooser> imageChooser = {};
};

// Makes the library window's content; `showSettingsWindow` brings the settings window forward.
using LibraryViewFactory = std::function<QWidget*(std::function<void()> showSettingsWindow)>;

// Builds the library window's content: the three columns over a store of its own, the snippet editor in the
// detail column and the sign-in sheet of the settings.
LibraryViewFactory libraryViewFactory(LibraryWindowServices services);

} // namespace quillmark

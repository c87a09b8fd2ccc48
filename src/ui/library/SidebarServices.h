#pragma once

#include <QFuture>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace quillmark {

class AuthService;
class Clock;
class QuillmarkAPIClient;
class SharedSyncService;

// What the library window's columns reach beyond the library itself: the account, the shared groups, the
// service client and the desktop.
struct SidebarServices {
    AuthService& auth;
    SharedSyncService& sharedSync;
    // Deletes shared snippets and reads member lists; none in a build without a service.
    QuillmarkAPIClient* client = nullptr;
    // The service's scheme and host; empty in a build without a service.
    QString serviceOrigin;
    std::function<void(const QUrl&)> openURL;
    // The keychain item of the given key, or none; the keychain answers later, on a thread of its own.
    std::function<QFuture<std::optional<QString>>(const QString& key)> readKeychain;
    // Asks where to save a file; empty when the user cancelled.
    std::function<QString(QWidget* parent, const QString& title, const QString& proposedName)> chooseSaveFile;
    std::shared_ptr<Clock> clock;
};

} // namespace quillmark

#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace quillmark {

// The names of the notifications the program posts.
namespace notifications {
inline const QString snippetsDidSync = QStringLiteral("snippetsDidSync");
inline const QString createSnippetFromClipboard = QStringLiteral("createSnippetFromClipboard"); // "content"
inline const QString editLastExpandedSnippet = QStringLiteral("editLastExpandedSnippet");       // "snippetId"
inline const QString expansionPermissionRecheck = QStringLiteral("quillmark.expansionPermissionRecheck");
inline const QString networkRestored = QStringLiteral("networkRestored");
} // namespace notifications

// Named notifications with a map of user info and an optional object, the identity of the poster (compared by
// address, never dereferenced here). Observers always run on the main thread: a post made there reaches them
// before post returns, a post made elsewhere is queued to the main thread. An observer removed before a
// queued delivery runs does not hear it. Safe to use from any thread.
class NotificationCenter {
public:
    using Handler = std::function<void(const QVariantMap& userInfo)>;
    // An observer that also learns who posted; the object is null when the poster gave none.
    using ObjectHandler = std::function<void(const QVariantMap& userInfo, const void* object)>;

    NotificationCenter();
    ~NotificationCenter();

    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process's centre.
    static NotificationCenter& defaultCenter();

    // Returns a token for removeObserver.
    int addObserver(const QString& name, Handler handler);
    int addObjectObserver(const QString& name, ObjectHandler handler);
    // Harmless for an unknown or already removed token.
    void removeObserver(int token);

    void post(const QString& name, const QVariantMap& userInfo = {}, const void* object = nullptr);

private:
    struct Observer {
        QString name;
        std::shared_ptr<ObjectHandler> handler;
    };

    void deliver(const QString& name, const QVariantMap& userInfo, const void* object);

    // Shared with queued deliveries so that one outliving the centre finds it gone.
    struct State {
        std::mutex lock;
        bool alive = true;
        std::map<int, Observer> observers;
        int nextToken = 1;
    };
    std::shared_ptr<State> state_;
};

} // namespace quillmark

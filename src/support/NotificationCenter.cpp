#include "support/NotificationCenter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <vector>

namespace quillmark {

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() {
    std::lock_guard lock(state_->lock);
    state_->alive = false;
    state_->observers.clear();
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

int NotificationCenter::addObserver(const QString& name, Handler handler) {
    return addObjectObserver(
        name, [handler = std::move(handler)](const QVariantMap& userInfo, const void*) { handler(userInfo); });
}

int NotificationCenter::addObjectObserver(const QString& name, ObjectHandler handler) {
    std::lock_guard lock(state_->lock);
    const int token = state_->nextToken++;
    state_->observers.emplace(token, Observer{name, std::make_shared<ObjectHandler>(std::move(handler))});
    return token;
}

void NotificationCenter::removeObserver(int token) {
    std::lock_guard lock(state_->lock);
    state_->observers.erase(token);
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo, const void* object) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        deliver(name, userInfo, object);
        return;
    }
    std::weak_ptr<State> weakState = state_;
    QMetaObject::invokeMethod(
        app,
        [this, weakState, name, userInfo, object] {
            const auto state = weakState.lock();
            if (!state)
                return;
            {
                std::lock_guard lock(state->lock);
                if (!state->alive)
                    return;
            }
            deliver(name, userInfo, object);
        },
        Qt::QueuedConnection);
}

void NotificationCenter::deliver(const QString& name, const QVariantMap& userInfo, const void* object) {
    // Observers are called without the lock, so they may add or remove observers; one removed by an earlier
    // observer of the same post is skipped.
    std::vector<int> tokens;
    {
        std::lock_guard lock(state_->lock);
        for (const auto& [token, observer] : state_->observers)
            if (observer.name == name)
                tokens.push_back(token);
    }
    for (int token : tokens) {
        std::shared_ptr<ObjectHandler> handler;
        {
            std::lock_guard lock(state_->lock);
            const auto it = state_->observers.find(token);
            if (it == state_->observers.end())
                continue;
            handler = it->second.handler;
        }
        (*handler)(userInfo, object);
    }
}

} // namespace quillmark

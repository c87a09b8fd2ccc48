#include "support/MainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

namespace quillmark {

namespace {

class QtMainQueue final : public MainQueue {
public:
    void post(std::function<void()> work) override {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return; // no event loop will ever run it
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    }

    void postDelayed(int milliseconds, std::function<void()> work) override {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        // A timer must be started on the thread it fires on: hop to the main thread first.
        QMetaObject::invokeMethod(
            app,
            [app, milliseconds, work = std::move(work)]() mutable {
                QTimer::singleShot(milliseconds, app, std::move(work));
            },
            Qt::QueuedConnection);
    }
};

} // namespace

std::shared_ptr<MainQueue> MainQueue::qt() {
    static const std::shared_ptr<MainQueue> queue = std::make_shared<QtMainQueue>();
    return queue;
}

} // namespace quillmark

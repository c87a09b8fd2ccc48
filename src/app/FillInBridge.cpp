#include "app/FillInBridge.h"

#include "support/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <semaphore>

namespace quillmark {

// One request's answer and the signal that it has come. The first answer wins; later ones are dropped.
struct FillInBridge::ResultBox {
    std::mutex lock;
    bool answered = false;
    std::optional<Values> result;
    std::binary_semaphore done{0};

    void answer(std::optional<Values> values) {
        {
            std::lock_guard guard(lock);
            if (answered)
                return;
            answered = true;
            result = std::move(values);
        }
        done.release();
    }
};

FillInBridge::FillInBridge(Presenter presenter, QObject* parent) : QObject(parent), presenter_(std::move(presenter)) {}

FillInBridge::~FillInBridge() {
    cancelAll();
}

std::optional<FillInBridge::Values> FillInBridge::requestFillInValues(const Snippet&,
                                                                      const QList<FillInField>& fields) {
    if (QThread::currentThread() == thread()) {
        qCWarning(lcApp) << "Fill-in values were asked for on the main thread; the form cannot show";
        return std::nullopt;
    }
    auto box = std::make_shared<ResultBox>();
    {
        std::lock_guard guard(pendingLock_);
        pending_.insert(box);
    }
    const bool queued = QMetaObject::invokeMethod(
        this, [this, fields, box] { presentFillInBubble(fields, box); }, Qt::QueuedConnection);
    if (!queued)
        box->answer(std::nullopt);
    box->done.acquire();
    {
        std::lock_guard guard(pendingLock_);
        pending_.erase(box);
    }
    std::lock_guard guard(box->lock);
    return box->result;
}

void FillInBridge::presentFillInBubble(const QList<FillInField>& fields, const std::shared_ptr<ResultBox>& box) {
    if (!presenter_) {
        box->answer(std::nullopt);
        return;
    }
    presenter_(
        fields, [box](Values values) { box->answer(std::move(values)); }, [box] { box->answer(std::nullopt); });
}

void FillInBridge::cancelAll() {
    std::set<std::shared_ptr<ResultBox>> pending;
    {
        std::lock_guard guard(pendingLock_);
        pending = pending_;
    }
    for (const auto& box : pending)
        box->answer(std::nullopt);
}

} // namespace quillmark

// The event stream's coroutines: the handler loop of a dispatched event and the default routing. They live apart
// from the reader, whose file the fuzzer instruments (the compiler used for fuzzing cannot instrument coroutines).
#include "account/SharedSyncService.h"
#include "account/StreamingSseClient.h"

namespace quillmark {

StreamingSseClient::Dispatch StreamingSseClient::routeEvent(SharedSyncService& sync) {
    return [&sync](QString eventName) -> QCoro::Task<> {
        if (eventName == QLatin1String("sync"))
            return sync.sync();
        return []() -> QCoro::Task<> { co_return; }();
    };
}

QCoro::Task<> StreamingSseClient::handlerLoop(QString eventName, QUuid taskID, QUuid scope,
                                              std::optional<QString> subject, std::weak_ptr<bool> alive,
                                              std::shared_ptr<EventTaskHandle> handle) {
    for (;;) {
        if (alive.expired())
            co_return;
        const SseAccess access = access_();
        const auto entry = eventTasks_.find(eventName);
        if (handle->cancelled || !shouldReconnect_ || eventScopeID_ != scope || !access.eligible ||
            access.subject != subject || entry == eventTasks_.end() || entry->second.id != taskID) {
            finishEventTask(eventName, taskID);
            co_return;
        }
        entry->second.pending = false;
        try {
            auto awaited = dispatch_(eventName);
            co_await awaited;
        } catch (...) {
            // The handler's failure is its own; the name must not stay marked as running.
        }
        if (alive.expired())
            co_return;
        const auto after = eventTasks_.find(eventName);
        if (after == eventTasks_.end() || after->second.id != taskID || !after->second.pending) {
            finishEventTask(eventName, taskID);
            co_return;
        }
    }
}

} // namespace quillmark

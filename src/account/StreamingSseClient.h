#pragma once

#include "account/SseClient.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quillmark {

class AuthService;
class SharedSyncService;

// Whether a stream may be open, for which account and with which bearer token.
struct SseAccess {
    bool eligible = false;
    std::optional<QString> subject;
    std::optional<QString> token;
};

// What an open connection reports, on the main thread.
struct SseCallbacks {
    // The response head: its HTTP status, or none when the answer is not HTTP. False ends the request.
    std::function<bool(std::optional<int> status)> response;
    // A piece of the body.
    std::function<void(const QByteArray& bytes)> data;
    // The request ended: normally, with an error or cancelled.
    std::function<void()> complete;
};

// Ends what it stands for (a scheduled action, a connection); cancelling again does nothing more.
// Destroying a handle cancels it.
class SseCancellation {
public:
    virtual ~SseCancellation() = default;
    virtual void cancel() = 0;
};

// While someone is signed in, holds the service's event stream open and reconnects with a
// back-off of 3 s doubling up to 60 s, reads the stream's frames and runs a handler for each "sync" event. A
// connection that ends frames faster than its budget allows is closed like one with an oversized frame.
// Stale callbacks and scheduled work are recognised by fresh ids, never by locks. Main thread.
class StreamingSseClient final : public SseClient {
public:
    using Access = std::function<SseAccess()>;
    using Schedule = std::function<std::unique_ptr<SseCancellation>(double seconds, std::function<void()> action)>;
    using Open = std::function<std::unique_ptr<SseCancellation>(const QNetworkRequest& request, SseCallbacks)>;
    using Dispatch = std::function<QCoro::Task<>(QString eventName)>;

    struct Operations {
        Access access;
        Schedule schedule;
        Open open;
        Dispatch dispatch;
    };

    // `endpoint` must be an absolute URL with a host; anything else is a build without a usable service and
    // throws std::invalid_argument.
    StreamingSseClient(QUrl endpoint, Operations operations);
    ~StreamingSseClient() override;
    StreamingSseClient(const StreamingSseClient&) = delete;
    StreamingSseClient& operator=(const StreamingSseClient&) = delete;

    // The stream's address under the service client's API root.
    static QUrl endpointFor(const QString& baseURL);

    // The account as the account service holds it; the token as held, never refreshed.
    static SseAccess defaultAccess(const AuthService& auth);
    // A single-shot main-thread timer behind a handle; a delay of 0 runs on the next turn of the event loop.
    static std::unique_ptr<SseCancellation> defaultSchedule(double seconds, std::function<void()> action);
    // A fresh network manager per connection. `idle`: the longest the stream may stay silent; `limit`: the
    // longest one connection may last.
    static Open defaultOpen(std::chrono::milliseconds idle, std::chrono::milliseconds limit);
    // "sync" awaits the synchroniser; any other name does nothing.
    static Dispatch routeEvent(SharedSyncService& sync);

    void setShouldReconnect(bool shouldReconnect) override { shouldReconnect_ = shouldReconnect; }
    void start() override;
    void stop() override;

    // Observations for tests and measurements.
    bool shouldReconnect() const { return shouldReconnect_; }
    double nextDelay() const { return nextDelay_; }
    bool hasConnection() const { return connectionID_.has_value(); }
    bool hasPendingStart() const { return pendingStartID_.has_value(); }
    bool isWaitingToReconnect() const { return retryID_.has_value(); }
    bool hasStoredPendingStart() const { return pendingStart_ != nullptr; }
    bool hasStoredRetry() const { return retry_ != nullptr; }
    std::size_t runningEventHandlers() const { return eventTasks_.size(); }
    // The largest the line buffer grew since the current connection opened.
    qsizetype highestBufferSize() const { return highestBufferSize_; }
    static constexpr qint64 maximumFrameBytes = 65536;
    // The most frames one connection may end at once, and how many more it may end each second after that; a
    // connection that ends more is closed and opened again after the back-off.
    static constexpr int maximumFrameBurst = 64;
    static constexpr double framesPerSecond = 1.0;

private:
    // A started event handler: cancelling it stops its start if it has not begun, and makes its next check fail.
    struct EventTaskHandle {
        bool cancelled = false;
        std::unique_ptr<SseCancellation> start;

        void cancel() {
            cancelled = true;
            if (auto pending = std::move(start))
                pending->cancel();
        }
    };
    struct EventTask {
        QUuid id;
        std::shared_ptr<EventTaskHandle> task;
        bool pending = false;
    };

    void scheduleStart();
    void startFired(QUuid startID);
    void connect();
    void scheduleReconnect(std::optional<QString> subject);
    void retryFired(QUuid retryID);
    void cancelRetry();
    void closeConnection();
    bool isCurrentConnection(QUuid connectionID);
    bool handleResponse(std::optional<int> status, QUuid connectionID);
    void handleCompletion(QUuid connectionID);

    void handleData(const QByteArray& bytes, QUuid connectionID);
    void readLine(QByteArrayView line);
    bool takeFrameAllowance();
    void dispatchEvent(const QString& eventName);
    QCoro::Task<> handlerLoop(QString eventName, QUuid taskID, QUuid scope, std::optional<QString> subject,
                              std::weak_ptr<bool> alive, std::shared_ptr<EventTaskHandle> handle);
    void finishEventTask(const QString& eventName, QUuid taskID);
    void resetEventScope();

    Access access_;
    Schedule schedule_;
    Open open_;
    Dispatch dispatch_;
    QUrl endpoint_;

    bool shouldReconnect_ = false;
    std::unique_ptr<SseCancellation> connection_;
    std::optional<QUuid> connectionID_;
    std::optional<QString> connectionSubject_;
    bool acceptedResponse_ = false;
    std::unique_ptr<SseCancellation> pendingStart_;
    std::optional<QUuid> pendingStartID_;
    std::unique_ptr<SseCancellation> retry_;
    std::optional<QUuid> retryID_;
    std::optional<QString> retrySubject_;
    double nextDelay_ = 3.0;
    QUuid eventScopeID_ = QUuid::createUuid();
    std::optional<QString> eventScopeSubject_;
    std::map<QString, EventTask> eventTasks_;
    QByteArray buffer_;
    QString eventType_;
    qint64 frameBytes_ = 0;
    qsizetype highestBufferSize_ = 0;
    double frameAllowance_ = maximumFrameBurst;
    QElapsedTimer frameClock_;
    double delayAtConnect_ = 3.0;

    // Callbacks and scheduled actions hold this weakly: after the client is gone they do nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quillmark

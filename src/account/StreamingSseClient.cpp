#include "account/StreamingSseClient.h"

#include "account/AuthService.h"
#include "support/Log.h"

#include <QChar>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace quillmark {

namespace {

constexpr double kFirstDelay = 3.0;
constexpr double kLongestDelay = 60.0;

// The stream's white space around a value: the tab and Unicode's space separators, never line breaks.
bool isValueSpace(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimValue(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isValueSpace(text[begin]))
        ++begin;
    while (end > begin && isValueSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

StreamingSseClient::StreamingSseClient(QUrl endpoint, Operations operations)
    : access_(std::move(operations.access)), schedule_(std::move(operations.schedule)),
      open_(std::move(operations.open)), dispatch_(std::move(operations.dispatch)), endpoint_(std::move(endpoint)) {
    if (!endpoint_.isValid() || endpoint_.isRelative() || endpoint_.host().isEmpty())
        throw std::invalid_argument("the event stream's address is not an absolute URL");
}

StreamingSseClient::~StreamingSseClient() {
    *alive_ = false;
    for (auto& [name, entry] : eventTasks_)
        entry.task->cancel();
    if (auto handle = std::move(connection_))
        handle->cancel();
    if (auto handle = std::move(pendingStart_))
        handle->cancel();
    if (auto handle = std::move(retry_))
        handle->cancel();
}

QUrl StreamingSseClient::endpointFor(const QString& baseURL) {
    return QUrl(baseURL + QStringLiteral("/me/events"), QUrl::StrictMode);
}

SseAccess StreamingSseClient::defaultAccess(const AuthService& auth) {
    return SseAccess{auth.isLoggedIn(), auth.currentUserID(), auth.currentAccessToken()};
}

// Connection and reconnection.

void StreamingSseClient::start() {
    shouldReconnect_ = true;
    scheduleStart();
}

void StreamingSseClient::scheduleStart() {
    if (!shouldReconnect_ || pendingStartID_)
        return;
    const QUuid startID = QUuid::createUuid();
    pendingStartID_ = startID;
    std::weak_ptr<bool> alive = alive_;
    auto handle = schedule_(0, [this, alive, startID] {
        if (!alive.expired())
            startFired(startID);
    });
    if (pendingStartID_ == startID)
        pendingStart_ = std::move(handle);
    else if (handle)
        handle->cancel();
}

void StreamingSseClient::startFired(QUuid startID) {
    if (!shouldReconnect_ || pendingStartID_ != startID)
        return;
    pendingStartID_.reset();
    // Dropped, not cancelled: it is the action running now.
    pendingStart_.reset();
    connect();
}

void StreamingSseClient::stop() {
    shouldReconnect_ = false;
    pendingStartID_.reset();
    if (auto handle = std::move(pendingStart_))
        handle->cancel();
    cancelRetry();
    closeConnection();
    resetEventScope();
    nextDelay_ = kFirstDelay;
}

void StreamingSseClient::connect() {
    if (!shouldReconnect_)
        return;
    const SseAccess access = access_();
    if (!access.eligible) {
        stop();
        return;
    }
    if (eventScopeSubject_ != access.subject) {
        resetEventScope();
        eventScopeSubject_ = access.subject;
    }
    if (connectionID_) {
        if (connectionSubject_ == access.subject)
            return;
        closeConnection();
        cancelRetry();
        nextDelay_ = kFirstDelay;
    }
    if (retryID_) {
        if (retrySubject_ == access.subject)
            return;
        cancelRetry();
        nextDelay_ = kFirstDelay;
    }
    if (!access.token || access.token->isEmpty()) {
        scheduleReconnect(access.subject);
        return;
    }

    const QUuid connectionID = QUuid::createUuid();
    connectionID_ = connectionID;
    connectionSubject_ = access.subject;
    acceptedResponse_ = false;
    buffer_.clear();
    eventType_.clear();
    frameBytes_ = 0;
    highestBufferSize_ = 0;
    frameAllowance_ = maximumFrameBurst;
    frameClock_.start();
    delayAtConnect_ = nextDelay_;

    QNetworkRequest request(endpoint_);
    request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + access.token->toUtf8());
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("text/event-stream"));

    std::weak_ptr<bool> alive = alive_;
    SseCallbacks callbacks;
    callbacks.response = [this, alive, connectionID](std::optional<int> status) {
        return !alive.expired() && handleResponse(status, connectionID);
    };
    callbacks.data = [this, alive, connectionID](const QByteArray& bytes) {
        if (!alive.expired())
            handleData(bytes, connectionID);
    };
    callbacks.complete = [this, alive, connectionID] {
        if (!alive.expired())
            handleCompletion(connectionID);
    };
    auto handle = open_(request, std::move(callbacks));
    if (connectionID_ == connectionID)
        connection_ = std::move(handle);
    else if (handle)
        handle->cancel();
}

void StreamingSseClient::scheduleReconnect(std::optional<QString> subject) {
    if (!shouldReconnect_ || retryID_)
        return;
    const double delay = nextDelay_;
    nextDelay_ = std::min(delay * 2, kLongestDelay);
    const QUuid retryID = QUuid::createUuid();
    retryID_ = retryID;
    retrySubject_ = std::move(subject);
    std::weak_ptr<bool> alive = alive_;
    auto handle = schedule_(delay, [this, alive, retryID] {
        if (!alive.expired())
            retryFired(retryID);
    });
    if (retryID_ == retryID)
        retry_ = std::move(handle);
    else if (handle)
        handle->cancel();
}

void StreamingSseClient::retryFired(QUuid retryID) {
    if (!shouldReconnect_ || retryID_ != retryID)
        return;
    retryID_.reset();
    retrySubject_.reset();
    // Dropped, not cancelled: it is the action running now.
    retry_.reset();
    scheduleStart();
}

void StreamingSseClient::cancelRetry() {
    retryID_.reset();
    retrySubject_.reset();
    if (auto handle = std::move(retry_))
        handle->cancel();
}

void StreamingSseClient::closeConnection() {
    connectionID_.reset();
    connectionSubject_.reset();
    acceptedResponse_ = false;
    auto handle = std::move(connection_);
    buffer_.clear();
    eventType_.clear();
    frameBytes_ = 0;
    if (handle)
        handle->cancel();
}

bool StreamingSseClient::isCurrentConnection(QUuid connectionID) {
    if (!shouldReconnect_ || connectionID_ != connectionID)
        return false;
    const SseAccess access = access_();
    if (!access.eligible) {
        stop();
        return false;
    }
    if (access.subject == connectionSubject_)
        return true;
    // Another account signed in under this connection: nothing of the old one may go on.
    closeConnection();
    resetEventScope();
    cancelRetry();
    nextDelay_ = kFirstDelay;
    scheduleStart();
    return false;
}

bool StreamingSseClient::handleResponse(std::optional<int> status, QUuid connectionID) {
    if (!isCurrentConnection(connectionID))
        return false;
    if (status == 200) {
        acceptedResponse_ = true;
        return true;
    }
    if (isCurrentConnection(connectionID)) {
        const std::optional<QString> subject = connectionSubject_;
        closeConnection();
        scheduleReconnect(subject);
    }
    return false;
}

void StreamingSseClient::handleCompletion(QUuid connectionID) {
    if (!isCurrentConnection(connectionID))
        return;
    const std::optional<QString> subject = connectionSubject_;
    closeConnection();
    scheduleReconnect(subject);
}

// Framing and dispatch.

void StreamingSseClient::handleData(const QByteArray& bytes, QUuid connectionID) {
    if (!isCurrentConnection(connectionID) || !acceptedResponse_)
        return;
    // Counted, limited and dispatched as if read one byte at a time; a run of bytes up to the next line feed
    // is taken at once, since none of them can end a frame.
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype position = 0;
    while (position < size) {
        const auto* lineFeed = static_cast<const char*>(std::memchr(data + position, '\n', size_t(size - position)));
        const qsizetype lineEnd = lineFeed ? lineFeed - data : size;
        const qsizetype taken = lineEnd - position + (lineFeed ? 1 : 0);
        if (frameBytes_ + taken > maximumFrameBytes) {
            qCCritical(lcSSE).noquote() << QStringLiteral("SSE: oversized frame; closing stream");
            if (isCurrentConnection(connectionID)) {
                const std::optional<QString> subject = connectionSubject_;
                closeConnection();
                scheduleReconnect(subject);
            }
            return;
        }
        frameBytes_ += taken;
        const qsizetype lineStart = position;
        position += taken;
        if (!lineFeed) {
            buffer_.append(data + lineStart, lineEnd - lineStart);
            highestBufferSize_ = std::max(highestBufferSize_, buffer_.size());
            return;
        }
        // A line that lies whole in this piece is read where it is; only a line split across pieces is kept.
        QByteArrayView line(data + lineStart, lineEnd - lineStart);
        if (!buffer_.isEmpty()) {
            buffer_.append(line);
            highestBufferSize_ = std::max(highestBufferSize_, buffer_.size());
            line = buffer_;
        }
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty()) {
            if (!takeFrameAllowance()) {
                // A server that ends frames faster than any event could need them (empty lines, a stream of
                // "sync"s) would keep this thread busy for as long as it likes: the connection goes, and the
                // frames it ended do not count as a reason to come back sooner.
                qCWarning(lcSSE).noquote() << QStringLiteral("SSE: too many frames; closing stream");
                if (isCurrentConnection(connectionID)) {
                    const std::optional<QString> subject = connectionSubject_;
                    nextDelay_ = delayAtConnect_;
                    closeConnection();
                    scheduleReconnect(subject);
                }
                return;
            }
            buffer_.resize(0);
            nextDelay_ = kFirstDelay;
            frameBytes_ = 0;
            const QString eventName = std::exchange(eventType_, QString());
            if (eventName == QLatin1String("sync") && isCurrentConnection(connectionID))
                dispatchEvent(eventName);
            if (!isCurrentConnection(connectionID))
                return;
            continue;
        }
        readLine(line);
        buffer_.resize(0);
    }
}

// A budget of frame ends per connection: a burst of `maximumFrameBurst`, refilled at `framesPerSecond`.
bool StreamingSseClient::takeFrameAllowance() {
    const qint64 elapsed = frameClock_.restart();
    frameAllowance_ = std::min(double(maximumFrameBurst), frameAllowance_ + double(elapsed) * framesPerSecond / 1000.0);
    if (frameAllowance_ < 1.0)
        return false;
    frameAllowance_ -= 1.0;
    return true;
}

void StreamingSseClient::readLine(QByteArrayView line) {
    // Only "event:" lines matter, so other lines need no decoding: whether they are valid text changes nothing.
    static constexpr QByteArrayView field("event:");
    if (!line.startsWith(field))
        return;
    // A byte-order mark is kept as a character, as the line's bytes say.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder.decode(line);
    if (decoder.hasError())
        return;
    eventType_ = trimValue(text.mid(field.size()));
}

void StreamingSseClient::dispatchEvent(const QString& eventName) {
    if (auto found = eventTasks_.find(eventName); found != eventTasks_.end()) {
        found->second.pending = true;
        return;
    }
    const QUuid taskID = QUuid::createUuid();
    const QUuid scope = eventScopeID_;
    const std::optional<QString> subject = connectionSubject_;
    auto handle = std::make_shared<EventTaskHandle>();
    eventTasks_[eventName] = EventTask{taskID, handle, false};
    // The handler starts on a later turn, so it begins only after the data callback has returned.
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<EventTaskHandle> weakHandle = handle;
    auto start = schedule_(0, [this, alive, weakHandle, eventName, taskID, scope, subject] {
        auto task = weakHandle.lock();
        if (alive.expired() || !task)
            return;
        task->start.reset();
        handlerLoop(eventName, taskID, scope, subject, alive, task);
    });
    if (handle->cancelled && start)
        start->cancel();
    else
        handle->start = std::move(start);
}

void StreamingSseClient::finishEventTask(const QString& eventName, QUuid taskID) {
    if (auto found = eventTasks_.find(eventName); found != eventTasks_.end() && found->second.id == taskID)
        eventTasks_.erase(found);
}

void StreamingSseClient::resetEventScope() {
    eventScopeID_ = QUuid::createUuid();
    auto tasks = std::exchange(eventTasks_, {});
    for (auto& [name, entry] : tasks)
        entry.task->cancel();
}

} // namespace quillmark

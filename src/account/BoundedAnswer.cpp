#include "account/BoundedAnswer.h"

#include <coroutine>

namespace quillmark {

QCoro::Task<BoundedAnswer> readBoundedAnswer(QNetworkReply* reply, qint64 maxBytes, int timeoutMs) {
    struct Awaiter {
        QNetworkReply* reply;
        BoundedRead limits;
        BoundedAnswer answer;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            readBounded(reply, std::move(limits), nullptr, [this, handle](QNetworkReply& done, FetchResult result) {
                answer.error = result.error;
                answer.body = std::move(result.body);
                const QVariant status = done.attribute(QNetworkRequest::HttpStatusCodeAttribute);
                if (status.isValid())
                    answer.status = status.toInt();
                answer.networkError = done.error();
                answer.errorString = done.errorString();
                if (done.hasRawHeader("Retry-After"))
                    answer.retryAfter = done.rawHeader("Retry-After");
                handle.resume();
            });
        }
        BoundedAnswer await_resume() { return std::move(answer); }
    };
    BoundedRead limits;
    limits.maxBytes = maxBytes;
    limits.timeoutMs = timeoutMs;
    co_return co_await Awaiter{reply, std::move(limits), {}};
}

} // namespace quillmark

#pragma once

#include "services/BoundedHttpGet.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

#include <optional>

namespace quillmark {

// What one exchange with the account's services ended with, read within a byte limit and a deadline for the
// whole exchange (an answer that trickles in or never ends is cut off like one that is too large).
struct BoundedAnswer {
    FetchError error = FetchError::none;
    QByteArray body;
    // The HTTP status; none when no HTTP answer came.
    std::optional<int> status;
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
    QString errorString;
    std::optional<QByteArray> retryAfter;
};

// Awaits the answer of a request just sent; takes the reply and deletes it later. Main thread.
QCoro::Task<BoundedAnswer> readBoundedAnswer(QNetworkReply* reply, qint64 maxBytes, int timeoutMs);

} // namespace quillmark

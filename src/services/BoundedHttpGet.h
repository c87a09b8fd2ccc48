#pragma once

#include <QByteArray>
#include <QStringList>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QObject;

namespace quillmark {

// Why a guarded request gave no body.
enum class FetchError {
    none,
    noOrigin,                 // this build has no service origin: nothing was sent
    transport,                // connection refused, reset, DNS, TLS...
    timeout,                  // no complete answer within the time limit
    badServerResponse,        // not 200, a redirect, another final URL, or another media type
    dataLengthExceedsMaximum, // announced or delivered body larger than allowed
    cancelled,
};

struct FetchResult {
    QByteArray body;
    FetchError error = FetchError::none;
    bool ok() const { return error == FetchError::none; }
};

using FetchCompletion = std::function<void(FetchResult)>;

// One GET to Quillmark's service where whatever answers may be hostile: only the Accept header is ours, no
// cookies are sent or stored, no cache is read or written, no credentials are offered, redirects end the
// request, the whole exchange has one time limit, and the body is refused past a byte limit both from its
// announced length (before reading) and while reading.
struct BoundedGetRequest {
    QUrl url;
    QByteArray accept;
    // Media types (without parameters, compared case-insensitively) the answer may carry.
    QStringList mediaTypes;
    qint64 maxBytes = 16384;
    int timeoutMs = 10000;
};

// Sends the request on `manager` (whose thread this must be called on) and calls `completion` exactly once,
// on that thread, unless `context` is destroyed first.
void boundedGet(QNetworkAccessManager& manager, const BoundedGetRequest& request, QObject* context,
                FetchCompletion completion);

// The limits of reading one answer whatever its request was.
struct BoundedRead {
    qint64 maxBytes = 16384;
    // For the whole exchange, from the call of readBounded on.
    int timeoutMs = 10000;
    // Looks at the finished reply before the rest of its body is read; anything but none ends the read with
    // that error. None: every finished HTTP answer is read.
    std::function<FetchError(QNetworkReply& reply)> judge;
};

// Called once the read has ended, with the reply still alive for its status and headers (it is deleted later).
using BoundedReadCompletion = std::function<void(QNetworkReply& reply, FetchResult result)>;

// Reads the answer of a request already sent, within the limits: the body is refused past the byte limit, both
// from its announced length and while it arrives, and the exchange ends at the deadline (timeout). Takes the
// reply and deletes it later. Calls `completion` exactly once, on the reply's thread, unless `context` (when
// given) is destroyed first; an answer that is no HTTP answer is `transport` (or `timeout`).
void readBounded(QNetworkReply* reply, BoundedRead limits, QObject* context, BoundedReadCompletion completion);

} // namespace quillmark

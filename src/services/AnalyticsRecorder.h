#pragma once

#include "services/AnalyticsEvent.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QSet>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

class QNetworkAccessManager;

namespace quillmark {

class UserDefaults;

// One usage event on the wire.
struct AnalyticsRequest {
    QNetworkRequest request;
    QByteArray method;
    QByteArray body;
};

// Sends usage events to Quillmark's service, one fire-and-forget request each, after checking them against
// the rule table. Once-only events are sent until one delivery is confirmed; a flag in the user defaults then
// suppresses them for good. Nothing is queued, retried or logged. Callable from any thread.
class AnalyticsRecorder {
public:
    // Sends one request and reports whether it was delivered; may call back on any thread.
    using Transport = std::function<void(const AnalyticsRequest& request, std::function<void(bool)> completion)>;

    static constexpr const char* firstExpansionOnceKey = "analytics.firstExpansionAcknowledged.v1";
    static constexpr const char* milestoneOnceKeyPrefix = "analytics.activeSnippetMilestoneAcknowledged.v1.";
    static constexpr int requestTimeoutMs = 8000;

    // With an empty origin no event is ever handed to the transport.
    AnalyticsRecorder(UserDefaults& defaults, Transport transport, QString origin);

    // The process-wide recorder: the standard defaults, the network transport and this build's origin.
    static AnalyticsRecorder& shared();

    void record(const QString& name, const AnalyticsProperties& properties = {});
    // With a key the event is sent only while its flag is unset and no request for it is under way.
    void recordOnce(const QString& name, const AnalyticsProperties& properties, const std::optional<QString>& onceKey);
    // Sends each of the 10, 15 and 20 milestones that `activeCount` has reached, once per milestone.
    void recordActiveSnippetMilestones(qint64 activeCount);

    // The completion of every send: a confirmed delivery sets the key's flag; the key leaves the in-flight set.
    static void finishOnce(bool delivered, const std::optional<QString>& onceKey, AnalyticsRecorder& recorder);

    // POST of the event's JSON to origin + "/api/v1/analytics/events"; none without an origin.
    std::optional<AnalyticsRequest> makeRequest(const AnalyticsEvent& event) const;
    static QUrl analyticsEventsURL(const QString& origin);

    // Sends on a shared network connection living on the application's main thread; 2xx is delivered,
    // anything else (a redirect, which is never followed, a time-out, an error status) is not.
    static Transport defaultTransport();
    // The same over a given manager, for tests; call only on the manager's thread.
    static Transport transportOver(QNetworkAccessManager* manager);

private:
    void send(const AnalyticsEvent& event, const std::optional<QString>& onceKey);

    std::mutex lock_;
    QSet<QString> inFlight_;
    UserDefaults& defaults_;
    Transport transport_;
    QString origin_;
};

} // namespace quillmark

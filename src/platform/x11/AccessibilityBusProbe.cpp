#include "platform/x11/AccessibilityBusProbe.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QThread>

namespace quillmark {

AccessibilityBusProbe::AccessibilityBusProbe(bool initial, std::function<bool()> connect, QObject* parent)
    : QObject(parent), connect_(std::move(connect)), answer_(initial) {
    // The connection to the session bus and the first question are made here, at launch, so that no trust check
    // pays for setting them up.
    ask();
}

bool AccessibilityBusProbe::ask() {
    if (asking_ || QThread::currentThread() != thread())
        return lastAnswer();
    asking_ = true;
    // The same question the accessibility library asks to find the bus.
    const QDBusMessage question =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(question, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<QString> reply = *finished;
        finished->deleteLater();
        answered(reply.isValid() && !reply.value().isEmpty());
    });
    return lastAnswer();
}

void AccessibilityBusProbe::answered(bool busAnswered) {
    asking_ = false;
    if (!busAnswered) {
        // A bus that went away is joined afresh when it is back.
        joined_ = false;
        sinceJoinAttempt_.invalidate();
        answer_.store(false, std::memory_order_relaxed);
        return;
    }
    if (!joined_ && (!sinceJoinAttempt_.isValid() || sinceJoinAttempt_.elapsed() >= joinRetryMs)) {
        sinceJoinAttempt_.start();
        joined_ = !connect_ || connect_();
    }
    answer_.store(joined_, std::memory_order_relaxed);
}

} // namespace quillmark

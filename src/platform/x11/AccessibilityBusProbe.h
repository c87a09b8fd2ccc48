#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <functional>

namespace quillmark {

// Whether the desktop's accessibility bus answers, learnt without ever waiting for it. `ask` returns the last
// answer at once and, when no question is out, asks the bus again (a message with a short time-out whose
// reply arrives later on this thread's event loop). When the bus answers, `connect` joins it (or says it is
// joined), so a bus that comes up after the program started is followed within one question.
class AccessibilityBusProbe final : public QObject {
    Q_OBJECT
public:
    static constexpr int timeoutMs = 250;
    // Joining a bus that answers but cannot be joined (its registry is still starting) waits on it for a moment;
    // that is tried again at most this often.
    static constexpr int joinRetryMs = 5000;

    // `initial`: the answer until the first reply. `connect` runs on this thread after a reply that names a bus.
    // The first question goes out at once.
    AccessibilityBusProbe(bool initial, std::function<bool()> connect, QObject* parent = nullptr);

    // The last answer; from this object's thread it also sends a new question when none is out.
    bool ask();
    bool lastAnswer() const { return answer_.load(std::memory_order_relaxed); }
    bool isAsking() const { return asking_; }

private:
    void answered(bool busAnswered);

    std::function<bool()> connect_;
    std::atomic<bool> answer_;
    bool asking_ = false;
    bool joined_ = false;
    QElapsedTimer sinceJoinAttempt_;
};

} // namespace quillmark

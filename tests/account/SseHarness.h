#pragma once

#include "account/StreamingSseClient.h"
#include "app/FakeAccount.h" // Gate
#include "app/ManualScheduler.h"

#include <QNetworkRequest>
#include <QStringList>

#include <memory>
#include <vector>

namespace quillmark {

// One connection the fake open made: its request, the callbacks a test drives, and whether it was cancelled.
struct FakeSseStream {
    QNetworkRequest request;
    SseCallbacks callbacks;
    bool cancelled = false;
};

class FlagCancellation final : public SseCancellation {
public:
    explicit FlagCancellation(std::shared_ptr<bool> alive) : alive_(std::move(alive)) {}
    ~FlagCancellation() override { cancel(); }
    void cancel() override { *alive_ = false; }

private:
    std::shared_ptr<bool> alive_;
};

// An event stream client on virtual time: `schedule` runs through a manual scheduler, `open` records each
// request, `access` answers what the test sets, and `dispatch` records each run and can be held open.
class SseHarness {
public:
    SseHarness() : SseHarness(StreamingSseClient::Open{}) {}
    explicit SseHarness(StreamingSseClient::Open open,
                        QUrl endpoint = QUrl(QStringLiteral("https://service.example/api/v1/me/events")))
        : client(
              std::move(endpoint),
              StreamingSseClient::Operations{
                  [this] { return access; },
                  [this](double seconds, std::function<void()> action) { return schedule(seconds, std::move(action)); },
                  open ? std::move(open)
                       : StreamingSseClient::Open([this](const QNetworkRequest& request, SseCallbacks c) {
                             return fakeOpen(request, std::move(c));
                         }),
                  [this](QString name) { return dispatch(std::move(name)); }}) {}

    // Handlers still held open end with the test, so no suspended run outlives it.
    ~SseHarness() { dispatchGate.open(); }

    SseAccess access{true, QStringLiteral("user-1"), QStringLiteral("token-1")};
    ManualScheduler scheduler;
    // Every delay `schedule` was asked for, in order; the reconnect waits are those above 0.
    std::vector<double> scheduled;
    bool runScheduledInline = false;
    std::vector<std::shared_ptr<FakeSseStream>> streams;
    // Called inside open, before it returns.
    std::function<void(FakeSseStream&)> duringOpen;
    QStringList runs; // "begin <name>" and "end <name>"
    Gate dispatchGate;
    StreamingSseClient client;

    std::vector<double> reconnectDelays() const {
        std::vector<double> delays;
        for (double d : scheduled)
            if (d > 0)
                delays.push_back(d);
        return delays;
    }
    int begun(const QString& name = QStringLiteral("sync")) const {
        return int(runs.count(QStringLiteral("begin ") + name));
    }
    FakeSseStream& last() { return *streams.back(); }

    // Started, connected and answered with 200.
    FakeSseStream& streaming() {
        client.start();
        scheduler.runTurns();
        FakeSseStream& stream = last();
        stream.callbacks.response(200);
        return stream;
    }

    // Streaming, with one sync handler begun and held until the test opens `dispatchGate`.
    FakeSseStream& streamingWithAHeldRun() {
        FakeSseStream& stream = streaming();
        dispatchGate.isOpen = false;
        stream.callbacks.data("event: sync\n\n");
        scheduler.runTurns();
        return stream;
    }

    // Started, with the first `refusals` connections answered 500 and their waits run out: the newest connection
    // is open and not yet answered.
    void connectAfterRefusals(int refusals) {
        client.start();
        scheduler.runTurns();
        for (int i = 0; i < refusals; ++i) {
            last().callbacks.response(500);
            scheduler.advance(reconnectDelays().back());
        }
    }

private:
    std::unique_ptr<SseCancellation> schedule(double seconds, std::function<void()> action) {
        scheduled.push_back(seconds);
        auto alive = std::make_shared<bool>(true);
        if (runScheduledInline) {
            action();
            return std::make_unique<FlagCancellation>(alive);
        }
        auto work = [alive, action = std::move(action)] {
            if (*alive)
                action();
        };
        if (seconds > 0)
            scheduler.after(seconds, std::move(work));
        else
            scheduler.nextTurn(std::move(work));
        return std::make_unique<FlagCancellation>(alive);
    }

    std::unique_ptr<SseCancellation> fakeOpen(const QNetworkRequest& request, SseCallbacks callbacks) {
        auto stream = std::make_shared<FakeSseStream>(FakeSseStream{request, std::move(callbacks), false});
        streams.push_back(stream);
        if (duringOpen)
            duringOpen(*stream);
        class Handle final : public SseCancellation {
        public:
            explicit Handle(std::weak_ptr<FakeSseStream> stream) : stream_(std::move(stream)) {}
            void cancel() override {
                if (auto s = stream_.lock())
                    s->cancelled = true;
            }

        private:
            std::weak_ptr<FakeSseStream> stream_;
        };
        return std::make_unique<Handle>(stream);
    }

    QCoro::Task<> dispatch(QString name) {
        runs.append(QStringLiteral("begin ") + name);
        co_await dispatchGate.wait();
        runs.append(QStringLiteral("end ") + name);
    }
};

} // namespace quillmark

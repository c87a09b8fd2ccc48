// The onboarding's two timed duties, on a private X server and session bus:
//   TrustCheck  one trust check as the permission page and the readiness check make it on the GUI thread (the
//               display's answer kept from launch, the accessibility bus asked in the background); the first
//               and second checks of the process are printed before the runs (the limit is 5 ms for every one);
//   DemoWaits   the welcome demo's waits (600, 80, 600, 3000 and 400 ms) over 10 plays on the real event loop:
//               the largest deviation of each kind (the limit is 10 ms).
#include "PrivateXServer.h"

#include "platform/x11/AccessibilityBusProbe.h"
#include "platform/x11/AtspiAccessibility.h"
#include "platform/x11/X11Permission.h"
#include "platform/x11/X11Session.h"
#include "ui/onboarding/OnboardingTimer.h"
#include "ui/onboarding/WelcomeDemoStep.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillmark;

namespace {

// A private session bus for the run, stopped with it.
class PrivateSessionBus {
public:
    PrivateSessionBus() {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char buffer[512] = {};
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer - 1);
        ::close(fds[0]);
        if (n > 0)
            address_ = QByteArray(buffer, n).trimmed();
    }
    ~PrivateSessionBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const QByteArray& address() const { return address_; }

private:
    pid_t pid_ = 0;
    QByteArray address_;
};

struct Desktop {
    std::shared_ptr<X11Session> session;
    std::shared_ptr<AtspiAccessibility> accessibility = std::make_shared<AtspiAccessibility>();
    std::unique_ptr<AccessibilityBusProbe> probe;
    std::unique_ptr<X11Permission> permission;
};

Desktop* desktop = nullptr;

void BM_TrustCheck(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(desktop->permission->isProcessTrusted());
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // The background answers arrive between checks, as they do between the page's ticks.
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_TrustCheck)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The real precise timer, measuring how long each wait took against what was asked.
class MeasuringTimer final : public OnboardingTimer {
public:
    std::unique_ptr<Pending> start(int milliseconds, std::function<void()> fire) override {
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        return inner_->start(milliseconds, [this, milliseconds, clock, fire = std::move(fire)] {
            const double took = double(clock->nsecsElapsed()) / 1e6;
            auto& worst = worstByWait[milliseconds];
            worst = std::max(worst, std::abs(took - milliseconds));
            totalByWait[milliseconds] += std::abs(took - milliseconds);
            ++countByWait[milliseconds];
            fire();
        });
    }

    std::map<int, double> worstByWait;
    std::map<int, double> totalByWait;
    std::map<int, int> countByWait;

private:
    std::shared_ptr<OnboardingTimer> inner_ = OnboardingTimer::precise();
};

void BM_DemoWaits(benchmark::State& state) {
    for (auto _ : state) {
        auto timer = std::make_shared<MeasuringTimer>();
        WelcomeDemoStep step(timer);
        int plays = 0;
        QEventLoop loop;
        step.onPhaseChanged = [&](WelcomeDemoStep::DemoPhase phase) {
            if (phase == WelcomeDemoStep::DemoPhase::idle && ++plays > 10)
                loop.quit();
        };
        step.show();
        loop.exec();
        step.hide();
        double worst = 0;
        for (const auto& [wait, deviation] : timer->worstByWait) {
            state.counters["worst_dev_ms_" + std::to_string(wait)] = deviation;
            state.counters["waits_" + std::to_string(wait)] = timer->countByWait[wait];
            state.counters["mean_dev_ms_" + std::to_string(wait)] =
                timer->totalByWait[wait] / std::max(1, timer->countByWait[wait]);
            worst = std::max(worst, deviation);
        }
        state.counters["worst_dev_ms"] = worst;
    }
}
BENCHMARK(BM_DemoWaits)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    bench::PrivateXServer server;
    PrivateSessionBus bus;
    if (server.name().empty() || bus.address().isEmpty()) {
        std::fprintf(stderr, "no private X server or session bus\n");
        return 1;
    }
    qputenv("DISPLAY", QByteArray::fromStdString(server.name()));
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    Desktop parts;
    parts.session = std::make_shared<X11Session>(QByteArray::fromStdString(server.name()));
    const bool reachable = parts.accessibility->start();
    parts.probe = std::make_unique<AccessibilityBusProbe>(
        reachable, [accessibility = parts.accessibility] { return accessibility->start(); });
    parts.permission =
        std::make_unique<X11Permission>(parts.session, [probe = parts.probe.get()] { return probe->ask(); });
    desktop = &parts;

    QElapsedTimer first;
    first.start();
    const bool trusted = parts.permission->isProcessTrusted();
    std::printf("First trust check of the process: %.3f ms (trusted: %s)\n", double(first.nsecsElapsed()) / 1e6,
                trusted ? "yes" : "no");
    // The second one, before any answer came back: the display's answer is kept, a question is already out.
    QElapsedTimer second;
    second.start();
    parts.permission->isProcessTrusted();
    std::printf("Second trust check: %.3f ms\n", double(second.nsecsElapsed()) / 1e6);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    parts.accessibility->stop();
    return 0;
}

#pragma once

// A timer whose time the test moves, and the services an onboarding is built over.

#include "support/FakePermission.h"
#include "ui/account/LoginFakes.h"
#include "ui/onboarding/OnboardingTimer.h"
#include "ui/onboarding/OnboardingView.h"
#include "ui/shell/PermissionService.h"
#include "ui/shell/ShellFixtures.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace quillmark::test {

class ManualTimer final : public OnboardingTimer {
public:
    struct Entry {
        qint64 due = 0;
        quint64 order = 0;
        std::function<void()> fire;
        bool cancelled = false;
    };

    std::unique_ptr<Pending> start(int milliseconds, std::function<void()> fire) override {
        auto entry = std::make_shared<Entry>(Entry{now + milliseconds, next++, std::move(fire), false});
        entries.push_back(entry);
        return std::make_unique<Handle>(entry);
    }

    // Fires every wait due up to `time`, in order, each at its own moment (`now` is that moment meanwhile).
    void advanceTo(qint64 time) {
        for (;;) {
            std::erase_if(entries, [](const auto& entry) { return entry->cancelled; });
            auto due = std::min_element(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
                return a->due != b->due ? a->due < b->due : a->order < b->order;
            });
            if (due == entries.end() || (*due)->due > time)
                break;
            std::shared_ptr<Entry> entry = *due;
            entries.erase(due);
            now = entry->due;
            entry->cancelled = true;
            entry->fire();
        }
        now = time;
    }
    void advanceBy(qint64 milliseconds) { advanceTo(now + milliseconds); }

    int pendingCount() const {
        return int(std::count_if(entries.begin(), entries.end(), [](const auto& entry) { return !entry->cancelled; }));
    }

    qint64 now = 0;
    quint64 next = 0;
    std::vector<std::shared_ptr<Entry>> entries;

private:
    class Handle final : public Pending {
    public:
        explicit Handle(std::weak_ptr<Entry> entry) : entry_(std::move(entry)) {}
        ~Handle() override {
            if (auto entry = entry_.lock())
                entry->cancelled = true;
        }

    private:
        std::weak_ptr<Entry> entry_;
    };
};

// Everything an OnboardingView needs, each a fake or a service in a chosen state. The policy starts
// `allowed` unless told otherwise.
class OnboardingServices {
public:
    explicit OnboardingServices(bool allowed = true) {
        if (allowed)
            shell.makeAllowed();
    }

    // A newer policy each time, so it replaces the one held.
    void setPolicy(bool blocks) {
        EnvelopeSpec spec = shell.spec();
        spec.revision = ++revision;
        spec.blockedThroughBuild = blocks ? 239 : 1;
        shell.accept(spec);
    }

    OnboardingView* make(qint64 totalSteps = 6) {
        OnboardingView::Services services{
            auth, *shell.policy, *shell.updates, permissions, [this] { return permission.trusted; }, {}, timer};
        services.today = [] { return QDate(2026, 12, 15); };
        services.accessibilityReachable = [this] { return busReachable; };
        return new OnboardingView(
            services, [this] { ++completions; }, totalSteps);
    }

    ShellServices shell;
    ScriptedSignInClient client;
    RecordingAuthService auth{client};
    FakePermission permission;
    PermissionService permissions{permission};
    std::shared_ptr<ManualTimer> timer = std::make_shared<ManualTimer>();
    int completions = 0;
    qint64 revision = 5;
    bool busReachable = true;
};

} // namespace quillmark::test

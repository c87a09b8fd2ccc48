#pragma once

#include "platform/Workspace.h"

#include <functional>
#include <map>
#include <vector>

namespace quillmark {

// A scriptable workspace: tests set the frontmost application and fire activations by hand.
class FakeWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() const override {
        if (onFrontmostAsked)
            onFrontmostAsked();
        return frontmost;
    }

    // `atTypedKey` when set (the desktop told it at the last key), else the frontmost application now.
    std::optional<RunningApplication> frontmostApplicationAtTypedKey() const override {
        return atTypedKey ? *atTypedKey : frontmostApplication();
    }

    void noteTypedKey() override { ++typedKeys; }

    // The frontmost application and every application in `running`.
    std::optional<RunningApplication> runningApplication(qint64 processIdentifier) const override {
        if (frontmost && frontmost->processIdentifier == processIdentifier)
            return frontmost;
        const auto it = running.find(processIdentifier);
        if (it == running.end())
            return std::nullopt;
        return it->second;
    }

    std::vector<ListedRunningApplication> runningApplications() const override { return runningList; }

    int addActivationObserver(ActivationHandler handler) override {
        const int token = nextToken++;
        observers.emplace(token, std::move(handler));
        return token;
    }

    void removeActivationObserver(int token) override { observers.erase(token); }

    // Makes `app` frontmost and notifies the observers, as the desktop would.
    void activate(const RunningApplication& app) {
        frontmost = app;
        const auto copy = observers;
        for (const auto& [token, handler] : copy)
            handler(app);
    }

    quint64 focusedWindow() const override { return focused; }

    // Records the request; the focus moves at once unless `focusRequestsIgnored`.
    void focusWindow(quint64 window) override {
        focusRequests.push_back(window);
        if (!focusRequestsIgnored)
            focused = window;
    }

    void refreshFrontmostApplication() override { ++frontmostRefreshes; }

    std::optional<RunningApplication> frontmost;
    std::function<void()> onFrontmostAsked; // called as the frontmost application is asked
    std::optional<std::optional<RunningApplication>> atTypedKey;
    int typedKeys = 0;
    int frontmostRefreshes = 0;
    quint64 focused = 0;
    std::vector<quint64> focusRequests;
    bool focusRequestsIgnored = false;
    std::map<qint64, RunningApplication> running;
    // What runningApplications() reports, as scripted.
    std::vector<ListedRunningApplication> runningList;
    std::map<int, ActivationHandler> observers;
    int nextToken = 1;
};

} // namespace quillmark

#pragma once

#include "platform/InputSource.h"

#include <map>
#include <mutex>

namespace quillmark {

// A scriptable input source: tests select a source and the observers hear of it, as from the desktop.
class FakeInputSource final : public InputSource {
public:
    explicit FakeInputSource(std::optional<QString> current = QStringLiteral("xkb:us"))
        : current_(std::move(current)) {}

    std::optional<QString> currentInputSourceID() const override {
        std::lock_guard lock(mutex_);
        return current_;
    }

    bool isInputMethodActive() const override {
        std::lock_guard lock(mutex_);
        return inputMethodActive_;
    }

    int addChangeObserver(ChangeHandler handler) override {
        const int token = nextToken_++;
        observers.emplace(token, std::move(handler));
        return token;
    }

    void removeChangeObserver(int token) override { observers.erase(token); }

    // Changes the current source without telling anyone.
    void setCurrent(std::optional<QString> id, bool inputMethodActive = false) {
        std::lock_guard lock(mutex_);
        current_ = std::move(id);
        inputMethodActive_ = inputMethodActive;
    }

    // Selects `id` and notifies the observers (main thread), as a switch by the user would.
    void select(std::optional<QString> id, bool inputMethodActive = false) {
        setCurrent(std::move(id), inputMethodActive);
        const auto copy = observers;
        for (const auto& [token, handler] : copy)
            handler();
    }

    // Main thread only, like the observers themselves.
    std::map<int, ChangeHandler> observers;

private:
    mutable std::mutex mutex_;
    std::optional<QString> current_;
    bool inputMethodActive_ = false;
    int nextToken_ = 1;
};

} // namespace quillmark

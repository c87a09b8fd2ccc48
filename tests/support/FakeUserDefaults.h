#pragma once

#include "support/UserDefaults.h"

#include <mutex>

namespace quillmark {

// User defaults held in memory only, for tests: what a test sets is what the code under test reads.
class FakeUserDefaults final : public UserDefaults {
public:
    // Everything stored, in normalized form (registered defaults excluded).
    QVariantMap storedValues() const {
        std::lock_guard lock(mutex_);
        return values_;
    }

protected:
    std::optional<QVariant> storedValue(const QString& key) const override {
        std::lock_guard lock(mutex_);
        const auto it = values_.constFind(key);
        if (it == values_.constEnd())
            return std::nullopt;
        return *it;
    }

    void store(const QString& key, const std::optional<QVariant>& value) override {
        std::lock_guard lock(mutex_);
        if (value)
            values_.insert(key, *value);
        else
            values_.remove(key);
    }

private:
    mutable std::mutex mutex_;
    QVariantMap values_;
};

} // namespace quillmark

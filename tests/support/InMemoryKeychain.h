#pragma once

#include "account/Keychain.h"

#include <QMap>

namespace quillmark {

// The account's keychain in memory: one value per key, as the Secret Service would keep them. Every call
// completes before it returns.
class InMemoryKeychain final : public Keychain {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override { co_return value(key); }
    QCoro::Task<> save(QString key, QString text) override {
        items.insert(key, text);
        co_return;
    }
    QCoro::Task<> remove(QString key) override {
        items.remove(key);
        co_return;
    }

    std::optional<QString> value(const QString& key) const {
        const auto found = items.constFind(key);
        if (found == items.constEnd())
            return std::nullopt;
        return *found;
    }

    QMap<QString, QString> items;
};

} // namespace quillmark

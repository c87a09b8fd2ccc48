#pragma once

#include "account/Keychain.h"

#include <QMap>

namespace quillmark {

// The account's keychain in memory: one value per key, as the Secret Service would keep them.
class InMemoryKeychain final : public Keychain {
public:
    std::optional<QString> read(const QString& key) override {
        const auto found = items.constFind(key);
        if (found == items.constEnd())
            return std::nullopt;
        return *found;
    }
    void save(const QString& key, const QString& value) override { items.insert(key, value); }
    void remove(const QString& key) override { items.remove(key); }

    QMap<QString, QString> items;
};

} // namespace quillmark

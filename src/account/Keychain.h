#pragma once

#include <QString>

#include <optional>

namespace quillmark {

// Small text values of the account, one Secret Service item each: service "quillmark", the key as the
// account, the text's UTF-8 bytes as the secret. Synchronous for the caller; failures are silent and a
// missing, locked or unreadable item reads as none. Without a Secret Service nothing is written anywhere:
// there is no plain-text fallback.
std::optional<QString> readKeychainString(const QString& key);
// Deletes whatever the key holds, then adds the new value (never an update in place).
void saveKeychainString(const QString& key, const QString& value);
void deleteKeychainItem(const QString& key);

// The same three operations as an object, so the account can be built over an in-memory keychain in tests.
class Keychain {
public:
    virtual ~Keychain() = default;
    virtual std::optional<QString> read(const QString& key) = 0;
    virtual void save(const QString& key, const QString& value) = 0;
    virtual void remove(const QString& key) = 0;
};

class SecretServiceKeychain final : public Keychain {
public:
    std::optional<QString> read(const QString& key) override { return readKeychainString(key); }
    void save(const QString& key, const QString& value) override { saveKeychainString(key, value); }
    void remove(const QString& key) override { deleteKeychainItem(key); }
};

} // namespace quillmark

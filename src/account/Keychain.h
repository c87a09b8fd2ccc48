#pragma once

#include <QCoro/QCoroTask>

#include <QFuture>
#include <QString>

#include <optional>

namespace quillmark {

// Small text values of the account, one Secret Service item each: service "quillmark", the key as the
// account, the text's UTF-8 bytes as the secret. Failures are silent and a missing, locked or unreadable item
// reads as none. Without a Secret Service nothing is written anywhere: there is no plain-text fallback.
//
// A Secret Service call is a D-Bus round trip that can take long (a slow or hung daemon, a keyring being
// unlocked), so none runs on the caller's thread: every call is queued to one long-lived keychain thread and
// the caller awaits the future. The thread works through the calls in the order they were made, so a read
// queued after a save sees the saved value. Callable from any thread; the futures end with none when the
// application quits before the call ran.
QFuture<std::optional<QString>> readKeychainString(const QString& key);
// Deletes whatever the key holds, then adds the new value (never an update in place).
QFuture<void> saveKeychainString(const QString& key, const QString& value);
QFuture<void> deleteKeychainItem(const QString& key);

// The same three operations as an object, so the account can be built over an in-memory keychain in tests.
// Each call is queued when it is made (before the returned task first suspends), so calls made one after the
// other run in that order even when their tasks are awaited later.
class Keychain {
public:
    virtual ~Keychain() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> save(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

class SecretServiceKeychain final : public Keychain {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> save(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
};

} // namespace quillmark

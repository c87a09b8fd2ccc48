#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace quillmark {

// A value of a type that user defaults cannot keep.
class UserDefaultsTypeError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The user's settings: typed values by key, read at the moment of use. A value keeps the type it was stored
// with: booleans, whole numbers (64-bit), floating-point numbers, texts, bytes, points in time, and lists and
// maps of these. A key without a stored value answers with its registered default, which lives in memory
// only. Safe to use from any thread.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // The stored value, else the registered default, else an invalid QVariant. Whole numbers come back as
    // qlonglong, lists as QVariantList, maps as QVariantMap.
    QVariant value(const QString& key) const;

    // Typed reads. A text is only a text; the switch and number reads also convert a number, a switch or a
    // text that spells one ("true"/"false", "yes"/"no", digits), else give false / 0.
    std::optional<QString> string(const QString& key) const;
    bool boolean(const QString& key) const;
    qint64 integer(const QString& key) const;
    double number(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;

    // Stores a value; an invalid QVariant removes the key. Throws UserDefaultsTypeError for a type that cannot
    // be kept (nothing is stored then).
    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Whether a value is stored (registered defaults do not count).
    bool contains(const QString& key) const;

    // Defaults for keys without a stored value; later registrations of a key replace earlier ones.
    void registerDefaults(const QVariantMap& defaults);

    // Called after every set() or remove(), with the key, on the thread that made the change. An observer may
    // read the defaults but must not change them. Returns a token for removeChangeObserver.
    using ChangeObserver = std::function<void(const QString& key)>;
    int addChangeObserver(ChangeObserver observer);
    void removeChangeObserver(int token);

    // Brings a value into the form it is kept in (qlonglong for every whole number, QVariantList for string
    // lists, ...). Throws UserDefaultsTypeError for anything else.
    static QVariant normalized(const QVariant& value);

    // The process-wide defaults of the user, in the file at defaultFilePath(); created on first use.
    static UserDefaults& standard();

    // "$XDG_CONFIG_HOME/quillmark/defaults.json" (XDG_CONFIG_HOME defaults to ~/.config).
    static QString defaultFilePath();

protected:
    virtual std::optional<QVariant> storedValue(const QString& key) const = 0;
    // A value already normalized, or none to remove the key.
    virtual void store(const QString& key, const std::optional<QVariant>& value) = 0;

private:
    void notifyChange(const QString& key);

    mutable std::mutex registeredMutex_;
    QVariantMap registered_;
    std::mutex observersMutex_;
    std::map<int, std::shared_ptr<const ChangeObserver>> observers_;
    int nextObserverToken_ = 1;
};

// User defaults kept in a JSON file that records each value's type. Every change rewrites the whole file
// atomically (a new file renamed over the old), so a save that fails (full disk, read-only folder) leaves the
// last good file as it was; the change stays in memory, the failure is logged and reported by
// lastSaveError(), and the next change tries again with everything. A file that cannot be read as such is
// set aside under a new name (never overwritten) and the defaults start empty.
class FileUserDefaults final : public UserDefaults {
public:
    explicit FileUserDefaults(QString path);

    const QString& path() const { return path_; }

    // Where an unreadable file was moved at load, if that happened.
    std::optional<QString> setAsidePath() const;

    // Why the latest save failed; none once a save succeeds (or before any save).
    std::optional<QString> lastSaveError() const;

    // The file's text for a set of values, and the values of a text (none when it is not such a file).
    static QByteArray encode(const QVariantMap& values);
    static std::optional<QVariantMap> decode(const QByteArray& text);

protected:
    std::optional<QVariant> storedValue(const QString& key) const override;
    void store(const QString& key, const std::optional<QVariant>& value) override;

private:
    void load();
    // Writes the whole file; on failure returns why and leaves the file on disk untouched.
    [[nodiscard]] std::optional<QString> write(const QVariantMap& values) const;

    QString path_;
    mutable std::mutex mutex_;
    QVariantMap values_;
    bool writable_ = true; // false when an unreadable file could not be set aside: it must not be overwritten
    std::optional<QString> setAsidePath_;
    std::optional<QString> lastSaveError_;
};

} // namespace quillmark

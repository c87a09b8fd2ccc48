#include "support/UserDefaults.h"

#include "support/Log.h"
#include "support/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>
#include <limits>
#include <vector>

namespace quillmark {

// ---------------------------------------------------------------------------------------------------------------
// UserDefaults

QVariant UserDefaults::normalized(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
        return qlonglong(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong n = value.toULongLong();
        if (n > qulonglong(std::numeric_limits<qlonglong>::max()))
            throw UserDefaultsTypeError("whole number out of range for user defaults");
        return qlonglong(n);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return value.toByteArray();
    case QMetaType::QDateTime: {
        const QDateTime time = value.toDateTime();
        if (!time.isValid())
            throw UserDefaultsTypeError("invalid point in time for user defaults");
        return QDateTime::fromMSecsSinceEpoch(time.toMSecsSinceEpoch(), Qt::UTC);
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant& element : value.toList())
            list.append(normalized(element));
        return list;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.begin(); it != source.end(); ++it)
            map.insert(it.key(), normalized(it.value()));
        return map;
    }
    default:
        throw UserDefaultsTypeError(std::string("type not kept by user defaults: ") +
                                    (value.metaType().name() ? value.metaType().name() : "invalid"));
    }
}

QVariant UserDefaults::value(const QString& key) const {
    if (auto stored = storedValue(key))
        return *stored;
    std::lock_guard lock(registeredMutex_);
    return registered_.value(key);
}

std::optional<QString> UserDefaults::string(const QString& key) const {
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

bool UserDefaults::boolean(const QString& key) const {
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::LongLong:
        return v.toLongLong() != 0;
    case QMetaType::Double:
        return v.toDouble() != 0.0;
    case QMetaType::QString: {
        const QString text = v.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("yes"))
            return true;
        bool ok = false;
        const double n = text.toDouble(&ok);
        return ok && n != 0.0;
    }
    default:
        return false;
    }
}

qint64 UserDefaults::integer(const QString& key) const {
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (std::isnan(d))
            return 0;
        if (d >= 9.2233720368547758e18)
            return std::numeric_limits<qint64>::max();
        if (d <= -9.2233720368547758e18)
            return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(d);
    }
    case QMetaType::QString: {
        const QString text = v.toString().trimmed();
        bool ok = false;
        const qint64 n = text.toLongLong(&ok);
        if (ok)
            return n;
        const double d = text.toDouble(&ok);
        return ok && std::isfinite(d) && std::fabs(d) < 9.2e18 ? static_cast<qint64>(d) : 0;
    }
    default:
        return 0;
    }
}

double UserDefaults::number(const QString& key) const {
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1.0 : 0.0;
    case QMetaType::LongLong:
        return static_cast<double>(v.toLongLong());
    case QMetaType::Double:
        return v.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok ? d : 0.0;
    }
    default:
        return 0.0;
    }
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const {
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    return std::nullopt;
}

void UserDefaults::set(const QString& key, const QVariant& value) {
    if (!value.isValid()) {
        store(key, std::nullopt);
    } else {
        store(key, normalized(value));
    }
    notifyChange(key);
}

void UserDefaults::remove(const QString& key) {
    store(key, std::nullopt);
    notifyChange(key);
}

int UserDefaults::addChangeObserver(ChangeObserver observer) {
    std::lock_guard lock(observersMutex_);
    const int token = nextObserverToken_++;
    observers_.emplace(token, std::make_shared<const ChangeObserver>(std::move(observer)));
    return token;
}

void UserDefaults::removeChangeObserver(int token) {
    std::lock_guard lock(observersMutex_);
    observers_.erase(token);
}

void UserDefaults::notifyChange(const QString& key) {
    std::vector<std::shared_ptr<const ChangeObserver>> observers;
    {
        // Called without the lock held, so an observer may add or remove observers.
        std::lock_guard lock(observersMutex_);
        for (const auto& [token, observer] : observers_)
            observers.push_back(observer);
    }
    for (const auto& observer : observers)
        (*observer)(key);
}

bool UserDefaults::contains(const QString& key) const {
    return storedValue(key).has_value();
}

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    QVariantMap normalizedDefaults;
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        normalizedDefaults.insert(it.key(), normalized(it.value()));
    std::lock_guard lock(registeredMutex_);
    registered_.insert(normalizedDefaults);
}

QString UserDefaults::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/quillmark/defaults.json");
}

UserDefaults& UserDefaults::standard() {
    static FileUserDefaults instance = [] {
        // The settings say what the user does and where; the folder is the user's alone, also one made by an
        // earlier version for everyone to read.
        const QString path = defaultFilePath();
        privateFiles::makePrivate(QFileInfo(path).absolutePath());
        return FileUserDefaults(path);
    }();
    return instance;
}

// ---------------------------------------------------------------------------------------------------------------
// The file form: {"version": 1, "values": {key: {"type": ..., "value": ...}}}

namespace {

constexpr int fileVersion = 1;

QJsonValue encodeValue(const QVariant& value) {
    QJsonObject o;
    switch (value.typeId()) {
    case QMetaType::Bool:
        o.insert(QStringLiteral("type"), QStringLiteral("boolean"));
        o.insert(QStringLiteral("value"), value.toBool());
        break;
    case QMetaType::LongLong:
        // As text: a JSON number cannot carry every 64-bit integer exactly through every reader.
        o.insert(QStringLiteral("type"), QStringLiteral("integer"));
        o.insert(QStringLiteral("value"), QString::number(value.toLongLong()));
        break;
    case QMetaType::Double: {
        const double d = value.toDouble();
        o.insert(QStringLiteral("type"), QStringLiteral("number"));
        if (std::isfinite(d))
            o.insert(QStringLiteral("value"), d);
        else
            o.insert(QStringLiteral("value"),
                     std::isnan(d) ? QStringLiteral("nan") : (d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf")));
        break;
    }
    case QMetaType::QString:
        o.insert(QStringLiteral("type"), QStringLiteral("string"));
        o.insert(QStringLiteral("value"), value.toString());
        break;
    case QMetaType::QByteArray:
        o.insert(QStringLiteral("type"), QStringLiteral("data"));
        o.insert(QStringLiteral("value"), QString::fromLatin1(value.toByteArray().toBase64()));
        break;
    case QMetaType::QDateTime:
        o.insert(QStringLiteral("type"), QStringLiteral("date"));
        o.insert(QStringLiteral("value"), value.toDateTime().toUTC().toString(Qt::ISODateWithMs));
        break;
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& element : value.toList())
            array.append(encodeValue(element));
        o.insert(QStringLiteral("type"), QStringLiteral("array"));
        o.insert(QStringLiteral("value"), array);
        break;
    }
    case QMetaType::QVariantMap: {
        QJsonObject map;
        const QVariantMap source = value.toMap();
        for (auto it = source.begin(); it != source.end(); ++it)
            map.insert(it.key(), encodeValue(it.value()));
        o.insert(QStringLiteral("type"), QStringLiteral("dictionary"));
        o.insert(QStringLiteral("value"), map);
        break;
    }
    default:
        break; // values are normalized before they get here
    }
    return o;
}

std::optional<QVariant> decodeValue(const QJsonValue& json) {
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject o = json.toObject();
    const QString type = o.value(QLatin1String("type")).toString();
    const QJsonValue v = o.value(QLatin1String("value"));
    if (type == QLatin1String("boolean") && v.isBool())
        return QVariant(v.toBool());
    if (type == QLatin1String("integer") && v.isString()) {
        bool ok = false;
        const qlonglong n = v.toString().toLongLong(&ok);
        return ok ? std::optional<QVariant>(n) : std::nullopt;
    }
    if (type == QLatin1String("number")) {
        if (v.isDouble())
            return QVariant(v.toDouble());
        const QString text = v.toString();
        if (text == QLatin1String("nan"))
            return QVariant(std::numeric_limits<double>::quiet_NaN());
        if (text == QLatin1String("inf"))
            return QVariant(std::numeric_limits<double>::infinity());
        if (text == QLatin1String("-inf"))
            return QVariant(-std::numeric_limits<double>::infinity());
        return std::nullopt;
    }
    if (type == QLatin1String("string") && v.isString())
        return QVariant(v.toString());
    if (type == QLatin1String("data") && v.isString()) {
        auto decoded = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? std::optional<QVariant>(*decoded) : std::nullopt;
    }
    if (type == QLatin1String("date") && v.isString()) {
        const QDateTime time = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
        return time.isValid() ? std::optional<QVariant>(time.toUTC()) : std::nullopt;
    }
    if (type == QLatin1String("array") && v.isArray()) {
        QVariantList list;
        for (const QJsonValue& element : v.toArray()) {
            auto decoded = decodeValue(element);
            if (!decoded)
                return std::nullopt;
            list.append(*decoded);
        }
        return QVariant(list);
    }
    if (type == QLatin1String("dictionary") && v.isObject()) {
        QVariantMap map;
        const QJsonObject source = v.toObject();
        for (auto it = source.begin(); it != source.end(); ++it) {
            auto decoded = decodeValue(it.value());
            if (!decoded)
                return std::nullopt;
            map.insert(it.key(), *decoded);
        }
        return QVariant(map);
    }
    return std::nullopt;
}

} // namespace

QByteArray FileUserDefaults::encode(const QVariantMap& values) {
    QJsonObject encoded;
    for (auto it = values.begin(); it != values.end(); ++it)
        encoded.insert(it.key(), encodeValue(it.value()));
    QJsonObject root;
    root.insert(QStringLiteral("version"), fileVersion);
    root.insert(QStringLiteral("values"), encoded);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<QVariantMap> FileUserDefaults::decode(const QByteArray& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    if (root.value(QLatin1String("version")).toInt(-1) != fileVersion ||
        !root.value(QLatin1String("values")).isObject())
        return std::nullopt;
    QVariantMap values;
    const QJsonObject encoded = root.value(QLatin1String("values")).toObject();
    for (auto it = encoded.begin(); it != encoded.end(); ++it) {
        auto decoded = decodeValue(it.value());
        if (!decoded)
            return std::nullopt; // one unreadable entry makes the file unreadable: it is set aside whole
        values.insert(it.key(), *decoded);
    }
    return values;
}

// ---------------------------------------------------------------------------------------------------------------
// FileUserDefaults

FileUserDefaults::FileUserDefaults(QString path) : path_(std::move(path)) {
    load();
}

void FileUserDefaults::load() {
    QFile file(path_);
    if (!file.exists())
        return;
    privateFiles::makePrivate(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        // Unreadable now is not the same as unwanted: keep it and stay in memory.
        writable_ = false;
        qCWarning(lcApp, "Failed to read user defaults from %s: %s", qPrintable(log::privateValue(path_)),
                  qPrintable(file.errorString()));
        return;
    }
    const QByteArray text = file.readAll();
    file.close();
    if (auto values = decode(text)) {
        values_ = std::move(*values);
        return;
    }

    // Not a defaults file we can read. Move it aside under a new name so that nothing the user had is lost
    // when the next change writes a fresh file.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString aside = path_ + QStringLiteral(".corrupt-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path_ + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    if (QFile::rename(path_, aside)) {
        setAsidePath_ = aside;
        qCWarning(lcApp, "User defaults file could not be read; moved it to %s and started empty",
                  qPrintable(log::privateValue(aside)));
    } else {
        writable_ = false;
        qCWarning(lcApp, "User defaults file could not be read nor moved aside; changes stay in memory: %s",
                  qPrintable(log::privateValue(path_)));
    }
}

std::optional<QString> FileUserDefaults::setAsidePath() const {
    std::lock_guard lock(mutex_);
    return setAsidePath_;
}

std::optional<QVariant> FileUserDefaults::storedValue(const QString& key) const {
    std::lock_guard lock(mutex_);
    const auto it = values_.constFind(key);
    if (it == values_.constEnd())
        return std::nullopt;
    return *it;
}

void FileUserDefaults::store(const QString& key, const std::optional<QVariant>& value) {
    std::lock_guard lock(mutex_);
    if (value)
        values_.insert(key, *value);
    else if (values_.remove(key) == 0)
        return;
    if (!writable_)
        return;
    lastSaveError_ = write(values_);
    if (lastSaveError_) {
        qCWarning(lcApp,
                  "Failed to save user defaults to %s: %s; the previous file is kept and the next change "
                  "saves again",
                  qPrintable(log::privateValue(path_)), qPrintable(*lastSaveError_));
    }
}

std::optional<QString> FileUserDefaults::lastSaveError() const {
    std::lock_guard lock(mutex_);
    return lastSaveError_;
}

std::optional<QString> FileUserDefaults::write(const QVariantMap& values) const {
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QFileInfo(folder).isDir() && !privateFiles::makePrivateFolder(folder))
        return QStringLiteral("could not create the folder");
    // QSaveFile writes a new file beside the old one and renames it over the old only when asked to commit;
    // without a commit the new file is removed and the old one stays as it was. Unbuffered, so that a short
    // write (full disk) shows here: a buffered one fails only in commit's flush, which commit ignores and
    // then renames a truncated file over the good one.
    QSaveFile file(path_);
    const QByteArray text = encode(values);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    // The new file replaces the old one whole, permissions included.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (file.write(text) != text.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace quillmark

#include "platform/x11/XdgLoginItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace quillmark {

XdgLoginItem::XdgLoginItem(QString executable, QString entryPath)
    : executable_(std::move(executable)), entryPath_(std::move(entryPath)) {}

QString XdgLoginItem::defaultEntryPath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart/quillmark.desktop");
}

QString XdgLoginItem::execValue(const QString& executable) {
    // Two levels, as the desktop-entry format reads them: inside a quoted argument ", `, $ and \ are escaped with
    // a backslash; then the value as a whole is a string, in which every backslash is itself escaped. A % would
    // start a field code, so it is doubled.
    QString quoted;
    quoted.reserve(executable.size() + 8);
    for (const QChar c : executable) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted.append(QLatin1Char('\\'));
        quoted.append(c);
    }
    QString value = QLatin1Char('"') + quoted + QStringLiteral("\" --login");
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return value;
}

std::optional<QByteArray> XdgLoginItem::entryText(const QString& executable) {
    for (const QChar c : executable) {
        if (c.category() == QChar::Other_Control)
            return std::nullopt;
    }
    return QByteArrayLiteral("[Desktop Entry]\nType=Application\nName=Quillmark\nExec=") +
           execValue(executable).toUtf8() +
           QByteArrayLiteral("\nIcon=quillmark\nX-GNOME-Autostart-enabled=true\nNoDisplay=true\n");
}

bool XdgLoginItem::isEnabled() const {
    QFile file(entryPath_);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // An entry the user switched off in the desktop's settings stays in place with Hidden=true.
    const QByteArray text = file.readAll();
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed == "Hidden=true" || trimmed == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    return true;
}

bool XdgLoginItem::setEnabled(bool enabled, QString& error) {
    if (!enabled) {
        QFile file(entryPath_);
        if (!file.exists() || file.remove())
            return true;
        error = file.errorString();
        return false;
    }
    const std::optional<QByteArray> text = entryText(executable_);
    if (!text) {
        error = QStringLiteral("The program's path holds a control character");
        return false;
    }
    const QString folder = QFileInfo(entryPath_).absolutePath();
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("Cannot create the folder %1").arg(folder);
        return false;
    }
    QSaveFile file(entryPath_);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    file.write(*text);
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

} // namespace quillmark

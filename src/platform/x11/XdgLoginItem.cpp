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

QByteArray XdgLoginItem::entryText(const QString& executable) {
    // Desktop-entry Exec quoting: a path with spaces or specials is double-quoted with \ escapes.
    QString quoted = executable;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""))
        .replace(QLatin1Char('`'), QStringLiteral("\\`"))
        .replace(QLatin1Char('$'), QStringLiteral("\\$"));
    return QByteArrayLiteral("[Desktop Entry]\nType=Application\nName=Quillmark\nExec=\"") + quoted.toUtf8() +
           QByteArrayLiteral("\" --login\nIcon=quillmark\nX-GNOME-Autostart-enabled=true\nNoDisplay=true\n");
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

bool XdgLoginItem::setEnabled(bool enabled) {
    if (!enabled)
        return !QFileInfo::exists(entryPath_) || QFile::remove(entryPath_);
    QDir().mkpath(QFileInfo(entryPath_).absolutePath());
    QSaveFile file(entryPath_);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(entryText(executable_));
    return file.commit();
}

} // namespace quillmark

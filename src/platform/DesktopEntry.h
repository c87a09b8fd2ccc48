#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

namespace quillmark {

// The keys of the "[Desktop Entry]" group of a desktop entry file. A parser of our own: QSettings reads such
// files as INI and mangles them (commas become lists, backslashes and ";" are taken apart, localised keys
// are lost). Only what the applications list needs is read; nothing here ever runs Exec or TryExec.
class DesktopEntry {
public:
    // Parses file contents (UTF-8). Lines before the first group and groups other than "[Desktop Entry]" are
    // ignored; a repeated key keeps its first value; escapes (\s \n \t \r \\) in values are decoded.
    static DesktopEntry parse(const QByteArray& contents);
    // Reads and parses a file; none when it cannot be read.
    static std::optional<DesktopEntry> read(const QString& path);

    // True when the file had a "[Desktop Entry]" group.
    bool hasEntryGroup() const { return hasEntryGroup_; }
    // The value of a key as written, with no locale applied: value("Name") never reads "Name[de]".
    QString value(const QString& key) const;
    bool boolean(const QString& key) const { return value(key) == QLatin1String("true"); }

    // What the applications list asks of an entry.
    bool isApplication() const { return value(QStringLiteral("Type")) == QLatin1String("Application"); }
    bool isShown() const { return !boolean(QStringLiteral("Hidden")) && !boolean(QStringLiteral("NoDisplay")); }
    QString name() const { return value(QStringLiteral("Name")); }
    QString icon() const { return value(QStringLiteral("Icon")); }
    QString startupWMClass() const { return value(QStringLiteral("StartupWMClass")); }

private:
    bool hasEntryGroup_ = false;
    std::map<QString, QString> values_;
};

} // namespace quillmark

#pragma once

#include "platform/LoginItem.h"

#include <QString>

#include <optional>

namespace quillmark {

// The login item as an XDG autostart entry: "$XDG_CONFIG_HOME/autostart/quillmark.desktop". The entry starts
// the program with "--login", so a start at login can be told from a start by the user.
class XdgLoginItem final : public LoginItem {
public:
    // `executable` is what the entry starts.
    explicit XdgLoginItem(QString executable, QString entryPath = defaultEntryPath());

    bool isEnabled() const override;
    bool setEnabled(bool enabled, QString& error) override;

    static QString defaultEntryPath();
    // The entry's text for an executable; none for a path with a control character, which no Exec line can
    // carry.
    static std::optional<QByteArray> entryText(const QString& executable);
    // The Exec value that starts exactly `executable` with "--login", quoted for the desktop-entry format.
    static QString execValue(const QString& executable);

private:
    QString executable_;
    QString entryPath_;
};

} // namespace quillmark

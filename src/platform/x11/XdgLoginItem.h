#pragma once

#include "platform/LoginItem.h"

#include <QString>

namespace quillmark {

// The login item as an XDG autostart entry: "$XDG_CONFIG_HOME/autostart/quillmark.desktop". The entry starts
// the program with "--login", so a start at login can be told from a start by the user.
class XdgLoginItem final : public LoginItem {
public:
    // `executable` is what the entry starts.
    explicit XdgLoginItem(QString executable, QString entryPath = defaultEntryPath());

    bool isEnabled() const override;
    bool setEnabled(bool enabled) override;

    static QString defaultEntryPath();
    // The entry's text for an executable.
    static QByteArray entryText(const QString& executable);

private:
    QString executable_;
    QString entryPath_;
};

} // namespace quillmark

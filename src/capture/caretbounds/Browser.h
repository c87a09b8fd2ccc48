#pragma once

#include <QList>
#include <QSet>
#include <QString>

namespace quillmark {

// A web browser whose pages the cursor context describes, recognised by its bundle identifier (compared
// exactly). Equality and hashing use every field, `isEnabled` included.
struct Browser {
    QString bundleID;
    QString name;
    bool isEnabled = true;

    Browser(QString bundleID, QString name, bool isEnabled);

    Browser toggled() const { return Browser(bundleID, name, !isEnabled); }
    Browser withEnabled(bool enabled) const { return Browser(bundleID, name, enabled); }
    Browser disabled() const { return withEnabled(false); }

    bool operator==(const Browser&) const = default;

    // The browsers known out of the box, every one enabled.
    static const Browser safari;
    static const Browser chrome;
    static const Browser firefox;
    static const Browser edge;
    static const Browser arc;
    static const Browser brave;
    static const Browser opera;
    static const Browser vivaldi;
    static const Browser tor;
    static const Browser helium;
    static const Browser orion;
    static const Browser duckDuckGo;
    static const Browser waterfox;
    static const Browser libreWolf;
    static const Browser chromium;
    static const Browser yandex;
    static const Browser dia;
    static const Browser zen;
};

size_t qHash(const Browser& browser, size_t seed = 0) noexcept;

// The 18 browsers known out of the box, in their table order.
const QList<Browser>& defaultBrowserList();
// The same browsers as a set, built once.
const QSet<Browser>& defaultBrowsers();
// defaultBrowsers plus `extra`; an extra record identical to a default one changes nothing.
QSet<Browser> defaultBrowsersPlus(const QList<Browser>& extra);

} // namespace quillmark

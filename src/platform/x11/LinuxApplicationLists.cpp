#include "platform/x11/LinuxApplicationLists.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace quillmark {

namespace {

QString normalized(const QString& identifier) {
    QString id = identifier.trimmed().toLower();
    if (id.endsWith(QLatin1String(".desktop")))
        id.chop(8);
    return id;
}

bool listed(const QString& identifier, const QSet<QString>& names) { return names.contains(normalized(identifier)); }

PasteChord pasteKeys(const QString& identifier);

bool isLibreOffice(const QString& normalizedIdentifier) {
    return normalizedIdentifier.startsWith(QLatin1String("libreoffice")) ||
           normalizedIdentifier.startsWith(QLatin1String("org.libreoffice.")) ||
           normalizedIdentifier == QLatin1String("soffice");
}

bool isAbiWord(const QString& normalizedIdentifier) {
    return normalizedIdentifier == QLatin1String("abiword") ||
           normalizedIdentifier == QLatin1String("com.abisource.abiword");
}

} // namespace

bool isLinuxChromiumBrowser(const QString& identifier) {
    static const QSet<QString> names{
        "google-chrome",   "google-chrome-stable", "google-chrome-beta", "google-chrome-unstable",
        "com.google.chrome", "chromium",           "chromium-browser",   "org.chromium.chromium",
        "brave-browser",   "brave",                "com.brave.browser",  "microsoft-edge",
        "microsoft-edge-stable", "microsoft-edge-beta", "microsoft-edge-dev", "com.microsoft.edge",
        "vivaldi",         "vivaldi-stable",       "com.vivaldi.vivaldi", "opera",
        "com.opera.opera", "yandex-browser",       "yandex-browser-stable", "thorium-browser",
    };
    return listed(identifier, names);
}

bool isLinuxElectronApp(const QString& identifier) {
    static const QSet<QString> names{
        "code",           "code-oss",         "code-insiders",      "com.visualstudio.code",
        "codium",         "vscodium",         "com.vscodium.codium", "cursor",
        "slack",          "com.slack.slack",  "discord",            "com.discordapp.discord",
        "notion-app",     "notion-app-enhanced", "obsidian",        "md.obsidian.obsidian",
        "signal-desktop", "signal",           "org.signal.signal",  "element-desktop",
        "element",        "im.riot.riot",     "teams-for-linux",    "com.github.ismaelmartinez.teams_for_linux",
        "figma-linux",    "io.github.figma_linux.figma_linux", "postman", "com.getpostman.postman",
        "1password",      "bitwarden",        "com.bitwarden.desktop", "mattermost-desktop",
        "com.mattermost.desktop", "claude-desktop", "chatgpt-desktop", "linear",
    };
    if (listed(identifier, names))
        return true;
    return normalized(identifier).contains(QLatin1String("electron"));
}

bool isLinuxTerminal(const QString& identifier) {
    static const QSet<QString> names{
        "org.gnome.terminal", "gnome-terminal",  "gnome-terminal-server", "org.gnome.console",
        "kgx",                "org.gnome.ptyxis", "ptyxis",               "konsole",
        "org.kde.konsole",    "yakuake",         "org.kde.yakuake",       "xterm",
        "uxterm",             "rxvt",            "urxvt",                 "rxvt-unicode",
        "xfce4-terminal",     "terminator",      "tilix",                 "com.gexperts.tilix",
        "lxterminal",         "qterminal",       "mate-terminal",         "sakura",
        "guake",              "terminology",     "foot",                  "footclient",
        "st",                 "st-256color",     "stterm",                "kitty",
        "alacritty",          "org.alacritty.alacritty", "wezterm",       "org.wezfurlong.wezterm",
        "blackbox",           "com.raggesilver.blackbox", "deepin-terminal", "cool-retro-term",
        "tabby",              "hyper",           "warp",                  "dev.warp.warp",
        "contour",            "io.elementary.terminal", "cosmic-term",    "com.system76.cosmicterm",
        "debian-xterm",       "debian-uxterm",
    };
    return listed(identifier, names);
}

std::chrono::microseconds linuxKeyPause(const QString& identifier) {
    const QString id = normalized(identifier);
    // AbiWord drops Deletes posted closer together than this (fewer than 12 ms apart, 1 to 4 of 15 runs of ten
    // Deletes lost a key); LibreOffice needs no more, as each repeated press reaches it a millisecond apart.
    // Before a paste AbiWord is given no Deletes at all (see linuxPasteChord); this is for the other erasing.
    if (isAbiWord(id))
        return std::chrono::microseconds(12000);
    return std::chrono::microseconds(1000);
}

PasteChord linuxPasteChord(const QString& identifier) {
    PasteChord chord = pasteKeys(identifier);
    chord.keyPause = linuxKeyPause(identifier);
    // LibreOffice drops a Delete (or a key typed again) stamped in the same millisecond as the release of the
    // same key before it while it is behind; AbiWord drops keys while behind too. Everywhere else the press goes
    // out at once: the display's hold of a press costs 1-2 ms a key.
    const QString id = normalized(identifier);
    chord.repeatsStampedApart = isLibreOffice(id) || isAbiWord(id);
    // LibreOffice keeps the list of formats it last read from the clipboard for up to two seconds (of its clock,
    // in whole seconds) and asks the owner for the best of those, whoever owns the clipboard now: after the
    // user's content came back with formats ours lacks (a copy made in LibreOffice itself), the next paste asked
    // for one of those and pasted nothing.
    if (isLibreOffice(id))
        chord.formatsKeptFor = std::chrono::milliseconds(2050);
    // Chromium fetches a paste once, asks for the formats with every key it takes meanwhile and inserts what a
    // second fetch gets, which came more than 150 ms after the last question in 1 of 80 runs of key rollover.
    if (isLinuxChromiumBrowser(identifier) || isLinuxElectronApp(identifier))
        chord.fetchQuiet = std::chrono::milliseconds(400);
    // AbiWord runs BackSpace and Delete from an idle callback and, until that has run, drops every editing key
    // it takes (typed characters, the paste chord, the next Delete): its guard against a held key's repeats
    // piling up. Whatever reaches it while it is still busy with the key before is lost, whatever the pause
    // (even 12 ms lost a key now and then, and the user's own keys come when they come). Shift+Left is taken
    // at once there, and its paste replaces the selection.
    if (isAbiWord(normalized(identifier)))
        chord.erase = EraseBy::selecting;
    // Chromium's first fetch comes from the browser at once; the second comes from the page once it takes the
    // chord, which a page busy with its accessibility (a long page, a loaded machine) did up to 3.8 s later.
    if (isLinuxChromiumBrowser(identifier)) {
        chord.fetchesPerPaste = 2;
        chord.longestFetchWait = std::chrono::seconds(10);
    }
    return chord;
}

namespace {

PasteChord pasteKeys(const QString& identifier) {
    const QString id = normalized(identifier);
    // xterm pastes no clipboard from the keyboard as it comes (Control+Shift+V types a literal ^V there); its
    // Shift+Insert pastes the primary selection.
    static const QSet<QString> primaryReaders{QStringLiteral("xterm"), QStringLiteral("uxterm"),
                                              QStringLiteral("debian-xterm"), QStringLiteral("debian-uxterm")};
    if (primaryReaders.contains(id))
        return PasteChord{KeyChord{keycode::insert, modifier::shift}, PasteSelection::primary};
    // Terminals whose clipboard chord is not Control+Shift+V.
    static const QHash<QString, KeyChord> exceptions{
        {QStringLiteral("urxvt"), KeyChord{keycode::v, modifier::control | modifier::option}},
        {QStringLiteral("rxvt-unicode"), KeyChord{keycode::v, modifier::control | modifier::option}},
    };
    if (const auto it = exceptions.constFind(id); it != exceptions.constEnd())
        return PasteChord{*it};
    if (isLinuxTerminal(identifier))
        return PasteChord{KeyChord{keycode::v, modifier::control | modifier::shift}};
    return PasteChord{};
}

} // namespace

} // namespace quillmark

#include "Browser.h"

#include <QHash>

namespace quillmark {

Browser::Browser(QString bundleID_, QString name_, bool isEnabled_)
    : bundleID(std::move(bundleID_)), name(std::move(name_)), isEnabled(isEnabled_) {}

const Browser Browser::safari{QStringLiteral("com.apple.Safari"), QStringLiteral("Safari"), true};
const Browser Browser::chrome{QStringLiteral("com.google.Chrome"), QStringLiteral("Chrome"), true};
const Browser Browser::firefox{QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"), true};
const Browser Browser::edge{QStringLiteral("com.microsoft.edgemac"), QStringLiteral("Edge"), true};
const Browser Browser::arc{QStringLiteral("company.thebrowser.Browser"), QStringLiteral("Arc"), true};
const Browser Browser::brave{QStringLiteral("com.brave.Browser"), QStringLiteral("Brave"), true};
const Browser Browser::opera{QStringLiteral("com.operasoftware.Opera"), QStringLiteral("Opera"), true};
const Browser Browser::vivaldi{QStringLiteral("com.vivaldi.Vivaldi"), QStringLiteral("Vivaldi"), true};
const Browser Browser::tor{QStringLiteral("com.torproject.tor"), QStringLiteral("Tor"), true};
const Browser Browser::helium{QStringLiteral("net.imput.helium"), QStringLiteral("Helium"), true};
const Browser Browser::orion{QStringLiteral("com.kagi.kagimacOS"), QStringLiteral("Orion"), true};
const Browser Browser::duckDuckGo{QStringLiteral("com.duckduckgo.macos.browser"), QStringLiteral("DuckDuckGo"), true};
const Browser Browser::waterfox{QStringLiteral("net.waterfox.waterfox"), QStringLiteral("Waterfox"), true};
const Browser Browser::libreWolf{QStringLiteral("io.gitlab.librewolf-community"), QStringLiteral("LibreWolf"), true};
const Browser Browser::chromium{QStringLiteral("org.chromium.Chromium"), QStringLiteral("Chromium"), true};
const Browser Browser::yandex{QStringLiteral("ru.yandex.desktop.yandex-browser"), QStringLiteral("Yandex"), true};
const Browser Browser::dia{QStringLiteral("company.thebrowser.dia"), QStringLiteral("Dia"), true};
const Browser Browser::zen{QStringLiteral("app.zen-browser.zen"), QStringLiteral("Zen"), true};

size_t qHash(const Browser& browser, size_t seed) noexcept {
    return qHashMulti(seed, browser.bundleID, browser.name, browser.isEnabled);
}

const QList<Browser>& defaultBrowserList() {
    static const QList<Browser> list{
        Browser::safari,   Browser::chrome,    Browser::firefox,  Browser::edge,   Browser::arc,   Browser::brave,
        Browser::opera,    Browser::vivaldi,   Browser::tor,      Browser::helium, Browser::orion, Browser::duckDuckGo,
        Browser::waterfox, Browser::libreWolf, Browser::chromium, Browser::yandex, Browser::dia,   Browser::zen,
    };
    return list;
}

const QSet<Browser>& defaultBrowsers() {
    static const QSet<Browser> set = [] {
        QSet<Browser> s;
        s.reserve(18);
        for (const Browser& browser : defaultBrowserList())
            s.insert(browser);
        return s;
    }();
    return set;
}

QSet<Browser> defaultBrowsersPlus(const QList<Browser>& extra) {
    QSet<Browser> set = defaultBrowsers();
    for (const Browser& browser : extra)
        set.insert(browser);
    return set;
}

} // namespace quillmark

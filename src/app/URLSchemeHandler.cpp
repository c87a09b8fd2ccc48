#include "app/URLSchemeHandler.h"

#include "account/SharedSyncService.h"
#include "support/Log.h"
#include "support/Scheduler.h"

#include <QUrl>

namespace quillmark {

namespace {
QCoro::Task<> runSync(SharedSyncService* sync) {
    {
        auto awaited = sync->sync();
        co_await awaited;
    }
}
} // namespace

URLSchemeHandler::URLSchemeHandler(SharedSyncService& sync, Scheduler& scheduler)
    : sync_(sync), scheduler_(scheduler) {}

std::optional<URLSchemeHandler::Parts> URLSchemeHandler::split(const QString& text) {
    if (!QUrl(text, QUrl::StrictMode).isValid())
        return std::nullopt;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0 || !text.mid(colon + 1).startsWith(QLatin1String("//")))
        return std::nullopt;
    const qsizetype start = colon + 3;
    qsizetype end = start;
    while (end < text.size() && text[end] != QLatin1Char('/') && text[end] != QLatin1Char('?') &&
           text[end] != QLatin1Char('#'))
        ++end;
    QString authority = text.mid(start, end - start);
    // user@host:port: the host is what stands between the user part and the port.
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        authority = authority.mid(at + 1);
    if (!authority.startsWith(QLatin1Char('['))) {
        const qsizetype portColon = authority.indexOf(QLatin1Char(':'));
        if (portColon >= 0)
            authority = authority.left(portColon);
    }
    return Parts{text.left(colon), authority};
}

void URLSchemeHandler::handleURL(const QString& text) {
    const auto parts = split(text);
    if (!parts || parts->scheme != QLatin1String("quillmark") || parts->host != QLatin1String("sync"))
        return;
    qCInfo(lcURLScheme) << "Group sync requested";
    SharedSyncService* sync = &sync_;
    scheduler_.nextTurn([sync] { runSync(sync); });
}

} // namespace quillmark

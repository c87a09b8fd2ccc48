#include "account/SharedSyncService.h"

#include "library/SharedSnippetCache.h"

#include <QUrl>

namespace quillmark {

namespace {

// Query values keep the unreserved characters and the sub-delimiters that cannot end or split an item;
// "&", "=", "+", "#" and "%" are always encoded.
QString queryValue(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral(":/?@!$'()*,;")));
}

} // namespace

int SharedSyncService::observe(std::function<void()>) {
    return 0;
}

void SharedSyncService::removeObserver(int) {}

QCoro::Task<> SharedSyncService::unsubscribe(QString) {
    throw CancellationError();
    co_return;
}

QString SharedSyncService::makeSyncPath(const QString& since, const std::optional<QString>& cursor, int limit) {
    QString path =
        QStringLiteral("/me/sync?since=") + queryValue(since) + QStringLiteral("&limit=") + QString::number(limit);
    if (cursor)
        path += QStringLiteral("&cursor=") + queryValue(*cursor);
    return path;
}

} // namespace quillmark

#include "account/ServiceOrigin.h"

#include <QUrl>

namespace quillmark {

QString accountServiceOrigin(const QString& configured) {
    const QUrl url(configured, QUrl::StrictMode);
    if (configured.isEmpty() || !url.isValid() || url.host().isEmpty() || !url.path().isEmpty() || url.hasQuery() ||
        url.hasFragment() || !url.userInfo().isEmpty())
        return {};
    if (url.scheme() == QLatin1String("https"))
        return configured;
    if (url.scheme() == QLatin1String("http") &&
        (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost")))
        return configured;
    return {};
}

} // namespace quillmark

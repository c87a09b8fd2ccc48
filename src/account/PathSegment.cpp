#include "account/PathSegment.h"

#include <QByteArray>

namespace quillmark {

std::optional<QString> pathSegment(const QString& id) {
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        return std::nullopt;
    // QByteArray::toPercentEncoding keeps exactly the unreserved characters unless told otherwise.
    return QString::fromLatin1(id.toUtf8().toPercentEncoding());
}

std::optional<QString> groupSubscriptionPath(const QString& groupId) {
    const auto segment = pathSegment(groupId);
    if (!segment)
        return std::nullopt;
    return QStringLiteral("/groups/") + *segment + QStringLiteral("/subscribe");
}

} // namespace quillmark

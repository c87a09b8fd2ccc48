#pragma once

#include <QString>

#include <optional>

namespace quillmark {

// An id as one segment of a request path: every byte of its UTF-8 form outside A-Z, a-z, 0-9 and "-._~" is
// percent-encoded, so the id can neither leave its segment nor add a query or fragment. "", "." and ".."
// would name another resource and give none.
std::optional<QString> pathSegment(const QString& id);

// "/groups/<id>/subscribe", or none for an id that is no segment.
std::optional<QString> groupSubscriptionPath(const QString& groupId);

} // namespace quillmark

#pragma once

#include "library/FillInField.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace quillmark {

struct Snippet;

// Asks the user for a snippet's fill-in values. Called off the main thread; blocks its caller until the
// form is answered. None means the user cancelled.
class FillInProvider {
public:
    virtual ~FillInProvider() = default;
    virtual std::optional<QHash<QString, QString>> requestFillInValues(const Snippet& snippet,
                                                                       const QList<FillInField>& fields) = 0;
};

} // namespace quillmark

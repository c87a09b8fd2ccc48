#pragma once

#include "library/DatabaseQueue.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quillmark {

// The ordered, named schema migrations of the library database. A migration, once applied, is never edited
// or repeated; the schema changes only through this list.
class Migrations {
public:
    // The bookkeeping table of applied migration identifiers.
    static constexpr const char* bookkeepingTable = "schemaMigrations";

    // Identifiers in registration order.
    static QStringList identifiers();

    // Applies every registered migration not yet recorded, in order, each in its own transaction with
    // foreign-key enforcement off and a whole-database foreign-key check before commit. Stops at the first
    // failure (earlier migrations stay applied) and throws it. `upTo`, when given, stops after that
    // identifier (used to build databases of older schema versions).
    static void apply(DatabaseQueue& queue, const std::optional<QString>& upTo = std::nullopt);

    // The identifiers recorded as applied.
    static QStringList applied(DatabaseQueue& queue);
};

} // namespace quillmark

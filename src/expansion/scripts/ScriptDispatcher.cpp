#include "expansion/scripts/ScriptDispatcher.h"

#include "support/UserDefaults.h"

#include <cmath>

namespace quillmark {

double scriptTimeout(const UserDefaults& defaults) {
    const QVariant stored = defaults.value(QStringLiteral("scriptTimeout"));
    switch (stored.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong: {
        const double seconds = stored.toDouble();
        // NaN fails the comparison and takes the floor like any value below one second.
        return seconds >= 1.0 ? std::min(seconds, 28.0) : 1.0;
    }
    default:
        return 5.0;
    }
}

ScriptDispatcher makeScriptDispatcher(const UserDefaults& defaults) {
    return ScriptDispatcher(scriptTimeout(defaults));
}

} // namespace quillmark

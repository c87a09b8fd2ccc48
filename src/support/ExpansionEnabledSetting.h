#pragma once

#include "support/UserDefaults.h"

#include <QString>

namespace quillmark {

// The user default "expansionEnabled": whether the user has text expansion switched on. Never set counts as
// on, the value the application registers at launch, so that every reader agrees before and after.
inline QString expansionEnabledKey() {
    return QStringLiteral("expansionEnabled");
}

inline bool isExpansionEnabled(const UserDefaults& defaults) {
    return defaults.value(expansionEnabledKey()).isValid() ? defaults.boolean(expansionEnabledKey()) : true;
}

inline void setExpansionEnabled(UserDefaults& defaults, bool enabled) {
    defaults.set(expansionEnabledKey(), enabled);
}

// Flips the setting; answers the new value.
inline bool toggleExpansionEnabled(UserDefaults& defaults) {
    const bool enabled = !isExpansionEnabled(defaults);
    setExpansionEnabled(defaults, enabled);
    return enabled;
}

} // namespace quillmark

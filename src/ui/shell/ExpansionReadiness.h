#pragma once

#include <QString>

namespace quillmark {

// Why text expansion runs or not: the first condition that fails, in this order. The menu, the library
// window's banner and onboarding all show it.
enum class ExpansionReadiness { checking, accessibilityRequired, paused, secureInput, monitorUnavailable, ready };

// Translated texts; the English text is the translation key.
QString readinessTitle(ExpansionReadiness readiness);
// `accessibilityBusSwitchedOn`: the accessibility bus was off at launch and Quillmark switched it on; the
// details then add that applications started before need a restart.
QString readinessDetail(ExpansionReadiness readiness, bool accessibilityBusSwitchedOn = false);

} // namespace quillmark

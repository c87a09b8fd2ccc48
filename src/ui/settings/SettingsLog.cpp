#include "ui/settings/SettingsLog.h"

namespace quillmark {

Q_LOGGING_CATEGORY(lcSettings, "app.quillmark.Settings")
Q_LOGGING_CATEGORY(lcStatsViewModel, "app.quillmark.StatsViewModel")

} // namespace quillmark

#include "ui/settings/SettingsLog.h"

namespace quillmark {

Q_LOGGING_CATEGORY(lcSettings, "app.quillmark.Settings")

} // namespace quillmark

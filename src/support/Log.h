#pragma once

#include <QLoggingCategory>
#include <QString>

// Logging categories: "app.quillmark.<component>". A message is one short sentence with no closing period;
// a failure says what was being done, then ": " and the error's text.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcAuthService)
Q_DECLARE_LOGGING_CATEGORY(lcDatabaseManager)
Q_DECLARE_LOGGING_CATEGORY(lcExpansionCoordinator)
Q_DECLARE_LOGGING_CATEGORY(lcInlineSearch)
Q_DECLARE_LOGGING_CATEGORY(lcKeystrokeMonitor)
Q_DECLARE_LOGGING_CATEGORY(lcMainViewModel)
Q_DECLARE_LOGGING_CATEGORY(lcSharedSync)
Q_DECLARE_LOGGING_CATEGORY(lcSSE)
Q_DECLARE_LOGGING_CATEGORY(lcSync)
Q_DECLARE_LOGGING_CATEGORY(lcURLScheme)

namespace quillmark::log {

// Values that may identify the user (paths, typed text, e-mail addresses, server messages) are logged
// through privateValue: they appear as "<private>" unless private logging was switched on, either with
// setPrivateValuesShown(true) or with the environment variable QUILLMARK_LOG_PRIVATE=1 (for debugging).
QString privateValue(const QString& value);
void setPrivateValuesShown(bool shown);
bool privateValuesShown();

} // namespace quillmark::log

#include "support/Log.h"

#include <atomic>

Q_LOGGING_CATEGORY(lcApp, "app.quillmark.app")
Q_LOGGING_CATEGORY(lcAuthService, "app.quillmark.AuthService")
Q_LOGGING_CATEGORY(lcDatabaseManager, "app.quillmark.DatabaseManager")
Q_LOGGING_CATEGORY(lcExpansionCoordinator, "app.quillmark.ExpansionCoordinator")
Q_LOGGING_CATEGORY(lcInlineSearch, "app.quillmark.InlineSearch")
Q_LOGGING_CATEGORY(lcKeystrokeMonitor, "app.quillmark.KeystrokeMonitor")
Q_LOGGING_CATEGORY(lcMainViewModel, "app.quillmark.MainViewModel")
Q_LOGGING_CATEGORY(lcSharedSync, "app.quillmark.SharedSync")
Q_LOGGING_CATEGORY(lcSSE, "app.quillmark.SSE")
Q_LOGGING_CATEGORY(lcSync, "app.quillmark.sync")
Q_LOGGING_CATEGORY(lcURLScheme, "app.quillmark.URLScheme")

namespace quillmark::log {
namespace {
std::atomic<int>& shownFlag() {
    // -1: not decided yet, read the environment on first use.
    static std::atomic<int> flag{-1};
    return flag;
}
} // namespace

void setPrivateValuesShown(bool shown) {
    shownFlag().store(shown ? 1 : 0);
}

bool privateValuesShown() {
    int value = shownFlag().load();
    if (value < 0) {
        value = qEnvironmentVariableIntValue("QUILLMARK_LOG_PRIVATE") == 1 ? 1 : 0;
        int expected = -1;
        shownFlag().compare_exchange_strong(expected, value);
        value = shownFlag().load();
    }
    return value == 1;
}

QString privateValue(const QString& value) {
    return privateValuesShown() ? value : QStringLiteral("<private>");
}

} // namespace quillmark::log

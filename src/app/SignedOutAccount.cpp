#include "app/SignedOutAccount.h"

namespace quillmark {

QCoro::Task<> SignedOutAuthService::initialize() {
    co_return;
}

int SignedOutAuthService::observeLoggedIn(LoginObserver observer) {
    observer(false);
    return 0;
}

QCoro::Task<> SignedOutSharedSync::restoreDownloadedGroups() {
    co_return;
}
QCoro::Task<> SignedOutSharedSync::sync() {
    co_return;
}
QCoro::Task<> SignedOutSharedSync::purgeForLogout() {
    co_return;
}

} // namespace quillmark

#include "app/SignedOutAccount.h"

namespace quillmark {

QCoro::Task<> SignedOutAuthService::initialize() {
    co_return;
}

int SignedOutAuthService::observeLoggedIn(LoginObserver observer) {
    observer(false);
    return 0;
}

QCoro::Task<> SignedOutAuthService::signOut() {
    co_return;
}

void SignedOutAuthService::setShowLoginRequired(bool show) {
    showLoginRequired_ = show;
    const auto observers = stateObservers_;
    for (const auto& [token, observer] : observers)
        observer();
}

int SignedOutAuthService::observeState(StateObserver observer) {
    stateObservers_.emplace(nextToken_, std::move(observer));
    return nextToken_++;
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

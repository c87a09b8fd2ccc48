#include "ui/shell/PermissionService.h"

#include "platform/Permission.h"

namespace quillmark {

PermissionService::PermissionService(Permission& permission)
    : permission_(permission), accessibilityGranted_(permission.isProcessTrusted()) {}

void PermissionService::requestAccessibility() {
    if (!didPromptAccessibility_) {
        didPromptAccessibility_ = true;
        permission_.prompt();
        return;
    }
    permission_.openAccessibilitySettings();
}

int PermissionService::addObserver(Observer observer) {
    observers_.emplace(nextToken_, std::move(observer));
    return nextToken_++;
}

void PermissionService::removeObserver(int token) {
    observers_.erase(token);
}

void PermissionService::publishAccessibilityGranted(bool granted) {
    if (granted == accessibilityGranted_)
        return;
    accessibilityGranted_ = granted;
    notify();
}

void PermissionService::publishReadiness(ExpansionReadiness readiness) {
    if (readiness == readiness_)
        return;
    readiness_ = readiness;
    notify();
}

void PermissionService::notify() {
    const auto observers = observers_;
    for (const auto& [token, observer] : observers)
        observer();
}

} // namespace quillmark

#pragma once

#include "ui/shell/ExpansionReadiness.h"

#include <functional>
#include <map>

namespace quillmark {

class Permission;

// The accessibility permission as last known, and the readiness of text expansion that the menu, the
// library window's banner and onboarding show. Only the shell's readiness check changes the published values.
// Main thread.
class PermissionService {
public:
    using Observer = std::function<void()>;

    explicit PermissionService(Permission& permission);

    bool didPromptAccessibility() const { return didPromptAccessibility_; }
    bool accessibilityGranted() const { return accessibilityGranted_; }
    ExpansionReadiness readiness() const { return readiness_; }

    // The accessibility bus was off at launch and the program switched it on: applications that were
    // already running show no caret until they restart, which the readiness details say. Set once at launch.
    void setAccessibilityBusSwitchedOn(bool switchedOn) { accessibilityBusSwitchedOn_ = switchedOn; }
    bool accessibilityBusSwitchedOn() const { return accessibilityBusSwitchedOn_; }

    // The first call asks the desktop for the permission; later calls open its accessibility settings. Neither
    // checks anything: the next readiness check picks up a granted permission.
    void requestAccessibility();

    // Called after each published change. Returns a token for removeObserver.
    int addObserver(Observer observer);
    void removeObserver(int token);

    // For the readiness check: publish only what differs.
    void publishAccessibilityGranted(bool granted);
    void publishReadiness(ExpansionReadiness readiness);

private:
    void notify();

    Permission& permission_;
    bool didPromptAccessibility_ = false;
    bool accessibilityGranted_;
    ExpansionReadiness readiness_ = ExpansionReadiness::checking;
    bool accessibilityBusSwitchedOn_ = false;
    std::map<int, Observer> observers_;
    int nextToken_ = 1;
};

} // namespace quillmark

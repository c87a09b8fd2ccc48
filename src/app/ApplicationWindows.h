#pragma once

#include "app/LibraryWindow.h"
#include "app/WindowHost.h"

#include <functional>
#include <memory>

namespace quillmark {

class AppUpdateService;
class AuthService;
class LoginItem;
class NotificationCenter;
class PermissionService;
class RequiredUpdateService;
class SettingsWindowController;
class SnippetStore;
class UserDefaults;

// The windows of the program, each built at its first use: the library view of the main window, the first-run
// onboarding, and the settings and statistics windows.
class ApplicationWindows final : public WindowHost {
public:
    struct Services {
        UserDefaults& defaults;
        NotificationCenter& notifications;
        RequiredUpdateService& policy;
        AppUpdateService& updates;
        LoginItem& loginItem;
        // The account the onboarding's sign-in page uses.
        AuthService& auth;
        // What the statistics window reads.
        std::shared_ptr<SnippetStore> store;
        // The desktop's accessibility settings (or the accessibility bus switched on).
        std::function<void()> openAccessibilitySettings;
        // The library window's content; it reaches the settings window through these windows.
        LibraryViewFactory makeLibraryView;
        // The settings window's Data and Account pages; unset, the tabs stay empty.
        std::function<QWidget*()> makeDataPage = {};
        std::function<QWidget*()> makeAccountPage = {};
        // The trust answer the onboarding reads without waiting.
        std::function<bool()> isProcessTrusted = {};
        // Whether the accessibility bus answers, read without waiting; unset: it does.
        std::function<bool()> accessibilityReachable = {};
        // Runs before any window's content is made (the program's icon is drawn only when a window needs it).
        std::function<void()> beforeWindow = {};
    };

    ApplicationWindows(PermissionService& permissions, Services services);
    ~ApplicationWindows() override;

    QWidget* makeLibraryView() override;
    QWidget* makeOnboardingView(std::function<void()> onComplete) override;
    void showSettingsWindow() override;
    void showStatisticsWindow() override;

private:
    void beforeWindow();

    PermissionService& permissions_;
    Services services_;
    std::unique_ptr<SettingsWindowController> settings_;
    bool statisticsBuilt_ = false;
};

} // namespace quillmark

#include "app/LibraryWindow.h"

#include "account/Keychain.h"
#include "platform/ApplicationCatalogue.h"
#include "platform/Workspace.h"
#include "services/AnalyticsRecorder.h"
#include "ui/account/LoginSheetView.h"
#include "ui/editor/ImageChooser.h"
#include "ui/library/ConcurrentLibraryStore.h"
#include "ui/library/MainView.h"
#include "ui/library/SignInSheetHost.h"
#include "ui/library/SnippetEditorHost.h"
#include "ui/settings/FilePicker.h"

#include <QDesktopServices>

namespace quillmark {

namespace {

// The sign-in sheet of the settings, presented by the library window.
class LoginSheetHost final : public SignInSheetHost {
public:
    explicit LoginSheetHost(AuthService& auth) : auth_(auth) {}
    QDialog* makeSheet(Binding binding, QWidget* parent) override {
        return new LoginSheetView(auth_, {std::move(binding.get), std::move(binding.set)}, parent);
    }

private:
    AuthService& auth_;
};

QString chooseShareFile(QWidget* parent, const QString& title, const QString& proposedName) {
    DialogFilePicker picker(parent);
    return picker.saveFile(title, proposedName, QObject::tr("Quillmark share files (*.quillmark)")).value_or(QString());
}

// Nothing to list where the program gives the picker no desktop to read.
class NoInstalledApplications final : public ApplicationCatalogue {
public:
    std::vector<InstalledApplication> installedApplications() const override { return {}; }
};
class NoWindows final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
    int addActivationObserver(ActivationHandler) override { return 0; }
    void removeActivationObserver(int) override {}
};

} // namespace

LibraryViewFactory libraryViewFactory(LibraryWindowServices services) {
    if (!services.installedApplications)
        services.installedApplications = std::make_shared<NoInstalledApplications>();
    if (!services.runningApplications)
        services.runningApplications = std::make_shared<NoWindows>();
    if (!services.imageChooser)
        services.imageChooser = std::make_shared<DialogImageChooser>();
    auto shared = std::make_shared<LibraryWindowServices>(std::move(services));
    return [shared](std::function<void()> showSettingsWindow) -> QWidget* {
        LibraryWindowServices& s = *shared;
        // The services outlive every window: the factory holds them.
        auto editorHost =
            std::make_shared<SnippetEditorViewHost>(*s.installedApplications, *s.runningApplications, *s.imageChooser);
        auto sheetHost = std::make_shared<LoginSheetHost>(s.auth);
        SidebarServices sidebar{s.auth,
                                s.sharedSync,
                                s.client,
                                s.serviceOrigin,
                                [](const QUrl& url) { QDesktopServices::openUrl(url); },
                                readKeychainString,
                                s.chooseSaveFile ? s.chooseSaveFile : chooseShareFile,
                                s.clock};
        ShellEnvironment environment;
        environment.defaults = &s.defaults;
        environment.showSettingsWindow = std::move(showSettingsWindow);
        AnalyticsRecorder* analytics = &s.analytics;
        auto* view = new MainView(MainViewServices{
            s.policy, s.updates, environment, s.permissions,
            ExpansionStatusActions{&s.defaults, &s.notifications, s.openAccessibilitySettings}, s.notifications,
            [shared] {
                return std::make_shared<ConcurrentLibraryStore>(shared->queue, shared->clock, shared->sharedCache);
            },
            [analytics](qint64 count) { analytics->recordActiveSnippetMilestones(count); }, *editorHost, *sheetHost,
            sidebar});
        // The hosts live exactly as long as the view that uses them.
        QObject::connect(view, &QObject::destroyed, [editorHost, sheetHost] {});
        return view;
    };
}

} // namespace quillmark

#include "app/LibraryWindow.h"

#include "account/Keychain.h"
#include "services/AnalyticsRecorder.h"
#include "ui/library/ConcurrentLibraryStore.h"
#include "ui/library/MainView.h"
#include "ui/library/SignInSheetHost.h"
#include "ui/library/SnippetEditorHost.h"
#include "ui/settings/LoginSheetView.h"

#include <QDesktopServices>
#include <QFileDialog>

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
    return QFileDialog::getSaveFileName(parent, title, proposedName,
                                        QObject::tr("Quillmark share files (*.quillmark);;All files (*)"));
}

} // namespace

std::function<QWidget*()> libraryViewFactory(LibraryWindowServices services) {
    auto shared = std::make_shared<LibraryWindowServices>(std::move(services));
    return [shared]() -> QWidget* {
        LibraryWindowServices& s = *shared;
        auto editorHost = std::make_shared<ReadOnlySnippetEditorHost>();
        auto sheetHost = std::make_shared<LoginSheetHost>(s.auth);
        SidebarServices sidebar{s.auth,
                                s.sharedSync,
                                s.client,
                                s.serviceOrigin,
                                [](const QUrl& url) { QDesktopServices::openUrl(url); },
                                [](const QString& key) { return readKeychainString(key); },
                                s.chooseSaveFile ? s.chooseSaveFile : chooseShareFile,
                                s.clock};
        ShellEnvironment environment;
        environment.defaults = &s.defaults;
        environment.showSettingsWindow = s.showSettingsWindow;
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

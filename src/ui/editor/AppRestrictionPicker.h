#pragma once

#include "ui/editor/AppInfo.h"
#include "ui/editor/FieldBinding.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;

namespace quillmark {

class AppRowModel;
class ApplicationCatalogue;
class Workspace;

// The "Blocked Apps" section of the snippet editor: the installed and running applications that are not
// blocked on the left, narrowed by a search field, the blocked ones on the right; a click on a row moves it
// to the other side. It writes the snippet's block list (`allowedBundleIds`) only through its binding.
class AppRestrictionPicker final : public QWidget {
    Q_OBJECT
public:
    AppRestrictionPicker(FieldBinding<std::optional<QString>> allowedBundleIds, const ApplicationCatalogue& catalogue,
                         const Workspace& workspace, QWidget* parent = nullptr);
    ~AppRestrictionPicker() override;

    // Gathers the applications: installed entries first, then running ones; one row per identifier, the first
    // found wins; sorted by name ignoring case, equal names in found order. Done once, when first shown.
    void loadInstalledApps();
    bool loaded() const { return loaded_; }
    const std::vector<AppInfo>& installedApps() const { return installedApps_; }

    // The rows of the two columns, from the field as it reads now. The search narrows the left one only.
    std::vector<AppInfo> availableApps() const;
    std::vector<AppInfo> blockedApps() const;

    void block(const QString& bundleId);
    void unblock(const QString& bundleId);
    void clearAll();

    QString search() const;
    void setSearch(const QString& text);

    // Shows the field as it reads now; the editor calls it when it changed the field by other means.
    void refresh();

    // The parts of the box, for tests and for the editor's layout checks.
    QListView* availableList() const { return availableView_; }
    QListView* blockedList() const { return blockedView_; }
    QPushButton* clearButton() const { return clearButton_; }
    QWidget* emptyBlockedView() const { return emptyBlocked_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QStringList blockedSet() const;

    FieldBinding<std::optional<QString>> allowedBundleIds_;
    const ApplicationCatalogue& catalogue_;
    const Workspace& workspace_;
    std::vector<AppInfo> installedApps_;
    bool loaded_ = false;

    QLineEdit* searchField_ = nullptr;
    AppRowModel* availableModel_ = nullptr;
    AppRowModel* blockedModel_ = nullptr;
    QListView* availableView_ = nullptr;
    QListView* blockedView_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QStackedWidget* blockedStack_ = nullptr;
    QWidget* emptyBlocked_ = nullptr;
};

} // namespace quillmark

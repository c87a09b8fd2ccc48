#pragma once

#include "library/formats/ImportResult.h"
#include "services/AnalyticsEvent.h"
#include "ui/library/MainViewModel.h"
#include "ui/settings/ImportPresentationResult.h"
#include "ui/settings/LibraryExport.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QGroupBox;
class QVBoxLayout;

namespace quillmark {

class Clock;
class FilePicker;
class LibraryStore;
class NotificationCenter;

// What the Data tab is built over, each its own over the one database queue: the import commits through a library
// model over `importStore`, the export reads through `exportSource`.
struct DataSettingsServices {
    std::shared_ptr<LibraryStore> importStore;
    std::shared_ptr<LibraryExportSource> exportSource;
    NotificationCenter& notifications;
    std::shared_ptr<Clock> clock;
    FilePicker& picker;
    // Usage events: fire and forget.
    std::function<void(const QString& name, const AnalyticsProperties& properties)> record;
    MainViewModel::MilestoneReport recordActiveSnippetMilestones = [](qint64) {};
};

// The settings window's "Data" page: imports library files in one commit, exports the library, and reports
// the last import. Main thread only; reading and parsing run on a worker, store calls are awaited.
class DataSettingsTab final : public QWidget {
    Q_OBJECT
public:
    explicit DataSettingsTab(DataSettingsServices services, QWidget* parent = nullptr);
    ~DataSettingsTab() override;

    // The report of one import, as shown in the "Import Result" section.
    static QWidget* importReport(const ImportPresentationResult& result);

    void importLibrary();
    void exportLibrary(ExportFormat format);

    MainViewModel& importer() { return *importer_; }
    const std::optional<ImportPresentationResult>& importResult() const { return importResult_; }
    const std::vector<QUuid>& lastImportedSnippetIDs() const { return lastImportedSnippetIDs_; }
    const std::optional<QString>& statusMessage() const { return statusMessage_; }
    bool isWorking() const { return isWorking_; }
    // True from the picker's answer until the import has ended on any path.
    bool isImporting() const { return importing_; }

Q_SIGNALS:
    // Any of the published state above changed.
    void stateChanged();

private:
    struct ParsedImport;
    static QCoro::Task<> runImport(QPointer<DataSettingsTab> self, QStringList paths);
    QCoro::Task<> finishImport(std::shared_ptr<ParsedImport> parsed);
    QCoro::Task<> refreshImportResult();
    static QCoro::Task<> runCoalescedRefresh(QPointer<DataSettingsTab> self);
    static QCoro::Task<> runExport(QPointer<DataSettingsTab> self, ExportFormat format, QString path);
    void requestRefresh();
    void recordCounts(AnalyticsEvent::Name name, const QMap<QString, qint64>& counts);
    void setStatus(std::optional<QString> message);
    void render();

    DataSettingsServices services_;
    std::unique_ptr<MainViewModel> importer_;
    std::optional<ImportPresentationResult> importResult_;
    std::vector<QUuid> lastImportedSnippetIDs_;
    std::optional<QString> statusMessage_;
    bool isWorking_ = false;
    bool importing_ = false;
    bool refreshRunning_ = false;
    bool refreshPending_ = false;
    int observerToken_ = -1;

    QPushButton* importButton_ = nullptr;
    QWidget* exportRow_ = nullptr;
    QGroupBox* resultSection_ = nullptr;
    QVBoxLayout* resultLayout_ = nullptr;
    QWidget* report_ = nullptr;
    QGroupBox* statusSection_ = nullptr;
    QLabel* statusLabel_ = nullptr;
};

} // namespace quillmark

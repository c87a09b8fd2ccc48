#include "ui/settings/DataSettingsTab.h"

#include "library/formats/LibraryCSV.h"
#include "library/formats/LibraryJSON.h"
#include "support/BackgroundJobs.h"
#include "support/Log.h"
#include "support/NotificationCenter.h"
#include "ui/library/LibraryStore.h"
#include "ui/settings/DataImport.h"
#include "ui/settings/FilePicker.h"
#include "ui/settings/SettingsLog.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <exception>

namespace quillmark {

namespace {

const QString kNothingFound = QStringLiteral("No importable snippets or groups were found in the selected files.");

QString describe(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

QLabel* plainLabel(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    label->setObjectName(QLatin1String(name));
    return label;
}

// "1 snippet", "2 snippets": English has no other plural forms, and no translation catalogue is loaded.
QString counted(qint64 count, const char* noun) {
    const QString word = QString::fromLatin1(noun);
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? word : word + QLatin1Char('s'));
}

QFont captionFont(const QWidget* widget, bool semibold = false) {
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    if (semibold)
        font.setWeight(QFont::DemiBold);
    return font;
}

void setColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QColor secondary(const QWidget* widget) {
    QColor colour = widget->palette().color(QPalette::WindowText);
    colour.setAlphaF(0.6F);
    return colour;
}

} // namespace

// What the reading worker hands back. The commit takes lists of its own; they are copied there, beside the
// parse, so that ten thousand snippets are neither copied nor freed on the main thread.
struct DataSettingsTab::ParsedImport {
    ImportRead read;
    std::vector<Snippet> snippets;
    std::vector<SnippetGroup> groups;
};

DataSettingsTab::DataSettingsTab(DataSettingsServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    importer_ = std::make_unique<MainViewModel>(services_.importStore, services_.notifications, services_.clock,
                                                services_.recordActiveSnippetMilestones);

    auto* layout = new QVBoxLayout(this);

    auto* importSection = new QGroupBox(tr("Import"), this);
    auto* importLayout = new QVBoxLayout(importSection);
    importLayout->setSpacing(8);
    auto* description = plainLabel(
        tr("Bulk-import CSV group files exported from TextExpander, legacy group files, CSV files and Quillmark "
           "backups. Every parsed entry is saved. Imported script snippets stay off until you have reviewed and "
           "enabled them."),
        "importDescription", importSection);
    description->setFont(captionFont(this));
    setColour(description, secondary(this));
    importLayout->addWidget(description);
    importButton_ = new QPushButton(tr("Import Library…"), importSection);
    importButton_->setObjectName(QStringLiteral("importLibraryButton"));
    importLayout->addWidget(importButton_, 0, Qt::AlignLeft);
    layout->addWidget(importSection);

    auto* exportSection = new QGroupBox(tr("Export"), this);
    auto* exportLayout = new QVBoxLayout(exportSection);
    exportRow_ = new QWidget(exportSection);
    auto* row = new QHBoxLayout(exportRow_);
    row->setContentsMargins(0, 0, 0, 0);
    auto* exportJSON = new QPushButton(tr("Export Quillmark JSON…"), exportRow_);
    exportJSON->setObjectName(QStringLiteral("exportJSONButton"));
    auto* exportCSV = new QPushButton(tr("Export CSV…"), exportRow_);
    exportCSV->setObjectName(QStringLiteral("exportCSVButton"));
    row->addWidget(exportJSON);
    row->addWidget(exportCSV);
    row->addStretch();
    exportLayout->addWidget(exportRow_);
    layout->addWidget(exportSection);

    resultSection_ = new QGroupBox(tr("Import Result"), this);
    resultSection_->setObjectName(QStringLiteral("importResultSection"));
    resultLayout_ = new QVBoxLayout(resultSection_);
    resultLayout_->setContentsMargins(resultLayout_->contentsMargins() + QMargins(0, 2, 0, 2));
    layout->addWidget(resultSection_);

    statusSection_ = new QGroupBox(tr("Status"), this);
    statusSection_->setObjectName(QStringLiteral("statusSection"));
    auto* statusLayout = new QVBoxLayout(statusSection_);
    statusLabel_ = plainLabel({}, "statusMessage", statusSection_);
    statusLabel_->setFont(captionFont(this));
    setColour(statusLabel_, secondary(this));
    statusLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusLayout->addWidget(statusLabel_);
    layout->addWidget(statusSection_);
    layout->addStretch();

    connect(importButton_, &QPushButton::clicked, this, &DataSettingsTab::importLibrary);
    connect(exportJSON, &QPushButton::clicked, this, [this] { exportLibrary(ExportFormat::json); });
    connect(exportCSV, &QPushButton::clicked, this, [this] { exportLibrary(ExportFormat::csv); });

    observerToken_ = services_.notifications.addObserver(notifications::snippetsDidSync,
                                                         [self = QPointer<DataSettingsTab>(this)](const QVariantMap&) {
                                                             if (self)
                                                                 self->requestRefresh();
                                                         });
    render();
}

DataSettingsTab::~DataSettingsTab() {
    services_.notifications.removeObserver(observerToken_);
}

// --- Import --------------------------------------------------------------------------------------------------

void DataSettingsTab::importLibrary() {
    if (isWorking_ || importing_)
        return;
    const QStringList paths = services_.picker.openFiles(tr("Import Snippet Library"),
                                                         {tr("All supported (*.json *.quillmark *.csv *.plist *.xml)"),
                                                          tr("JSON (*.json *.quillmark)"), tr("CSV (*.csv)"),
                                                          tr("Property list (*.plist *.xml)"), tr("All files (*)")});
    if (paths.isEmpty())
        return;
    importing_ = true;
    render();
    runImport(QPointer<DataSettingsTab>(this), paths);
}

QCoro::Task<> DataSettingsTab::runImport(QPointer<DataSettingsTab> self, QStringList paths) {
    self->recordCounts(AnalyticsEvent::Name::libraryImportStarted, {{QStringLiteral("file_count"), paths.size()}});

    // A large file must not freeze the window: reading and parsing run on a worker.
    // Awaited as a named value: the compiler mishandles temporaries inside a co_await expression.
    QFuture<std::shared_ptr<ParsedImport>> reading = BackgroundJobs::run([paths] {
        auto parsed = std::make_shared<ParsedImport>();
        parsed->read = readImportFiles(paths);
        parsed->snippets = parsed->read.merged.snippets;
        parsed->groups = parsed->read.merged.groups;
        return parsed;
    });
    std::shared_ptr<ParsedImport> parsed = co_await reading;
    if (!self)
        co_return;
    const ImportRead& read = parsed->read;
    if (read.failure) {
        qCWarning(lcSettings, "Failed to read the library files %s: %s",
                  qUtf8Printable(log::privateValue(paths.join(QStringLiteral(", ")))), qUtf8Printable(*read.failure));
        self->importing_ = false;
        self->setStatus(QStringLiteral("Import failed: ") + *read.failure);
        co_return;
    }

    const ImportResult& merged = read.merged;
    self->recordCounts(AnalyticsEvent::Name::libraryImportParsed,
                       {{QStringLiteral("supported_count"), qint64(merged.snippets.size())},
                        {QStringLiteral("group_count"), qint64(merged.groups.size())},
                        {QStringLiteral("script_count"), merged.scriptCount},
                        {QStringLiteral("plain_text_fallback_count"), merged.plainTextFallbackSnippetIDs.size()}});
    for (const ImportFileProblem& problem : read.problems)
        qCWarning(lcSettings, "Nothing to import in %s: %s", qUtf8Printable(log::privateValue(problem.fileName)),
                  qUtf8Printable(problem.reason));
    if (merged.snippets.empty() && merged.groups.empty()) {
        self->importing_ = false;
        // Which file, and what is wrong with it: otherwise the user can only guess.
        const QString reasons = read.problemsText();
        self->setStatus(reasons.isEmpty() ? kNothingFound : kNothingFound + QLatin1Char('\n') + reasons);
        co_return;
    }
    self->setStatus(std::nullopt);
    auto finishing = self->finishImport(std::move(parsed));
    co_await finishing;
    if (self) {
        self->importing_ = false;
        self->render();
    }
}

QCoro::Task<> DataSettingsTab::finishImport(std::shared_ptr<ParsedImport> parsed) {
    QPointer<DataSettingsTab> self(this);
    const ImportResult& result = parsed->read.merged;
    isWorking_ = true;
    render();
    ImportCommitResult outcome;
    try {
        auto committing = importer_->importSnippets(std::move(parsed->snippets), std::move(parsed->groups));
        outcome = co_await committing;
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        isWorking_ = false;
        setStatus(QStringLiteral("Nothing was imported because the library could not be saved: ") + describe(error));
        co_return;
    }
    if (!self)
        co_return;
    recordCounts(AnalyticsEvent::Name::libraryImportCompleted,
                 {{QStringLiteral("saved_count"), outcome.savedSnippetCount},
                  {QStringLiteral("active_count"), outcome.enabledSnippetCount},
                  {QStringLiteral("inactive_count"), outcome.disabledSnippetCount},
                  {QStringLiteral("plain_text_fallback_count"), result.plainTextFallbackSnippetIDs.size()}});
    lastImportedSnippetIDs_ = outcome.savedSnippetIDs;
    importResult_ = ImportPresentationResult::build(result, outcome);
    setStatus(std::nullopt);
    auto refreshing = refreshImportResult();
    co_await refreshing;
    if (!self)
        co_return;
    isWorking_ = false;
    render();
}

QCoro::Task<> DataSettingsTab::refreshImportResult() {
    if (lastImportedSnippetIDs_.empty() || !importResult_)
        co_return;
    QPointer<DataSettingsTab> self(this);
    const std::shared_ptr<LibraryStore> store = services_.importStore;
    try {
        auto reading = store->importedSnippetStatus(lastImportedSnippetIDs_);
        const ImportedSnippetStatus status = co_await reading;
        if (!self || !importResult_)
            co_return;
        importResult_ = importResult_->refreshed(status);
        render();
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        setStatus(QStringLiteral("The library remains saved, but its current activation state could not be "
                                 "refreshed: ") +
                  describe(error));
    }
}

void DataSettingsTab::requestRefresh() {
    if (lastImportedSnippetIDs_.empty() || !importResult_)
        return;
    // Every editor save and every sync posts the notification: one read in flight and one waiting are enough.
    if (refreshRunning_) {
        refreshPending_ = true;
        return;
    }
    runCoalescedRefresh(QPointer<DataSettingsTab>(this));
}

QCoro::Task<> DataSettingsTab::runCoalescedRefresh(QPointer<DataSettingsTab> self) {
    self->refreshRunning_ = true;
    do {
        self->refreshPending_ = false;
        auto refreshing = self->refreshImportResult();
        co_await refreshing;
        if (!self)
            co_return;
    } while (self->refreshPending_);
    self->refreshRunning_ = false;
}

void DataSettingsTab::recordCounts(AnalyticsEvent::Name name, const QMap<QString, qint64>& counts) {
    if (!services_.record)
        return;
    // Keys no reader reports yet (unsupported entries become plain-text fallbacks) are sent as "0".
    AnalyticsProperties properties;
    for (const QString& key : AnalyticsEvent::propertyKeys(name))
        properties.insert(key, QString::number(counts.value(key, 0)));
    services_.record(AnalyticsEvent::nameText(name), properties);
}

// --- Export --------------------------------------------------------------------------------------------------

void DataSettingsTab::exportLibrary(ExportFormat format) {
    if (isWorking_ || importing_)
        return;
    const bool json = format == ExportFormat::json;
    const std::optional<QString> path = services_.picker.saveFile(tr("Export Snippet Library"),
                                                                  json ? QStringLiteral("quillmark-library.json")
                                                                       : QStringLiteral("quillmark-snippets.csv"),
                                                                  json ? tr("JSON (*.json)") : tr("CSV (*.csv)"));
    if (!path || path->isEmpty())
        return;
    isWorking_ = true;
    render();
    runExport(QPointer<DataSettingsTab>(this), format, *path);
}

QCoro::Task<> DataSettingsTab::runExport(QPointer<DataSettingsTab> self, ExportFormat format, QString path) {
    // Reading, encoding and writing a large library (images travel as Base64) take far longer than a frame: a
    // worker reads the library snippet by snippet and writes each as it comes; the main thread only publishes the
    // outcome.
    QFuture<LibraryExportOutcome> writing =
        BackgroundJobs::run([format, path, source = self->services_.exportSource, clock = self->services_.clock] {
            return writeLibraryExport(*source, format, path, *clock);
        });
    const LibraryExportOutcome written = co_await writing;
    if (!self)
        co_return;
    if (written.error) {
        qCWarning(lcSettings, "Failed to export the library to %s: %s", qUtf8Printable(log::privateValue(path)),
                  qUtf8Printable(*written.error));
        self->setStatus(QStringLiteral("Export failed: ") + *written.error);
    } else {
        self->setStatus(
            QStringLiteral("Exported %1 snippets to %2.").arg(written.snippetCount).arg(QFileInfo(path).fileName()));
    }
    self->isWorking_ = false;
    self->render();
}

// --- View ----------------------------------------------------------------------------------------------------

void DataSettingsTab::setStatus(std::optional<QString> message) {
    statusMessage_ = std::move(message);
    render();
}

void DataSettingsTab::render() {
    importButton_->setEnabled(!isWorking_ && !importing_);
    exportRow_->setEnabled(!isWorking_ && !importing_);

    if (report_) {
        delete report_;
        report_ = nullptr;
    }
    if (importResult_) {
        report_ = importReport(*importResult_);
        report_->setParent(resultSection_);
        resultLayout_->addWidget(report_);
    }
    resultSection_->setVisible(importResult_.has_value());

    statusLabel_->setText(statusMessage_.value_or(QString()));
    statusSection_->setVisible(statusMessage_.has_value());
    Q_EMIT stateChanged();
}

QWidget* DataSettingsTab::importReport(const ImportPresentationResult& result) {
    auto* report = new QWidget;
    report->setObjectName(QStringLiteral("importReport"));
    auto* stack = new QVBoxLayout(report);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(9);

    auto* summary =
        plainLabel(tr("Saved %1 and %2.")
                       .arg(counted(result.savedSnippetCount, "snippet"), counted(result.savedGroupCount, "group")),
                   "importSummary", report);
    QFont summaryFont = report->font();
    summaryFont.setWeight(QFont::DemiBold);
    summary->setFont(summaryFont);
    stack->addWidget(summary);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(14);
    const int iconSize = report->style()->pixelMetric(QStyle::PM_SmallIconSize);
    auto addCount = [&](const QString& text, const char* name, QStyle::StandardPixmap icon, const QColor& colour) {
        auto* symbol = new QLabel(report);
        symbol->setPixmap(report->style()->standardIcon(icon).pixmap(iconSize, iconSize));
        auto* label = plainLabel(text, name, report);
        label->setWordWrap(false);
        label->setFont(captionFont(report));
        setColour(label, colour);
        statusRow->addWidget(symbol);
        statusRow->addWidget(label);
    };
    addCount(tr("Active %1").arg(result.activeSnippetCount), "importActive", QStyle::SP_DialogApplyButton,
             QColor(Qt::darkGreen));
    if (result.otherInactiveCount >= 1)
        addCount(tr("Other inactive %1").arg(result.otherInactiveCount), "importOtherInactive", QStyle::SP_MediaPause,
                 secondary(report));
    statusRow->addStretch();
    stack->addLayout(statusRow);

    auto* divider = new QFrame(report);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(divider);

    auto* compatibility = new QVBoxLayout;
    compatibility->setSpacing(4);
    const QColor orange(0xE6, 0x7E, 0x00);
    auto addLine = [&](const QString& text, const char* name, std::optional<QColor> colour, bool semibold = false) {
        auto* label = plainLabel(text, name, report);
        label->setFont(captionFont(report, semibold));
        if (colour)
            setColour(label, *colour);
        compatibility->addWidget(label);
    };
    addLine(tr("Compatibility report"), "importCompatibilityHeading", std::nullopt, true);
    addLine(tr("Preserved without detected content loss: %1").arg(result.fullySupportedCount), "importPreserved",
            std::nullopt);
    if (result.plainTextFallbackCount > 0)
        addLine(tr("Saved as plain text because formatting or execution metadata could not be preserved: %1")
                    .arg(result.plainTextFallbackCount),
                "importFallback", orange);
    if (result.scriptCount >= 1)
        addLine((result.scriptCount == 1
                     ? tr("Saved 1 script snippet disabled. Review its code before you enable it; "
                          "an import never switches local code on by itself.")
                     : tr("Saved %1 script snippets disabled. Review their code and enable them one "
                          "at a time; an import never switches local code on by itself.")
                           .arg(result.scriptCount)),
                "importScriptNote", orange);
    if (result.otherInactiveCount >= 1)
        addLine(tr("The other inactive items were disabled in their source, are scripts waiting for review, or "
                   "were removed since the import."),
                "importInactiveNote", secondary(report));
    stack->addLayout(compatibility);
    return report;
}

} // namespace quillmark

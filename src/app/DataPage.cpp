#include "app/DataPage.h"

#include "services/AnalyticsRecorder.h"
#include "ui/library/ConcurrentLibraryStore.h"
#include "ui/settings/DataSettingsTab.h"
#include "ui/settings/FilePicker.h"

namespace quillmark {

std::function<QWidget*()> dataPageFactory(std::shared_ptr<DatabaseQueue> queue, std::shared_ptr<Clock> clock,
                                          std::shared_ptr<SharedSnippetCache> sharedCache,
                                          NotificationCenter& notifications, AnalyticsRecorder& analytics) {
    return [queue, clock, sharedCache, &notifications, &analytics]() -> QWidget* {
        auto picker = std::make_shared<DialogFilePicker>();
        auto* tab =
            new DataSettingsTab({std::make_shared<ConcurrentLibraryStore>(queue, clock, sharedCache),
                                 std::make_shared<StoreExportSource>(queue, clock), notifications, clock, *picker,
                                 [&analytics](const QString& name, const AnalyticsProperties& properties) {
                                     analytics.record(name, properties);
                                 },
                                 [&analytics](qint64 count) { analytics.recordActiveSnippetMilestones(count); }});
        // The dialogs live exactly as long as the page that opens them.
        QObject::connect(tab, &QObject::destroyed, [picker] {});
        return tab;
    };
}

} // namespace quillmark

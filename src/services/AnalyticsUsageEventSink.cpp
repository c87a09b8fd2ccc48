#include "services/AnalyticsUsageEventSink.h"

namespace quillmark {

std::optional<QString> AnalyticsUsageEventSink::onceKeyFor(const QString& name) {
    if (name == QLatin1String("first_expansion"))
        return QString::fromLatin1(AnalyticsRecorder::firstExpansionOnceKey);
    return std::nullopt;
}

void AnalyticsUsageEventSink::recordOnce(const QString& name) {
    recorder_.recordOnce(name, {}, onceKeyFor(name));
}

} // namespace quillmark

#pragma once

#include "expansion/UsageEventSink.h"
#include "services/AnalyticsRecorder.h"

namespace quillmark {

// Lets the expansion pipeline report its once-only events through the analytics recorder, with the once-key
// each event is acknowledged under.
class AnalyticsUsageEventSink final : public UsageEventSink {
public:
    explicit AnalyticsUsageEventSink(AnalyticsRecorder& recorder) : recorder_(recorder) {}

    void recordOnce(const QString& name) override;

    // The once-key of an event the pipeline sends once ("first_expansion"), none for any other.
    static std::optional<QString> onceKeyFor(const QString& name);

private:
    AnalyticsRecorder& recorder_;
};

} // namespace quillmark

#pragma once

#include <QString>

namespace quillmark {

// Where the expansion pipeline reports a once-only usage event ("first_expansion"). The application hands
// in the analytics recorder; tests record the calls.
class UsageEventSink {
public:
    virtual ~UsageEventSink() = default;
    virtual void recordOnce(const QString& name) = 0;
};

} // namespace quillmark

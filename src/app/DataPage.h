#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace quillmark {

class AnalyticsRecorder;
class Clock;
class DatabaseQueue;
class NotificationCenter;
class SharedSnippetCache;

// The settings window's Data page: import and export over stores of its own on the one database queue, with the
// desktop's file dialogs and the given recorder for usage events.
std::function<QWidget*()> dataPageFactory(std::shared_ptr<DatabaseQueue> queue, std::shared_ptr<Clock> clock,
                                          std::shared_ptr<SharedSnippetCache> sharedCache,
                                          NotificationCenter& notifications, AnalyticsRecorder& analytics);

} // namespace quillmark

#pragma once

#include "app/WindowHost.h"

namespace quillmark {

// The launch's notices as message boxes that do not block the event loop.
class MessageBoxNotices final : public Notices {
public:
    void showUnexpectedQuit(const QString& message, const QString& informativeText) override;
    void showReadOnlyRecovery(const QString& message, const QString& informativeText) override;
};

} // namespace quillmark

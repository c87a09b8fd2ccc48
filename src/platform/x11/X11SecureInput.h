#pragma once

#include "platform/SecureInput.h"

#include <QObject>

#include <atomic>
#include <memory>

namespace quillmark {

class AtspiAccessibility;

// Secure keyboard entry on X11: a password field has the keyboard focus (as the accessibility layer
// reports it), or the screen is locked (as the desktop's screen saver service says, when there is one).
// Both are followed as they change; the answer is read from any thread without waiting on anything.
class X11SecureInput final : public QObject, public SecureInput {
    Q_OBJECT
public:
    explicit X11SecureInput(std::shared_ptr<const AtspiAccessibility> accessibility = nullptr,
                            QObject* parent = nullptr);
    ~X11SecureInput() override;

    bool isSecureInputEnabled() const override;

    // Whether the screen saver service last said the screen is locked.
    bool isScreenLocked() const { return screenLocked_.load(std::memory_order_relaxed); }

private Q_SLOTS:
    void onActiveChanged(bool active);

private:
    void askScreenSaver();

    std::shared_ptr<const AtspiAccessibility> accessibility_;
    std::atomic<bool> screenLocked_{false};
};

} // namespace quillmark

#include "platform/x11/X11GlobalKeyMonitor.h"

#include "platform/InputEvent.h"
#include "platform/KeyEventSource.h"
#include "platform/x11/X11KeyEventSource.h"

#include <QMetaObject>

namespace quillmark {

X11GlobalKeyMonitor::X11GlobalKeyMonitor(std::shared_ptr<KeyEventSource> source, QObject* parent)
    : QObject(parent), source_(std::move(source)) {}

std::unique_ptr<X11GlobalKeyMonitor> X11GlobalKeyMonitor::create(std::shared_ptr<X11Session> session,
                                                                 std::shared_ptr<const SecureInput> secureInput) {
    return std::make_unique<X11GlobalKeyMonitor>(
        std::make_shared<X11KeyEventSource>(std::move(session), std::move(secureInput)));
}

X11GlobalKeyMonitor::~X11GlobalKeyMonitor() {
    stop();
}

bool X11GlobalKeyMonitor::start(Handler handler) {
    handler_ = std::move(handler);
    KeyEventSource* source = source_.get();
    // The capture thread ends in stop() before this object goes; a queued call whose context is gone is
    // dropped by Qt.
    return source_->start([this, source](const InputEvent& event) {
        // Capture thread: hand the key to the main thread, nothing else.
        if (event.type == InputEventType::tapDisabled) {
            source->reenable();
            return;
        }
        if (event.type != InputEventType::keyDown || event.sourceUserData == syntheticEventMarker)
            return;
        const quint16 keyCode = event.keyCode;
        const quint64 flags = event.flags;
        QMetaObject::invokeMethod(
            this,
            [this, keyCode, flags] {
                if (handler_)
                    handler_(keyCode, flags);
            },
            Qt::QueuedConnection);
    });
}

void X11GlobalKeyMonitor::stop() {
    source_->stop();
}

} // namespace quillmark

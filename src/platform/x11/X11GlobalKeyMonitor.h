#pragma once

#include "platform/GlobalKeyMonitor.h"

#include <QObject>

#include <memory>

namespace quillmark {

class KeyEventSource;
class X11Session;
class SecureInput;

// Hot keys over a listen-only key source of its own (the same capture the typing listener uses), so that
// the key still reaches the application in front and the hot keys work while expansion is stopped. Keys
// the program posts itself are skipped.
class X11GlobalKeyMonitor final : public QObject, public GlobalKeyMonitor {
    Q_OBJECT
public:
    explicit X11GlobalKeyMonitor(std::shared_ptr<KeyEventSource> source, QObject* parent = nullptr);
    // A RECORD capture of the session's display.
    static std::unique_ptr<X11GlobalKeyMonitor> create(std::shared_ptr<X11Session> session,
                                                       std::shared_ptr<const SecureInput> secureInput);
    // Stops the capture thread before anything it calls into goes away.
    ~X11GlobalKeyMonitor() override;

    bool start(Handler handler) override;
    void stop() override;

private:
    std::shared_ptr<KeyEventSource> source_;
    Handler handler_;
};

} // namespace quillmark

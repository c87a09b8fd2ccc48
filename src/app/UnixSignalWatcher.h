#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace quillmark {

// Turns SIGTERM and SIGINT into a call on the main thread, so that a session logout or Ctrl+C ends the
// program through its orderly quit. One instance per process.
class UnixSignalWatcher final : public QObject {
    Q_OBJECT
public:
    explicit UnixSignalWatcher(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    ~UnixSignalWatcher() override;

private:
    void readSignal();

    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace quillmark

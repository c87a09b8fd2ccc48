#pragma once

#include "platform/GlobalKeyMonitor.h"

namespace quillmark {

// Hot keys typed by hand: press() hands a key-down to the handler as the desktop's monitor would.
class FakeGlobalKeyMonitor final : public GlobalKeyMonitor {
public:
    bool start(QList<KeyChord> taken, Handler h) override {
        ++starts;
        if (onStart)
            onStart();
        combinations = std::move(taken);
        handler = std::move(h);
        return startResult;
    }
    void stop() override { handler = nullptr; }

    void press(quint16 keyCode, quint64 flags) {
        if (handler)
            handler(keyCode, flags);
    }

    Handler handler;
    QList<KeyChord> combinations;
    std::function<void()> onStart;
    int starts = 0;
    bool startResult = true;
};

} // namespace quillmark

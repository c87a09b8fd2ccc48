#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

namespace quillmark::test {

// Collects the log lines of one category (or of all, when none is named) while it lives, from any thread.
// One capture at a time; the previous message handler is restored on destruction.
class LogCapture {
public:
    struct Line {
        QtMsgType type;
        QByteArray category;
        QString message;
    };

    explicit LogCapture(QByteArray category = {});
    // Also hands each line to `onLine` as it arrives (under the capture's lock: keep it short), for a test that
    // records log lines in order with other calls.
    LogCapture(QByteArray category, std::function<void(const Line&)> onLine);
    ~LogCapture();

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const;
    // The messages of one type, oldest first.
    std::vector<QString> messages(QtMsgType type) const;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    QByteArray category_;
    std::function<void(const Line&)> onLine_;
    QtMessageHandler previous_ = nullptr;
    std::vector<Line> lines_;
};

} // namespace quillmark::test

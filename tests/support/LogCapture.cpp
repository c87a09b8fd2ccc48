#include "support/LogCapture.h"

#include <mutex>

namespace quillmark::test {

namespace {
// Guards the current capture and its lines: messages arrive from worker threads while a test reads them.
std::mutex captureMutex;
LogCapture* current = nullptr;
} // namespace

LogCapture::LogCapture(QByteArray category) : LogCapture(std::move(category), {}) {}

LogCapture::LogCapture(QByteArray category, std::function<void(const Line&)> onLine)
    : category_(std::move(category)), onLine_(std::move(onLine)) {
    std::lock_guard lock(captureMutex);
    current = this;
    previous_ = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture() {
    std::lock_guard lock(captureMutex);
    qInstallMessageHandler(previous_);
    current = nullptr;
}

std::vector<LogCapture::Line> LogCapture::lines() const {
    std::lock_guard lock(captureMutex);
    return lines_;
}

std::vector<QString> LogCapture::messages(QtMsgType type) const {
    std::lock_guard lock(captureMutex);
    std::vector<QString> result;
    for (const Line& line : lines_)
        if (line.type == type)
            result.push_back(line.message);
    return result;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    std::lock_guard lock(captureMutex);
    if (!current)
        return;
    const QByteArray category(context.category ? context.category : "");
    if (!current->category_.isEmpty() && category != current->category_)
        return;
    current->lines_.push_back({type, category, message});
    if (current->onLine_)
        current->onLine_(current->lines_.back());
}

} // namespace quillmark::test

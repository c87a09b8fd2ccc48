#include "capture/KeyBuffer.h"

#include "support/Text.h"

namespace quillmark {

KeyBuffer::KeyBuffer(std::shared_ptr<Clock> clock) : clock_(std::move(clock)), lastInputTimeMs_(nowMs()) {}

qint64 KeyBuffer::nowMs() const {
    return clock_->now().toMSecsSinceEpoch();
}

void KeyBuffer::expireIfIdle(qint64 nowMs) {
    // Strictly greater: a pause of exactly the timeout keeps the characters.
    const double idle = static_cast<double>(nowMs - lastInputTimeMs_) / 1000.0;
    if (idle > timeoutInterval())
        buffer_.clear();
}

QString KeyBuffer::current() {
    const qint64 now = nowMs();
    std::lock_guard guard(lock_);
    expireIfIdle(now);
    // A deep copy made under the lock. A shallow copy would share its characters with buffer_: the next append on
    // another thread then detaches and releases that block while this caller may still read it, ordered only by
    // a reference count inside Qt, which the thread sanitizer cannot see. The caller owns what it gets.
    return QString(buffer_.constData(), buffer_.size());
}

void KeyBuffer::append(QStringView text) {
    const qint64 now = nowMs();
    std::lock_guard guard(lock_);
    expireIfIdle(now);
    buffer_.append(text);
    // The new text may join the last held character (a combining mark), so count the whole buffer.
    const qsizetype start = text::offsetOfLastGraphemes(buffer_, maxLength);
    if (start > 0)
        buffer_.remove(0, start);
    lastInputTimeMs_ = now;
}

void KeyBuffer::backspace() {
    const qint64 now = nowMs();
    std::lock_guard guard(lock_);
    if (!buffer_.isEmpty())
        buffer_.truncate(text::offsetOfLastGraphemes(buffer_, 1));
    lastInputTimeMs_ = now;
}

void KeyBuffer::removeLast(qsizetype count) {
    std::lock_guard guard(lock_);
    if (count > 0)
        buffer_.truncate(text::offsetOfLastGraphemes(buffer_, count));
}

void KeyBuffer::clear() {
    std::lock_guard guard(lock_);
    buffer_.clear();
}

QDateTime KeyBuffer::lastInputTime() const {
    std::lock_guard guard(lock_);
    return QDateTime::fromMSecsSinceEpoch(lastInputTimeMs_, Qt::UTC);
}

} // namespace quillmark

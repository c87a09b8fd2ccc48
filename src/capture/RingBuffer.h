#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

namespace quillmark {

// A fixed number of slots; each append overwrites the oldest entry once all slots are filled.
template <typename Element> class RingBuffer {
public:
    // `capacity` must be at least 1.
    explicit RingBuffer(qsizetype capacity) : storage_(static_cast<std::size_t>(capacity)), capacity_(capacity) {
        Q_ASSERT(capacity >= 1);
    }

    void append(Element element) {
        storage_[static_cast<std::size_t>(writeIndex_ % capacity_)] = std::move(element);
        ++writeIndex_;
        if (count_ < capacity_)
            ++count_;
    }

    // The slots in storage order; the next append goes to slot writeIndex() % capacity().
    const std::vector<std::optional<Element>>& storage() const { return storage_; }
    // Total number of appends so far.
    qint64 writeIndex() const { return writeIndex_; }
    // Filled slots, never more than capacity().
    qsizetype count() const { return count_; }
    qsizetype capacity() const { return capacity_; }

    // The filled slots' elements, oldest first.
    std::vector<Element> oldestFirst() const {
        std::vector<Element> elements;
        elements.reserve(static_cast<std::size_t>(count_));
        for (qint64 i = writeIndex_ - count_; i < writeIndex_; ++i)
            elements.push_back(*storage_[static_cast<std::size_t>(i % capacity_)]);
        return elements;
    }

private:
    std::vector<std::optional<Element>> storage_;
    qint64 writeIndex_ = 0;
    qsizetype count_ = 0;
    qsizetype capacity_;
};

} // namespace quillmark

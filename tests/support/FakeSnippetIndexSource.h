#pragma once

#include "expansion/SnippetIndexSource.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace quillmark {

// A library for reloads: tests set the rows and the version, make a read fail, or hold the next read until
// released, so reloads can be made to overlap and finish in a chosen order.
class FakeSnippetIndexSource final : public SnippetIndexSource {
public:
    std::vector<SnippetIndexRow> enabledLocalSnippets() override {
        std::unique_lock lock(mutex_);
        // The rows are taken when the read begins, as one transaction would see them.
        std::vector<SnippetIndexRow> rows = local_;
        const bool fail = failLocal_;
        ++readsStarted_;
        changed_.notify_all();
        if (holdNextRead_) {
            holdNextRead_ = false;
            changed_.wait(lock, [&] { return released_; });
            released_ = false;
        }
        if (fail)
            throw std::runtime_error("disk I/O error");
        return rows;
    }

    std::vector<SnippetIndexRow> activeSharedSnippets() override {
        std::lock_guard lock(mutex_);
        if (failShared_)
            throw std::runtime_error("disk I/O error");
        return shared_;
    }

    std::optional<quint64> libraryVersion() override {
        std::lock_guard lock(mutex_);
        return version_;
    }

    void setRows(std::vector<SnippetIndexRow> local, std::vector<SnippetIndexRow> shared = {}) {
        std::lock_guard lock(mutex_);
        local_ = std::move(local);
        shared_ = std::move(shared);
    }
    void setFailures(bool local, bool shared) {
        std::lock_guard lock(mutex_);
        failLocal_ = local;
        failShared_ = shared;
    }
    // What libraryVersion() answers (none: it cannot tell, which is the default).
    void setLibraryVersion(std::optional<quint64> version) {
        std::lock_guard lock(mutex_);
        version_ = version;
    }
    // The next local read takes its rows, then waits for release().
    void holdNextRead() {
        std::lock_guard lock(mutex_);
        holdNextRead_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int readsStarted() {
        std::lock_guard lock(mutex_);
        return readsStarted_;
    }
    void waitForReads(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return readsStarted_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SnippetIndexRow> local_;
    std::vector<SnippetIndexRow> shared_;
    bool failLocal_ = false;
    bool failShared_ = false;
    bool holdNextRead_ = false;
    bool released_ = false;
    int readsStarted_ = 0;
    std::optional<quint64> version_;
};

} // namespace quillmark

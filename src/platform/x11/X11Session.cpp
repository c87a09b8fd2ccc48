#include "platform/x11/X11Session.h"

#include <algorithm>

namespace quillmark {

void X11Session::registerOwnClient(std::uint32_t resourceIdBase) {
    std::lock_guard lock(mutex_);
    ownClients_.push_back(resourceIdBase);
}

void X11Session::unregisterOwnClient(std::uint32_t resourceIdBase) {
    std::lock_guard lock(mutex_);
    const auto it = std::find(ownClients_.begin(), ownClients_.end(), resourceIdBase);
    if (it != ownClients_.end())
        ownClients_.erase(it);
}

bool X11Session::isOwnClient(std::uint32_t resourceIdBase) const {
    std::lock_guard lock(mutex_);
    return std::find(ownClients_.begin(), ownClients_.end(), resourceIdBase) != ownClients_.end();
}

void X11Session::beginPosting() {
    std::lock_guard lock(mutex_);
    ++postingDepth_;
}

void X11Session::endPosting() {
    std::lock_guard lock(mutex_);
    --postingDepth_;
}

bool X11Session::isPosting() const {
    std::lock_guard lock(mutex_);
    return postingDepth_ > 0;
}

} // namespace quillmark

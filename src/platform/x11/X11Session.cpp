#include "platform/x11/X11Session.h"

#include <algorithm>
#include <csignal>

namespace quillmark {

X11Session::X11Session(QByteArray displayName) : displayName_(std::move(displayName)) {
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        ::signal(SIGPIPE, SIG_IGN);
}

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

void X11Session::expectOwnPresses(int count) {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (now > ownPressesDeadline_)
        ownPressesExpected_ = 0;
    ownPressesExpected_ += count;
    ownPressesDeadline_ = now + std::chrono::seconds(2);
}

bool X11Session::takeOwnPress() {
    std::lock_guard lock(mutex_);
    if (ownPressesExpected_ <= 0 || std::chrono::steady_clock::now() > ownPressesDeadline_)
        return false;
    --ownPressesExpected_;
    return true;
}

} // namespace quillmark

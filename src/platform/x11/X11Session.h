#pragma once

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace quillmark {

// What the X11 key source and key injector share: which display they talk to, and which X clients are ours.
//
// The key source tells our own key presses from everybody else's by the resource-id base of the client
// that sent the XTEST request behind each event. The injector registers the base of every connection it
// opens here, and the key source asks here. One X11Session is shared (std::shared_ptr) by all X11 objects
// of the program.
class X11Session {
public:
    // `displayName` empty means the DISPLAY of the environment.
    //
    // A display that goes away must not take the program with it: a write to its closed socket raises SIGPIPE,
    // whose default action ends the process. So SIGPIPE is ignored from here on, unless the program installed
    // a handler of its own.
    explicit X11Session(QByteArray displayName = {});

    const QByteArray& displayName() const { return displayName_; }
    // For xcb_connect / XOpenDisplay: null when the environment's display is meant.
    const char* displayNameOrNull() const { return displayName_.isEmpty() ? nullptr : displayName_.constData(); }

    void registerOwnClient(std::uint32_t resourceIdBase);
    void unregisterOwnClient(std::uint32_t resourceIdBase);
    bool isOwnClient(std::uint32_t resourceIdBase) const;

    // For the fallback capture path, which cannot see who sent an event, only that it came through XTEST: the
    // injector announces how many presses (keys and buttons) it is about to post, and the source takes one
    // for each XTEST press it sees. An announcement not taken up within two seconds lapses.
    void expectOwnPresses(int count);
    bool takeOwnPress();

private:
    QByteArray displayName_;
    mutable std::mutex mutex_;
    std::vector<std::uint32_t> ownClients_;
    int ownPressesExpected_ = 0;
    std::chrono::steady_clock::time_point ownPressesDeadline_;
};

} // namespace quillmark

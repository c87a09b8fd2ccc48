#pragma once

#include "platform/KeyInjector.h"
#include "platform/x11/X11Session.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

struct xcb_connection_t;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace quillmark {

// Posts key presses through XTEST on a connection of its own, registered with the X11Session so that the
// key source recognises these events as ours. Key codes come from the keymap as it is at the moment of
// each post (layouts may change at any time; the server's keymap and layout events keep it current); a press is always
// followed by its release, and chord modifiers are pressed before and released after the key. A modifier the user still
// holds outside the chord is waited for (briefly) so that it does not combine with the posted key. Thread-safe.
class X11KeyInjector final : public KeyInjector {
public:
    explicit X11KeyInjector(std::shared_ptr<X11Session> session);
    ~X11KeyInjector() override;

    [[nodiscard]] bool postKey(quint16 virtualKeyCode, quint64 modifierFlags = 0) override;
    bool canPost(quint16 virtualKeyCode, quint64 modifierFlags = 0) override;
    // Asks the server which keys are down ahead of the next post, so that the post does not wait for the answer.
    // The answer serves a post that comes within `preparedQueryAge`; a later post asks again.
    void prepareToPost() override;
    bool beginExclusive(Channel channel) override;
    void endExclusive() override;
    std::optional<quint64> postMarker() override;
    bool repostKey(const InputEvent& typed) override;
    void setRepeatsStampedApart(bool apart) override;

    static constexpr std::chrono::microseconds preparedQueryAge{2000};
    // A press of the key posted last within this long is stamped apart from its release (see fakeKey).
    static constexpr std::chrono::milliseconds sameKeyWindow{100};

private:
    bool ensureConnection();
    // The current keymap into `keymapView`. Needs mutex_.
    bool loadView(void* keymapView);
    // Where posts go now: the exclusive stretch's connection while one is held. Needs mutex_.
    xcb_connection_t* postingConnection() const;
    // Presses and releases the chord's modifiers around `key`. The press of `key` is taken a millisecond late
    // when it follows the same key's release closely (`afterRelease`: a release just before it).
    void fakeKey(xcb_connection_t* target, const std::vector<std::uint8_t>& chord, std::uint8_t key, bool afterRelease);
    // Reads the current keymap into `keymapView` and finds the key and the chord's modifier keys. Needs mutex_.
    bool resolve(void* keymapView, quint16 virtualKeyCode, quint64 modifierFlags, std::uint8_t* key,
                 std::vector<std::uint8_t>* chord);
    // True while a modifier key outside `chord` is down, by the answer to the query `sequence`.
    bool heldModifier(const void* keymapView, const std::vector<std::uint8_t>& chord, unsigned int sequence);
    // The query of the keys down that the next post reads: the one asked ahead when it is recent enough, else a
    // new one. Needs mutex_.
    unsigned int keymapQuery();
    void dropKeymap();
    void disconnect();

    std::shared_ptr<X11Session> session_;
    std::mutex mutex_;
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t resourceBase_ = 0;
    xkb_context* context_ = nullptr;
    // The keymap as last compiled, until the server announces another.
    xkb_keymap* keymap_ = nullptr;
    // Its state (the active layout), kept up to date by the server's state events.
    xkb_state* state_ = nullptr;
    std::int32_t device_ = -1;
    // The query asked by prepareToPost and not read yet, with when it was asked.
    std::optional<std::pair<unsigned int, std::chrono::steady_clock::time_point>> preparedQuery_;
    std::uint8_t xkbEventBase_ = 0;
    // The stretch begun by beginExclusive, on this connection.
    struct Exclusive {
        xcb_connection_t* connection = nullptr;
        bool posted = false; // a key went out during the stretch
    };
    std::optional<Exclusive> exclusive_;
    std::uint32_t applicationResourceBase_ = 0;
    std::uint32_t markerCount_ = 0;
    // Until told which application the keys are for, every repeated press is stamped apart.
    bool repeatsApart_ = true;
    std::uint8_t lastKey_ = 0;
    std::chrono::steady_clock::time_point lastKeyAt_;
};

} // namespace quillmark

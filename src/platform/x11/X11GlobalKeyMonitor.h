#pragma once

#include "platform/GlobalKeyMonitor.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class QSocketNotifier;
struct xcb_connection_t;

namespace quillmark {

class SecureInput;
class X11Session;

// Hot keys as passive grabs on the root window (XGrabKey) over a connection of its own, so that the
// application in front never receives them: GTK selects all its text on Ctrl+/, and a snippet chosen in the
// search panel then replaced the user's whole document. Each combination is grabbed with and without Caps
// Lock and Num Lock. A combination another client already holds stays off and is logged once; it is never
// watched instead. Independent of the typing listener, so the hot keys work while expansion is stopped. Keys
// pressed while secure input holds are swallowed and not handed on. Follows keyboard mapping changes. Main
// thread only.
class X11GlobalKeyMonitor final : public QObject, public GlobalKeyMonitor {
    Q_OBJECT
public:
    explicit X11GlobalKeyMonitor(std::shared_ptr<X11Session> session,
                                 std::shared_ptr<const SecureInput> secureInput = nullptr, QObject* parent = nullptr);
    static std::unique_ptr<X11GlobalKeyMonitor> create(std::shared_ptr<X11Session> session,
                                                       std::shared_ptr<const SecureInput> secureInput);
    // Gives every grab back.
    ~X11GlobalKeyMonitor() override;

    bool start(QList<KeyChord> combinations, Handler handler) override;
    void stop() override;

    // How many of the combinations are grabbed now.
    int heldCount() const;

    // "Ctrl+/", "Ctrl+Shift+N": how the log names a combination.
    static QString describe(const KeyChord& combination);

private:
    struct Combination {
        KeyChord chord;
        std::uint16_t mask = 0; // the X modifier state that must be held
        // The grabs held now: key code and modifier state (the combination's, with Caps Lock and Num Lock
        // variants).
        std::vector<std::pair<std::uint8_t, std::uint16_t>> grabs;
        bool takenElsewhere = false;  // another client holds it: off for good, logged once
        bool reportedMissing = false; // no key of the keyboard types it: logged once
    };

    void readKeyboard();
    std::vector<std::uint8_t> keycodesFor(std::uint32_t keysym) const;
    void grab(Combination& combination);
    void ungrab(Combination& combination);
    void regrabAfterMappingChange();
    void readEvents();

    std::shared_ptr<X11Session> session_;
    std::shared_ptr<const SecureInput> secureInput_;
    Handler handler_;
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<Combination> combinations_;
    // The core keyboard mapping: keysyms per keycode from minKeycode_ on.
    std::vector<std::uint32_t> keysyms_;
    int keysymsPerKeycode_ = 0;
    std::uint8_t minKeycode_ = 8;
    std::uint16_t numLockMask_ = 0x10; // Mod2, unless the modifier map says otherwise
};

} // namespace quillmark

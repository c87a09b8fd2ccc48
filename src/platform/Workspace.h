#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quillmark {

// An application as the desktop knows it. `bundleIdentifier` is the desktop-entry id when it can be found
// (for example "org.gnome.TextEditor"), else the WM_CLASS class name of its window.
struct RunningApplication {
    qint64 processIdentifier = 0;
    QString bundleIdentifier;
    QString localizedName;

    bool operator==(const RunningApplication&) const = default;
};

// A running application as a list of applications shows it: its icon as its windows publish it (null when
// they publish none).
struct ListedRunningApplication {
    RunningApplication application;
    QImage icon;
};

// The frontmost application and its changes.
class Workspace {
public:
    using ActivationHandler = std::function<void(const RunningApplication&)>;

    virtual ~Workspace() = default;

    // The application whose window has the keyboard focus, if it can be told.
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;

    // The running application with this process id, if there is one. Implementations that know more than
    // the frontmost application override this.
    virtual std::optional<RunningApplication> runningApplication(qint64 processIdentifier) const {
        auto app = frontmostApplication();
        if (app && app->processIdentifier == processIdentifier)
            return app;
        return std::nullopt;
    }

    // The applications that have a window on the desktop, each window named as frontmostApplication would
    // name it, in the order the desktop reports the windows. A window whose application has no identifier or
    // no name is left out; an application with several windows may appear more than once.
    virtual std::vector<ListedRunningApplication> runningApplications() const { return {}; }

    // Registers a handler called on the main thread each time another process becomes frontmost.
    // Returns a token for removeActivationObserver.
    virtual int addActivationObserver(ActivationHandler handler) = 0;
    virtual void removeActivationObserver(int token) = 0;

    // Handing the keyboard back. A panel of ours that takes typed keys takes the focus from the window in
    // front; it notes that window when it opens and gives the focus back when it closes.

    // The window that has the keyboard now, as an opaque id; 0 when none can be told.
    virtual quint64 focusedWindow() const { return 0; }
    // Asks for `window` (an id from focusedWindow) to have the keyboard again. Returns at once; the desktop
    // may take a moment to act on it.
    virtual void focusWindow(quint64 window) { (void)window; }
    // True when `window` (an id from focusedWindow) has the keyboard.
    virtual bool isWindowFocused(quint64 window) const { return window != 0 && focusedWindow() == window; }
    // Typed keys tell the workspace they came, so that it can find out, without holding them up, which application
    // they went to. Main thread.
    virtual void noteTypedKey() {}
    // The application in front when the keys just typed came in (as of the last or the one before), without
    // asking the desktop again when that is known; otherwise the frontmost application now. An abbreviation
    // belongs to the application its keys went to: a window that took the focus since then is refused by the
    // checks that ask for the frontmost application now.
    virtual std::optional<RunningApplication> frontmostApplicationAtTypedKey() const { return frontmostApplication(); }

    // Reads the frontmost application now and tells the activation observers of a change at once, rather than
    // whenever the implementation would next notice it; called once the focus is back, before anyone acts.
    virtual void refreshFrontmostApplication() {}
};

} // namespace quillmark

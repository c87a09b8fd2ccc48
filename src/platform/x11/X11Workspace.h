#pragma once

#include "platform/Workspace.h"
#include "platform/x11/X11Session.h"
#include "platform/x11/XdgApplicationCatalogue.h"

#include <QObject>
#include <QRect>
#include <QSize>
#include <QTimer>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class QSocketNotifier;
struct xcb_connection_t;

namespace quillmark {

// The frontmost application on X11: the window manager's _NET_ACTIVE_WINDOW, or the window with the input
// focus when no window manager runs. Its process comes from _NET_WM_PID or the XRes extension; its bundle
// identifier is the desktop-entry id when the window or the process names one (_GTK_APPLICATION_ID,
// _KDE_NET_WM_DESKTOP_FILE, GIO_LAUNCHED_DESKTOP_FILE or BAMF_DESKTOP_FILE_HINT in its environment), else
// the installed entry that claims the class of its WM_CLASS (StartupWMClass, else an id equal to the class
// ignoring case), else that class itself.
//
// Activation handlers run on the thread this object lives on (the main thread), once each time another
// process becomes frontmost. Changes of _NET_ACTIVE_WINDOW are seen at once; the input focus, which X does not
// announce to other clients, is checked a few times a second.
class X11Workspace final : public QObject, public Workspace {
    Q_OBJECT
public:
    explicit X11Workspace(std::shared_ptr<X11Session> session, QObject* parent = nullptr);
    ~X11Workspace() override;

    // The application of the frontmost window is read once per window and kept until that window goes away or
    // changes what names it (or for some seconds): asked again before text is erased, it costs one round trip
    // to the X server, and runningApplication() for that process none.
    std::optional<RunningApplication> frontmostApplication() const override;
    std::optional<RunningApplication> runningApplication(qint64 processIdentifier) const override;
    int addActivationObserver(ActivationHandler handler) override;
    void removeActivationObserver(int token) override;

    // The window with the input focus; its top-level window is compared, so a focus that moved to another
    // window inside the same application window still counts as that window. A focus request goes through
    // the window manager (_NET_ACTIVE_WINDOW) when one runs, and is also set directly on the window.
    quint64 focusedWindow() const override;
    void focusWindow(quint64 window) override;
    bool isWindowFocused(quint64 window) const override;
    void refreshFrontmostApplication() override { checkFrontmost(); }
    // Each typed key asks which window is in front, without waiting; the answer is taken at the next key or when
    // the application at a typed key is asked, long after it came in.
    void noteTypedKey() override;
    std::optional<RunningApplication> frontmostApplicationAtTypedKey() const override;

    // The application that owns an X window (a top-level window or any window inside it).
    std::optional<RunningApplication> applicationForWindow(std::uint32_t window) const;

    // The window in front when it belongs to `processIdentifier`, as a terminal running in it shows it: the
    // window's frame in root coordinates, the character cell it asks the window manager to size it by
    // (WM_NORMAL_HINTS resize steps), and the cell its cursor is drawn in, found in a picture of the window.
    // None when another process is in front.
    struct TerminalView {
        QRect frame;
        std::optional<QSize> cell;
        std::optional<QRect> cursor;
    };
    std::optional<TerminalView> terminalView(qint64 processIdentifier) const;

    // The clients of _NET_CLIENT_LIST, or without a window manager the mapped top-level windows with WM_CLASS,
    // each named by applicationForWindow; one row per application, icons from _NET_WM_ICON.
    std::vector<ListedRunningApplication> runningApplications() const override;

private:
    struct CachedApplication {
        std::uint32_t window = 0;  // the frontmost window it was read for
        std::uint32_t carrier = 0; // the window carrying WM_CLASS (that window or an ancestor)
        RunningApplication application;
        std::chrono::steady_clock::time_point at;
    };

    // The questions that tell the frontmost window, sent and not yet answered (request sequence numbers).
    struct FrontmostQuery {
        std::optional<unsigned int> active;
        unsigned int focus = 0;
        std::chrono::steady_clock::time_point asked;
    };
    struct TypedKeyAnswer {
        std::uint32_t window = 0;
        std::chrono::steady_clock::time_point asked;
    };

    std::optional<RunningApplication> frontmostApplication(std::chrono::milliseconds acceptedAge) const;
    FrontmostQuery askFrontmostWindowLocked() const;
    // The frontmost window by the answers to `query`; `focusReply` is the input focus's (an
    // xcb_get_input_focus_reply_t, freed here).
    std::uint32_t frontmostWindowFrom(const FrontmostQuery& query, void* focusReply) const;
    void takeTypedKeyAnswerLocked() const;
    std::optional<RunningApplication> applicationForWindowLocked(std::uint32_t window, std::uint32_t* carrier) const;
    void watchLocked(std::uint32_t window, bool watch) const;
    void rememberLocked(std::optional<CachedApplication> entry) const;
    // Notes one event of the connection (an xcb_generic_event_t); true when the window manager's active window
    // changed.
    bool noteEventLocked(const void* event) const;
    void takeQueuedEventsLocked() const;
    bool connectToDisplay();
    void readEvents();
    void checkFrontmost();
    std::uint32_t atom(const char* name) const;
    std::uint32_t frontmostWindow() const;
    std::uint32_t inputFocus() const;
    std::uint32_t topLevelOf(std::uint32_t window) const;
    std::uint32_t clientOf(std::uint32_t window) const;
    bool windowManagerRuns() const;

    std::shared_ptr<X11Session> session_;
    XdgApplicationCatalogue catalogue_;
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    QSocketNotifier* notifier_ = nullptr;
    QTimer focusPoll_;
    QTimer reconnect_;
    mutable std::mutex mutex_; // the connection is used from the caller's thread by frontmostApplication()
    mutable std::map<QByteArray, std::uint32_t> atoms_;
    mutable std::optional<CachedApplication> cached_;
    // The question asked at the last typed key, then its answer.
    mutable std::optional<FrontmostQuery> typedKeyQuery_;
    mutable std::optional<TypedKeyAnswer> typedKeyAnswer_;

    std::optional<RunningApplication> lastFrontmost_;
    std::map<int, ActivationHandler> observers_;
    int nextToken_ = 1;
};

} // namespace quillmark

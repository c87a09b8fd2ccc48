#pragma once

#include <QObject>

#include <QString>

#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace quillmark {

class AtspiAccessibility;
class ClipboardTransactionActor;
class Clock;
class EventLoopSleeper;
class ExpansionCoordinator;
class ExpansionRun;
class FillInBridge;
class FillInBubble;
class InlineSearchPanel;
class KeystrokeMonitor;
class PreparedExpansionInserter;
class QtScreens;
class SharedSnippetCache;
class SnippetStore;
class SuggestionPanel;
class TextInserter;
class UsageEventSink;
class UserDefaults;
class X11InputSource;
class X11KeyEventSource;
class X11KeyInjector;
class X11Pasteboard;
class X11SecureInput;
class X11Session;
class X11Workspace;

// The expansion road of the program on the X11 desktop, built in one place: the key capture, the
// coordinator, the caret search's services, the suggestion panel, the fill-in form and the inline search
// panel, the expansion run, and the insertion through the clipboard with each application's paste chord.
// The program and the desktop tests build it here and nowhere else, so what the tests drive is what users
// run. While it lives, the caret search and the shared panels point at its parts. Main thread.
class ExpansionComposition {
public:
    struct Inputs {
        std::shared_ptr<SnippetStore> store;
        std::shared_ptr<SharedSnippetCache> sharedCache;
        std::shared_ptr<UserDefaults> userDefaults;
        std::shared_ptr<Clock> clock;
        // Whether the process may use the accessibility layer; none counts as yes.
        std::function<bool()> isAccessibilityTrusted;
        std::shared_ptr<UsageEventSink> usageEvents; // may be null
        // "%clipboard" in snippets; default: the text on the application clipboard.
        std::function<QString()> clipboardText;
        // Main thread, after every run: whether content went in (for tools that watch runs).
        std::function<void(bool inserted)> onRunFinished;
    };

    explicit ExpansionComposition(Inputs inputs);
    // Stops capture (its thread calls into the parts) and withdraws what it installed.
    ~ExpansionComposition();
    ExpansionComposition(const ExpansionComposition&) = delete;
    ExpansionComposition& operator=(const ExpansionComposition&) = delete;

    // Whether the desktop's accessibility bus was off and this composition switched it on: applications that
    // started before then expose no caret until they are restarted. Waits for the start of the accessibility.
    bool switchedOnAccessibilityBus() const;
    // Whether the accessibility bus answered at the start. Waits for the start of the accessibility.
    bool accessibilityReachable() const;

    // The parts, for the shell and for the probes of tests.
    std::shared_ptr<X11Session> session;
    // Started on a worker thread while the rest is built and the shell is wired: nothing may call into it before
    // one of the two questions above has been asked (each waits for that start to end).
    std::shared_ptr<AtspiAccessibility> accessibility;
    std::shared_ptr<X11SecureInput> secureInput;
    std::shared_ptr<X11Workspace> workspace;
    std::shared_ptr<X11InputSource> inputSource;
    std::shared_ptr<QtScreens> screens;
    std::shared_ptr<X11KeyEventSource> keySource;
    std::shared_ptr<KeystrokeMonitor> monitor;
    std::shared_ptr<ExpansionCoordinator> coordinator;
    std::unique_ptr<X11KeyInjector> injector;
    std::unique_ptr<X11Pasteboard> pasteboard;       // CLIPBOARD
    std::unique_ptr<X11Pasteboard> primarySelection; // PRIMARY, for the terminals that paste only that
    std::unique_ptr<TextInserter> textInserter;
    std::unique_ptr<EventLoopSleeper> sleeper;
    std::unique_ptr<ClipboardTransactionActor> clipboardActor;
    std::shared_ptr<PreparedExpansionInserter> inserter;
    std::shared_ptr<ExpansionRun> run;
    std::unique_ptr<SuggestionPanel> suggestionPanel;
    std::unique_ptr<FillInBubble> fillInBubble;
    std::shared_ptr<FillInBridge> fillIn;
    // The inline search panel, made at its first use: nothing needs its widgets before the user asks for it, and
    // making them at launch held up the listener's start.
    InlineSearchPanel& searchPanel();

private:
    // Asks a browser or web-based application that came to the front to build its accessibility tree, so that
    // its caret can be found by the time the user types there; asked again a little later while the
    // application is still in front, for one whose bridge joins the bus only after its window appears.
    void requestWebTree(qint32 processIdentifier, int attempt);
    bool accessibilityStartFinished() const;
    int activationToken_ = 0;
    std::unique_ptr<QObject> webTreeTimers_ = std::make_unique<QObject>(); // their context: gone with us

    std::shared_ptr<SnippetStore> store_;
    std::shared_ptr<SharedSnippetCache> sharedCache_;
    std::unique_ptr<InlineSearchPanel> searchPanel_;

    struct AccessibilityStart {
        bool switchedOnBus = false;
        bool reachable = false;
    };
    const AccessibilityStart& awaitAccessibilityStart() const;

    mutable std::future<AccessibilityStart> accessibilityStarting_;
    mutable std::optional<AccessibilityStart> accessibilityStarted_;
};

} // namespace quillmark

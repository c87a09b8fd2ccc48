#pragma once

#include "platform/Accessibility.h"

#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace quillmark {

class Clock;
class Screens;
class Workspace;

// Where a panel of ours should appear: at the text caret of the application in front, over its focused
// text container, or beside the mouse pointer.
//
// `rect` is in panel coordinates: global points measured up from the primary display's lower-left corner.
// What other applications report uses the accessibility convention instead (measured down from the top
// left); convertToAppKitCoordinates alone converts between the two.
struct CaretAnchor {
    enum class Placement { caret, container, textFieldContainer };

    QRectF rect;
    qint32 appPID = 0;
    bool exact = false;
    Placement placement = Placement::caret;
    // The caret was not measured, and the application in front is still building what would tell it (a browser
    // asked for its page's accessibility a moment ago): a capture a little later may measure it.
    bool settling = false;

    bool operator==(const CaretAnchor&) const = default;

    // The last measured or estimated caret, moved along by the keys typed since.
    struct RecentAnchor {
        QRectF rect;
        qint32 appPID = 0;
        double capturedAt = 0;            // media-clock seconds
        qint64 keystrokesSinceCapture = 0;
        double advancePerKeystroke = 0;   // points per typed key
        bool operator==(const RecentAnchor&) const = default;
    };

    // A terminal's window as the window system shows it, in accessibility coordinates: its frame, the character
    // cell it sizes itself by, and the cell its cursor is drawn in, each when it can be told.
    struct TerminalWindow {
        QRectF frame;
        std::optional<QSizeF> cell;
        std::optional<QRectF> cursor;
        bool operator==(const TerminalWindow&) const = default;
    };

    // The services the caret search runs on. The application installs the real ones once at launch; tests
    // install fakes. Every pointer must outlive its installation.
    struct Services {
        Accessibility* accessibility = nullptr;
        Workspace* workspace = nullptr;
        Screens* screens = nullptr;
        Clock* clock = nullptr;
        // Writes one diagnostic line; standard output when unset.
        std::function<void(const QString&)> printLine;
        // Extra application identifiers of the desktop we run on (they do not look like the ones the
        // built-in lists know); each answers for a bundle identifier as it stands.
        std::function<bool(const QString&)> isPlatformElectronApp;
        std::function<bool(const QString&)> isPlatformChromiumBrowser;
        std::function<bool(const QString&)> isPlatformTerminal;
        // What the window system knows of the window of a terminal process, for terminals that tell the
        // accessibility interface nothing (xterm, st) or not their cursor; none when it knows nothing.
        std::function<std::optional<TerminalWindow>(qint32 processIdentifier)> terminalWindow;
        // Whether the application was asked to build its accessibility tree so recently that its caret may not be
        // told yet; never when unset.
        std::function<bool(qint32 processIdentifier)> isBuildingTree;
    };
    static void setServices(Services services);
    static const Services& services();

    // The caret search. Main thread only; see CaretAnchor.cpp for the order of the steps.
    static std::optional<CaretAnchor> captureBeforeActivatingPanel(int columnHint);
    static void noteKeystroke();
    static void clearRecentAnchor();
    static std::optional<RecentAnchor> recentAnchor();

    // The measuring steps the search is made of (CaretGeometry.cpp). They read the installed services,
    // report no errors and keep no state.
    static AccessibilityElement copyElementAttribute(const AccessibilityElement& element, const QString& attribute);
    static AccessibilityElement descendFocusedElement(const AccessibilityElement& element, int depth);
    static bool supportsParameterizedAttribute(const AccessibilityElement& element, const QString& attribute);
    static std::optional<QRectF> exactCaretRect(const AccessibilityElement& element);
    static std::optional<QRectF> textMarkerCaretRect(const AccessibilityElement& element);
    static bool isPlausibleCaretRect(const QRectF& box);
    static QRectF convertToAppKitCoordinates(const QRectF& box);
    static std::optional<QRectF> containerFrame(const AccessibilityElement& element);
    static bool enableAccessibilityForElectronApp(qint32 processIdentifier);
    static bool enableAccessibilityForChromiumBrowser(qint32 processIdentifier);
    static bool isTerminalApp(qint32 processIdentifier);
    // The estimated caret box (panel coordinates) and the character width.
    static std::optional<std::pair<QRectF, double>> estimateTerminalCaret(const AccessibilityElement& element,
                                                                          qint32 processIdentifier, int columnHint);

private:
    static std::optional<CaretAnchor> searchCaret(int columnHint);
    // The search's last steps for an application in front that names no focused element.
    static std::optional<CaretAnchor> captureWithoutElement(qint32 processIdentifier, int columnHint);
    static CaretAnchor pointerAnchor();
};

// Installs services for the lifetime of a scope and puts the previous ones back (tests).
class ScopedCaretAnchorServices {
public:
    explicit ScopedCaretAnchorServices(CaretAnchor::Services services) : previous_(CaretAnchor::services()) {
        CaretAnchor::setServices(std::move(services));
    }
    ~ScopedCaretAnchorServices() { CaretAnchor::setServices(previous_); }
    ScopedCaretAnchorServices(const ScopedCaretAnchorServices&) = delete;
    ScopedCaretAnchorServices& operator=(const ScopedCaretAnchorServices&) = delete;

private:
    CaretAnchor::Services previous_;
};

} // namespace quillmark

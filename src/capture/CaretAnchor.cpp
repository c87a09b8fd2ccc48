#include "capture/CaretAnchor.h"

#include "capture/CaretGeometry.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"
#include "support/Clock.h"

#include <cstdio>

namespace quillmark {

namespace {

// Both live on the main thread only, like every caller of the caret search.
CaretAnchor::Services& installedServices() {
    static CaretAnchor::Services services;
    return services;
}

std::optional<CaretAnchor::RecentAnchor>& recentSlot() {
    static std::optional<CaretAnchor::RecentAnchor> recent;
    return recent;
}

// The caret search reports each step on standard output so that a user can follow it from a terminal.
void print(const QString& line) {
    const auto& services = CaretAnchor::services();
    if (services.printLine) {
        services.printLine(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

double now() {
    if (const auto* clock = CaretAnchor::services().clock)
        return clock->mediaTime();
    return Clock::system()->mediaTime();
}

Accessibility* accessibility() {
    return CaretAnchor::services().accessibility;
}

std::optional<QString> roleOf(const AccessibilityElement& element) {
    if (!accessibility())
        return std::nullopt;
    return accessibility()->copyAttributeValue(element, ax::role).toString();
}

AccessibilityElement systemFocusedElement() {
    if (!accessibility())
        return {};
    return CaretAnchor::copyElementAttribute(accessibility()->systemWideElement(), ax::focusedUIElement);
}

AccessibilityElement applicationElement(qint32 pid) {
    return accessibility() ? accessibility()->applicationElement(pid) : AccessibilityElement();
}

using caretgeometry::describe;

// Applications whose focus the desktop may not know: terminals that draw their own text, and browsers and
// web-based applications until they have built their tree.
bool tellsNoFocusOfItsOwn(qint32 pid) {
    if (CaretAnchor::isTerminalApp(pid))
        return true;
    const auto& svc = CaretAnchor::services();
    const auto running = svc.workspace ? svc.workspace->runningApplication(pid) : std::nullopt;
    if (!running || running->bundleIdentifier.isEmpty())
        return false;
    const QString& id = running->bundleIdentifier;
    return caretgeometry::isChromiumBundleIdentifier(id) || caretgeometry::isElectronBundleIdentifier(id) ||
           (svc.isPlatformChromiumBrowser && svc.isPlatformChromiumBrowser(id)) ||
           (svc.isPlatformElectronApp && svc.isPlatformElectronApp(id));
}

} // namespace

void CaretAnchor::setServices(Services services) {
    installedServices() = std::move(services);
}

const CaretAnchor::Services& CaretAnchor::services() {
    return installedServices();
}

std::optional<CaretAnchor::RecentAnchor> CaretAnchor::recentAnchor() {
    return recentSlot();
}

void CaretAnchor::noteKeystroke() {
    if (auto& recent = recentSlot())
        recent->keystrokesSinceCapture += 1;
}

void CaretAnchor::clearRecentAnchor() {
    recentSlot().reset();
}

std::optional<CaretAnchor> CaretAnchor::captureBeforeActivatingPanel(int columnHint) {
    std::optional<CaretAnchor> anchor = searchCaret(columnHint);
    const auto& svc = services();
    if (anchor && !anchor->exact && svc.isBuildingTree) {
        qint32 pid = anchor->appPID;
        if (pid == 0 && svc.workspace)
            if (const auto front = svc.workspace->frontmostApplication())
                pid = qint32(front->processIdentifier);
        anchor->settling = pid > 0 && svc.isBuildingTree(pid);
        if (anchor->settling)
            print(QStringLiteral("pid=%1 is still building its accessibility tree").arg(pid));
    }
    return anchor;
}

std::optional<CaretAnchor> CaretAnchor::searchCaret(int columnHint) {
    const auto& svc = services();

    // 1. The focused element, from the desktop, else from the application in front.
    AccessibilityElement focused = systemFocusedElement();
    // A terminal that tells the accessibility interface nothing, or a browser that has not built its tree yet,
    // leaves the desktop's focus where the last application that told it left it: that element is not where
    // the user types.
    if (!focused.isNull() && svc.workspace && accessibility()) {
        const auto front = svc.workspace->frontmostApplication();
        const qint32 owner = accessibility()->processIdentifier(focused).value_or(0);
        if (front && owner != qint32(front->processIdentifier) &&
            tellsNoFocusOfItsOwn(qint32(front->processIdentifier)))
            focused = AccessibilityElement();
    }
    if (focused.isNull()) {
        const auto front = svc.workspace ? svc.workspace->frontmostApplication() : std::nullopt;
        if (!front)
            return std::nullopt;
        const auto frontPid = qint32(front->processIdentifier);
        print(QStringLiteral("no system focused, trying app-level for pid=%1 bundle=%2")
                  .arg(frontPid)
                  .arg(front->bundleIdentifier.isEmpty() ? QStringLiteral("?") : front->bundleIdentifier));
        enableAccessibilityForElectronApp(frontPid);
        enableAccessibilityForChromiumBrowser(frontPid);
        focused = systemFocusedElement();
        if (!focused.isNull() && accessibility() &&
            accessibility()->processIdentifier(focused).value_or(0) != frontPid && tellsNoFocusOfItsOwn(frontPid))
            focused = AccessibilityElement();
        if (focused.isNull()) {
            const auto application = applicationElement(frontPid);
            focused = copyElementAttribute(application, ax::focusedUIElement);
            if (focused.isNull()) {
                const auto window = copyElementAttribute(application, ax::focusedWindow);
                // An application that tells the accessibility interface nothing (a terminal that draws its own
                // text, a program without accessibility) still has its window where the user types.
                if (window.isNull())
                    return captureWithoutElement(frontPid, columnHint);
                focused = copyElementAttribute(window, ax::focusedUIElement);
                if (focused.isNull())
                    focused = window;
            }
        }
    }

    // 2. Whose element it is.
    const qint32 pid = accessibility() ? accessibility()->processIdentifier(focused).value_or(0) : 0;
    const auto running = svc.workspace ? svc.workspace->runningApplication(pid) : std::nullopt;
    const QString bundle =
        running && !running->bundleIdentifier.isEmpty() ? running->bundleIdentifier : QStringLiteral("?");
    print(QStringLiteral("focused role=%1 pid=%2 bundle=%3")
              .arg(roleOf(focused).value_or(QStringLiteral("?")))
              .arg(pid)
              .arg(bundle));

    // 3. Web-based applications build their tree only when asked; once asked, the focus may have moved to
    //    an element that did not exist before.
    const bool electron = enableAccessibilityForElectronApp(pid);
    const bool chromium = enableAccessibilityForChromiumBrowser(pid);
    AccessibilityElement start = focused;
    if (electron || chromium) {
        if (const auto refreshed = systemFocusedElement(); !refreshed.isNull())
            start = refreshed;
    }
    QList<AccessibilityElement> candidates{descendFocusedElement(start, 8)};
    if (const auto appFocused = copyElementAttribute(applicationElement(pid), ax::focusedUIElement);
        !appFocused.isNull())
        candidates.append(descendFocusedElement(appFocused, 8));

    // 4. Measure the caret of each candidate.
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const auto& candidate = candidates[i];
        print(
            QStringLiteral("candidate[%1] role=%2").arg(i).arg(roleOf(candidate).value_or(QStringLiteral("unknown"))));
        if (const auto r = exactCaretRect(candidate)) {
            const QRectF a = convertToAppKitCoordinates(*r);
            print(QStringLiteral("candidate[%1] EXACT ax=%2 -> appkit=%3").arg(i).arg(describe(*r), describe(a)));
            recentSlot() = RecentAnchor{a, pid, now(), 0, 8.0};
            return CaretAnchor{a, pid, true, Placement::caret};
        }
        print(QStringLiteral("candidate[%1] exactCaretRect=nil").arg(i));
        if (const auto r = textMarkerCaretRect(candidate)) {
            const QRectF a = convertToAppKitCoordinates(*r);
            print(QStringLiteral("candidate[%1] MARKER ax=%2 -> appkit=%3").arg(i).arg(describe(*r), describe(a)));
            recentSlot() = RecentAnchor{a, pid, now(), 0, 8.0};
            return CaretAnchor{a, pid, true, Placement::caret};
        }
        print(QStringLiteral("candidate[%1] textMarkerRect=nil").arg(i));
    }
    const AccessibilityElement fallback = candidates.first();

    // 5. The last caret of this process, moved along by the keys typed since.
    if (const auto& recent = recentSlot(); recent && recent->appPID == pid && now() - recent->capturedAt < 2.0) {
        QRectF moved = recent->rect;
        moved.moveLeft(moved.x() + recent->advancePerKeystroke * double(recent->keystrokesSinceCapture));
        print(QStringLiteral("using CACHE fallback: %1").arg(describe(moved)));
        return CaretAnchor{moved, pid, false, Placement::caret};
    }

    // 6. Terminals draw their own caret; estimate it from the frame.
    if (const auto estimate = estimateTerminalCaret(fallback, pid, columnHint)) {
        recentSlot() = RecentAnchor{estimate->first, pid, now(), 0, estimate->second};
        return CaretAnchor{estimate->first, pid, false, Placement::caret};
    }

    // 7. The frame of the element or its window.
    if (const auto frame = containerFrame(fallback)) {
        const QRectF converted = convertToAppKitCoordinates(*frame);
        static const QStringList textRoles{ax::roleTextField, ax::roleTextArea, ax::roleSearchField, ax::roleComboBox,
                                           ax::roleStaticText};
        const bool textual = textRoles.contains(roleOf(fallback).value_or(QString()));
        print(QStringLiteral("using %1 fallback: %2")
                  .arg(textual ? QStringLiteral("TEXTFIELD_CONTAINER") : QStringLiteral("CONTAINER"),
                       describe(converted)));
        return CaretAnchor{converted, pid, false, textual ? Placement::textFieldContainer : Placement::container};
    }

    // 8. Beside the mouse pointer.
    return pointerAnchor();
}

std::optional<CaretAnchor> CaretAnchor::captureWithoutElement(qint32 pid, int columnHint) {
    print(QStringLiteral("no focused element for pid=%1").arg(pid));
    if (const auto& recent = recentSlot(); recent && recent->appPID == pid && now() - recent->capturedAt < 2.0) {
        QRectF moved = recent->rect;
        moved.moveLeft(moved.x() + recent->advancePerKeystroke * double(recent->keystrokesSinceCapture));
        print(QStringLiteral("using CACHE fallback: %1").arg(describe(moved)));
        return CaretAnchor{moved, pid, false, Placement::caret};
    }
    if (const auto estimate = estimateTerminalCaret(AccessibilityElement(), pid, columnHint)) {
        recentSlot() = RecentAnchor{estimate->first, pid, now(), 0, estimate->second};
        print(QStringLiteral("using TERMINAL estimate: %1").arg(describe(estimate->first)));
        return CaretAnchor{estimate->first, pid, false, Placement::caret};
    }
    return pointerAnchor();
}

CaretAnchor CaretAnchor::pointerAnchor() {
    const auto* screens = services().screens;
    const QPointF mouse = screens ? screens->mouseLocation() : QPointF();
    return CaretAnchor{QRectF(mouse.x() + 12, mouse.y() - 24, 1, 16), 0, false, Placement::caret};
}

} // namespace quillmark

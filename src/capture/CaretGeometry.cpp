#include "capture/CaretGeometry.h"

#include "capture/CaretAnchor.h"
#include "platform/NoAccessibility.h"
#include "platform/ScreenGeometry.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quillmark {

using namespace geometry;

namespace caretgeometry {

bool isElectronBundleIdentifier(const QString& id) {
    static const std::array<QString, 2> prefixes = {QStringLiteral("com.microsoft.VSCode"),
                                                    QStringLiteral("com.github.Electron")};
    static const std::array<QString, 2> exact = {QStringLiteral("com.tinyspeck.slackmacgap"),
                                                 QStringLiteral("notion.id")};
    static const std::array<QString, 9> fragments = {
        QStringLiteral("notion"), QStringLiteral("electron"),  QStringLiteral("figma"),
        QStringLiteral("linear"), QStringLiteral("discord"),   QStringLiteral("openai"),
        QStringLiteral("anthropic"), QStringLiteral("claude"), QStringLiteral("codex")};
    for (const auto& p : prefixes)
        if (id.startsWith(p, Qt::CaseSensitive))
            return true;
    for (const auto& e : exact)
        if (id == e)
            return true;
    for (const auto& f : fragments)
        if (id.contains(f, Qt::CaseSensitive))
            return true;
    return false;
}

bool isChromiumBundleIdentifier(const QString& id) {
    static const std::array<QString, 6> prefixes = {
        QStringLiteral("com.google.chrome"), QStringLiteral("com.brave.browser"),
        QStringLiteral("com.microsoft.edgemac"), QStringLiteral("com.opera.opera"),
        QStringLiteral("com.vivaldi.vivaldi"), QStringLiteral("org.chromium.chromium")};
    const QString lower = id.toLower();
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const QString& p) { return lower.startsWith(p); });
}

bool isTerminalBundleIdentifier(const QString& id) {
    static const std::array<QString, 5> fragments = {QStringLiteral("warp"), QStringLiteral("wezterm"),
                                                     QStringLiteral("kitty"), QStringLiteral("alacritty"),
                                                     QStringLiteral("hyper")};
    const QString lower = id.toLower();
    if (lower == QLatin1String("com.apple.terminal") || lower == QLatin1String("com.googlecode.iterm2"))
        return true;
    return std::any_of(fragments.begin(), fragments.end(), [&](const QString& f) { return lower.contains(f); });
}

QRectF convertToPanelCoordinates(const QRectF& r, const Screens& screens) {
    const double width = std::max(1.0, r.width());
    const double height = std::max(1.0, r.height());
    for (const Screen& screen : screens.screens()) {
        if (!screen.displayNumber)
            continue;
        const auto d = screens.displayBounds(*screen.displayNumber);
        if (!d)
            continue;
        if (intersects(*d, r) || containsPoint(*d, QPointF(minX(r), minY(r)))) {
            return QRectF(minX(screen.frame) + (minX(r) - minX(*d)),
                          maxY(screen.frame) - (minY(r) - minY(*d)) - r.height(), width, height);
        }
    }
    if (const auto main = screens.mainScreen())
        return QRectF(minX(r), maxY(main->frame) - minY(r) - r.height(), width, height);
    return r;
}

std::pair<QRectF, double> estimateTerminalCaret(const QRectF& frame, int columnHint) {
    const double lineHeight = std::clamp(std::floor(frame.height() / 24.0), 16.0, 22.0);
    const double characterWidth = std::clamp(std::round(0.6 * lineHeight), 8.0, 12.0);
    const double x =
        std::min(minX(frame) + 12.0 + double(std::max(columnHint, 0)) * characterWidth, maxX(frame) - 12.0);
    const double y = minY(frame) + 10.0;
    return {QRectF(x, y, 1.0, lineHeight), characterWidth};
}

std::pair<QRectF, double> estimateTerminalCaret(const QRectF& frame, int columnHint, const QSizeF& cell) {
    const double x = std::min(minX(frame) + 12.0 + double(std::max(columnHint, 0)) * cell.width(), maxX(frame) - 12.0);
    return {QRectF(x, minY(frame) + 10.0, 1.0, cell.height()), cell.width()};
}

QString describe(const QRectF& r) {
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(QString::number(r.x()), QString::number(r.y()), QString::number(r.width()),
             QString::number(r.height()));
}

} // namespace caretgeometry

namespace {

Accessibility& a11y() {
    if (auto* installed = CaretAnchor::services().accessibility)
        return *installed;
    static NoAccessibility none;
    return none;
}

std::optional<AccessibilityTextRange> rangeAttribute(const AccessibilityElement& e, const QString& attribute) {
    return a11y().copyAttributeValue(e, attribute).toRange();
}
std::optional<QPointF> pointAttribute(const AccessibilityElement& e, const QString& attribute) {
    return a11y().copyAttributeValue(e, attribute).toPoint();
}
std::optional<QSizeF> sizeAttribute(const AccessibilityElement& e, const QString& attribute) {
    return a11y().copyAttributeValue(e, attribute).toSize();
}

std::optional<QRectF> boundsForRange(const AccessibilityElement& e, qint64 location, qint64 length) {
    return a11y()
        .copyParameterizedAttributeValue(e, ax::boundsForRange, AccessibilityTextRange{location, length})
        .toRect();
}

bool hasExtent(const QRectF& r) {
    return r.width() > 0 || r.height() > 0;
}

std::optional<QRectF> frameOf(const AccessibilityElement& e) {
    const auto position = pointAttribute(e, ax::position);
    if (!position)
        return std::nullopt;
    const auto size = sizeAttribute(e, ax::size);
    if (!size)
        return std::nullopt;
    return QRectF(*position, *size);
}

std::optional<QString> bundleIdentifierOf(qint32 pid) {
    const auto* workspace = CaretAnchor::services().workspace;
    if (!workspace)
        return std::nullopt;
    const auto app = workspace->runningApplication(pid);
    if (!app || app->bundleIdentifier.isEmpty())
        return std::nullopt;
    return app->bundleIdentifier;
}

bool switchOnAccessibility(qint32 pid, bool (*matches)(const QString&),
                           const std::function<bool(const QString&)>& platformMatches) {
    const auto bundle = bundleIdentifierOf(pid);
    if (!bundle)
        return false;
    if (!matches(*bundle) && !(platformMatches && platformMatches(*bundle)))
        return false;
    const auto application = a11y().applicationElement(pid);
    a11y().setAttributeValue(application, ax::manualAccessibility, true);
    a11y().setAttributeValue(application, ax::enhancedUserInterface, true);
    return true;
}

} // namespace

AccessibilityElement CaretAnchor::copyElementAttribute(const AccessibilityElement& element, const QString& attribute) {
    return a11y().copyAttributeValue(element, attribute).toElement().value_or(AccessibilityElement());
}

AccessibilityElement CaretAnchor::descendFocusedElement(const AccessibilityElement& element, int depth) {
    AccessibilityElement current = element;
    for (int level = 0; level < depth; ++level) {
        const auto next = copyElementAttribute(current, ax::focusedUIElement);
        if (next.isNull() || next == current)
            break;
        current = next;
    }
    return current;
}

bool CaretAnchor::supportsParameterizedAttribute(const AccessibilityElement& element, const QString& attribute) {
    const auto names = a11y().copyParameterizedAttributeNames(element);
    return names && names->contains(attribute);
}

std::optional<QRectF> CaretAnchor::exactCaretRect(const AccessibilityElement& element) {
    if (!supportsParameterizedAttribute(element, ax::boundsForRange))
        return std::nullopt;
    const auto selection = rangeAttribute(element, ax::selectedTextRange);
    if (!selection)
        return std::nullopt;
    qint64 caret = 0;
    if (__builtin_add_overflow(selection->location, selection->length, &caret))
        return std::nullopt;

    if (const auto r = boundsForRange(element, caret, 0); r && hasExtent(*r)) {
        const QRectF candidate(minX(*r), minY(*r), std::max(1.0, r->width()), std::max(16.0, r->height()));
        if (isPlausibleCaretRect(candidate))
            return candidate;
    }
    if (caret > 0) {
        // A thin line just right of the character before the caret.
        if (const auto r = boundsForRange(element, caret - 1, 1); r && hasExtent(*r)) {
            const QRectF candidate(maxX(*r), minY(*r), 1.0, std::max(16.0, r->height()));
            if (isPlausibleCaretRect(candidate))
                return candidate;
        }
    }
    if (const auto r = boundsForRange(element, caret, 1); r && hasExtent(*r)) {
        const QRectF candidate(minX(*r), minY(*r), 1.0, std::max(16.0, r->height()));
        if (isPlausibleCaretRect(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QRectF> CaretAnchor::textMarkerCaretRect(const AccessibilityElement& element) {
    const auto selected = a11y().copyAttributeValue(element, ax::selectedTextMarkerRange);
    if (selected.isNone())
        return std::nullopt;

    const auto end = a11y().copyParameterizedAttributeValue(element, ax::endTextMarkerForTextMarkerRange, selected);
    if (!end.isNone()) {
        const auto previous =
            a11y().copyParameterizedAttributeValue(element, ax::previousTextMarkerForTextMarker, end);
        if (!previous.isNone()) {
            const auto range = a11y().copyParameterizedAttributeValue(
                element, ax::textMarkerRangeForUnorderedTextMarkers,
                AccessibilityValue(std::vector<AccessibilityValue>{previous, end}));
            if (!range.isNone()) {
                const auto r =
                    a11y().copyParameterizedAttributeValue(element, ax::boundsForTextMarkerRange, range).toRect();
                if (r && isPlausibleCaretRect(*r))
                    return QRectF(maxX(*r), minY(*r), 1.0, std::max(16.0, r->height()));
            }
        }
    }
    const auto r = a11y().copyParameterizedAttributeValue(element, ax::boundsForTextMarkerRange, selected).toRect();
    if (r && isPlausibleCaretRect(*r))
        return r;
    return std::nullopt;
}

bool CaretAnchor::isPlausibleCaretRect(const QRectF& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height()) &&
           (r.width() > 0 || r.height() > 0) && r.width() <= 500 && r.height() <= 200;
}

QRectF CaretAnchor::convertToAppKitCoordinates(const QRectF& box) {
    const auto* screens = services().screens;
    if (!screens)
        return box;
    return caretgeometry::convertToPanelCoordinates(box, *screens);
}

std::optional<QRectF> CaretAnchor::containerFrame(const AccessibilityElement& element) {
    if (const auto frame = frameOf(element))
        return frame;
    const auto window = copyElementAttribute(element, ax::window);
    if (window.isNull())
        return std::nullopt;
    return frameOf(window);
}

bool CaretAnchor::enableAccessibilityForElectronApp(qint32 processIdentifier) {
    return switchOnAccessibility(processIdentifier, caretgeometry::isElectronBundleIdentifier,
                                 services().isPlatformElectronApp);
}

bool CaretAnchor::enableAccessibilityForChromiumBrowser(qint32 processIdentifier) {
    return switchOnAccessibility(processIdentifier, caretgeometry::isChromiumBundleIdentifier,
                                 services().isPlatformChromiumBrowser);
}

bool CaretAnchor::isTerminalApp(qint32 processIdentifier) {
    const auto bundle = bundleIdentifierOf(processIdentifier);
    if (!bundle)
        return false;
    const auto& platform = services().isPlatformTerminal;
    return caretgeometry::isTerminalBundleIdentifier(*bundle) || (platform && platform(*bundle));
}

std::optional<std::pair<QRectF, double>> CaretAnchor::estimateTerminalCaret(const AccessibilityElement& element,
                                                                             qint32 processIdentifier,
                                                                             int columnHint) {
    if (!isTerminalApp(processIdentifier))
        return std::nullopt;
    const auto& lookUp = services().terminalWindow;
    const std::optional<TerminalWindow> window = lookUp ? lookUp(processIdentifier) : std::nullopt;
    // Where the terminal draws its cursor is where the user types: nothing to estimate.
    if (window && window->cursor && window->cursor->height() > 0) {
        const QRectF& cursor = *window->cursor;
        const QRectF box = convertToAppKitCoordinates(QRectF(cursor.x(), cursor.y(), 1.0, cursor.height()));
        return std::make_pair(box, window->cell ? window->cell->width() : std::max(1.0, cursor.width()));
    }
    std::optional<QRectF> frame = element ? containerFrame(element) : std::nullopt;
    if (!frame && window && !window->frame.isEmpty())
        frame = window->frame;
    if (!frame)
        return std::nullopt;
    const QRectF converted = convertToAppKitCoordinates(*frame);
    if (window && window->cell && window->cell->width() > 0 && window->cell->height() > 0)
        return caretgeometry::estimateTerminalCaret(converted, columnHint, *window->cell);
    return caretgeometry::estimateTerminalCaret(converted, columnHint);
}

} // namespace quillmark

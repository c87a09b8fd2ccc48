#include "CursorBoundsError.h"

#include <QCoreApplication>
#include <QStringList>

namespace quillmark {

namespace {
QString tr(const char* text) {
    return QCoreApplication::translate("CursorBoundsError", text);
}
} // namespace

CursorBoundsError::CursorBoundsError(Case errorCase, QList<CursorType> tried)
    : case_(errorCase), tried_(std::move(tried)) {
    what_ = errorDescription().toUtf8();
}

CursorBoundsError CursorBoundsError::noSourceAvailable(QList<CursorType> tried) {
    return CursorBoundsError(Case::noSourceAvailable, std::move(tried));
}
CursorBoundsError CursorBoundsError::accessibilityPermissionDenied() {
    return CursorBoundsError(Case::accessibilityPermissionDenied, {});
}
CursorBoundsError CursorBoundsError::noFocusedElement() {
    return CursorBoundsError(Case::noFocusedElement, {});
}
CursorBoundsError CursorBoundsError::cursorPositionUnavailable() {
    return CursorBoundsError(Case::cursorPositionUnavailable, {});
}
CursorBoundsError CursorBoundsError::screenNotFound() {
    return CursorBoundsError(Case::screenNotFound, {});
}

QString CursorBoundsError::errorDescription() const {
    switch (case_) {
    case Case::noSourceAvailable:
        return tr("No cursor source was able to provide a position");
    case Case::accessibilityPermissionDenied:
        return tr("Accessibility permissions are required but not granted");
    case Case::noFocusedElement:
        return tr("No focused UI element found");
    case Case::cursorPositionUnavailable:
        return tr("Unable to determine cursor position using any available method");
    case Case::screenNotFound:
        return tr("No screen found containing the cursor bounds");
    }
    return {};
}

QString CursorBoundsError::failureReason() const {
    switch (case_) {
    case Case::noSourceAvailable: {
        QStringList names;
        for (const CursorType type : tried_)
            names.append(rawValue(type));
        // Built by concatenation: a source name must never be read as a placeholder.
        return tr("Tried sources [") + names.join(QStringLiteral(", ")) + tr("] but none succeeded");
    }
    case Case::accessibilityPermissionDenied:
        return tr("The application does not have accessibility permissions");
    case Case::noFocusedElement:
        return tr("No text input field or UI element is currently focused");
    case Case::cursorPositionUnavailable:
        return tr("All cursor detection methods (caret, text field, mouse fallback) failed");
    case Case::screenNotFound:
        return tr("The cursor position is outside the bounds of all available screens");
    }
    return {};
}

QString CursorBoundsError::recoverySuggestion() const {
    switch (case_) {
    case Case::noSourceAvailable:
        return tr("Focus a text field for caret detection, or include mouseFallback in sourcePriority");
    case Case::accessibilityPermissionDenied:
        return tr("Turn on accessibility in your desktop's Settings > Accessibility, or let Quillmark switch the "
                  "accessibility bus on itself");
    case Case::noFocusedElement:
        return tr("Click on a text field or text area to focus it");
    case Case::cursorPositionUnavailable:
        return tr("Ensure a text field is focused and accessibility permissions are granted");
    case Case::screenNotFound:
        return tr("Ensure the cursor is within the visible screen area");
    }
    return {};
}

} // namespace quillmark

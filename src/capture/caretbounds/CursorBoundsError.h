#pragma once

#include "CursorType.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace quillmark {

// Why the cursor bounds service (or the cursor context) could not answer. Each case carries a description,
// a failure reason and a recovery suggestion meant for the user.
class CursorBoundsError : public std::exception {
public:
    enum class Case {
        noSourceAvailable,
        accessibilityPermissionDenied,
        noFocusedElement,
        cursorPositionUnavailable,
        screenNotFound,
    };

    // Every listed source failed; `tried` is the caller's list as given.
    static CursorBoundsError noSourceAvailable(QList<CursorType> tried);
    static CursorBoundsError accessibilityPermissionDenied();
    static CursorBoundsError noFocusedElement();
    static CursorBoundsError cursorPositionUnavailable();
    static CursorBoundsError screenNotFound();

    Case errorCase() const { return case_; }
    // The sources tried; empty for every case but noSourceAvailable.
    const QList<CursorType>& tried() const { return tried_; }

    QString errorDescription() const;
    QString failureReason() const;
    QString recoverySuggestion() const;
    // No case points into the help.
    std::optional<QString> helpAnchor() const { return std::nullopt; }

    // The description.
    const char* what() const noexcept override { return what_.constData(); }

    friend bool operator==(const CursorBoundsError& a, const CursorBoundsError& b) {
        return a.case_ == b.case_ && a.tried_ == b.tried_;
    }

private:
    CursorBoundsError(Case errorCase, QList<CursorType> tried);

    Case case_;
    QList<CursorType> tried_;
    QByteArray what_;
};

} // namespace quillmark

#pragma once

#include "expansion/insertion/ExpansionDestinationState.h"
#include "platform/Accessibility.h"

#include <QString>

#include <optional>

namespace quillmark {

class Workspace;

// Where the user was typing when an abbreviation completed: the application in front, its focused element and
// what that element showed. Checked again right before the abbreviation is erased, so that nothing lands in
// another application, another field, or a field that changed meanwhile. Immutable once captured.
// Main thread only.
struct ExpansionTarget {
    qint32 processID = 0;
    // The focused element; null when it could not be read.
    AccessibilityElement element;
    ExpansionDestinationState state;
    // The typed text that completed the trigger (the abbreviation as typed, or the delimiter), whose last keys
    // the application may not have shown yet at the capture; none for an inline-search insertion.
    std::optional<QString> pendingTrigger;

    // None only when no application is in front.
    static std::optional<ExpansionTarget> capture(Workspace& workspace, Accessibility& accessibility,
                                                  std::optional<QString> pendingTrigger);

    // The focused element of the application, followed down through nested focus at most eight times; not
    // followed when the application names `leaf`, an element known to hold no focus below it.
    static AccessibilityElement focusedElement(Accessibility& accessibility, qint32 processID,
                                               const AccessibilityElement& leaf = {});

    static ExpansionDestinationState readDestinationState(Accessibility& accessibility,
                                                          const AccessibilityElement& element, qint32 processID);

    // Whether the user is still where the target was captured.
    bool isStillValid(Workspace& workspace, Accessibility& accessibility) const;
};

} // namespace quillmark

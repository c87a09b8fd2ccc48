#pragma once

#include "library/Snippet.h"
#include "ui/library/MainViewModel.h"

#include <QColor>
#include <QPalette>
#include <QString>

namespace quillmark {

// Everything one row of the snippet list shows, worked out without pixels so that it can be read directly.
struct SnippetRowPresentation {
    // The symbol names stay data here; the painting maps them to icons.
    static constexpr const char* disabledSymbol = "pause.circle";
    static constexpr const char* emptyStateSymbol = "doc.text";

    // Shown as stored, never interpreted as markup.
    QString title;
    // Empty when the row shows no badge.
    QString badge;
    AbbreviationColor badgeColor = AbbreviationColor::secondary;
    QColor badgeColorValue;
    // Plain digits, empty when the row shows no count.
    QString usageCount;
    bool showsDisabledMarker = false;

    bool showsBadge() const { return !badge.isEmpty(); }
    bool showsUsageCount() const { return !usageCount.isEmpty(); }
};

// The colour of a badge on the given palette: secondary is the palette's text faded, green and orange are fixed.
QColor badgeColorValue(AbbreviationColor color, const QPalette& palette);

SnippetRowPresentation presentSnippetRow(const Snippet& snippet, AbbreviationColor color, const QPalette& palette);

} // namespace quillmark

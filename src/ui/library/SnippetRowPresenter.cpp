#include "ui/library/SnippetRowPresenter.h"

#include "support/DisplayText.h"

#include <QCoreApplication>

namespace quillmark {

QColor badgeColorValue(AbbreviationColor color, const QPalette& palette) {
    switch (color) {
    case AbbreviationColor::green:
        return QColor(0x28, 0xa7, 0x45);
    case AbbreviationColor::orange:
        return QColor(0xff, 0x95, 0x00);
    case AbbreviationColor::secondary:
        break;
    }
    QColor secondary = palette.color(QPalette::WindowText);
    secondary.setAlphaF(0.55f);
    return secondary;
}

SnippetRowPresentation presentSnippetRow(const Snippet& snippet, AbbreviationColor color, const QPalette& palette) {
    SnippetRowPresentation row;
    row.title = snippet.title.isEmpty() ? QCoreApplication::translate("SnippetListView", "Untitled")
                                        : displayHead(snippet.title);
    row.badge = displayHead(snippet.abbreviation);
    row.badgeColor = color;
    row.badgeColorValue = badgeColorValue(color, palette);
    if (snippet.usageCount >= 1)
        row.usageCount = QString::number(snippet.usageCount);
    row.showsDisabledMarker = !snippet.isEnabled;
    return row;
}

} // namespace quillmark

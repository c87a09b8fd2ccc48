#pragma once

// Finds text that a window draws over other text or cuts off, from the widgets' own geometry: what a person
// would see as overlapping lines or clipped words, found without looking at pixels.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace quillmark::test {

namespace layout_check {

inline bool showsText(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return !label->text().isEmpty();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return !button->text().isEmpty();
    return qobject_cast<const QLineEdit*>(widget) != nullptr;
}

// Inside a scroll area's viewport a widget may lie beyond the visible part: that is scrolling, not cutting.
inline bool insideScrollArea(const QWidget* widget, const QWidget* top) {
    for (const QWidget* w = widget->parentWidget(); w && w != top; w = w->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(w))
            return true;
    return false;
}

inline QString describe(const QWidget* widget) {
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    const QString name =
        widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : widget->objectName();
    return QStringLiteral("%1 \"%2\"").arg(name, text.left(40));
}

// The rectangle, in `top`'s coordinates, that the widget's text needs.
inline QRect neededRect(const QWidget* widget, const QWidget* top) {
    return QRect(widget->mapTo(top, QPoint(0, 0)), widget->size());
}

} // namespace layout_check

// Every problem found in the shown widgets under `top`, one line each; empty when the text all fits.
// - A label or button whose text needs more room than it has (a word-wrapped label: the height its width
//   calls for). Labels that shorten their own text with an ellipsis (horizontal size policy Ignored) are let be.
// - Two text widgets whose rectangles intersect (neither inside the other).
// - A text widget that its ancestors clip, outside scroll areas.
inline QStringList layoutProblems(QWidget* top) {
    using namespace layout_check;
    QStringList problems;
    QList<QWidget*> texts;
    for (QWidget* widget : top->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(top) || !widget->isVisible() || !showsText(widget))
            continue;
        texts.append(widget);
        const QSize size = widget->size();
        // A pixel of rounding either way is no cut text.
        const auto noteIfShort = [&](QSize hint) {
            if (hint.width() > size.width() + 1 || hint.height() > size.height() + 1)
                problems << QStringLiteral("%1 needs %2×%3, has %4×%5")
                                .arg(describe(widget))
                                .arg(hint.width())
                                .arg(hint.height())
                                .arg(size.width())
                                .arg(size.height());
        };
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            if (label->wordWrap()) {
                const int needed = label->heightForWidth(size.width());
                if (needed > size.height() + 1)
                    problems << QStringLiteral("%1 needs %2 px of height, has %3")
                                    .arg(describe(widget))
                                    .arg(needed)
                                    .arg(size.height());
            } else if (label->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored) {
                noteIfShort(label->sizeHint());
            }
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            noteIfShort(button->minimumSizeHint().expandedTo(
                QSize(button->fontMetrics().horizontalAdvance(button->text()), button->fontMetrics().height())));
        } else if (const auto* field = qobject_cast<const QLineEdit*>(widget)) {
            if (field->fontMetrics().height() > field->contentsRect().height() + 1)
                problems << QStringLiteral("%1 is %2 px high for a %3 px line")
                                .arg(describe(widget))
                                .arg(field->contentsRect().height())
                                .arg(field->fontMetrics().height());
        }
        if (!insideScrollArea(widget, top)) {
            const QRegion shown = widget->visibleRegion();
            if (!shown.isEmpty() && shown.boundingRect() != widget->rect() &&
                !shown.boundingRect().contains(widget->rect()))
                problems << QStringLiteral("%1 is cut by its window: %2 of %3×%4 shown")
                                .arg(describe(widget))
                                .arg(QStringLiteral("%1×%2")
                                         .arg(shown.boundingRect().width())
                                         .arg(shown.boundingRect().height()))
                                .arg(widget->width())
                                .arg(widget->height());
        }
    }
    for (qsizetype i = 0; i < texts.size(); ++i) {
        for (qsizetype j = i + 1; j < texts.size(); ++j) {
            const QWidget* a = texts[i];
            const QWidget* b = texts[j];
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            // A widget on another page of a stack or tab is hidden and never got here.
            const QRect overlap = neededRect(a, top).intersected(neededRect(b, top));
            if (overlap.width() > 1 && overlap.height() > 1)
                problems << QStringLiteral("%1 and %2 overlap by %3×%4")
                                .arg(describe(a), describe(b))
                                .arg(overlap.width())
                                .arg(overlap.height());
        }
    }
    return problems;
}

// The rows of an item view that `whole` says must show their text whole (fixed texts, not user data that the view
// may shorten) and that the view's visible width cuts: the width the view's own delegate asks for against the
// width from the row's start to the viewport's edge. Item views draw their rows themselves, so the widget check
// above never sees them.
inline QStringList cutRows(const QAbstractItemView* view, const std::function<bool(const QModelIndex&)>& whole) {
    QStringList problems;
    const QAbstractItemModel* model = view->model();
    if (!model)
        return problems;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (!whole(index) || !view->visualRect(index).intersects(view->viewport()->rect()))
            continue;
        const int needed = view->sizeHintForIndex(index).width();
        const int available = view->viewport()->width() - view->visualRect(index).left();
        if (needed > available + 1)
            problems << QStringLiteral("%1 row \"%2\" needs %3 px, has %4")
                            .arg(view->objectName(), index.data().toString())
                            .arg(needed)
                            .arg(available);
    }
    return problems;
}

} // namespace quillmark::test

#pragma once

#include "expansion/macros/MarkedText.h"
#include "expansion/macros/NestedSnippets.h"

#include <QStringList>

namespace quillmark {

// What one expansion may still spend on nested contents.
struct NestedExpansionBudget {
    // Size the whole text will have once every replacement made so far is in.
    qsizetype size = 0;
    int lookups = 0;
};

// The nested-snippet pass over one content whose units all carry `mark`. Contents from the shared cache, and
// everything inside them, carry MacroMark::shared. `chain` holds the lower-cased names that led here.
MarkedText expandNestedSnippetsMarked(QStringView text, quint8 mark, const NestedSnippetLookup& lookup, int depth,
                                      QStringList& chain, QStringList& names, NestedExpansionBudget& budget);

} // namespace quillmark

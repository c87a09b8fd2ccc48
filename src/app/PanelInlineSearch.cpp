#include "app/PanelInlineSearch.h"

#include "ui/panels/InlineSearchPanel.h"

namespace quillmark {

void PanelInlineSearch::show() {
    InlineSearchPanel* panel = panel_ ? panel_() : nullptr;
    if (!panel)
        return;
    panel->onSelect = onSelect_;
    panel->show();
}

void PanelInlineSearch::setOnSelect(SelectionHandler handler) {
    onSelect_ = std::move(handler);
}

} // namespace quillmark

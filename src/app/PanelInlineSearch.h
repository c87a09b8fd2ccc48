#pragma once

#include "app/WindowHost.h"

#include <functional>

namespace quillmark {

class InlineSearchPanel;

// The inline search panel as the shell shows it. The panel is asked for when it is first shown (it is made then);
// the choice's handler is handed to it there.
class PanelInlineSearch final : public InlineSearch {
public:
    explicit PanelInlineSearch(std::function<InlineSearchPanel*()> panel) : panel_(std::move(panel)) {}
    void show() override;
    void setOnSelect(SelectionHandler handler) override;

private:
    std::function<InlineSearchPanel*()> panel_;
    SelectionHandler onSelect_;
};

} // namespace quillmark

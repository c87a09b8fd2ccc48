#pragma once

#include "library/Snippet.h"
#include "ui/panels/InlineSearchViewModel.h"
#include "ui/panels/SharedPanel.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>

namespace quillmark {

class InlineSearchContentView;
class PanelFocusReturn;
class Screens;
class Workspace;

// The panel's size, and where its bottom-left corner goes (panel coordinates) for a pointer at `mouse`:
// centred on the pointer and below it, kept inside the visible frame of the screen under the pointer (above
// the pointer when there is no room below). The panel takes the keyboard, so none of it may be off screen.
constexpr QSizeF inlineSearchPanelSize(400, 320);
QPointF inlineSearchPanelOrigin(const QPointF& mouse, const Screens& screens);

// The floating search panel opened by the hot key: find a snippet by title, abbreviation or content, pick it
// with the arrows and Return or a click, and it is handed to `onSelect` once the window the user was typing
// in has the keyboard again. Created hidden; hidden again on a choice, Esc, or when it loses the focus. Main
// thread only.
class InlineSearchPanel : public QObject, public SharedPanel<InlineSearchPanel> {
    Q_OBJECT
public:
    InlineSearchPanel(InlineSearchSources sources, Screens* screens, Workspace* workspace, QObject* parent = nullptr);
    ~InlineSearchPanel() override;

    // Called with the chosen snippet; set once by the application.
    std::function<void(const Snippet&)> onSelect;

    // Moves the panel under the pointer, shows it with the keyboard, and starts over with an empty query.
    void show();
    // Chooses `snippet`: hides the panel, empties the query and the list, gives the keyboard back, then calls
    // onSelect.
    void select(const Snippet& chosen);

    InlineSearchViewModel* viewModel() const { return viewModel_; }
    QWidget* window() const { return window_; }
    InlineSearchContentView* contentView() const { return content_; }
    PanelFocusReturn* focusReturn() const { return focusReturn_; }
    bool isShown() const;
    bool hasKeyMonitor() const { return keyMonitorInstalled_; }

private:
    friend class InlineSearchPanelWindow;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool handleKeyDown(int key);
    void hideWindow();
    void installKeyMonitor();
    void removeKeyMonitor();
    void resignKey();

    Screens* screens_;
    PanelFocusReturn* focusReturn_;
    InlineSearchViewModel* viewModel_;
    QPointer<QWidget> window_;
    InlineSearchContentView* content_ = nullptr;
    bool keyMonitorInstalled_ = false;
    bool hiding_ = false;
    bool returnPending_ = false; // Return pressed while the list was still for an older query
};

} // namespace quillmark

#pragma once

#include "ui/shell/ExpansionReadiness.h"

#include <QIcon>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace quillmark {

class NotificationCenter;
class PermissionService;
class UserDefaults;

// What the readiness view's buttons act on. The program hands in the standard defaults, the default centre and
// the desktop's accessibility settings; tests hand in their own.
struct ExpansionStatusActions {
    UserDefaults* defaults = nullptr;
    NotificationCenter* notifications = nullptr;
    std::function<void()> openAccessibilitySettings;
};

// Tells the user why snippets do not expand right now and offers the fix: a titled warning, the reason, a hint
// when accessibility was probably lost, and buttons that repair the setting or request a fresh check. Only
// reads the readiness the shell publishes.
class ExpansionStatusView : public QWidget {
    Q_OBJECT
public:
    ExpansionStatusView(PermissionService& permissions, ExpansionStatusActions actions, QWidget* parent = nullptr);
    ~ExpansionStatusView() override;

    // The hint shown under the explanation when the permission is missing or the listener did not start.
    static QString helpCaption();

    // The button actions.
    void openAccessibilitySettings();
    void enableExpansion();
    void requestPermissionRecheck();

    // The texts of the buttons shown now, in order.
    QStringList buttonTitles() const;
    bool showsHelpCaption() const;

private:
    void refresh();

    PermissionService& permissions_;
    ExpansionStatusActions actions_;
    int observerToken_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* detail_;
    QLabel* caption_;
    QWidget* buttonRow_;
    QHBoxLayout* buttons_;
};

// An icon for the readiness headline: a green check when ready, an orange warning otherwise. Drawn here, since
// the desktop's icon theme may have neither.
QIcon readinessIcon(ExpansionReadiness readiness);

} // namespace quillmark

#pragma once

#include "ui/library/ExpansionStatusView.h"

#include <QWidget>

namespace quillmark {

// The readiness view framed as a banner: full width, inset, tinted orange over the window colour, with a line
// along its bottom. Hidden while expansion is being checked or is ready.
class ExpansionStatusBanner : public QWidget {
    Q_OBJECT
public:
    ExpansionStatusBanner(PermissionService& permissions, ExpansionStatusActions actions, QWidget* parent = nullptr);
    ~ExpansionStatusBanner() override;

    // Whether the readiness calls for the banner.
    static bool showsBanner(ExpansionReadiness readiness);

    ExpansionStatusView* view() const { return view_; }

    // A suppressed banner stays hidden whatever the readiness.
    void setSuppressed(bool suppressed);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    PermissionService& permissions_;
    int observerToken_;
    ExpansionStatusView* view_;
    bool suppressed_ = false;
};

} // namespace quillmark

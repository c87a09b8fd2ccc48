#pragma once

#include "ui/library/ExpansionStatusBanner.h"

#include <QWidget>

namespace quillmark {

// The banner above any content; the content takes the rest, or the whole height when no banner shows.
class ExpansionStatusLayout : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `content`.
    ExpansionStatusLayout(PermissionService& permissions, QWidget* content, bool hidePermissionWarning,
                          ExpansionStatusActions actions, QWidget* parent = nullptr);

    bool hidePermissionWarning() const { return hidePermissionWarning_; }
    // The main window hides the banner while a required update holds expansion back.
    void setHidePermissionWarning(bool hide);

    ExpansionStatusBanner* banner() const { return banner_; }
    QWidget* content() const { return content_; }

private:
    ExpansionStatusBanner* banner_;
    QWidget* content_;
    bool hidePermissionWarning_;
};

} // namespace quillmark

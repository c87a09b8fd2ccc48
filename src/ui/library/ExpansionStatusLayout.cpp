#include "ui/library/ExpansionStatusLayout.h"

#include <QVBoxLayout>

namespace quillmark {

ExpansionStatusLayout::ExpansionStatusLayout(PermissionService& permissions, QWidget* content,
                                             bool hidePermissionWarning, ExpansionStatusActions actions,
                                             QWidget* parent)
    : QWidget(parent), banner_(new ExpansionStatusBanner(permissions, std::move(actions), this)), content_(content),
      hidePermissionWarning_(false) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(banner_);
    if (content_) {
        content_->setParent(this);
        content_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(content_, 1);
    } else {
        layout->addStretch(1);
    }
    setHidePermissionWarning(hidePermissionWarning);
}

void ExpansionStatusLayout::setHidePermissionWarning(bool hide) {
    hidePermissionWarning_ = hide;
    banner_->setSuppressed(hide);
}

} // namespace quillmark

#include "ui/shell/RequiredUpdateLayout.h"

#include "services/RequiredUpdateService.h"
#include "ui/shell/RequiredUpdateNotice.h"

#include <QFrame>
#include <QVBoxLayout>

namespace quillmark {

RequiredUpdateLayout::RequiredUpdateLayout(RequiredUpdateService& policy, AppUpdateService& updates, QWidget* content,
                                           ShellEnvironment environment, QWidget* parent)
    : QWidget(parent), policy_(policy), noticeFrame_(new QWidget(this)),
      notice_(new RequiredUpdateNotice(policy, updates, std::move(environment), noticeFrame_)),
      separator_(new QFrame(this)), content_(content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    noticeFrame_->setObjectName(QStringLiteral("requiredUpdateNoticeFrame"));
    noticeFrame_->setBackgroundRole(QPalette::Window);
    noticeFrame_->setAutoFillBackground(true);
    auto* inset = new QVBoxLayout(noticeFrame_);
    inset->setContentsMargins(12, 12, 12, 12);
    inset->addWidget(notice_);

    separator_->setObjectName(QStringLiteral("requiredUpdateSeparator"));
    separator_->setFrameShape(QFrame::HLine);
    separator_->setFrameShadow(QFrame::Sunken);

    layout->addWidget(noticeFrame_);
    layout->addWidget(separator_);
    if (content_) {
        content_->setParent(this);
        content_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(content_, 1);
    } else {
        layout->addStretch(1);
    }

    connect(&policy_, &RequiredUpdateService::changed, this, &RequiredUpdateLayout::refreshNotice);
    refreshNotice();
}

bool RequiredUpdateLayout::showsNotice() const {
    return policy_.status().kind != RequiredUpdateStatus::Kind::allowed;
}

void RequiredUpdateLayout::refreshNotice() {
    const bool shown = showsNotice();
    noticeFrame_->setVisible(shown);
    separator_->setVisible(shown);
}

} // namespace quillmark

#pragma once

#include "ui/shell/ShellEnvironment.h"

#include <QWidget>

class QFrame;

namespace quillmark {

class AppUpdateService;
class RequiredUpdateNotice;
class RequiredUpdateService;

// Puts the required-update notice, inset and over the window background, and a separator above `content`
// while the verdict is not `allowed`; with `allowed` the content fills the whole space alone.
class RequiredUpdateLayout : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `content`.
    RequiredUpdateLayout(RequiredUpdateService& policy, AppUpdateService& updates, QWidget* content,
                         ShellEnvironment environment, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    RequiredUpdateNotice* notice() const { return notice_; }
    // Whether the notice and its separator are shown.
    bool showsNotice() const;

private:
    void refreshNotice();

    RequiredUpdateService& policy_;
    QWidget* noticeFrame_;
    RequiredUpdateNotice* notice_;
    QFrame* separator_;
    QWidget* content_;
};

} // namespace quillmark

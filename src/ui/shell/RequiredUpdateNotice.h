#pragma once

#include "ui/shell/ShellEnvironment.h"

#include <QWidget>

class QVBoxLayout;

namespace quillmark {

class AppUpdateService;
class RequiredUpdateService;

// Explains what the required-update verdict means for text expansion and offers the ways out: update, back
// up the library, quit, retry the check. Empty (and hidden) while the verdict is `allowed`; otherwise rebuilt
// on every change of either service. Every text from the service is shown as plain text. Its object name,
// the identifier tests and tools find it by, is "required-update-notice"; its accessible name is its headline.
class RequiredUpdateNotice : public QWidget {
    Q_OBJECT
public:
    RequiredUpdateNotice(RequiredUpdateService& policy, AppUpdateService& updates, ShellEnvironment environment,
                         QWidget* parent = nullptr);

    // Whether it shows anything (the verdict is not `allowed`).
    bool hasContent() const;

    // The message shown for the policy, by the environment's language; empty shows no message row.
    static QString policyMessage(const QString& english, const QString& korean, const QLocale& locale);

private:
    void rebuild();

    RequiredUpdateService& policy_;
    AppUpdateService& updates_;
    ShellEnvironment environment_;
    QVBoxLayout* rows_;
};

} // namespace quillmark

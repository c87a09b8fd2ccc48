#include "ui/shell/RequiredUpdateNotice.h"

#include "services/AppUpdateService.h"
#include "services/BuildInfo.h"
#include "services/RequiredUpdateService.h"
#include "support/UserDefaults.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace quillmark {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("RequiredUpdateNotice", text);
}

QLabel* plainLabel(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    // Server texts and versions are data: never rich text, never links.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

void scaleFont(QWidget* widget, double factor, QFont::Weight weight) {
    QFont font = widget->font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    widget->setFont(font);
}

QLabel* caption(const QString& text, const char* name, QWidget* parent) {
    QLabel* label = plainLabel(text, name, parent);
    scaleFont(label, 0.85, QFont::Normal);
    return label;
}

QLabel* warning(const QString& text, const char* name, QWidget* parent) {
    QLabel* label = plainLabel(text, name, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xd9, 0x73, 0x00)); // orange, readable on light and dark
    label->setPalette(palette);
    return label;
}

// The headline: an icon from the desktop's theme (with a standard fallback) and a bold text.
QWidget* headline(const QString& text, const QString& themeIcon, QStyle::StandardPixmap fallback, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(row);
    icon->setObjectName(QStringLiteral("noticeIcon"));
    const QIcon themed = QIcon::fromTheme(themeIcon, row->style()->standardIcon(fallback));
    const int size = row->style()->pixelMetric(QStyle::PM_SmallIconSize);
    icon->setPixmap(themed.pixmap(size, size));
    layout->addWidget(icon);
    QLabel* title = plainLabel(text, "noticeTitle", row);
    scaleFont(title, 1.0, QFont::Bold);
    layout->addWidget(title, 1);
    return row;
}

// The headline of each verdict that shows one; it also names the notice for a screen reader.
QString titleFor(RequiredUpdateStatus::Kind kind) {
    using Kind = RequiredUpdateStatus::Kind;
    switch (kind) {
    case Kind::required:
        return tr("Update required to use text expansion");
    case Kind::checking:
        return tr("Checking required updates…");
    case Kind::unavailable:
        return tr("Required-update check unavailable");
    case Kind::incompatible:
        return tr("The latest update needs a newer system");
    case Kind::allowed:
        break;
    }
    return {};
}

QString contactSentence(const QString& lead, const QString& address) {
    return lead.arg(address.isEmpty() ? tr("Quillmark support") : address);
}

} // namespace

RequiredUpdateNotice::RequiredUpdateNotice(RequiredUpdateService& policy, AppUpdateService& updates,
                                           ShellEnvironment environment, QWidget* parent)
    : QWidget(parent), policy_(policy), updates_(updates), environment_(std::move(environment)),
      rows_(new QVBoxLayout(this)) {
    // The identifier is the object's name; a screen reader announces the headline (set with the rows).
    setObjectName(QStringLiteral("required-update-notice"));
    if (environment_.supportAddress.isEmpty())
        environment_.supportAddress = BuildInfo::supportAddress();
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(8);
    connect(&policy_, &RequiredUpdateService::changed, this, &RequiredUpdateNotice::rebuild);
    connect(&updates_, &AppUpdateService::changed, this, &RequiredUpdateNotice::rebuild);
    rebuild();
}

bool RequiredUpdateNotice::hasContent() const {
    return policy_.status().kind != RequiredUpdateStatus::Kind::allowed;
}

QString RequiredUpdateNotice::policyMessage(const QString& english, const QString& korean, const QLocale& locale) {
    return locale.language() == QLocale::Korean ? korean : english;
}

void RequiredUpdateNotice::rebuild() {
    // Rows are remade from the published values each time; the widget keeps no state of its own.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // A button of the old rows may be the one whose click led here: delete it later, out of sight.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }

    using Kind = RequiredUpdateStatus::Kind;
    const RequiredUpdateStatus& status = policy_.status();
    setVisible(status.kind != Kind::allowed);
    setAccessibleName(titleFor(status.kind));
    if (status.kind == Kind::allowed)
        return;

    switch (status.kind) {
    case Kind::required: {
        rows_->addWidget(
            headline(titleFor(Kind::required), QStringLiteral("software-update-urgent"), QStyle::SP_ArrowDown, this));
        rows_->addWidget(plainLabel(tr("Install the latest Quillmark to resume shortcuts. Your snippets are safe; "
                                       "you can still view, edit, and back up your library."),
                                    "noticeBody", this));
        if (status.envelope && status.envelope->release) {
            const auto& release = *status.envelope->release;
            QLabel* available =
                plainLabel(tr("Available: Quillmark %1 (%2)").arg(release.version, QString::number(release.build)),
                           "noticeAvailable", this);
            scaleFont(available, 1.0, QFont::Medium);
            rows_->addWidget(available);
        }
        if (status.envelope) {
            const QString message = policyMessage(status.envelope->policy.messageEn, status.envelope->policy.messageKo,
                                                  environment_.locale);
            if (!message.isEmpty()) {
                QLabel* label = plainLabel(message, "noticeMessage", this);
                // At most about three lines; the whole message stays reachable as the tooltip.
                label->setMaximumHeight(label->fontMetrics().lineSpacing() * 3 + 4);
                label->setToolTip(message.toHtmlEscaped());
                rows_->addWidget(label);
            }
        }
        rows_->addWidget(caption(contactSentence(tr("Closing or cancelling the installer does not enable shortcuts. "
                                                    "If installation fails, retry the update or contact %1."),
                                                 environment_.supportAddress),
                                 "noticeInstallerNote", this));
        if (policy_.usingCachedPolicy())
            rows_->addWidget(caption(tr("Offline: using the last verified update policy until it expires."),
                                     "noticeOfflineNote", this));

        auto* buttons = new QWidget(this);
        auto* buttonRow = new QHBoxLayout(buttons);
        buttonRow->setContentsMargins(0, 0, 0, 0);
        auto* updateNow = new QPushButton(tr("Update Now"), buttons);
        updateNow->setObjectName(QStringLiteral("updateNowButton"));
        updateNow->setDefault(true);
        // After a failed start the button stays usable: pressing it tries to start the updater again.
        updateNow->setEnabled(updates_.canCheckForUpdates() || updates_.startupFailed());
        connect(updateNow, &QPushButton::clicked, this, [this] { updates_.checkForUpdates(); });
        auto* backUp = new QPushButton(tr("Back up library"), buttons);
        backUp->setObjectName(QStringLiteral("backUpButton"));
        connect(backUp, &QPushButton::clicked, this, [this] {
            if (environment_.defaults)
                environment_.defaults->set(QStringLiteral("settings.selectedTab"), QStringLiteral("data"));
            if (environment_.showSettingsWindow)
                environment_.showSettingsWindow();
        });
        auto* quit = new QPushButton(tr("Quit Quillmark"), buttons);
        quit->setObjectName(QStringLiteral("quitButton"));
        connect(quit, &QPushButton::clicked, this, [this] {
            if (environment_.quit)
                environment_.quit();
            else
                QCoreApplication::quit();
        });
        buttonRow->addWidget(updateNow);
        buttonRow->addWidget(backUp);
        buttonRow->addWidget(quit);
        buttonRow->addStretch(1);
        rows_->addWidget(buttons);

        if (updates_.startupFailed())
            rows_->addWidget(
                warning(tr("The updater couldn't start. Restart Quillmark and try again."), "updaterFailedNote", this));
        break;
    }
    case Kind::checking:
        rows_->addWidget(headline(titleFor(Kind::checking), QStringLiteral("content-loading-symbolic"),
                                  QStyle::SP_BrowserReload, this));
        rows_->addWidget(plainLabel(tr("Your library is available while Quillmark checks. Text expansion will "
                                       "resume if the check cannot be completed."),
                                    "noticeBody", this));
        break;
    case Kind::unavailable:
        rows_->addWidget(headline(titleFor(Kind::unavailable), QStringLiteral("network-offline"),
                                  QStyle::SP_MessageBoxWarning, this));
        rows_->addWidget(plainLabel(tr("Quillmark could not verify an update policy. You can keep using the app. "
                                       "We'll check again automatically."),
                                    "noticeBody", this));
        break;
    case Kind::incompatible:
        rows_->addWidget(headline(titleFor(Kind::incompatible), QStringLiteral("dialog-warning"),
                                  QStyle::SP_MessageBoxWarning, this));
        rows_->addWidget(plainLabel(contactSentence(tr("This computer cannot install the required release yet. Text "
                                                       "expansion remains available. Update the system when "
                                                       "possible or contact %1."),
                                                    environment_.supportAddress),
                                    "noticeBody", this));
        break;
    case Kind::allowed:
        break;
    }

    if (status.kind != Kind::checking) {
        auto* retryRow = new QWidget(this);
        auto* retryLayout = new QHBoxLayout(retryRow);
        retryLayout->setContentsMargins(0, 0, 0, 0);
        auto* retry = new QPushButton(tr("Retry update check"), retryRow);
        retry->setObjectName(QStringLiteral("retryButton"));
        retry->setEnabled(!policy_.isChecking());
        // The check starts on the next turn of the loop; the button does not wait for it.
        connect(retry, &QPushButton::clicked, this, [this] {
            QMetaObject::invokeMethod(&policy_, &RequiredUpdateService::checkPolicy, Qt::QueuedConnection);
        });
        retryLayout->addWidget(retry);
        retryLayout->addStretch(1);
        rows_->addWidget(retryRow);
    }
}

} // namespace quillmark

#include "ui/library/MemberListView.h"

#include "account/PathSegment.h"
#include "account/QuillmarkAPIClient.h"
#include "library/Snippet.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace quillmark {

namespace {

QString requiredText(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        throw DecodingError(std::string("member without text \"") + key + "\"");
    return value.toString();
}

QWidget* memberRow(const MemberListView::MemberInfo& member, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 2, 6, 2);
    auto* email = new QLabel(row);
    email->setTextFormat(Qt::PlainText);
    email->setText(member.email);
    auto* badge = new QLabel(row);
    badge->setObjectName(QStringLiteral("role-badge"));
    badge->setTextFormat(Qt::PlainText);
    badge->setText(member.role);
    QFont caption = badge->font();
    caption.setPointSizeF(caption.pointSizeF() - 1);
    badge->setFont(caption);
    const QColor color = MemberListView::roleColor(member.role, badge->palette());
    QColor fill = color;
    fill.setAlphaF(0.15f);
    // A capsule: the radius is half the badge's height.
    const int radius = (QFontMetrics(caption).height() + 4) / 2;
    badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; padding: 2px 8px; border-radius: %3px; }")
                             .arg(color.name(QColor::HexArgb), fill.name(QColor::HexArgb))
                             .arg(radius));
    layout->addWidget(email, 1);
    layout->addWidget(badge);
    return row;
}

} // namespace

MemberListView::MemberListView(QuillmarkAPIClient* client, QString groupId, QWidget* parent)
    : QDialog(parent), client_(client), groupId_(std::move(groupId)) {
    setWindowTitle(tr("Members"));
    setFixedWidth(sheetWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    auto* title = new QLabel(tr("Members"), this);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);

    auto* states = new QWidget(this);
    stack_ = new QStackedLayout(states);
    progress_ = new QWidget(states);
    progress_->setFixedHeight(100);
    auto* progressLayout = new QVBoxLayout(progress_);
    auto* bar = new QProgressBar(progress_);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    progressLayout->addWidget(bar, 0, Qt::AlignVCenter);
    list_ = new QListWidget(states);
    list_->setFixedHeight(200);
    noMembers_ = new QLabel(tr("No members"), states);
    noMembers_->setAlignment(Qt::AlignCenter);
    noMembers_->setForegroundRole(QPalette::PlaceholderText);
    stack_->addWidget(progress_);
    stack_->addWidget(list_);
    stack_->addWidget(noMembers_);
    stack_->setCurrentWidget(progress_);
    layout->addWidget(states);

    auto* close = new QPushButton(tr("Close"), this);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    layout->addWidget(close, 0, Qt::AlignHCenter);
}

MemberListView::~MemberListView() {
    *cancelled_ = true;
}

std::vector<MemberListView::MemberInfo> MemberListView::decodeMembers(const QJsonValue& value) {
    if (!value.isArray())
        throw DecodingError("the member list is no array");
    std::vector<MemberInfo> members;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isObject())
            throw DecodingError("a member is no object");
        const QJsonObject object = element.toObject();
        members.push_back({requiredText(object, "id"), requiredText(object, "email"), requiredText(object, "role")});
    }
    return members;
}

QColor MemberListView::roleColor(const QString& role, const QPalette& palette) {
    if (role == QLatin1String("owner"))
        return QColor(0xff, 0x95, 0x00);
    if (role == QLatin1String("editor"))
        return QColor(0x00, 0x7a, 0xff);
    QColor secondary = palette.color(QPalette::WindowText);
    secondary.setAlphaF(0.55f);
    return secondary;
}

bool MemberListView::showsNoMembers() const {
    return stack_->currentWidget() == noMembers_;
}

void MemberListView::load() {
    if (started_)
        return;
    started_ = true;
    runLoad(QPointer<MemberListView>(this), client_, groupId_, cancelled_);
}

QCoro::Task<> MemberListView::runLoad(QPointer<MemberListView> self, QuillmarkAPIClient* client, QString groupId,
                                      std::shared_ptr<bool> cancelled) {
    std::vector<MemberInfo> members;
    // An id that is no single path segment would send the user's token to another resource: nothing is asked.
    const std::optional<QString> segment = pathSegment(groupId);
    if (client && segment) {
        try {
            auto request = client->requestJson(QStringLiteral("GET"), QStringLiteral("/shared-groups/") + *segment +
                                                                          QStringLiteral("/members"));
            const QJsonDocument document = co_await request;
            members = decodeMembers(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()));
        } catch (...) {
            members.clear();
        }
    }
    if (*cancelled || !self)
        co_return;
    self->finish(std::move(members));
}

void MemberListView::finish(std::vector<MemberInfo> members) {
    members_ = std::move(members);
    isLoading_ = false;
    list_->clear();
    for (const MemberInfo& member : members_) {
        auto* item = new QListWidgetItem(list_);
        QWidget* row = memberRow(member, list_);
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
    stack_->setCurrentWidget(members_.empty() ? static_cast<QWidget*>(noMembers_) : static_cast<QWidget*>(list_));
}

void MemberListView::closeEvent(QCloseEvent* event) {
    *cancelled_ = true;
    QDialog::closeEvent(event);
}

} // namespace quillmark

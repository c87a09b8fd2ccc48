#pragma once

#include <QColor>
#include <QDialog>
#include <QJsonValue>
#include <QPalette>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedLayout;

namespace quillmark {

class QuillmarkAPIClient;

// The members of one shared group as the service lists them: a progress indicator while they load, then one
// row per member with the e-mail address and a badge of the role, or "No members". Every failure ends in
// "No members" without a message. Closing the sheet ends the load.
class MemberListView final : public QDialog {
    Q_OBJECT
public:
    struct MemberInfo {
        QString id;
        QString email;
        QString role;
    };

    static constexpr int sheetWidth = 400;

    // `client` may be null (a build without a service): nothing is requested.
    MemberListView(QuillmarkAPIClient* client, QString groupId, QWidget* parent = nullptr);
    ~MemberListView() override;

    // The answer as a list: every element an object with text "id", "email" and "role". Throws DecodingError.
    static std::vector<MemberInfo> decodeMembers(const QJsonValue& value);
    // Orange for exactly "owner", blue for exactly "editor", the secondary colour otherwise.
    static QColor roleColor(const QString& role, const QPalette& palette);

    bool isLoading() const { return isLoading_; }
    const std::vector<MemberInfo>& members() const { return members_; }
    bool showsNoMembers() const;
    QListWidget* list() const { return list_; }

    // Starts the load; a second call does nothing.
    void load();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    static QCoro::Task<> runLoad(QPointer<MemberListView> self, QuillmarkAPIClient* client, QString groupId,
                                 std::shared_ptr<bool> cancelled);
    void finish(std::vector<MemberInfo> members);

    QuillmarkAPIClient* client_;
    QString groupId_;
    std::vector<MemberInfo> members_;
    bool isLoading_ = true;
    bool started_ = false;
    std::shared_ptr<bool> cancelled_ = std::make_shared<bool>(false);
    QStackedLayout* stack_;
    QWidget* progress_;
    QListWidget* list_;
    QLabel* noMembers_;
};

} // namespace quillmark

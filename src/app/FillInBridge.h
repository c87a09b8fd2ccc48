#pragma once

#include "expansion/FillInProvider.h"

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace quillmark {

// The bridge between a background expansion and the fill-in form: a request puts the form up on the main
// thread and holds its own (background) thread until the form is answered or dismissed.
class FillInBridge final : public QObject, public FillInProvider {
    Q_OBJECT
public:
    using Values = QHash<QString, QString>;
    // Shows the panel (main thread); exactly one of the callbacks is called when it closes.
    using Presenter = std::function<void(const QList<FillInField>& fields, std::function<void(Values)> onSubmit,
                                         std::function<void()> onCancel)>;

    explicit FillInBridge(Presenter presenter, QObject* parent = nullptr);
    ~FillInBridge() override;

    // Any thread but the main thread (there it would wait for itself: it answers none at once).
    std::optional<Values> requestFillInValues(const Snippet& snippet, const QList<FillInField>& fields) override;

    // Main thread: ends every wait with none (the program is quitting).
    void cancelAll();

    struct ResultBox;

private:
    void presentFillInBubble(const QList<FillInField>& fields, const std::shared_ptr<ResultBox>& box);

    Presenter presenter_;
    std::mutex pendingLock_;
    std::set<std::shared_ptr<ResultBox>> pending_;
};

} // namespace quillmark

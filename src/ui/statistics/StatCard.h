#pragma once

#include <QWidget>

class QLabel;

namespace quillmark {

// One figure of the statistics window: the value large and bold above its caption, on a rounded tile that
// takes the width it is offered.
class StatCard : public QWidget {
    Q_OBJECT
public:
    StatCard(const QString& title, const QString& value, QWidget* parent = nullptr);

    void setValue(const QString& value);
    QString title() const;
    QString value() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* value_;
    QLabel* title_;
};

} // namespace quillmark

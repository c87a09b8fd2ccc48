#pragma once

#include "ui/onboarding/OnboardingPage.h"

#include <QDate>

namespace quillmark {

// One example snippet as a tinted card: its picture, heading, abbreviation and what it expands to.
class FeatureCard final : public QWidget {
    Q_OBJECT
public:
    FeatureCard(const QString& emoji, const QString& title, const QString& abbreviation, const QString& result,
                const QColor& color, QWidget* parent = nullptr);

    QString title() const { return title_; }
    QString abbreviation() const { return abbreviation_; }
    QString result() const { return result_; }
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QString abbreviation_;
    QString result_;
    QColor color_;
};

// The second page: three example snippets side by side, the date card showing `today`.
class FeatureCardsStep final : public OnboardingPage {
    Q_OBJECT
public:
    explicit FeatureCardsStep(QDate today = QDate::currentDate(), QWidget* parent = nullptr);

    QList<FeatureCard*> cards() const { return cards_; }

    // The date card's text: "yyyy-MM-dd" in digits, whatever the language.
    static QString dateText(QDate date);

private:
    QList<FeatureCard*> cards_;
};

} // namespace quillmark

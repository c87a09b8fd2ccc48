#pragma once

#include "ui/onboarding/OnboardingPage.h"
#include "ui/onboarding/OnboardingTimer.h"

#include <QLineEdit>
#include <QPointer>

#include <memory>

namespace quillmark {

// The fourth page: a practice box that shows an expansion once ";hello" is typed into it. A simulation: it
// only looks at its own text, never at the library or the expansion road.
class TryItStep final : public OnboardingPage {
    Q_OBJECT
public:
    static constexpr int focusDelayMs = 500;

    explicit TryItStep(std::shared_ptr<OnboardingTimer> timer, QWidget* parent = nullptr);
    ~TryItStep() override;

    static QString trigger() { return QStringLiteral(";hello"); }
    static QString expandedText() {
        return QStringLiteral("Hello! Thanks for reaching out. How can I help you today?");
    }
    // Whether `text` expands: its lower-cased form holds the trigger anywhere.
    static bool matches(const QString& text);

    QString userInput() const { return userInput_; }
    bool expanded() const { return expanded_; }
    // Null once expanded: the field goes with the expansion.
    QLineEdit* field() const { return field_; }

    // For every change of the field's text (not for its first, empty value).
    void checkInput(const QString& text);
    void leave() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showExpanded();

    std::shared_ptr<OnboardingTimer> timer_;
    std::unique_ptr<OnboardingTimer::Pending> focus_;
    QString userInput_;
    bool expanded_ = false;
    QWidget* box_ = nullptr;
    QPointer<QLineEdit> field_;
    QLabel* result_ = nullptr;
    QWidget* hint_ = nullptr;
    QWidget* success_ = nullptr;
};

// One tip of the last page: a tinted tile with a symbol, a title and a one-line description.
class TipRow final : public QWidget {
    Q_OBJECT
public:
    TipRow(const QString& icon, const QString& title, const QString& desc, QWidget* parent = nullptr);

    QString icon() const { return icon_; }
    QString title() const { return title_; }
    QString desc() const { return desc_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString icon_;
    QString title_;
    QString desc_;
};

// The last page: Quillmark is ready, and three tips.
class ReadyStep final : public OnboardingPage {
    Q_OBJECT
public:
    explicit ReadyStep(QWidget* parent = nullptr);

    QList<TipRow*> tips() const { return tips_; }

private:
    QList<TipRow*> tips_;
};

} // namespace quillmark

#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QVBoxLayout;

namespace quillmark {

class SnippetStore;
class StatCard;
class StatsViewModel;

// The statistics window's content: how much the local library was used, with the ten most used snippets. It
// loads the figures each time its window goes from hidden or minimised to shown; while shown, they stay.
class StatsView : public QWidget {
    Q_OBJECT
public:
    explicit StatsView(std::shared_ptr<SnippetStore> store, QWidget* parent = nullptr);
    ~StatsView() override;

    StatsViewModel& viewModel() const { return *viewModel_; }
    StatCard* expansionsCard() const { return expansions_; }
    StatCard* activeCard() const { return active_; }
    StatCard* timeSavedCard() const { return timeSaved_; }
    // The rows of the list, as "title|abbreviation|count" per row, for tests and the desktop check.
    QStringList rowTexts() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startLoad();
    void refresh();

    StatsViewModel* viewModel_;
    StatCard* expansions_;
    StatCard* active_;
    StatCard* timeSaved_;
    QWidget* list_;
    QVBoxLayout* rows_;
    QList<QWidget*> rowWidgets_;
    QObject* watchedWindow_ = nullptr;
};

} // namespace quillmark

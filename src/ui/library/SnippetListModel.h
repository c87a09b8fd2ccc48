#pragma once

#include "ui/library/MainViewModel.h"

#include <QAbstractListModel>

#include <optional>
#include <vector>

namespace quillmark {

// The rows of the snippet list: the view model's filtered snippets, read again whenever the view model
// publishes something they depend on. The row records stay in the view model; this holds pointers to them,
// which stay valid because every publish of snippets reloads the rows before the old records are released.
class SnippetListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SnippetIdRole = Qt::UserRole + 1 };

    explicit SnippetListModel(MainViewModel& viewModel, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    MainViewModel& viewModel() const { return viewModel_; }
    const Snippet* snippetAt(int row) const;
    std::optional<int> rowOf(const QUuid& snippetId) const;

private:
    void reload();

    MainViewModel& viewModel_;
    std::vector<const Snippet*> rows_;
};

} // namespace quillmark

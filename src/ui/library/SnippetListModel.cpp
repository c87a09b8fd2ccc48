#include "ui/library/SnippetListModel.h"

#include "ui/library/SnippetRowPresenter.h"

#include <QGuiApplication>

#include <algorithm>

namespace quillmark {

SnippetListModel::SnippetListModel(MainViewModel& viewModel, QObject* parent)
    : QAbstractListModel(parent), viewModel_(viewModel) {
    connect(&viewModel_, &MainViewModel::snippetsChanged, this, &SnippetListModel::reload);
    connect(&viewModel_, &MainViewModel::groupsChanged, this, &SnippetListModel::reload);
    connect(&viewModel_, &MainViewModel::selectedItemIdChanged, this, &SnippetListModel::reload);
    connect(&viewModel_, &MainViewModel::searchTextChanged, this, &SnippetListModel::reload);
    reload();
}

void SnippetListModel::reload() {
    std::vector<const Snippet*> rows = viewModel_.filteredSnippets();
    // The same snippets in the same order, as after each save of the editor: only the rows that show something
    // else are told so, and the list keeps its layout, selection and scroll position instead of being laid out and
    // painted again from scratch at every keystroke.
    const auto sameSnippet = [](const Snippet* now, const Snippet* before) { return now->id == before->id; };
    if (rows.empty() || rows.size() != rows_.size() ||
        !std::equal(rows.begin(), rows.end(), rows_.begin(), sameSnippet)) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    // A badge's colour depends on every abbreviation in the library: when the rows are not all of it, or an
    // abbreviation changed, every row may show another colour.
    bool everyRow = rows.size() != viewModel_.snippets().size();
    int first = -1;
    int last = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Snippet& now = *rows[i];
        const Snippet& before = *rows_[i];
        everyRow = everyRow || now.abbreviation != before.abbreviation;
        if (now.title != before.title || now.abbreviation != before.abbreviation ||
            now.usageCount != before.usageCount || now.isEnabled != before.isEnabled) {
            first = first < 0 ? int(i) : first;
            last = int(i);
        }
    }
    rows_ = std::move(rows);
    if (everyRow)
        Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1));
    else if (first >= 0)
        Q_EMIT dataChanged(index(first), index(last));
}

int SnippetListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

const Snippet* SnippetListModel::snippetAt(int row) const {
    if (row < 0 || row >= int(rows_.size()))
        return nullptr;
    return rows_[size_t(row)];
}

std::optional<int> SnippetListModel::rowOf(const QUuid& snippetId) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i]->id == snippetId)
            return int(i);
    }
    return std::nullopt;
}

QVariant SnippetListModel::data(const QModelIndex& index, int role) const {
    const Snippet* snippet = snippetAt(index.row());
    if (!snippet || index.parent().isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return presentSnippetRow(*snippet, viewModel_.abbreviationColor(*snippet), QGuiApplication::palette()).title;
    case SnippetIdRole:
        return snippet->id;
    default:
        return {};
    }
}

} // namespace quillmark

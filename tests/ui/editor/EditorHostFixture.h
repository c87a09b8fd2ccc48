#pragma once

#include "ui/editor/SnippetEditorView.h"
#include "ui/library/MainViewModel.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace quillmark::test {

// The library window's detail column for a selected local snippet, as small as the tests need it: the editor
// with the inputs of the window's model, rebuilt when its identity changes and handed new inputs otherwise; the
// placeholder when nothing is selected or the selected snippet is gone.
class EditorHost final : public QWidget {
public:
    explicit EditorHost(MainViewModel& model) : model_(model) {
        layout_ = new QVBoxLayout(this);
        placeholder_ = new QLabel(QStringLiteral("No snippet selected"), this);
        layout_->addWidget(placeholder_);
        for (auto signal : {&MainViewModel::snippetsChanged, &MainViewModel::editorContentRevisionsChanged,
                            &MainViewModel::selectedSnippetIdChanged, &MainViewModel::activationRequestsInFlightChanged,
                            &MainViewModel::failedSaveSnippetIdsChanged})
            connect(&model_, signal, this, &EditorHost::refresh);
        refresh();
    }

    SnippetEditorView* editor() const { return editor_; }
    const QString& identity() const { return identity_; }
    int builds() const { return builds_; }

    void refresh() {
        const std::optional<Snippet> selected = model_.selectedSnippet();
        if (!selected) {
            delete editor_;
            editor_ = nullptr;
            identity_.clear();
            placeholder_->show();
            return;
        }
        const qint64 revision = model_.editorContentRevision(selected->id);
        SnippetEditorInputs inputs;
        inputs.snippet = *selected;
        inputs.editorContentRevision = revision;
        inputs.onSave = [model = &model_](const Snippet& s, qint64 base) { model->updateSnippet(s, base); };
        inputs.onSetEnabled = [model = &model_, id = selected->id](bool enabled, qint64 base) {
            model->setSnippetEnabled(id, enabled, base);
        };
        inputs.activationInFlight = model_.activationRequestsInFlight().contains(selected->id);
        inputs.saveFailed = model_.lastSaveFailed(selected->id);
        const QString identity = snippetEditorIdentity(selected->id, revision);
        placeholder_->hide();
        if (editor_ && identity == identity_) {
            editor_->setInputs(std::move(inputs));
            return;
        }
        delete editor_;
        editor_ = new SnippetEditorView(std::move(inputs), this);
        layout_->addWidget(editor_);
        identity_ = identity;
        ++builds_;
    }

private:
    MainViewModel& model_;
    QVBoxLayout* layout_;
    QLabel* placeholder_;
    SnippetEditorView* editor_ = nullptr;
    QString identity_;
    int builds_ = 0;
};

} // namespace quillmark::test

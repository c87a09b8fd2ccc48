#pragma once

#include "library/Snippet.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;

namespace quillmark {

// What the detail column hands the editor of one snippet.
struct SnippetEditorInputs {
    Snippet snippet;
    qint64 editorContentRevision = 0;
    // Called with the edited snippet and the revision the editor started from.
    std::function<void(const Snippet& snippet, qint64 baseRevision)> onSave;
    // Called by the editor's Enabled switch with the new value and the revision it started from.
    std::function<void(bool enabled, qint64 baseRevision)> onSetEnabled;
    // The Enabled switch is disabled while a switch of this snippet is being stored.
    bool activationInFlight = false;
    // A snippet of a shared group: shown, never changed (both actions above do nothing).
    bool readOnly = false;
};

// Builds the editor the detail column shows. The column keeps one editor while the identity of what it shows
// stays the same and hands it every new set of inputs; the editor keeps its own edited copy and base revision
// meanwhile. A new identity discards the editor and builds another from the inputs.
class SnippetEditorHost {
public:
    virtual ~SnippetEditorHost() = default;
    // A new editor for `inputs`; the caller takes ownership.
    virtual QWidget* makeEditor(const SnippetEditorInputs& inputs, QWidget* parent) = 0;
    // New inputs for an editor this host made, whose identity has not changed.
    virtual void updateEditor(QWidget* editor, const SnippetEditorInputs& inputs) = 0;
};

// The identity of an editor: a local snippet's upper-case id, ":" and its revision; a shared snippet's id text.
QString localEditorIdentity(const QUuid& snippetId, qint64 editorContentRevision);

// Shows the title, abbreviation and content as plain text and changes nothing: the detail column of a build
// without a snippet editor.
class ReadOnlySnippetEditor final : public QWidget {
    Q_OBJECT
public:
    explicit ReadOnlySnippetEditor(const SnippetEditorInputs& inputs, QWidget* parent = nullptr);
    void setInputs(const SnippetEditorInputs& inputs);

    QString shownTitle() const;
    QString shownAbbreviation() const;
    QString shownContent() const;

private:
    QLabel* title_;
    QLabel* abbreviation_;
    QPlainTextEdit* content_;
};

class ReadOnlySnippetEditorHost final : public SnippetEditorHost {
public:
    QWidget* makeEditor(const SnippetEditorInputs& inputs, QWidget* parent) override;
    void updateEditor(QWidget* editor, const SnippetEditorInputs& inputs) override;
};

} // namespace quillmark

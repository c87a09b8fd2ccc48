#pragma once

#include "ui/editor/SnippetEditorModel.h"

#include <QWidget>

namespace quillmark {

class ApplicationCatalogue;
class ImageChooser;
class Workspace;

// Builds the editor the detail column shows. The column keeps one editor while the identity of what it shows
// (snippetEditorIdentity, or a shared snippet's id text) stays the same and hands it every new set of inputs; the
// editor keeps its own edited copy and base revision meanwhile. A new identity discards the editor and builds
// another from the inputs.
class SnippetEditorHost {
public:
    virtual ~SnippetEditorHost() = default;
    // A new editor for `inputs`; the caller takes ownership.
    virtual QWidget* makeEditor(const SnippetEditorInputs& inputs, QWidget* parent) = 0;
    // New inputs for an editor this host made, whose identity has not changed.
    virtual void updateEditor(QWidget* editor, const SnippetEditorInputs& inputs) = 0;
};

// The snippet editor with its two slots filled: the image drop zone bound to the working copy's image, and the
// blocked-apps picker bound to its block list over the given applications. What is passed in must outlive
// every editor this host makes.
class SnippetEditorViewHost final : public SnippetEditorHost {
public:
    SnippetEditorViewHost(const ApplicationCatalogue& installed, const Workspace& running, ImageChooser& chooser);

    QWidget* makeEditor(const SnippetEditorInputs& inputs, QWidget* parent) override;
    void updateEditor(QWidget* editor, const SnippetEditorInputs& inputs) override;

private:
    const ApplicationCatalogue& installed_;
    const Workspace& running_;
    ImageChooser& chooser_;
};

} // namespace quillmark

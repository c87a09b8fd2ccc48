#include "ui/library/SnippetEditorHost.h"

#include "ui/editor/AppRestrictionPicker.h"
#include "ui/editor/ImageDropZone.h"
#include "ui/editor/SnippetEditorView.h"

#include <QLayout>

namespace quillmark {

SnippetEditorViewHost::SnippetEditorViewHost(const ApplicationCatalogue& installed, const Workspace& running,
                                             ImageChooser& chooser)
    : installed_(installed), running_(running), chooser_(chooser) {}

QWidget* SnippetEditorViewHost::makeEditor(const SnippetEditorInputs& inputs, QWidget* parent) {
    auto* view = new SnippetEditorView(inputs, parent);
    SnippetEditorModel* model = &view->model();
    // Both widgets change the working copy only through the editor's model, so each change is saved like a
    // typed one. Nothing else changes these two fields while the editor lives (new inputs keep the working
    // copy), so the widgets need no refresh from outside.
    auto* zone = new ImageDropZone({[model] { return model->editableSnippet().richContent; },
                                    [model](std::optional<QByteArray> data) { model->setRichContent(data); }},
                                   chooser_, view->imageSlot());
    view->imageSlot()->layout()->addWidget(zone);
    auto* picker = new AppRestrictionPicker({[model] { return model->editableSnippet().allowedBundleIds; },
                                             [model](std::optional<QString> ids) { model->setAllowedBundleIds(ids); }},
                                            installed_, running_, view->pickerSlot());
    view->pickerSlot()->layout()->addWidget(picker);
    return view;
}

void SnippetEditorViewHost::updateEditor(QWidget* editor, const SnippetEditorInputs& inputs) {
    if (auto* view = qobject_cast<SnippetEditorView*>(editor))
        view->setInputs(inputs);
}

} // namespace quillmark

#include "ui/editor/SnippetEditorModel.h"

#include "support/StorageForms.h"

namespace quillmark {

QString snippetEditorIdentity(const QUuid& snippetId, qint64 editorContentRevision) {
    return storage::uuidText(snippetId) + QLatin1Char(':') + QString::number(editorContentRevision);
}

SnippetEditorModel::SnippetEditorModel(SnippetEditorInputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)), editableSnippet_(inputs_.snippet),
      baseEditorContentRevision_(inputs_.editorContentRevision) {}

void SnippetEditorModel::setInputs(SnippetEditorInputs inputs) {
    inputs_ = std::move(inputs);
    Q_EMIT inputsChanged();
}

// Each change compares only the fields it touches: comparing whole snippets would compare an image's bytes at
// every keystroke of its title.
template <typename Change> void SnippetEditorModel::saveOnChange(Change change) {
    if (inputs_.readOnly)
        return;
    if (!change(editableSnippet_))
        return;
    Q_EMIT editableSnippetChanged();
    // Called through a copy: the window may hand new inputs, and so replace this callback, while it runs.
    const SnippetEditorInputs::SaveCallback onSave = inputs_.onSave;
    if (onSave)
        onSave(editableSnippet_, baseEditorContentRevision_);
}

namespace {

template <typename T> bool assign(T& field, const T& value) {
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

void SnippetEditorModel::setTitle(const QString& title) {
    saveOnChange([&](Snippet& s) { return assign(s.title, title); });
}

void SnippetEditorModel::setAbbreviation(const QString& abbreviation) {
    saveOnChange([&](Snippet& s) { return assign(s.abbreviation, abbreviation); });
}

void SnippetEditorModel::setContent(const QString& content) {
    saveOnChange([&](Snippet& s) { return assign(s.content, content); });
}

void SnippetEditorModel::setCaseSensitive(bool caseSensitive) {
    saveOnChange([&](Snippet& s) { return assign(s.caseSensitive, caseSensitive); });
}

void SnippetEditorModel::setRichContent(const std::optional<QByteArray>& richContent) {
    saveOnChange([&](Snippet& s) { return assign(s.richContent, richContent); });
}

void SnippetEditorModel::setAllowedBundleIds(const std::optional<QString>& allowedBundleIds) {
    saveOnChange([&](Snippet& s) { return assign(s.allowedBundleIds, allowedBundleIds); });
}

void SnippetEditorModel::setContentType(ContentType type) {
    saveOnChange([&](Snippet& s) {
        bool changed = assign(s.contentType, type);
        if (type == ContentType::script && !s.scriptType) {
            s.scriptType = ScriptType::javascript;
            changed = true;
        }
        return changed;
    });
}

void SnippetEditorModel::setScriptType(ScriptType type) {
    saveOnChange([&](Snippet& s) { return assign(s.scriptType, std::optional<ScriptType>(type)); });
}

std::optional<ContentType> SnippetEditorModel::shownContentType() const {
    const ContentType type = editableSnippet_.contentType;
    if (type == ContentType::plainText || type == ContentType::script)
        return type;
    return std::nullopt;
}

ScriptType SnippetEditorModel::shownScriptType() const {
    return editableSnippet_.scriptType.value_or(ScriptType::javascript);
}

void SnippetEditorModel::setIsEnabledBinding(bool enabled) {
    if (!canSetEnabled() || enabled == inputs_.snippet.isEnabled)
        return;
    const SnippetEditorInputs::SetEnabledCallback onSetEnabled = inputs_.onSetEnabled;
    if (onSetEnabled)
        onSetEnabled(enabled, baseEditorContentRevision_);
}

} // namespace quillmark

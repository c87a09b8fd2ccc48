#include "ui/library/SnippetEditorHost.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace quillmark {

QString localEditorIdentity(const QUuid& snippetId, qint64 editorContentRevision) {
    return snippetId.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char(':') +
           QString::number(editorContentRevision);
}

ReadOnlySnippetEditor::ReadOnlySnippetEditor(const SnippetEditorInputs& inputs, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("snippet-editor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    title_ = new QLabel(this);
    abbreviation_ = new QLabel(this);
    for (QLabel* label : {title_, abbreviation_}) {
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setWordWrap(true);
    }
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() + 4);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    content_ = new QPlainTextEdit(this);
    content_->setReadOnly(true);
    layout->addWidget(title_);
    layout->addWidget(abbreviation_);
    layout->addWidget(content_, 1);
    setInputs(inputs);
}

void ReadOnlySnippetEditor::setInputs(const SnippetEditorInputs& inputs) {
    title_->setText(inputs.snippet.title);
    abbreviation_->setText(inputs.snippet.abbreviation);
    // setPlainText would also reset the reader's scroll position; only a changed text is replaced.
    if (content_->toPlainText() != inputs.snippet.content)
        content_->setPlainText(inputs.snippet.content);
}

QString ReadOnlySnippetEditor::shownTitle() const {
    return title_->text();
}
QString ReadOnlySnippetEditor::shownAbbreviation() const {
    return abbreviation_->text();
}
QString ReadOnlySnippetEditor::shownContent() const {
    return content_->toPlainText();
}

QWidget* ReadOnlySnippetEditorHost::makeEditor(const SnippetEditorInputs& inputs, QWidget* parent) {
    return new ReadOnlySnippetEditor(inputs, parent);
}

void ReadOnlySnippetEditorHost::updateEditor(QWidget* editor, const SnippetEditorInputs& inputs) {
    if (auto* readOnly = qobject_cast<ReadOnlySnippetEditor*>(editor))
        readOnly->setInputs(inputs);
}

} // namespace quillmark

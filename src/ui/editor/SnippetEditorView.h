#pragma once

#include "ui/editor/SnippetEditorModel.h"

#include <QScrollArea>

#include <map>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace quillmark {

class EditorToolbar;

// The editor of one snippet in the library window's detail column: a thin form over SnippetEditorModel. Every
// user change goes to the model, which saves it; text set from code (first display, new inputs) never saves.
// The window builds a new editor when the editor identity changes and hands new inputs to this one otherwise.
// Everything that comes from data is shown as plain text.
class SnippetEditorView final : public QScrollArea {
    Q_OBJECT
public:
    // Laying out a line of text takes time in its length at every change of it (without a place to break it,
    // time in the square of its length). Content with a longer line than this, in UTF-16 units, is shown with its
    // long lines cut and cannot be edited here; the snippet keeps and expands all of it.
    static constexpr qsizetype longestEditableLine = 10'000;

    explicit SnippetEditorView(SnippetEditorInputs inputs, QWidget* parent = nullptr);
    ~SnippetEditorView() override;

    // New inputs under the same identity: the working copy stays.
    void setInputs(SnippetEditorInputs inputs);
    SnippetEditorModel& model() { return *model_; }
    const SnippetEditorModel& model() const { return *model_; }

    // --- The form's parts, top to bottom ---
    QWidget* editorForm() const { return form_; }
    QWidget* titleSection() const { return titleSection_; }
    QLineEdit* titleField() const { return titleField_; }
    QWidget* typePicker() const { return typePicker_; }
    QAbstractButton* typeSegment(ContentType type) const;
    QWidget* languagePicker() const { return languagePicker_; }
    QAbstractButton* languageSegment(ScriptType type) const;
    QWidget* contentSection() const { return contentSection_; }
    EditorToolbar* toolbar() const { return toolbar_; }
    QPlainTextEdit* contentEditor() const { return contentEditor_; }
    // Shown over the content while its long lines are shown cut.
    QLabel* longLineNotice() const { return longLineNotice_; }
    bool showsContentCut() const { return contentCut_; }
    // Where the image drop zone goes; shown in place of the text for an image snippet.
    QWidget* imageSlot() const { return imageSlot_; }
    QWidget* abbreviationSection() const { return abbreviationSection_; }
    QLineEdit* abbreviationField() const { return abbreviationField_; }
    QCheckBox* enabledSwitch() const { return enabledSwitch_; }
    QCheckBox* caseSensitiveSwitch() const { return caseSensitiveSwitch_; }
    // Where the blocked-apps picker goes.
    QWidget* pickerSlot() const { return pickerSlot_; }
    QLabel* saveFailedLine() const { return saveFailedLine_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildForm();
    void showSnippet();
    void showContent();
    void insertLongText(const QString& text);
    void showColours();

    SnippetEditorModel* model_;
    QWidget* form_ = nullptr;
    QWidget* titleSection_ = nullptr;
    QLineEdit* titleField_ = nullptr;
    QWidget* typePicker_ = nullptr;
    std::map<ContentType, QAbstractButton*> typeSegments_;
    QWidget* languagePicker_ = nullptr;
    std::map<ScriptType, QAbstractButton*> languageSegments_;
    QWidget* contentSection_ = nullptr;
    QWidget* textContent_ = nullptr;
    EditorToolbar* toolbar_ = nullptr;
    QPlainTextEdit* contentEditor_ = nullptr;
    QLabel* longLineNotice_ = nullptr;
    // The content the text editor shows, as the working copy had it then, and whether it is shown cut.
    QString shownContent_;
    bool contentCut_ = false;
    QWidget* imageSlot_ = nullptr;
    QWidget* abbreviationSection_ = nullptr;
    QLineEdit* abbreviationField_ = nullptr;
    QCheckBox* enabledSwitch_ = nullptr;
    QCheckBox* caseSensitiveSwitch_ = nullptr;
    QWidget* pickerSlot_ = nullptr;
    QLabel* saveFailedLine_ = nullptr;
    // Set while the form shows the model's state, so that text set from code is not taken for typing.
    bool showing_ = false;
};

} // namespace quillmark

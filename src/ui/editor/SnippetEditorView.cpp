#include "ui/editor/SnippetEditorView.h"

#include "support/DisplayText.h"
#include "ui/editor/EditorToolbar.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace quillmark {

namespace {

QString translated(const char* text) {
    return QCoreApplication::translate("SnippetEditorView", text);
}

constexpr int sectionSpacing = 24;
constexpr int columnPadding = 24;
constexpr int captionSpacing = 6;

QFont monospaced(qreal pointSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(pointSize);
    return font;
}

// The small heading above a section: 11 points, medium weight, upper case, in the faded foreground.
QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text.toUpper());
    QFont font = label->font();
    font.setPointSizeF(11);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QVBoxLayout* captionedColumn(QWidget* section) {
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(captionSpacing);
    column->setAlignment(Qt::AlignLeft);
    return column;
}

QAbstractButton* segment(const QString& text, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setCheckable(true);
    button->setAutoRaise(false);
    return button;
}

// A segment in the accent colour while selected, in the button colours otherwise, from the palette in use: with
// no segment selected, none of them is highlighted.
void showSegment(QAbstractButton* button, bool selected, const QPalette& palette) {
    button->setChecked(selected);
    QPalette colours = button->palette();
    colours.setColor(QPalette::Button, palette.color(selected ? QPalette::Highlight : QPalette::Button));
    colours.setColor(QPalette::ButtonText, palette.color(selected ? QPalette::HighlightedText : QPalette::ButtonText));
    button->setPalette(colours);
}

// A segmented picker: its label, then the segments side by side. No segment is selected when the shown value is
// none of them.
QWidget* segmentedPicker(const QString& label, QWidget* parent, QHBoxLayout** row) {
    auto* picker = new QWidget(parent);
    picker->setAccessibleName(label);
    *row = new QHBoxLayout(picker);
    (*row)->setContentsMargins(0, 0, 0, 0);
    (*row)->setSpacing(0);
    auto* title = new QLabel(picker);
    title->setTextFormat(Qt::PlainText);
    title->setText(label);
    (*row)->addWidget(title);
    (*row)->addSpacing(12);
    return picker;
}

// The content text's frame: the control background behind it, a 1-point outline in the separator colour at half
// opacity, 8-point rounded corners, 10 points of padding. Painted from the current palette, light or dark.
class ContentFrame final : public QWidget {
public:
    explicit ContentFrame(QWidget* parent) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(10, 10, 10, 10);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(outline, palette().color(QPalette::Base));
        QColor separator = palette().color(QPalette::Mid);
        separator.setAlphaF(0.5f);
        painter.setPen(QPen(separator, 1));
        painter.drawPath(outline);
    }
};

// The content's text field. A paste or a drop that would make a line too long to edit does not go into the field
// (laying it out would hold the window for seconds): the text goes to `onLongInsert`, which puts it into the content.
class ContentTextEdit final : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    std::function<void(const QString&)> onLongInsert;

protected:
    void insertFromMimeData(const QMimeData* source) override {
        if (source && source->hasText() && !isReadOnly() && onLongInsert) {
            const QString text = source->text();
            if (textCursor().block().length() + longestLineLength(text) > SnippetEditorView::longestEditableLine) {
                onLongInsert(text);
                return;
            }
        }
        QPlainTextEdit::insertFromMimeData(source);
    }
};

// The content with every line longer than `limit` cut after its first `limit` UTF-16 units and marked with "…".
QString withLongLinesCut(const QString& content, qsizetype limit) {
    QString shown;
    const char16_t* const begin = QStringView(content).utf16();
    const char16_t* const end = begin + content.size();
    const char16_t* start = begin;
    for (const char16_t* at = begin;; ++at) {
        if (at != end && *at != u'\n' && *at != u'\r' && *at != u'\u2029')
            continue;
        shown += displayHead(QStringView(start, at), limit);
        if (at == end)
            break;
        shown += QChar(*at);
        start = at + 1;
    }
    return shown;
}

QString languageLabel(ScriptType type) {
    switch (type) {
    case ScriptType::javascript:
        return translated("JavaScript");
    case ScriptType::applescript:
        // Offered still, because stored and imported snippets use it; the label says what choosing it means here.
        return translated("AppleScript (does not run on Linux)");
    case ScriptType::shell:
        return translated("Shell");
    }
    return rawValue(type);
}

} // namespace

SnippetEditorView::SnippetEditorView(SnippetEditorInputs inputs, QWidget* parent)
    : QScrollArea(parent), model_(new SnippetEditorModel(std::move(inputs), this)) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    buildForm();
    connect(model_, &SnippetEditorModel::editableSnippetChanged, this, &SnippetEditorView::showSnippet);
    connect(model_, &SnippetEditorModel::inputsChanged, this, &SnippetEditorView::showSnippet);
    showColours();
    showSnippet();
}

SnippetEditorView::~SnippetEditorView() = default;

void SnippetEditorView::setInputs(SnippetEditorInputs inputs) {
    model_->setInputs(std::move(inputs));
}

QAbstractButton* SnippetEditorView::typeSegment(ContentType type) const {
    const auto it = typeSegments_.find(type);
    return it == typeSegments_.end() ? nullptr : it->second;
}

QAbstractButton* SnippetEditorView::languageSegment(ScriptType type) const {
    const auto it = languageSegments_.find(type);
    return it == languageSegments_.end() ? nullptr : it->second;
}

void SnippetEditorView::buildForm() {
    form_ = new QWidget(this);
    form_->setObjectName(QStringLiteral("editorForm"));
    auto* column = new QVBoxLayout(form_);
    column->setContentsMargins(columnPadding, columnPadding, columnPadding, columnPadding);
    column->setSpacing(sectionSpacing);

    // 1. Title.
    titleSection_ = new QWidget(form_);
    {
        auto* section = captionedColumn(titleSection_);
        section->addWidget(caption(translated("Title"), titleSection_));
        titleField_ = new QLineEdit(titleSection_);
        titleField_->setPlaceholderText(translated("Snippet name"));
        titleField_->setAccessibleName(translated("Title"));
        QFont font = titleField_->font();
        font.setPointSizeF(15);
        titleField_->setFont(font);
        section->addWidget(titleField_);
        connect(titleField_, &QLineEdit::textEdited, this, [this](const QString& text) { model_->setTitle(text); });
    }
    column->addWidget(titleSection_);

    // 2. Content type.
    {
        QHBoxLayout* row = nullptr;
        typePicker_ = segmentedPicker(translated("Type"), form_, &row);
        const std::pair<ContentType, const char*> offered[] = {
            {ContentType::plainText, QT_TRANSLATE_NOOP("SnippetEditorView", "Plain Text")},
            {ContentType::script, QT_TRANSLATE_NOOP("SnippetEditorView", "Script")}};
        for (const auto& [type, label] : offered) {
            QAbstractButton* button = segment(translated(label), typePicker_);
            typeSegments_[type] = button;
            row->addWidget(button);
            connect(button, &QAbstractButton::clicked, this, [this, type] {
                model_->setContentType(type);
                showSnippet(); // a click on the selected segment must not leave it unselected
            });
        }
        row->addStretch(1);
    }
    column->addWidget(typePicker_);

    // 3. Script language.
    {
        QHBoxLayout* row = nullptr;
        languagePicker_ = segmentedPicker(translated("Script"), form_, &row);
        for (ScriptType type : allScriptTypes) {
            QAbstractButton* button = segment(languageLabel(type), languagePicker_);
            languageSegments_[type] = button;
            row->addWidget(button);
            connect(button, &QAbstractButton::clicked, this, [this, type] {
                model_->setScriptType(type);
                showSnippet();
            });
        }
        row->addStretch(1);
    }
    column->addWidget(languagePicker_);

    // 4. Content: the text with its insert menu, or the image.
    contentSection_ = new QWidget(form_);
    {
        auto* section = new QVBoxLayout(contentSection_);
        section->setContentsMargins(0, 0, 0, 0);
        section->setSpacing(0);

        textContent_ = new QWidget(contentSection_);
        auto* text = captionedColumn(textContent_);
        auto* header = new QHBoxLayout();
        header->setContentsMargins(0, 0, 0, 0);
        header->addWidget(caption(translated("Content"), textContent_), 0, Qt::AlignVCenter);
        header->addStretch(1);
        toolbar_ = new EditorToolbar(TextBinding{[this] { return model_->editableSnippet().content; },
                                                 [this](const QString& content) { model_->setContent(content); }},
                                     textContent_);
        toolbar_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        header->addWidget(toolbar_, 0, Qt::AlignVCenter);
        // Whether the menu was opened with the pointer or from the keyboard, typing goes on in the content with
        // the caret where it was, not on the menu's button.
        connect(toolbar_, &EditorToolbar::templateInserted, this, [this] {
            QMetaObject::invokeMethod(
                contentEditor_, [editor = contentEditor_] { editor->setFocus(Qt::OtherFocusReason); },
                Qt::QueuedConnection);
        });
        text->addLayout(header);

        longLineNotice_ = new QLabel(textContent_);
        longLineNotice_->setObjectName(QStringLiteral("longLineNotice"));
        longLineNotice_->setTextFormat(Qt::PlainText);
        longLineNotice_->setWordWrap(true);
        longLineNotice_->setVisible(false);
        text->addWidget(longLineNotice_);

        auto* frame = new ContentFrame(textContent_);
        auto* editor = new ContentTextEdit(frame);
        editor->onLongInsert = [this](const QString& inserted) { insertLongText(inserted); };
        contentEditor_ = editor;
        contentEditor_->setFrameShape(QFrame::NoFrame);
        contentEditor_->setFont(monospaced(13));
        contentEditor_->setMinimumHeight(200);
        contentEditor_->setAccessibleName(translated("Content"));
        // Tab moves on to the abbreviation and the switches below, as in any form; a keyboard user would
        // otherwise be stuck in the content for good.
        contentEditor_->setTabChangesFocus(true);
        // The frame draws the background: the editor's own is see-through in every state.
        QPalette transparent = contentEditor_->palette();
        transparent.setBrush(QPalette::Base, Qt::transparent);
        contentEditor_->setPalette(transparent);
        contentEditor_->viewport()->setAutoFillBackground(false);
        frame->layout()->addWidget(contentEditor_);
        text->addWidget(frame);
        connect(contentEditor_, &QPlainTextEdit::textChanged, this, [this] {
            if (showing_ || contentCut_)
                return;
            shownContent_ = contentEditor_->toPlainText();
            model_->setContent(shownContent_);
        });
        section->addWidget(textContent_);

        imageSlot_ = new QWidget(contentSection_);
        imageSlot_->setObjectName(QStringLiteral("imageSlot"));
        auto* slot = new QVBoxLayout(imageSlot_);
        slot->setContentsMargins(0, 0, 0, 0);
        section->addWidget(imageSlot_);
    }
    column->addWidget(contentSection_);

    // 5. Abbreviation and switches.
    abbreviationSection_ = new QWidget(form_);
    {
        auto* section = captionedColumn(abbreviationSection_);
        section->addWidget(caption(translated("Abbreviation"), abbreviationSection_));
        auto* row = new QHBoxLayout();
        row->setSpacing(12);
        abbreviationField_ = new QLineEdit(abbreviationSection_);
        abbreviationField_->setPlaceholderText(translated("e.g. ;sig"));
        abbreviationField_->setAccessibleName(translated("Abbreviation"));
        abbreviationField_->setFont(monospaced(14));
        abbreviationField_->setMaximumWidth(200);
        row->addWidget(abbreviationField_, 0, Qt::AlignVCenter);
        connect(abbreviationField_, &QLineEdit::textEdited, this,
                [this](const QString& text) { model_->setAbbreviation(text); });

        enabledSwitch_ = new QCheckBox(translated("Enabled"), abbreviationSection_);
        row->addWidget(enabledSwitch_, 0, Qt::AlignVCenter);
        connect(enabledSwitch_, &QCheckBox::clicked, this, [this](bool checked) {
            model_->setIsEnabledBinding(checked);
            // The switch shows the stored state until the window has stored the request and reloaded.
            showSnippet();
        });

        caseSensitiveSwitch_ = new QCheckBox(translated("Case sensitive"), abbreviationSection_);
        row->addWidget(caseSensitiveSwitch_, 0, Qt::AlignVCenter);
        connect(caseSensitiveSwitch_, &QCheckBox::clicked, this,
                [this](bool checked) { model_->setCaseSensitive(checked); });
        row->addStretch(1);
        section->addLayout(row);
    }
    column->addWidget(abbreviationSection_);

    // 6. Blocked applications.
    pickerSlot_ = new QWidget(form_);
    pickerSlot_->setObjectName(QStringLiteral("pickerSlot"));
    auto* picker = new QVBoxLayout(pickerSlot_);
    picker->setContentsMargins(0, 0, 0, 0);
    column->addWidget(pickerSlot_);

    // A failed save blocks nothing: one line under the form while the window reports it.
    saveFailedLine_ = new QLabel(form_);
    saveFailedLine_->setTextFormat(Qt::PlainText);
    saveFailedLine_->setText(translated("Changes could not be saved"));
    saveFailedLine_->setFocusPolicy(Qt::NoFocus);
    QFont small = saveFailedLine_->font();
    small.setPointSizeF(11);
    saveFailedLine_->setFont(small);
    column->addWidget(saveFailedLine_);

    column->addStretch(1);
    setWidget(form_);
}

void SnippetEditorView::showSnippet() {
    const Snippet& copy = model_->editableSnippet();
    const bool readOnly = model_->readOnly();
    showing_ = true;

    if (titleField_->text() != copy.title)
        titleField_->setText(copy.title);
    titleField_->setEnabled(!readOnly);

    typePicker_->setVisible(!readOnly);
    const std::optional<ContentType> shownType = model_->shownContentType();
    for (const auto& [type, button] : typeSegments_)
        showSegment(button, shownType == type, palette());

    languagePicker_->setVisible(copy.contentType == ContentType::script);
    languagePicker_->setEnabled(!readOnly);
    for (const auto& [type, button] : languageSegments_)
        showSegment(button, model_->shownScriptType() == type, palette());

    const bool image = copy.contentType == ContentType::image;
    textContent_->setVisible(!image);
    imageSlot_->setVisible(image);
    // A shared image is looked at, not changed: faded and deaf to the pointer, drops and keys.
    imageSlot_->setEnabled(!readOnly);
    imageSlot_->setAcceptDrops(false);
    if (readOnly && !imageSlot_->graphicsEffect()) {
        auto* fade = new QGraphicsOpacityEffect(imageSlot_);
        fade->setOpacity(0.75);
        imageSlot_->setGraphicsEffect(fade);
    } else if (!readOnly && imageSlot_->graphicsEffect()) {
        imageSlot_->setGraphicsEffect(nullptr);
    }
    contentEditor_->setEnabled(!readOnly);
    showContent();
    toolbar_->setVisible(!readOnly && !contentCut_);

    if (abbreviationField_->text() != copy.abbreviation)
        abbreviationField_->setText(copy.abbreviation);
    abbreviationField_->setEnabled(!readOnly);
    enabledSwitch_->setChecked(model_->isEnabledBinding());
    enabledSwitch_->setEnabled(model_->canSetEnabled());
    caseSensitiveSwitch_->setVisible(!readOnly);
    caseSensitiveSwitch_->setChecked(copy.caseSensitive);
    pickerSlot_->setVisible(!readOnly);
    saveFailedLine_->setVisible(model_->saveFailed());

    showing_ = false;
}

// Brings the text editor to the working copy's content. An appended template goes in at the end of the document,
// so the caret, the selection and the undo history of the text stay where they were. Content with a line too long
// to edit is shown with its long lines cut, read only, under a notice.
void SnippetEditorView::showContent() {
    const QString& content = model_->editableSnippet().content;
    if (content == shownContent_)
        return;
    const qsizetype longestLine = longestLineLength(content);
    const bool cut = longestLine > longestEditableLine;
    if (!cut && !contentCut_ && content.startsWith(shownContent_)) {
        QTextCursor end(contentEditor_->document());
        end.movePosition(QTextCursor::End);
        end.insertText(content.mid(shownContent_.size()));
    } else {
        contentEditor_->setPlainText(cut ? withLongLinesCut(content, longestEditableLine) : content);
    }
    contentCut_ = cut;
    contentEditor_->setReadOnly(cut);
    longLineNotice_->setVisible(cut);
    if (cut) {
        const QLocale locale;
        longLineNotice_->setText(
            translated("A line of this content has %1 characters, too long to edit here. Lines are shown up to "
                       "their first %2 characters; the snippet keeps and expands all of its content.")
                .arg(locale.toString(longestLine), locale.toString(longestEditableLine)));
    }
    shownContent_ = content;
}

// A paste or drop with a line too long for the text editor: the content gets it in place of the selection, as the
// editor would have put it, and the editor then shows the content as it shows any with such a line.
void SnippetEditorView::insertLongText(const QString& text) {
    const QTextCursor cursor = contentEditor_->textCursor();
    QString content = contentEditor_->toPlainText();
    content.replace(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart(), text);
    model_->setContent(content);
}

void SnippetEditorView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange && form_) {
        showColours();
        showSnippet();
    }
    QScrollArea::changeEvent(event);
}

// Colours that no palette role carries, chosen for the palette in use so that they read on light and dark.
void SnippetEditorView::showColours() {
    const bool dark = palette().color(QPalette::Base).lightnessF() < 0.5;
    QPalette abbreviation = abbreviationField_->palette();
    abbreviation.setColor(QPalette::Text, dark ? QColor(0x32, 0xd7, 0x4b) : QColor(0x1e, 0x8e, 0x3e));
    abbreviationField_->setPalette(abbreviation);
    QPalette warning = saveFailedLine_->palette();
    warning.setColor(QPalette::WindowText, dark ? QColor(0xff, 0x9f, 0x0a) : QColor(0xc9, 0x34, 0x00));
    saveFailedLine_->setPalette(warning);
}

} // namespace quillmark

#include "ui/editor/EditorToolbar.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QToolButton>

namespace quillmark {

namespace {

QString translated(const char* text) {
    return QCoreApplication::translate("EditorToolbar", text);
}

// Item and submenu texts are shown as written: an "&" in one is a character, not a mnemonic. Section titles take
// no mnemonics and are set as they are.
QString menuText(const char* text) {
    return translated(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The menu's symbols as icon-theme names; a theme without one shows the item without an icon.
QIcon symbol(const char* themeName) {
    return QIcon::fromTheme(QLatin1String(themeName));
}

struct Item {
    const char* label;
    const char* macroTemplate;
    const char* icon = nullptr;
};

} // namespace

EditorToolbar::EditorToolbar(TextBinding content, QWidget* parent) : QWidget(parent), content_(std::move(content)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);

    button_ = new QToolButton(this);
    button_->setObjectName(QStringLiteral("insertMenuButton"));
    button_->setText(translated("Insert"));
    button_->setIcon(symbol("list-add"));
    button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button_->setAutoRaise(true);
    button_->setPopupMode(QToolButton::InstantPopup);
    button_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QFont font = button_->font();
    font.setPointSizeF(12);
    font.setWeight(QFont::Medium);
    button_->setFont(font);
    showSecondaryText();
    button_->setFocusPolicy(Qt::TabFocus);

    menu_ = new QMenu(this);
    // Each section follows a divider; both stay visible, as the menu's groups are drawn apart.
    menu_->setSeparatorsCollapsible(false);
    buildMenu();
    button_->setMenu(menu_);

    row->addWidget(button_, 0, Qt::AlignVCenter);
    row->addStretch(1);
}

EditorToolbar::~EditorToolbar() = default;

void EditorToolbar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange && button_)
        showSecondaryText();
    QWidget::changeEvent(event);
}

// The label in the secondary foreground: the window text, faded, in whichever palette is current.
void EditorToolbar::showSecondaryText() {
    QPalette palette = button_->palette();
    QColor secondary = this->palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    palette.setColor(QPalette::ButtonText, secondary);
    button_->setPalette(palette);
}

void EditorToolbar::insertTemplate(const QString& macroTemplate) {
    if (!content_.get || !content_.set)
        return;
    content_.set(content_.get() + macroTemplate);
    Q_EMIT templateInserted();
}

void EditorToolbar::buildMenu() {
    const auto add = [this](QMenu* menu, const Item& item) {
        QAction* action = menu->addAction(menuText(item.label));
        if (item.icon)
            action->setIcon(symbol(item.icon));
        const QString macroTemplate = QString::fromUtf8(item.macroTemplate);
        connect(action, &QAction::triggered, this, [this, macroTemplate] { insertTemplate(macroTemplate); });
    };

    menu_->addSection(translated("Date & Time"));
    add(menu_, {QT_TRANSLATE_NOOP("EditorToolbar", "Date — %Y-%m-%d"), "%Y-%m-%d", "x-office-calendar"});
    add(menu_, {QT_TRANSLATE_NOOP("EditorToolbar", "Time — %H:%M:%S"), "%H:%M:%S", "appointment-soon"});
    add(menu_,
        {QT_TRANSLATE_NOOP("EditorToolbar", "Date + Time — %Y-%m-%d %H:%M"), "%Y-%m-%d %H:%M", "appointment-new"});

    QMenu* formats = menu_->addMenu(menuText("More Formats"));
    add(formats, {QT_TRANSLATE_NOOP("EditorToolbar", "Weekday — %A"), "%A"});
    add(formats, {QT_TRANSLATE_NOOP("EditorToolbar", "Month Name — %B"), "%B"});
    add(formats, {QT_TRANSLATE_NOOP("EditorToolbar", "Short Weekday — %a"), "%a"});
    add(formats, {QT_TRANSLATE_NOOP("EditorToolbar", "Short Month — %b"), "%b"});
    add(formats, {QT_TRANSLATE_NOOP("EditorToolbar", "12-Hour Time — %I:%M %p"), "%I:%M %p"});
    formats->addSeparator();
    add(formats, {QT_TRANSLATE_NOOP("EditorToolbar", "ICU Format (Custom)"), "%icudate:yyyy-MM-dd HH:mm%"});

    QMenu* dateMath = menu_->addMenu(menuText("Date Math"));
    dateMath->setSeparatorsCollapsible(false);
    dateMath->addSection(translated("Add"));
    add(dateMath, {QT_TRANSLATE_NOOP("EditorToolbar", "Tomorrow (+1 Day)"), "%+1d%"});
    add(dateMath, {QT_TRANSLATE_NOOP("EditorToolbar", "+1 Week"), "%+7d%"});
    add(dateMath, {QT_TRANSLATE_NOOP("EditorToolbar", "+1 Month"), "%+1mo%"});
    add(dateMath, {QT_TRANSLATE_NOOP("EditorToolbar", "+1 Year"), "%+1y%"});
    dateMath->addSection(translated("Subtract"));
    add(dateMath, {QT_TRANSLATE_NOOP("EditorToolbar", "Yesterday (-1 Day)"), "%-1d%"});
    add(dateMath, {QT_TRANSLATE_NOOP("EditorToolbar", "-1 Week"), "%-7d%"});
    add(dateMath, {QT_TRANSLATE_NOOP("EditorToolbar", "-1 Month"), "%-1mo%"});
    add(dateMath, {QT_TRANSLATE_NOOP("EditorToolbar", "-1 Year"), "%-1y%"});

    menu_->addSeparator();
    menu_->addSection(translated("Insert"));
    // No closing percent sign: the clipboard macro is written this way.
    add(menu_, {QT_TRANSLATE_NOOP("EditorToolbar", "Clipboard"), "%clipboard", "edit-paste"});
    add(menu_, {QT_TRANSLATE_NOOP("EditorToolbar", "Cursor Position"), "%|", "insert-text"});
    add(menu_, {QT_TRANSLATE_NOOP("EditorToolbar", "Select To Here"), "%selectto%", "edit-select-all"});
    add(menu_, {QT_TRANSLATE_NOOP("EditorToolbar", "Non-breaking Space"), "%nbsp%", "format-text-direction-ltr"});

    menu_->addSeparator();
    menu_->addSection(translated("Key Press"));
    add(menu_, {QT_TRANSLATE_NOOP("EditorToolbar", "Return ↩"), "%key:return%", "format-text-direction-rtl"});
    add(menu_, {QT_TRANSLATE_NOOP("EditorToolbar", "Tab ⇥"), "%key:tab%", "format-indent-more"});
    add(menu_, {QT_TRANSLATE_NOOP("EditorToolbar", "Enter ⌅"), "%key:enter%", "go-jump"});
    add(menu_, {QT_TRANSLATE_NOOP("EditorToolbar", "Escape ⎋"), "%key:esc%", "process-stop"});

    menu_->addSeparator();
    menu_->addSection(translated("Arrow Keys"));
    add(menu_, {QT_TRANSLATE_NOOP("EditorToolbar", "← Left"), "%key:left%", "go-previous"});
    add(menu_, {QT_TRANSLATE_NOOP("EditorToolbar", "→ Right"), "%key:right%", "go-next"});
    add(menu_, {QT_TRANSLATE_NOOP("EditorToolbar", "↑ Up"), "%key:up%", "go-up"});
    add(menu_, {QT_TRANSLATE_NOOP("EditorToolbar", "↓ Down"), "%key:down%", "go-down"});

    menu_->addSeparator();
    menu_->addSection(translated("Fill-in Field"));
    add(menu_, {QT_TRANSLATE_NOOP("EditorToolbar", "Single Line Input"), "%filltext:name=Field Name%", "insert-text"});
    add(menu_,
        {QT_TRANSLATE_NOOP("EditorToolbar", "Multi Line Input"), "%fillarea:name=Field Name%", "format-justify-left"});
    add(menu_, {QT_TRANSLATE_NOOP("EditorToolbar", "Dropdown Menu"), "%fillpopup:name=Choice:default=A:A:B:C%",
                "view-list-text"});
    add(menu_, {QT_TRANSLATE_NOOP("EditorToolbar", "Date Picker"), "%filldate:name=Date%", "x-office-calendar"});
    add(menu_, {QT_TRANSLATE_NOOP("EditorToolbar", "Optional Section"),
                "%optional:name=Section Name%content here%/optional%", "checkbox"});

    menu_->addSeparator();
    add(menu_, {QT_TRANSLATE_NOOP("EditorToolbar", "Nested Snippet"), "%snippet:abbreviation%", "go-jump"});
}

} // namespace quillmark

#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QMenu;
class QToolButton;

namespace quillmark {

// A text that a child view reads and writes through its owner, who keeps the value.
struct TextBinding {
    std::function<QString()> get;
    std::function<void(const QString&)> set;
};

// The "Insert" menu over a snippet's content: every item appends one macro template to the content text. It
// keeps nothing and checks nothing; the write goes through the binding like any other edit of the content.
class EditorToolbar final : public QWidget {
    Q_OBJECT
public:
    explicit EditorToolbar(TextBinding content, QWidget* parent = nullptr);
    ~EditorToolbar() override;

    // Appends the template at the very end of the content and writes the whole text back once. The caret and
    // the selection of the text editor are neither read nor moved.
    void insertTemplate(const QString& macroTemplate);

    QToolButton* button() const { return button_; }
    QMenu* menu() const { return menu_; }

Q_SIGNALS:
    // After a template was written: the editor gives the text its keyboard focus back.
    void templateInserted();

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildMenu();
    void showSecondaryText();

    TextBinding content_;
    QToolButton* button_ = nullptr;
    QMenu* menu_ = nullptr;
};

} // namespace quillmark

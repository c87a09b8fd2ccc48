#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QTabWidget;

namespace quillmark {

class UserDefaults;

// The content of the settings window: five tabs at a fixed 520 × 460, each scrolling when its content is taller, opened
// on the tab chosen last. The choice lives in the user default "settings.selectedTab"; choosing a tab writes it at
// once, and a tag written elsewhere ("Back up library" writes "data") turns the open window. A stored text that names
// no tab shows General and is left as it is.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    using PageFactory = std::function<QWidget*()>;
    // Each tab's content, made when the view is made; an unset factory gives an empty page.
    struct Pages {
        PageFactory general;
        PageFactory updates;
        PageFactory data;
        PageFactory account;
        PageFactory scripting;
    };
    // The sign-in sheet's content; it calls `dismiss` when it is done.
    using SheetFactory = std::function<QWidget*(std::function<void()> dismiss)>;

    static constexpr int fixedWidth = 520;
    static constexpr int fixedHeight = 460;
    static const QString selectedTabKey;

    SettingsView(UserDefaults& defaults, const Pages& pages, QWidget* parent = nullptr);
    ~SettingsView() override;

    // The tags in tab order: "general", "updates", "data", "account", "scripting".
    static QStringList tags();
    QString selectedTag() const;
    QTabWidget* tabs() const { return tabs_; }
    // The content of the tab at `index` (each sits in a scroll area of its own).
    QWidget* page(int index) const;

    // The sign-in sheet: shown while the flag is true (nothing in this window raises it).
    bool showSignInSheet() const { return showSignInSheet_; }
    void setShowSignInSheet(bool show);
    void setSignInSheetFactory(SheetFactory factory) { sheetFactory_ = std::move(factory); }
    QWidget* signInSheet() const { return sheet_; }

    // Shows the stored tab (General when none or no tag is stored).
    void showStoredTab();

private:
    UserDefaults& defaults_;
    QTabWidget* tabs_;
    int observerToken_;
    bool applying_ = false;
    bool showSignInSheet_ = false;
    SheetFactory sheetFactory_;
    QWidget* sheet_ = nullptr;
};

} // namespace quillmark

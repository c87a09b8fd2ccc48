#pragma once

#include <QWidget>

class QLabel;
class QSlider;

namespace quillmark {

class UserDefaults;

// The Scripting tab: how long a script snippet may run. The label and the slider show the whole seconds the
// expansion pipeline will use for what is stored, read through the pipeline's own rule; only moving the slider
// writes, a whole number of seconds from 1 to 28 stored as a floating-point number.
class ScriptingSettingsTab : public QWidget {
    Q_OBJECT
public:
    explicit ScriptingSettingsTab(UserDefaults& defaults, QWidget* parent = nullptr);
    ~ScriptingSettingsTab() override;

    // The whole seconds the pipeline uses for what is stored now.
    static int shownSeconds(const UserDefaults& defaults);
    // "Script Timeout: 5s".
    static QString timeoutText(int seconds);

private:
    void refresh();

    UserDefaults& defaults_;
    int observerToken_;
    bool applying_ = false;
    QLabel* label_;
    QSlider* slider_;
};

} // namespace quillmark

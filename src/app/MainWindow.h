#pragma once

#include <QMainWindow>

namespace quillmark {

// The one main window: onboarding first, the library afterwards. Its close button only hides it, so the
// next time it is asked for the same window, with its state, comes back.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize librarySize{1000, 600};
    static constexpr QSize libraryMinimumSize{800, 500};
    // The onboarding's own fixed size, so none of it is clipped.
    static constexpr QSize onboardingSize{580, 620};

    explicit MainWindow(QWidget* parent = nullptr);

    // Replaces the content; the window takes ownership of `content`.
    void showLibrary(QWidget* content);
    void showOnboarding(QWidget* content);

    // Centres the window on the screen it is on.
    void centre();

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace quillmark

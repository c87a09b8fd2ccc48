#pragma once

#include <functional>

class QDialog;
class QWidget;

namespace quillmark {

// Builds the sign-in sheet the library window presents while the account asks for it. The sheet is bound to
// that request in both directions: it lowers the flag through `set` when it closes in any way, and the window
// closes it when the flag is lowered elsewhere.
class SignInSheetHost {
public:
    struct Binding {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };

    virtual ~SignInSheetHost() = default;
    // A new window-modal dialog over `parent`, not yet shown; the caller takes ownership.
    virtual QDialog* makeSheet(Binding binding, QWidget* parent) = 0;
};

} // namespace quillmark

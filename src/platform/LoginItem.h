#pragma once

#include <QString>

namespace quillmark {

// Starting the program when the user logs in.
class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual bool isEnabled() const = 0;
    // Adds or removes the entry. False when that failed, with the reason (the file error's text) in `error`.
    virtual bool setEnabled(bool enabled, QString& error) = 0;
};

} // namespace quillmark

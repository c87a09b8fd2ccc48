#pragma once

namespace quillmark {

// Starting the program when the user logs in.
class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual bool isEnabled() const = 0;
    virtual bool setEnabled(bool enabled) = 0;
};

} // namespace quillmark

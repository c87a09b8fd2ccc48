#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace quillmark {

// The keyboard input source: a layout ("xkb:English (US)") or an input-method engine that reports its own
// identifier ("ibus:anthy").
class InputSource {
public:
    using ChangeHandler = std::function<void()>;

    virtual ~InputSource() = default;

    // The identifier of the current input source, none when it cannot be read.
    virtual std::optional<QString> currentInputSourceID() const = 0;

    // True when the current source is an input method rather than a plain keyboard layout: text it commits
    // does not arrive as key events.
    virtual bool isInputMethodActive() const = 0;

    // The handler runs on the main thread after each change of the selected input source.
    virtual int addChangeObserver(ChangeHandler handler) = 0;
    virtual void removeChangeObserver(int token) = 0;
};

} // namespace quillmark

#pragma once

#include <functional>
#include <utility>

namespace quillmark {

// Two-way access to one field of the snippet being edited: the editor hands it to the parts of the form that
// change that field, and they read and write the field only through it.
template <typename T> struct FieldBinding {
    std::function<T()> get;
    std::function<void(T)> set;

    T value() const { return get(); }
    void write(T value) const { set(std::move(value)); }
};

} // namespace quillmark

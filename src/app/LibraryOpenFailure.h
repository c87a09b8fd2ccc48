#pragma once

#include <QString>

#include <exception>

namespace quillmark {

// What the user is told when the library cannot be opened at launch and the program ends: what failed, and
// that the library was left as it is.
struct LibraryOpenFailure {
    QString message; // also the window's title
    QString informativeText;

    // `error` is what the open threw; `databasePath` is the library's file.
    static LibraryOpenFailure describe(const std::exception& error, const QString& databasePath);
};

} // namespace quillmark

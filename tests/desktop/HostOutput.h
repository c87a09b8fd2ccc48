#pragma once

// What the small programs that the desktop tests start tell the test: one line on standard output per event,
// flushed at once so the test reads it while the program still runs, and pictures of their windows.

#include <QByteArray>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QWindow>

#include <cstdio>

namespace quillmark::test {

inline void writeLine(const QByteArray& line) {
    std::fwrite(line.constData(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Saves a picture of the X window (0: the whole screen) as PNG at `path`, as the server shows it; false when none
// was written.
inline bool saveWindowPicture(WId window, const QString& path) {
    return QGuiApplication::primaryScreen()->grabWindow(window).save(path, "PNG");
}

} // namespace quillmark::test

#pragma once

// Finding, clicking and photographing the windows of programs on a test display, as a user's pointer and eyes
// would: through xdotool and, for pictures, the panel host (this process's Qt is offscreen).

#include "AccessibleTree.h"
#include "DesktopSession.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <sys/wait.h>

namespace quillmark::test {

// The id of the visible window whose name matches `pattern`, once one is mapped; empty after `timeout`. With
// several, the last one listed: Qt also keeps an unmapped helper window of the same name.
inline QString waitForWindow(DesktopSession& desktop, const QString& pattern, std::chrono::milliseconds timeout = 60s) {
    QByteArray out;
    const bool found = waitUntil(
        [&] {
            out.clear();
            return desktop.run(
                       QStringLiteral("xdotool"),
                       {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern},
                       &out) &&
                   !out.trimmed().isEmpty();
        },
        timeout);
    return found ? QString::fromUtf8(out.trimmed().split('\n').last()) : QString();
}

// Where the window stands on the screen, as the X server reports it (empty when it cannot be read).
inline QRect windowGeometry(DesktopSession& desktop, const QString& window) {
    QByteArray out;
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window},
                &out);
    QRect rect;
    for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith("X="))
            rect.moveLeft(line.mid(2).toInt());
        if (line.startsWith("Y="))
            rect.moveTop(line.mid(2).toInt());
        if (line.startsWith("WIDTH="))
            rect.setWidth(line.mid(6).toInt());
        if (line.startsWith("HEIGHT="))
            rect.setHeight(line.mid(7).toInt());
    }
    return rect;
}

// Gives the window the keyboard, then clicks at `at` (screen coordinates).
inline void clickInWindow(DesktopSession& desktop, const QString& window, QPoint at) {
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), window});
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                            QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
}

// Opens the first menu of the window's menu bar with the mouse, as a user does: clicks its title and looks until
// the menu is open (a busy program may take seconds to show it, and keys pressed before would go to the window),
// then presses `keys` in it, a little apart. False when the menu never opened.
inline bool chooseFromWindowMenu(DesktopSession& desktop, pid_t pid, const QString& window, const QStringList& keys) {
    const bool open = waitUntil(
        [&] {
            if (popupMenuShowing(pid))
                return true;
            clickInWindow(desktop, window, windowGeometry(desktop, window).topLeft() + QPoint(30, 10));
            return waitUntil([&] { return popupMenuShowing(pid); }, 5s);
        },
        60s);
    if (!open)
        return false;
    desktop.run(QStringLiteral("xdotool"),
                QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100")} + keys);
    return true;
}

#if defined(QUILLMARK_PANEL_HOST) && defined(QUILLMARK_BINARY_DIR)
// A picture of the window in the build folder's screenshots (never committed), named `name`.png; its path, or
// empty when none was taken.
inline QString screenshot(DesktopSession& desktop, const QString& window, const QString& name) {
    const QString folder = QStringLiteral(QUILLMARK_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    QFile::remove(path);
    ChildProcess::Options options;
    options.extraEnvironment = {QStringLiteral("QT_QPA_PLATFORM=xcb")};
    ChildProcess* host =
        desktop.spawn(QStringLiteral(QUILLMARK_PANEL_HOST), {QStringLiteral("screenshot"), path, window}, options);
    if (!host || !host->waitForExit(20s))
        return {};
    const std::optional<int> status = host->exitStatus();
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0 && QFile::exists(path) ? path : QString();
}
#endif

} // namespace quillmark::test

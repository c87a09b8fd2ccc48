#pragma once

#include "platform/PasteChord.h"

#include <QString>

#include <chrono>

namespace quillmark {

// Applications of a Linux desktop that the caret search treats specially, by the identifier the workspace
// gives them: a desktop-entry id ("org.gnome.Terminal", "code.desktop") or a WM_CLASS class name
// ("XTerm", "Google-chrome"). Compared without regard to case or a ".desktop" suffix.

// Chromium-based browsers.
bool isLinuxChromiumBrowser(const QString& identifier);
// Web-based desktop applications built on Electron or a similar shell.
bool isLinuxElectronApp(const QString& identifier);
// Terminal emulators.
bool isLinuxTerminal(const QString& identifier);

// How the application pastes: Control+V on the clipboard, except in terminals, where Control+V types a
// literal character (Control+Shift+V there, or the terminal's own chord where it differs; Shift+Insert on
// the primary selection in xterm, which has no key for the clipboard).
// With the time between two keys posted to the application in a row (linuxKeyPause).
PasteChord linuxPasteChord(const QString& identifier);
// The least time between two keys posted in a row that the application takes without dropping one.
std::chrono::microseconds linuxKeyPause(const QString& identifier);

} // namespace quillmark

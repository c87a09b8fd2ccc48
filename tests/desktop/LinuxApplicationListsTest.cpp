#include "platform/x11/LinuxApplicationLists.h"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

TEST(LinuxApplicationListsTest, DesktopIdsAndWindowClassesWhateverTheCase) {
    const struct {
        const char* identifier;
        bool chromium, electron, terminal;
    } cases[] = {
        {"google-chrome.desktop", true, false, false},
        {"Google-chrome", true, false, false},
        {"org.chromium.Chromium", true, false, false},
        {"code", false, true, false},
        {"Code", false, true, false},
        {"com.github.Electron.Fiddle", false, true, false},
        {"org.gnome.Terminal", false, false, true},
        {"XTerm", false, false, true},
        {"konsole.desktop", false, false, true},
        {"org.gnome.TextEditor", false, false, false},
        {"stellarium", false, false, false}, // begins like a terminal's name, is none
        {"", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isLinuxChromiumBrowser(c.identifier), c.chromium) << c.identifier;
        EXPECT_EQ(isLinuxElectronApp(c.identifier), c.electron) << c.identifier;
        EXPECT_EQ(isLinuxTerminal(c.identifier), c.terminal) << c.identifier;
    }
}

TEST(LinuxApplicationListsTest, TerminalsPasteWithTheirOwnChord) {
    const KeyChord controlV{keycode::v, modifier::control};
    const KeyChord controlShiftV{keycode::v, modifier::control | modifier::shift};
    EXPECT_EQ(linuxPasteChord("org.gnome.TextEditor"), controlV);
    EXPECT_EQ(linuxPasteChord(""), controlV);
    EXPECT_EQ(linuxPasteChord("org.gnome.Terminal.desktop"), controlShiftV);
    EXPECT_EQ(linuxPasteChord("St"), controlShiftV);
    EXPECT_EQ(linuxPasteChord("URxvt"), (KeyChord{keycode::v, modifier::control | modifier::option}));
}

} // namespace
} // namespace quillmark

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

TEST(LinuxApplicationListsTest, TerminalsPasteWithTheirOwnChordFromTheSelectionItReads) {
    const PasteChord controlV{KeyChord{keycode::v, modifier::control}, PasteSelection::clipboard};
    const PasteChord controlShiftV{KeyChord{keycode::v, modifier::control | modifier::shift},
                                   PasteSelection::clipboard};
    const PasteChord shiftInsertPrimary{KeyChord{keycode::insert, modifier::shift}, PasteSelection::primary};
    const struct {
        const char* identifier;
        PasteChord chord;
    } cases[] = {
        {"org.gnome.TextEditor", controlV},
        {"", controlV},
        {"org.gnome.Terminal.desktop", controlShiftV},
        {"St", controlShiftV},
        {"URxvt", {KeyChord{keycode::v, modifier::control | modifier::option}, PasteSelection::clipboard}},
        // xterm's and uxterm's window classes, and the desktop entries that start them.
        {"XTerm", shiftInsertPrimary},
        {"UXTerm", shiftInsertPrimary},
        {"debian-xterm.desktop", shiftInsertPrimary},
    };
    for (const auto& c : cases)
        EXPECT_EQ(linuxPasteChord(c.identifier), c.chord) << c.identifier;
}

TEST(LinuxApplicationListsTest, AbiWordIsErasedBySelectingAndGetsTwelveMillisecondsBetweenDeletesOthersOne) {
    // LibreOffice and AbiWord take repeated presses that are not stamped apart for a held key's repeat;
    // LibreOffice chooses from a list of formats it read up to two seconds before.
    using std::chrono::microseconds;
    using std::chrono::milliseconds;
    const struct {
        const char* identifier;
        microseconds pause;
        EraseBy erase;
        bool repeatsApart;
        milliseconds formatsKept;
    } cases[] = {
        {"abiword.desktop", microseconds(12000), EraseBy::selecting, true, milliseconds(0)},
        {"AbiWord", microseconds(12000), EraseBy::selecting, true, milliseconds(0)},
        {"com.abisource.AbiWord", microseconds(12000), EraseBy::selecting, true, milliseconds(0)},
        {"libreoffice-writer", microseconds(1000), EraseBy::deleting, true, milliseconds(2050)},
        {"libreoffice-calc.desktop", microseconds(1000), EraseBy::deleting, true, milliseconds(2050)},
        {"org.libreoffice.LibreOffice", microseconds(1000), EraseBy::deleting, true, milliseconds(2050)},
        {"soffice", microseconds(1000), EraseBy::deleting, true, milliseconds(2050)},
        {"org.gnome.TextEditor", microseconds(1000), EraseBy::deleting, false, milliseconds(0)},
        {"XTerm", microseconds(1000), EraseBy::deleting, false, milliseconds(0)},
        {"", microseconds(1000), EraseBy::deleting, false, milliseconds(0)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(linuxKeyPause(c.identifier), c.pause) << c.identifier;
        EXPECT_EQ(linuxPasteChord(c.identifier).keyPause, c.pause) << c.identifier;
        EXPECT_EQ(linuxPasteChord(c.identifier).erase, c.erase) << c.identifier;
        EXPECT_EQ(linuxPasteChord(c.identifier).repeatsStampedApart, c.repeatsApart) << c.identifier;
        EXPECT_EQ(linuxPasteChord(c.identifier).formatsKeptFor, c.formatsKept) << c.identifier;
    }
}

TEST(LinuxApplicationListsTest, ChromiumAndElectronKeepThePasteLongerAfterTheirLastQuestion) {
    using std::chrono::milliseconds;
    EXPECT_EQ(linuxPasteChord("chromium").fetchQuiet, milliseconds(400));
    EXPECT_EQ(linuxPasteChord("Google-chrome").fetchQuiet, milliseconds(400));
    EXPECT_EQ(linuxPasteChord("code.desktop").fetchQuiet, milliseconds(400));
    EXPECT_EQ(linuxPasteChord("org.gnome.TextEditor").fetchQuiet, milliseconds(150));
    EXPECT_EQ(linuxPasteChord("XTerm").fetchQuiet, milliseconds(150));
}

// A Chromium browser inserts what its second fetch gets; every other application what its first does.
TEST(LinuxApplicationListsTest, ChromiumBrowsersKeepThePasteForTheirSecondFetch) {
    const struct {
        const char* identifier;
        int fetches;
        std::chrono::milliseconds longest;
    } cases[] = {
        {"chromium", 2, std::chrono::seconds(10)},    {"Google-chrome", 2, std::chrono::seconds(10)},
        {"code.desktop", 1, std::chrono::seconds(2)}, {"org.gnome.TextEditor", 1, std::chrono::seconds(2)},
        {"XTerm", 1, std::chrono::seconds(2)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(linuxPasteChord(c.identifier).fetchesPerPaste, c.fetches) << c.identifier;
        EXPECT_EQ(linuxPasteChord(c.identifier).longestFetchWait, c.longest) << c.identifier;
    }
}

} // namespace
} // namespace quillmark

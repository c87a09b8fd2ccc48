#include "platform/x11/XdgApplicationCatalogue.h"
#include "platform/DesktopEntry.h"
#include "support/FakeWorkspace.h"
#include "ui/editor/AppRestrictionPicker.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillmark::test {
namespace {

class XdgApplicationCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(user()));
        ASSERT_TRUE(QDir().mkpath(system() + QStringLiteral("/sub")));
        saved = {qgetenv("XDG_DATA_HOME"), qgetenv("XDG_DATA_DIRS")};
        qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("home")).toUtf8());
        qputenv("XDG_DATA_DIRS", root.filePath(QStringLiteral("sys")).toUtf8());
    }
    void TearDown() override {
        qputenv("XDG_DATA_HOME", saved.first);
        qputenv("XDG_DATA_DIRS", saved.second);
        QLocale::setDefault(QLocale::c());
    }

    QString user() const { return root.filePath(QStringLiteral("home/applications")); }
    QString system() const { return root.filePath(QStringLiteral("sys/applications")); }

    static void write(const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    static QByteArray app(const QByteArray& keys) { return "[Desktop Entry]\nType=Application\n" + keys; }

    QTemporaryDir root;
    std::pair<QByteArray, QByteArray> saved;
};

TEST_F(XdgApplicationCatalogueTest, TheFirstFileOfAnIdDecides) {
    write(user() + "/A.desktop", app("Name=A-local\nIcon=a-local\n"));
    write(system() + "/A.desktop", app("Name=A-sys\n"));
    write(user() + "/H.desktop", app("Name=Hidden by the user\nHidden=true\n"));
    write(system() + "/H.desktop", app("Name=H-sys\n"));
    write(system() + "/N.desktop", app("Name=No display\nNoDisplay=true\n"));
    write(system() + "/L.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.org\n");
    write(system() + "/G.desktop", "[Other Group]\nType=Application\nName=No entry group\n");
    write(system() + "/sub/S.desktop", app("Name=In a subfolder\n"));
    write(system() + "/.dot.desktop", app("Name=Dot file\nIcon=/usr/share/icons/dot.png\n"));
    write(system() + "/X.DESKTOP", app("Name=Upper-case suffix\n"));
    write(system() + "/Unnamed.desktop", app(""));
    write(system() + "/Esc.desktop", app("Name=Two\\sWords, one;list\\;\nName=Second Name= ignored\n"));
    // A link to nothing cannot be read: as if it were not there, so the system's entry counts.
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("nowhere")), user() + "/U.desktop"));
    write(system() + "/U.desktop", app("Name=U-sys\n"));
    ASSERT_TRUE(QDir().mkpath(user() + "/Dir.desktop")); // a folder is no entry

    XdgApplicationCatalogue catalogue;
    std::vector<InstalledApplication> found = catalogue.installedApplications();
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.identifier < b.identifier; });
    EXPECT_THAT(found, testing::ElementsAre(InstalledApplication{".dot", "Dot file", "/usr/share/icons/dot.png"},
                                            InstalledApplication{"A", "A-local", "a-local"},
                                            InstalledApplication{"Esc", "Two Words, one;list\\;", {}},
                                            InstalledApplication{"U", "U-sys", {}},
                                            InstalledApplication{"Unnamed", "Unnamed", {}}));
    // The user's folder comes first in the found order.
    EXPECT_EQ(catalogue.installedApplications().front().identifier, QStringLiteral("A"));
}

TEST_F(XdgApplicationCatalogueTest, LocalisedNamesAreIgnored) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QByteArray lang = qgetenv("LANGUAGE");
    qputenv("LANGUAGE", "de");
    write(system() + "/T.desktop", app("Name[de]=Texteditor\nName[de_DE]=Texteditor DE\nName=Text Editor\n"));
    const auto found = XdgApplicationCatalogue().installedApplications();
    qputenv("LANGUAGE", lang);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, QStringLiteral("Text Editor"));
    EXPECT_EQ(DesktopEntry::parse("[Desktop Entry]\nName[de]=Nur deutsch\n").name(), QString());
}

TEST_F(XdgApplicationCatalogueTest, AWindowClassFindsTheEntryThatClaimsIt) {
    write(system() + "/debian-xterm.desktop", app("Name=XTerm\nStartupWMClass=XTerm\n"));
    write(system() + "/firefox.desktop", app("Name=Firefox\n"));
    write(system() + "/Claimer.desktop", app("Name=Claims Firefox\nStartupWMClass=Firefox\n"));
    write(system() + "/hidden.desktop", app("Name=Hidden\nNoDisplay=true\nStartupWMClass=Ghost\n"));
    XdgApplicationCatalogue catalogue;

    struct Case {
        const char* wmClass;
        const char* id;
    };
    const Case cases[] = {
        {"XTerm", "debian-xterm"},
        {"Firefox", "Claimer"},
        {"FIREFOX", "firefox"},
        {"xterm", ""},
        {"Ghost", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wmClass);
        const auto found = catalogue.applicationForWindowClass(QString::fromUtf8(c.wmClass));
        EXPECT_EQ(found ? found->identifier : QString(), QString::fromUtf8(c.id));
    }
    // A new entry is seen at the next question: the folder changed.
    write(user() + "/org.example.Ghost.desktop", app("Name=Ghost App\nStartupWMClass=Ghost\n"));
    const auto ghost = catalogue.applicationForWindowClass(QStringLiteral("Ghost"));
    ASSERT_TRUE(ghost);
    EXPECT_EQ(ghost->identifier, QStringLiteral("org.example.Ghost"));
    EXPECT_EQ(ghost->name, QStringLiteral("Ghost App"));
}

TEST_F(XdgApplicationCatalogueTest, ThePickerListsEachApplicationOnceEntriesFirst) {
    write(user() + "/A.desktop", app("Name=A-local\n"));
    write(system() + "/A.desktop", app("Name=A-sys\n"));
    write(user() + "/H.desktop", app("Name=H-user\nHidden=true\n"));
    write(system() + "/H.desktop", app("Name=H-sys\n"));
    write(system() + "/sub/S.desktop", app("Name=S-entry\n"));
    write(user() + "/mail.desktop", app("Name=mail\n"));
    write(system() + "/Mail.desktop", app("Name=Mail\n"));
    XdgApplicationCatalogue catalogue;
    FakeWorkspace workspace;
    const auto namesWith = [&](std::vector<ListedRunningApplication> runningList) {
        workspace.runningList = std::move(runningList);
        AppRestrictionPicker picker({[] { return std::optional<QString>(); }, [](std::optional<QString>) {}}, catalogue,
                                    workspace);
        picker.loadInstalledApps();
        QStringList names;
        for (const AppInfo& info : picker.installedApps())
            names.append(info.name + QLatin1Char('=') + info.bundleId);
        return names;
    };
    EXPECT_EQ(namesWith({{RunningApplication{5, "A", "A-running"}, {}}}),
              (QStringList{"A-local=A", "mail=mail", "Mail=Mail"}));
    // An application in a subfolder is listed while it runs, under its window's name.
    EXPECT_EQ(namesWith({{RunningApplication{6, "S", "S-running"}, {}}}),
              (QStringList{"A-local=A", "mail=mail", "Mail=Mail", "S-running=S"}));
}

} // namespace
} // namespace quillmark::test

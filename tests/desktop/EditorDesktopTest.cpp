// The snippet editor of a shared snippet on a private desktop: shown read-only, saved as a picture, and read
// through AT-SPI as a screen reader reads it.

#include "AccessibleTree.h"
#include "DesktopSession.h"

#include <QImage>

#include <gtest/gtest.h>

#ifdef QUILLMARK_EDITOR_HOST

namespace quillmark::test {
namespace {

// What AT-SPI tells of one object of the editor.
struct Shown {
    QString name;
    QString text; // of a text field
    bool showing = false;
    bool enabled = false;
};

QList<Shown> readEditor(pid_t pid) {
    QList<Shown> objects;
    walkApplication(pid, [&](AtspiAccessible* node) {
        Shown object;
        object.name = accessibleName(node);
        if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
            gchar* content = atspi_text_get_text(text, 0, -1, nullptr);
            object.text = content ? QString::fromUtf8(content) : QString();
            g_free(content);
            g_object_unref(text);
        }
        if (AtspiStateSet* states = atspi_accessible_get_state_set(node)) {
            object.showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
            object.enabled = atspi_state_set_contains(states, ATSPI_STATE_ENABLED);
            g_object_unref(states);
        }
        objects.append(object);
        return false;
    });
    return objects;
}

const Shown* withText(const QList<Shown>& objects, const QString& text) {
    for (const Shown& object : objects)
        if (object.text == text)
            return &object;
    return nullptr;
}

TEST(EditorDesktopTest, ASharedSnippetIsShownReadOnly) {
    qunsetenv("NO_AT_BRIDGE");
    DesktopSession desktop;
    ASSERT_TRUE(desktop.start()) << desktop.errorString().toStdString();
    const QString folder = QStringLiteral(QUILLMARK_BINARY_DIR "/screenshots");
    ChildProcess::Options options;
    options.extraEnvironment = {QStringLiteral("QT_QPA_PLATFORM=xcb"),
                                QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"),
                                QStringLiteral("ASAN_OPTIONS=detect_leaks=0")};
    ChildProcess* host = desktop.spawn(QStringLiteral(QUILLMARK_EDITOR_HOST), {folder}, options);
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(waitUntil([&] { return host->lines().contains("READY") || !host->isRunning(); }, 30s))
        << host->output().toStdString();
    ASSERT_TRUE(host->lines().contains("SCREENSHOT " + folder.toUtf8() + "/editor-read-only.png"))
        << host->output().toStdString();
    const QImage picture(folder + QStringLiteral("/editor-read-only.png"));
    EXPECT_EQ(picture.size(), QSize(560, 720));

    // The fields show the shared snippet, and none of them takes input.
    QList<Shown> objects;
    ASSERT_TRUE(waitUntil(
        [&] {
            objects = readEditor(host->pid());
            return withText(objects, QStringLiteral("Team signature")) != nullptr;
        },
        20s))
        << "the editor's fields are not readable through AT-SPI";
    const QString texts[] = {QStringLiteral("Team signature"), QStringLiteral(";team"),
                             QStringLiteral("Kind regards,\nThe <b>Support</b> Team\n%clipboard")};
    for (const QString& text : texts) {
        const Shown* field = withText(objects, text);
        ASSERT_NE(field, nullptr) << text.toStdString();
        EXPECT_TRUE(field->showing) << text.toStdString();
        EXPECT_FALSE(field->enabled) << text.toStdString();
    }

    // The switch is shown but cannot be flipped; the type picker, the insert menu, "Case sensitive" and the
    // blocked-apps picker are not shown at all.
    bool enabledSwitchShown = false;
    for (const Shown& object : objects) {
        if (object.name == QStringLiteral("Enabled") && object.showing) {
            enabledSwitchShown = true;
            EXPECT_FALSE(object.enabled);
        }
        for (const char* absent : {"Type", "Plain Text", "Script", "Insert", "Case sensitive", "BLOCKED APPS", "Clear"})
            EXPECT_FALSE(object.name == QLatin1String(absent) && object.showing) << absent;
    }
    EXPECT_TRUE(enabledSwitchShown);

    // Nothing the user could reach asked to save or switch.
    for (const QByteArray& line : host->lines())
        EXPECT_FALSE(line.startsWith("CALLBACK ")) << line.constData();
}

} // namespace
} // namespace quillmark::test

#endif

// The copy of another client's selection taken over a connection of its own (off the GUI thread), against
// owners on the test display. Whole insertions through it are in InsertionDesktopTest.

#include "DesktopSession.h"

#include "platform/x11/X11SelectionCopy.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace quillmark::test {
namespace {

class X11SelectionCopyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(desktop.start()) << desktop.errorString().toStdString(); }

    // xclip owns `selection` with `bytes` under `target` (UTF8_STRING when empty) until the test ends.
    void own(const QString& selection, const QByteArray& bytes, const QString& target = {}) {
        const QString file = dir.filePath(selection + QStringLiteral(".bin"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        QStringList arguments{QStringLiteral("-quiet"), QStringLiteral("-selection"), selection};
        if (!target.isEmpty())
            arguments << QStringLiteral("-t") << target;
        arguments << QStringLiteral("-i") << file;
        ASSERT_TRUE(desktop.spawn(QStringLiteral("xclip"), arguments, ChildProcess::Options{true, true, {}}));
        ASSERT_TRUE(waitUntil(
            [&] {
                QByteArray out;
                QStringList read{QStringLiteral("-o"), QStringLiteral("-selection"), selection};
                if (!target.isEmpty())
                    read << QStringLiteral("-t") << target;
                return desktop.run(QStringLiteral("xclip"), read, &out, 2s) && out == bytes;
            },
            10s));
    }

    std::optional<QList<PasteboardItem>> copy(bool primary) {
        return copySelectionOverOwnConnection(desktop.displayNameUtf8(), primary,
                                              std::chrono::steady_clock::now() + std::chrono::seconds(5));
    }

    QTemporaryDir dir;
    DesktopSession desktop;
};

TEST_F(X11SelectionCopyTest, FormatsAreNamedAndCopiedAsQtCopiesThemOrLeftToQt) {
    const QByteArray html = QByteArrayLiteral("<b>bold</b> \xc3\xa9\x00\xff");
    const QByteArray utf16Html = QByteArrayLiteral("<\0b\0>\0");
    const struct {
        const char* name;
        const char* selection;
        QByteArray bytes;
        const char* target;
        std::optional<QList<PasteboardItem>> expected;
    } cases[] = {
        {"utf-8 text", "clipboard", "caf\xc3\xa9 \xe2\x9c\x93", "",
         QList<PasteboardItem>{PasteboardItem{{{"text/plain", "caf\xc3\xa9 \xe2\x9c\x93"}}}}},
        {"latin-1 text as Qt reads it", "primary", "caf\xe9", "STRING",
         QList<PasteboardItem>{PasteboardItem{{{"text/plain", "caf\xc3\xa9"}}}}},
        {"binary html", "clipboard", html, "text/html", QList<PasteboardItem>{PasteboardItem{{{"text/html", html}}}}},
        // Qt turns UTF-16 HTML into text; that is left to it.
        {"utf-16 html", "clipboard", utf16Html, "text/html", std::nullopt},
        {"text over 1 MB, in pieces", "clipboard", QByteArray(3 << 20, 'x'), "",
         QList<PasteboardItem>{PasteboardItem{{{"text/plain", QByteArray(3 << 20, 'x')}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(own(QString::fromLatin1(c.selection), c.bytes, QString::fromLatin1(c.target)));
        EXPECT_EQ(copy(QByteArray(c.selection) == "primary"), c.expected);
    }
}

TEST_F(X11SelectionCopyTest, ASelectionWithoutOwnerIsEmptyAndAnUnansweredOneEndsAtTheDeadline) {
    EXPECT_EQ(copy(false), QList<PasteboardItem>{});

    // A second owner takes the clipboard over from a first, then stops answering.
    ASSERT_NO_FATAL_FAILURE(own(QStringLiteral("clipboard"), "first"));
    const QString file = dir.filePath(QStringLiteral("frozen.bin"));
    QFile frozen(file);
    ASSERT_TRUE(frozen.open(QIODevice::WriteOnly));
    frozen.write("frozen");
    frozen.close();
    ChildProcess owner;
    ASSERT_TRUE(owner.start(QStringLiteral("xclip"),
                            {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"), file},
                            ChildProcess::Options{true, true, {}}));
    QByteArray out;
    ASSERT_TRUE(waitUntil(
        [&] {
            return desktop.run(QStringLiteral("xclip"),
                               {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}, &out,
                               2s) &&
                   out == "frozen";
        },
        10s));
    ::kill(owner.pid(), SIGSTOP);
    const auto start = std::chrono::steady_clock::now();
    const auto copied =
        copySelectionOverOwnConnection(desktop.displayNameUtf8(), false, start + std::chrono::milliseconds(300));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(copied, QList<PasteboardItem>{}); // not handed on to Qt, which would wait as long again
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    ::kill(owner.pid(), SIGCONT);
}

} // namespace
} // namespace quillmark::test

#include "library/formats/ShareFileName.h"

#include <gtest/gtest.h>

using namespace quillmark;

TEST(ShareFileNameTest, GroupNamesBecomeSafeFileNames) {
    const struct {
        QString group;
        QString file;
    } cases[] = {
        {QStringLiteral("Work"), QStringLiteral("Work.quillmark")},
        {QStringLiteral("Mail & Chat: 2025"), QStringLiteral("Mail & Chat: 2025.quillmark")},
        {QStringLiteral("../../.ssh/authorized_keys"), QStringLiteral("-..-.ssh-authorized_keys.quillmark")},
        {QStringLiteral("a\\b/c"), QStringLiteral("a-b-c.quillmark")},
        {QString::fromUtf16(u"nul\u0000here", 8), QStringLiteral("nul-here.quillmark")},
        {QStringLiteral(".hidden"), QStringLiteral("hidden.quillmark")},
        {QStringLiteral(".."), QStringLiteral("Group.quillmark")},
        {QString(), QStringLiteral("Group.quillmark")},
        {QStringLiteral("   "), QStringLiteral("Group.quillmark")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(groupShareFileName(c.group), c.file) << c.group.toStdString();
}

TEST(ShareFileNameTest, LongNamesAreCutToTheFileNameLimitOnCharacterBoundaries) {
    const QString emoji = QString::fromUtf16(u"\U0001F600"); // 4 bytes in UTF-8, two UTF-16 units
    const QString file = groupShareFileName(emoji.repeated(100));
    EXPECT_LE(file.toUtf8().size(), 255);
    EXPECT_TRUE(file.endsWith(QStringLiteral(".quillmark")));
    const QString stem = file.chopped(10);
    EXPECT_EQ(stem, emoji.repeated(stem.size() / 2)); // only whole characters
    EXPECT_EQ(stem.size() / 2, 61);                   // 61 * 4 = 244 bytes fit in 245
    // A name of a million characters is cut at once.
    EXPECT_EQ(groupShareFileName(QString(1000000, u'x')), QString(245, u'x') + QStringLiteral(".quillmark"));
}

#include "expansion/macros/NestedSnippets.h"
#include "expansion/macros/MacroEngine.h"

#include <QHash>

#include <gtest/gtest.h>

using namespace quillmark;

namespace {

struct Library {
    QHash<QString, QString> snippets;
    int lookups = 0;
    NestedSnippetLookup lookup() {
        return [this](const QString& name) -> std::optional<NestedSnippetContent> {
            ++lookups;
            const auto it = snippets.constFind(name);
            if (it == snippets.constEnd())
                return std::nullopt;
            return NestedSnippetContent{*it, false};
        };
    }
};

QString expand(Library& lib, const QString& text, QStringList& names) {
    return expandNestedSnippets(text, lib.lookup(), 0, {}, names);
}

} // namespace

TEST(NestedSnippetsTest, NamesAndReplacements) {
    Library lib;
    lib.snippets = {{"a", "A"}, {"b", "B(%snippet:c%)"}, {"c", "C"}, {"Up", "upper"}};
    struct Case {
        QString text;
        QString out;
        QStringList names;
    };
    const Case cases[] = {
        {"%snippet:a% %snippet:b%", "A B(C)", {"a", "c", "b"}},
        {"%snippet:missing%!", "%snippet:missing%!", {"missing"}},
        {"%snippet:%", "%snippet:%", {}},
        {"%snippet:a%%snippet:a%", "AA", {"a", "a"}},
        // The lookup gets the name as written; matching other cases is its business.
        {"%snippet:UP%%snippet:Up%", "%snippet:UP%upper", {"UP", "Up"}},
        {"%snippet:%snippet:a%", "%snippet:A", {"a"}},
    };
    for (const Case& c : cases) {
        QStringList names;
        EXPECT_EQ(expand(lib, c.text, names), c.out) << c.text.toStdString();
        EXPECT_EQ(names, c.names) << c.text.toStdString();
    }
}

TEST(NestedSnippetsTest, CyclesStopAndSelfReferenceInsertsOnce) {
    Library lib;
    lib.snippets = {{"a", "a(%snippet:b%)"}, {"b", "b(%snippet:A%)"}, {"self", "me %snippet:self%"}};
    QStringList names;
    EXPECT_EQ(expand(lib, "%snippet:a%", names), "a(b(%snippet:A%))");
    // Names met inside a content come before the name that brought it in.
    EXPECT_EQ(names, (QStringList{"A", "b", "a"}));
    names.clear();
    EXPECT_EQ(expand(lib, "%snippet:self%", names), "me %snippet:self%");
}

TEST(NestedSnippetsTest, ChainInsertsEightLevels) {
    Library lib;
    for (int i = 1; i <= 9; ++i)
        lib.snippets[QString("s%1").arg(i)] = QString("%1>%snippet:s%2%").arg(i).arg(i + 1);
    QStringList names;
    EXPECT_EQ(expand(lib, "%snippet:s1%", names), "1>2>3>4>5>6>7>8>%snippet:s9%");
    // The ninth name sits inside the eighth level and is not met.
    EXPECT_EQ(names, (QStringList{"s8", "s7", "s6", "s5", "s4", "s3", "s2", "s1"}));
}

TEST(NestedSnippetsTest, ExponentialLibraryIsCapped) {
    // Ten references per level over the eight levels would be 10^7 copies of the last one.
    Library lib;
    for (int level = 0; level < 7; ++level) {
        QString content = QString("L%1-").arg(level);
        for (int k = 0; k < 10; ++k)
            content += QString("%snippet:n%1%").arg(level + 1);
        lib.snippets[QString("n%1").arg(level)] = content;
    }
    lib.snippets["n7"] = QString(100, QChar('x'));
    const MacroResult r = expandMacros("%snippet:n0%", lib.lookup(), QDateTime::currentDateTimeUtc(), {});
    EXPECT_LE(r.text.size(), NestedSnippetLimits::maxTextSize);
    EXPECT_LE(lib.lookups, NestedSnippetLimits::maxLookups);
    // Past the cap the remaining tokens are left as written.
    EXPECT_TRUE(r.text.contains("%snippet:n"));
    EXPECT_TRUE(r.text.contains(QString(100, QChar('x'))));

    // Empty contents cost nothing in size, so the number of lookups is what stops them.
    Library empty;
    for (int level = 0; level < 7; ++level)
        empty.snippets[QString("e%1").arg(level)] = QString("%snippet:e%1%").arg(level + 1).repeated(10);
    empty.snippets["e7"] = "";
    QStringList names;
    const QString out = expand(empty, "%snippet:e0%", names);
    EXPECT_EQ(empty.lookups, NestedSnippetLimits::maxLookups);
    EXPECT_TRUE(out.contains("%snippet:e"));
}

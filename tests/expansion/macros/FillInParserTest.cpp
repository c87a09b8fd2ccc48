#include "expansion/macros/FillInParser.h"

#include <gtest/gtest.h>

using namespace quillmark;
using Type = FillInFieldType;

namespace {

struct Expected {
    Type type;
    QString label;
    std::optional<QString> defaultValue;
    std::optional<QStringList> options;
    bool isOptional;
};

void expectFields(const QList<FillInField>& fields, const QList<Expected>& expected, const char* what) {
    ASSERT_EQ(fields.size(), expected.size()) << what;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].type, expected[i].type) << what << " #" << i;
        EXPECT_EQ(fields[i].label, expected[i].label) << what << " #" << i;
        EXPECT_EQ(fields[i].defaultValue, expected[i].defaultValue) << what << " #" << i;
        EXPECT_EQ(fields[i].options, expected[i].options) << what << " #" << i;
        EXPECT_EQ(fields[i].isOptional, expected[i].isOptional) << what << " #" << i;
        EXPECT_FALSE(fields[i].id.isNull());
    }
}

} // namespace

TEST(FillInParserTest, TokensBecomeFieldsInScanOrder) {
    const QString content = "%optional:name=Extra%P.S. %filltext:name=Inner%%/optional%"
                            "%fillpart:name=Sig:default=true%-- me%fillpartend%"
                            "%filldate:name=When%"
                            "%fillpopup:name=Choice:default=A:A:B:C%"
                            "%fillarea:name=Body%"
                            "%filltext:name=City:default=Paris% %filltext:name=City%";
    expectFields(parseFillInFields(content),
                 {
                     {Type::singleLine, "Inner", {}, {}, false},
                     {Type::singleLine, "City", "Paris", {}, false},
                     {Type::singleLine, "City", {}, {}, false},
                     {Type::multiLine, "Body", {}, {}, false},
                     {Type::dropdown, "Choice", "A", QStringList{"A", "B", "C"}, false},
                     {Type::datePicker, "When", {}, {}, false},
                     {Type::toggle, "Sig", "true", {}, true},
                     {Type::toggle, "Extra", "true", {}, true},
                 },
                 "mixed");
    const auto twice = parseFillInFields(u"%filltext:name=A%%filltext:name=A%");
    ASSERT_EQ(twice.size(), 2);
    EXPECT_NE(twice[0].id, twice[1].id);
}

TEST(FillInParserTest, NameRules) {
    struct Case {
        QString name;
        QString label;
        std::optional<QString> defaultValue;
    };
    const Case ruleA[] = {
        {"City:default=Paris", "City", "Paris"},
        {"City", "City", {}},
        {"A:B:default=x", "A", {}},
        {"A:B", "A:B", {}},
        {"::City:default=x", "City", "x"},
        {"City:default=a:b", "City", "a:b"},
    };
    for (const Case& c : ruleA) {
        const FillInName n = readFillInName(c.name);
        EXPECT_EQ(n.label, c.label) << c.name.toStdString();
        EXPECT_EQ(n.defaultValue, c.defaultValue) << c.name.toStdString();
        EXPECT_EQ(n.options, std::nullopt);
    }
    const FillInName popup = readFillInPopupName(u"Pick::default=x:y:default=z");
    EXPECT_EQ(popup.label, "Pick");
    EXPECT_EQ(popup.defaultValue, "z");
    EXPECT_EQ(popup.options, (QStringList{"", "y"}));
    EXPECT_EQ(readFillInPopupName(u"Only").options, std::nullopt);
}

TEST(FillInParserTest, MalformedTokensAreNotFields) {
    for (const QString& content :
         {QString("%filltext:name=%"), QString("%filltext:name=open"), QString("%FILLTEXT:name=A%"),
          QString("%optional:name=A%never closed"), QString("%filltext:Name=A%")})
        EXPECT_TRUE(parseFillInFields(content).isEmpty()) << content.toStdString();
}

TEST(FillInParserTest, OptionalSectionsGoOnlyForFalse) {
    const QString text = "a%optional:name=X%[x]%/optional%b";
    struct Case {
        FillInAnswers answers;
        QString out;
    };
    const Case cases[] = {
        {{{"X", "false"}}, "ab"}, {{{"X", "true"}}, "a[x]b"}, {{{"X", "False"}}, "a[x]b"}, {{}, "a[x]b"},
        {{{"x", "false"}}, "ab"}, {{{"X", ""}}, "a[x]b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(applyOptionalSections(text, c.answers), c.out);
    // Sections do not nest: the first closing tag ends the section, the second stays.
    EXPECT_EQ(applyOptionalSections(u"%optional:name=A%1%optional:name=B%2%/optional%3%/optional%", {{"A", "false"}}),
              "3%/optional%");
    EXPECT_EQ(applyOptionalSections(u"%optional:name=A%line1\nline2%/optional%", {}), "line1\nline2");
}

TEST(FillInParserTest, PartsStayOnlyForTrueOrOne) {
    const QString text = "a%fillpart:name=P%[p]%fillpartend%b";
    struct Case {
        FillInAnswers answers;
        QString out;
    };
    const Case cases[] = {
        {{{"P", "true"}}, "a[p]b"},
        {{{"P", "1"}}, "a[p]b"},
        {{{"P", "yes"}}, "ab"},
        {{{"P", "TRUE"}}, "ab"},
        {{}, "ab"},
        {{{" P ", "1"}}, "a[p]b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(applyFillParts(text, c.answers), c.out);
}

TEST(FillInParserTest, PartWithDefaultIsAnsweredUnderItsLabel) {
    // The form shows this part as "X" and answers under "X"; the whole NAME would never match.
    const QString text = "a%fillpart:name=X:default=true%[x]%fillpartend%b";
    EXPECT_EQ(parseFillInFields(text).value(0).label, "X");
    EXPECT_EQ(applyFillParts(text, {{"X", "true"}}), "a[x]b");
    EXPECT_EQ(applyFillParts(text, {{"X", "false"}}), "ab");
}

TEST(FillInParserTest, TokensAreReplacedByTheAnswerForTheirLabel) {
    const FillInAnswers answers{{"City", "Lyon"}, {"A:B", "colon"}, {"Choice", "B"}, {"Body", "long\ntext"}};
    struct Case {
        QString text;
        QString kind;
        QString out;
    };
    const Case cases[] = {
        {"in %filltext:name=City:default=Paris%!", "filltext", "in Lyon!"},
        {"in %filltext:name=city%!", "filltext", "in Lyon!"},
        {"%filltext:name=Missing%", "filltext", "%filltext:name=Missing%"},
        // The form asked for "A:B"; its answer fills the token.
        {"%filltext:name=A:B%", "filltext", "colon"},
        {"%fillpopup:name=Choice:default=A:A:B:C%", "fillpopup", "B"},
        {"%fillarea:name=Body%", "fillarea", "long\ntext"},
        // Only the requested kind is touched.
        {"%fillarea:name=City%", "filltext", "%fillarea:name=City%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(replaceFillTokens(c.text, c.kind, answers), c.out) << c.text.toStdString();
    // Every token the parser reports can be filled by its label.
    const QString text = "%filltext:name=::Odd:default=1%";
    const auto fields = parseFillInFields(text);
    ASSERT_EQ(fields.size(), 1);
    EXPECT_EQ(replaceFillTokens(text, u"filltext", {{fields[0].label, "ok"}}), "ok");
}

TEST(FillInParserTest, LookupExactThenLowerCasedThenTrimmed) {
    const FillInAnswers answers{{" City ", "trimmed"}, {"NAME", "upper"}, {"Name", "exact"}};
    EXPECT_EQ(lookupFillValue(u"Name", answers), "exact");
    EXPECT_EQ(lookupFillValue(u"name", answers), "upper"); // "Name" and "NAME" both qualify; the smaller key wins
    EXPECT_EQ(lookupFillValue(u"City", answers), "trimmed");
    EXPECT_EQ(lookupFillValue(u"\tCity", answers), "trimmed");
    EXPECT_EQ(lookupFillValue(u"city", answers), std::nullopt); // trimming keeps case
    EXPECT_EQ(lookupFillValue(QString::fromUtf8("\xC3\x84RGER"), {{QString::fromUtf8("\xC3\xA4rger"), "u"}}), "u");
}

TEST(FillInParserTest, AnswersAreAppliedSectionsFirst) {
    const QString content =
        "Dear %filltext:name=Name%,%optional:name=PS% P.S. %fillpopup:name=Tone:default=warm:warm:dry%"
        "%/optional%%fillpart:name=Sig%\n%fillarea:name=Sig text%%fillpartend% on %filldate:name=Day%";
    const FillInAnswers answers{{"Name", "Ana"}, {"PS", "true"},       {"Tone", "dry"},
                                {"Sig", "1"},    {"Sig text", "-- A"}, {"Day", "Monday"}};
    EXPECT_EQ(applyFillInAnswers(content, answers), "Dear Ana, P.S. dry\n-- A on Monday");
    EXPECT_EQ(applyFillInAnswers(content, {{"Name", "Ana"}, {"PS", "false"}, {"Day", "Monday"}}),
              "Dear Ana, on Monday");
}

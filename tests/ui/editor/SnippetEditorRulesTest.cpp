#include "EditorFixtures.h"

#include "ui/editor/EditorToolbar.h"
#include "ui/editor/SnippetEditorView.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <functional>

using namespace quillmark;
using namespace quillmark::test;

namespace {

constexpr qint64 base = 7;

// One rule of the editor: a snippet opened at revision 7, what the user does, and what the callbacks received.
struct Rule {
    const char* name;
    std::function<void(Snippet&)> opened; // the snippet as loaded, from the plain-text default
    std::function<void(SnippetEditorModel&, EditorRecorder&)> act;
    std::function<void(Snippet&)> expectedCopy; // the working copy afterwards, from the opened snippet
    size_t saves;                               // onSave calls, each with the base revision and the last whole
    std::vector<std::pair<bool, qint64>> switches;
};

void none(Snippet&) {}

void PrintTo(const Rule& rule, std::ostream* os) {
    *os << rule.name;
}

const Rule rules[] = {
    {"OpeningAndARefreshUnderTheSameIdentitySendNothing",
     none,
     [](SnippetEditorModel& model, EditorRecorder& recorder) {
         Snippet reloaded = model.snippet();
         reloaded.isEnabled = false;
         reloaded.usageCount = 40;
         reloaded.title = QStringLiteral("stored elsewhere");
         model.setInputs(recorder.inputs(reloaded, base + 1));
     },
     none,
     0,
     {}},
    {"ThreeTypedCharactersAreThreeSaves",
     [](Snippet& s) { s.title.clear(); },
     [](SnippetEditorModel& model, EditorRecorder&) {
         model.setTitle(QStringLiteral("a"));
         model.setTitle(QStringLiteral("ab"));
         model.setTitle(QStringLiteral("abc"));
     },
     [](Snippet& s) { s.title = QStringLiteral("abc"); },
     3,
     {}},
    {"ClearedTitleAndAbbreviationAreStoredEmpty",
     none,
     [](SnippetEditorModel& model, EditorRecorder&) {
         model.setTitle({});
         model.setAbbreviation({});
     },
     [](Snippet& s) {
         s.title.clear();
         s.abbreviation.clear();
     },
     2,
     {}},
    {"SpacesAreKeptAsTyped",
     none,
     [](SnippetEditorModel& model, EditorRecorder&) { model.setAbbreviation(QStringLiteral("  x ")); },
     [](Snippet& s) { s.abbreviation = QStringLiteral("  x "); },
     1,
     {}},
    {"TheSameTextAgainSendsNothing",
     none,
     [](SnippetEditorModel& model, EditorRecorder&) { model.setContent(model.editableSnippet().content); },
     none,
     0,
     {}},
    {"ScriptOnAPlainSnippetBringsJavascriptInTheSameSave",
     none,
     [](SnippetEditorModel& model, EditorRecorder&) { model.setContentType(ContentType::script); },
     [](Snippet& s) {
         s.contentType = ContentType::script;
         s.scriptType = ScriptType::javascript;
     },
     1,
     {}},
    {"ScriptKeepsALanguageAlreadyChosen",
     [](Snippet& s) { s.scriptType = ScriptType::applescript; },
     [](SnippetEditorModel& model, EditorRecorder&) { model.setContentType(ContentType::script); },
     [](Snippet& s) { s.contentType = ContentType::script; },
     1,
     {}},
    {"PlainTextKeepsTheScriptLanguage",
     [](Snippet& s) {
         s.contentType = ContentType::script;
         s.scriptType = ScriptType::shell;
     },
     [](SnippetEditorModel& model, EditorRecorder&) { model.setContentType(ContentType::plainText); },
     [](Snippet& s) { s.contentType = ContentType::plainText; },
     1,
     {}},
    {"PlainTextOnAnImageKeepsItsData",
     [](Snippet& s) {
         s.contentType = ContentType::image;
         s.richContent = QByteArray("II*\0tiff", 8);
     },
     [](SnippetEditorModel& model, EditorRecorder&) { model.setContentType(ContentType::plainText); },
     [](Snippet& s) { s.contentType = ContentType::plainText; },
     1,
     {}},
    {"ALanguageChoiceChangesOnlyTheLanguage",
     [](Snippet& s) {
         s.contentType = ContentType::script;
         s.scriptType = ScriptType::javascript;
     },
     [](SnippetEditorModel& model, EditorRecorder&) { model.setScriptType(ScriptType::applescript); },
     [](Snippet& s) { s.scriptType = ScriptType::applescript; },
     1,
     {}},
    {"CaseSensitiveIsASave",
     none,
     [](SnippetEditorModel& model, EditorRecorder&) { model.setCaseSensitive(false); },
     [](Snippet& s) { s.caseSensitive = false; },
     1,
     {}},
    {"EnabledToTheShownValueCallsNothing",
     none,
     [](SnippetEditorModel& model, EditorRecorder&) { model.setIsEnabledBinding(true); },
     none,
     0,
     {}},
    {"AnEnabledFlipAsksTheWindowAndSavesNothing",
     none,
     [](SnippetEditorModel& model, EditorRecorder&) { model.setIsEnabledBinding(false); },
     none,
     0,
     {{false, base}}},
    {"EnabledIsDeafWhileARequestRuns",
     none,
     [](SnippetEditorModel& model, EditorRecorder& recorder) {
         model.setInputs(recorder.inputs(model.snippet(), base, false, true));
         model.setIsEnabledBinding(false);
     },
     none,
     0,
     {}},
    {"AnInsertChoiceIsOneSave",
     none,
     [](SnippetEditorModel& model, EditorRecorder&) {
         EditorToolbar toolbar(TextBinding{[&] { return model.editableSnippet().content; },
                                           [&](const QString& text) { model.setContent(text); }});
         toolbar.insertTemplate(QStringLiteral("%key:tab%"));
     },
     [](Snippet& s) { s.content += QStringLiteral("%key:tab%"); },
     1,
     {}},
};

class EditorRuleTest : public ::testing::TestWithParam<Rule> {};

TEST_P(EditorRuleTest, Holds) {
    const Rule& rule = GetParam();
    Snippet opened = editorSnippet();
    rule.opened(opened);
    EditorRecorder recorder;
    SnippetEditorModel model(recorder.inputs(opened, base));
    rule.act(model, recorder);

    Snippet expected = opened;
    rule.expectedCopy(expected);
    EXPECT_EQ(model.editableSnippet(), expected);
    EXPECT_EQ(model.baseEditorContentRevision(), base);
    ASSERT_EQ(recorder.saves.size(), rule.saves);
    for (const auto& [saved, revision] : recorder.saves)
        EXPECT_EQ(revision, base);
    if (rule.saves > 0) {
        EXPECT_EQ(recorder.saves.back().first, expected) << "the last save carries the whole working copy";
    }
    EXPECT_EQ(recorder.switches, rule.switches);
    EXPECT_EQ(model.isEnabledBinding(), model.snippet().isEnabled) << "the switch shows the stored state";
}

INSTANTIATE_TEST_SUITE_P(Editor, EditorRuleTest, ::testing::ValuesIn(rules),
                         [](const ::testing::TestParamInfo<Rule>& info) { return info.param.name; });

// The form over the model: what the user types is saved, what the window sets is not.
TEST(SnippetEditorViewTest, TypedKeysSaveAndTextSetByTheWindowDoesNot) {
    EditorRecorder recorder;
    SnippetEditorView view(recorder.inputs(editorSnippet(), base));
    EXPECT_EQ(view.titleField()->text(), QStringLiteral("Signature"));
    EXPECT_EQ(view.contentEditor()->toPlainText(), QStringLiteral("Kind regards"));
    EXPECT_TRUE(recorder.silent()) << "the first display is no change";

    typeInto(view.contentEditor(), QStringLiteral("!!"));
    typeInto(view.titleField(), QStringLiteral("s"));
    typeInto(view.abbreviationField(), QStringLiteral("x"));
    ASSERT_EQ(recorder.saves.size(), 4u);
    EXPECT_EQ(recorder.saves[0].first.content, QStringLiteral("Kind regards!"));
    EXPECT_EQ(recorder.saves[1].first.content, QStringLiteral("Kind regards!!"));
    EXPECT_EQ(recorder.saves[2].first.title, QStringLiteral("Signatures"));
    EXPECT_EQ(recorder.saves[3].first.abbreviation, QStringLiteral(";sigx"));
    EXPECT_EQ(recorder.saves[3].first.content, QStringLiteral("Kind regards!!"));

    // The window reloads: the stored snippet comes back under the same identity, the typed copy stays.
    Snippet reloaded = editorSnippet();
    reloaded.isEnabled = false;
    view.setInputs(recorder.inputs(reloaded, base));
    EXPECT_EQ(view.titleField()->text(), QStringLiteral("Signatures"));
    EXPECT_EQ(view.contentEditor()->toPlainText(), QStringLiteral("Kind regards!!"));
    EXPECT_FALSE(view.enabledSwitch()->isChecked());
    EXPECT_EQ(recorder.saves.size(), 4u);
}

TEST(SnippetEditorViewTest, TheEnabledSwitchAsksAndShowsTheStoredStateUntilTheReload) {
    EditorRecorder recorder;
    SnippetEditorView view(recorder.inputs(editorSnippet(), base));
    ASSERT_TRUE(view.enabledSwitch()->isChecked());
    view.enabledSwitch()->click();
    EXPECT_EQ(recorder.switches, (std::vector<std::pair<bool, qint64>>{{false, base}}));
    EXPECT_TRUE(view.enabledSwitch()->isChecked()) << "back to the stored state at once";
    EXPECT_TRUE(recorder.saves.empty());

    view.setInputs(recorder.inputs(editorSnippet(), base, false, true));
    EXPECT_FALSE(view.enabledSwitch()->isEnabled()) << "disabled while the request runs";
    Snippet stored = editorSnippet();
    stored.isEnabled = false;
    view.setInputs(recorder.inputs(stored, base));
    EXPECT_TRUE(view.enabledSwitch()->isEnabled());
    EXPECT_FALSE(view.enabledSwitch()->isChecked());
    EXPECT_TRUE(view.model().editableSnippet().isEnabled) << "the working copy is never switched";
}

struct SegmentCase {
    ContentType type;
    bool plainSelected;
    bool scriptSelected;
    bool showsText;
};

TEST(SnippetEditorViewTest, TheTypePickerShowsNoSegmentForTypesItDoesNotOffer) {
    const SegmentCase cases[] = {{ContentType::plainText, true, false, true},
                                 {ContentType::script, false, true, true},
                                 {ContentType::richText, false, false, true},
                                 {ContentType::image, false, false, false}};
    for (const SegmentCase& c : cases) {
        EditorRecorder recorder;
        SnippetEditorView view(recorder.inputs(editorSnippet(c.type), base));
        SCOPED_TRACE(rawValue(c.type).toStdString());
        EXPECT_EQ(view.typeSegment(ContentType::plainText)->isChecked(), c.plainSelected);
        EXPECT_EQ(view.typeSegment(ContentType::script)->isChecked(), c.scriptSelected);
        EXPECT_EQ(view.contentEditor()->isVisibleTo(&view), c.showsText);
        EXPECT_EQ(view.imageSlot()->isVisibleTo(&view), !c.showsText);
        EXPECT_EQ(view.languagePicker()->isVisibleTo(&view), c.type == ContentType::script);
    }
}

TEST(SnippetEditorViewTest, ChoosingScriptShowsJavascriptAndAClickOnTheSelectedSegmentKeepsIt) {
    EditorRecorder recorder;
    SnippetEditorView view(recorder.inputs(editorSnippet(), base));
    view.typeSegment(ContentType::script)->click();
    ASSERT_EQ(recorder.saves.size(), 1u);
    EXPECT_EQ(recorder.saves[0].first.scriptType, ScriptType::javascript);
    EXPECT_TRUE(view.languagePicker()->isVisibleTo(&view));
    EXPECT_TRUE(view.languageSegment(ScriptType::javascript)->isChecked());
    EXPECT_EQ(view.languageSegment(ScriptType::javascript)->text(), QStringLiteral("JavaScript"));
    EXPECT_EQ(view.languageSegment(ScriptType::applescript)->text(),
              QStringLiteral("AppleScript (does not run on Linux)"));

    view.typeSegment(ContentType::script)->click();
    EXPECT_TRUE(view.typeSegment(ContentType::script)->isChecked());
    EXPECT_EQ(recorder.saves.size(), 1u);

    view.languageSegment(ScriptType::shell)->click();
    ASSERT_EQ(recorder.saves.size(), 2u);
    EXPECT_EQ(recorder.saves[1].first.scriptType, ScriptType::shell);
    EXPECT_FALSE(view.languageSegment(ScriptType::javascript)->isChecked());
}

TEST(SnippetEditorViewTest, AStoredApplescriptStaysUntilAnotherLanguageIsChosen) {
    Snippet script = editorSnippet(ContentType::script);
    script.scriptType = ScriptType::applescript;
    EditorRecorder recorder;
    SnippetEditorView view(recorder.inputs(script, base));
    EXPECT_TRUE(view.languageSegment(ScriptType::applescript)->isChecked());
    typeInto(view.contentEditor(), QStringLiteral("x"));
    ASSERT_EQ(recorder.saves.size(), 1u);
    EXPECT_EQ(recorder.saves[0].first.scriptType, ScriptType::applescript);
}

TEST(SnippetEditorViewTest, ReadOnlyShowsTheSnippetAndNoControlCallsAnything) {
    for (ContentType type : {ContentType::script, ContentType::image}) {
        Snippet shared = editorSnippet(type);
        shared.scriptType = type == ContentType::script ? std::optional(ScriptType::shell) : std::nullopt;
        EditorRecorder recorder;
        SnippetEditorView view(recorder.inputs(shared, 0, true));
        view.show();
        SCOPED_TRACE(rawValue(type).toStdString());

        EXPECT_FALSE(view.typePicker()->isVisibleTo(&view));
        EXPECT_FALSE(view.toolbar()->isVisibleTo(&view));
        EXPECT_FALSE(view.caseSensitiveSwitch()->isVisibleTo(&view));
        EXPECT_FALSE(view.pickerSlot()->isVisibleTo(&view));
        EXPECT_TRUE(view.enabledSwitch()->isVisibleTo(&view));
        EXPECT_FALSE(view.enabledSwitch()->isEnabled());
        EXPECT_EQ(view.languagePicker()->isVisibleTo(&view), type == ContentType::script);
        for (QWidget* field : {static_cast<QWidget*>(view.titleField()), view.languagePicker(),
                               static_cast<QWidget*>(view.contentEditor()), view.imageSlot(),
                               static_cast<QWidget*>(view.abbreviationField())})
            EXPECT_FALSE(field->isEnabled());
        if (type == ContentType::image) {
            EXPECT_NE(view.imageSlot()->graphicsEffect(), nullptr) << "drawn faded";
        }

        // Every control tried: keys, clicks, and the model's own operations.
        typeInto(view.titleField(), QStringLiteral("t"));
        typeInto(view.contentEditor(), QStringLiteral("c"));
        typeInto(view.abbreviationField(), QStringLiteral("a"));
        for (QAbstractButton* button :
             {view.typeSegment(ContentType::plainText), view.typeSegment(ContentType::script),
              view.languageSegment(ScriptType::javascript), static_cast<QAbstractButton*>(view.enabledSwitch()),
              static_cast<QAbstractButton*>(view.caseSensitiveSwitch())})
            button->click();
        view.toolbar()->insertTemplate(QStringLiteral("%|"));
        SnippetEditorModel& model = view.model();
        model.setTitle(QStringLiteral("t"));
        model.setAbbreviation(QStringLiteral("a"));
        model.setContent(QStringLiteral("c"));
        model.setContentType(ContentType::plainText);
        model.setScriptType(ScriptType::javascript);
        model.setCaseSensitive(false);
        model.setRichContent(QByteArray("png"));
        model.setAllowedBundleIds(QStringLiteral("org.example.app"));
        model.setIsEnabledBinding(false);

        EXPECT_TRUE(recorder.silent());
        EXPECT_EQ(model.editableSnippet(), shared);
        EXPECT_EQ(view.titleField()->text(), shared.title);
    }
}

TEST(SnippetEditorViewTest, DataIsShownAsPlainTextAndTheFailedSaveLineFollowsItsInput) {
    Snippet marked = editorSnippet(ContentType::richText);
    marked.title = QStringLiteral("<b>bold</b>");
    marked.content = QStringLiteral("<i>not italic</i>");
    EditorRecorder recorder;
    SnippetEditorView view(recorder.inputs(marked, base));
    EXPECT_EQ(view.titleField()->text(), marked.title);
    EXPECT_EQ(view.contentEditor()->toPlainText(), marked.content);
    EXPECT_FALSE(view.saveFailedLine()->isVisibleTo(&view));

    SnippetEditorInputs failing = recorder.inputs(marked, base);
    failing.saveFailed = true;
    view.setInputs(failing);
    EXPECT_TRUE(view.saveFailedLine()->isVisibleTo(&view));
    EXPECT_EQ(view.saveFailedLine()->text(), QStringLiteral("Changes could not be saved"));
    EXPECT_EQ(view.saveFailedLine()->focusPolicy(), Qt::NoFocus);
    // It blocks nothing: the next change sends the whole copy again.
    typeInto(view.titleField(), QStringLiteral("!"));
    ASSERT_EQ(recorder.saves.size(), 1u);
    EXPECT_EQ(recorder.saves[0].first.title, QStringLiteral("<b>bold</b>!"));

    view.setInputs(recorder.inputs(marked, base));
    EXPECT_FALSE(view.saveFailedLine()->isVisibleTo(&view));
}

} // namespace

// Macro engine: any content, nested library, clipboard and date settings give a result without crashing or
// hanging; the result keeps to the size cap, its positions lie inside the text, and shared content never
// presses keys, moves the caret or reads the clipboard. The fill-in passes run over the same content.
//
// Input: one settings byte, then NUL-separated parts: the content, the clipboard text, and snippets written
// "name=content".
#include "expansion/insertion/ExpansionStep.h"
#include "expansion/macros/FillInParser.h"
#include "expansion/macros/MacroEngine.h"
#include "support/Text.h"

#include <QDate>
#include <QHash>
#include <QTime>
#include <QTimeZone>

#include <cstdint>
#include <cstdlib>

using namespace quillmark;

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

const DateContext& contextFor(std::uint8_t settings) {
    static const DateContext contexts[] = {
        {"en_US", "Europe/Berlin", {}},        {"he_IL", "Asia/Jerusalem", "hebrew"},
        {"zh_CN", "Asia/Shanghai", "chinese"}, {"ar_EG", "Africa/Cairo", "islamic"},
        {"th_TH", "Asia/Bangkok", "buddhist"}, {"ja_JP", "Asia/Tokyo", "japanese"},
        {"fa_IR", "Asia/Tehran", "persian"},   {"de_DE", "Pacific/Chatham", "coptic"},
    };
    return contexts[(settings >> 1) & 7];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t settings = data[0];
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QStringList parts = input.split(QChar(0));
    const QString content = parts.value(0);

    QHash<QString, QString> library;
    for (qsizetype i = 2; i < parts.size(); ++i) {
        const qsizetype eq = parts[i].indexOf(u'=');
        if (eq > 0)
            library.insert(parts[i].left(eq), parts[i].mid(eq + 1));
    }
    const bool sharedLibrary = settings & 0x20;
    int lookups = 0;
    const NestedSnippetLookup lookup = [&](const QString& name) -> std::optional<NestedSnippetContent> {
        ++lookups;
        const auto it = library.constFind(name);
        if (it == library.constEnd())
            return std::nullopt;
        // Every other name comes from the shared cache when asked.
        return NestedSnippetContent{*it, sharedLibrary && (name.size() % 2 == 1)};
    };

    int clipboardReads = 0;
    MacroOptions options;
    options.origin = (settings & 1) ? ContentOrigin::sharedCache : ContentOrigin::local;
    options.dates = contextFor(settings);
    const QString clipboard = parts.value(1);
    options.clipboardText = [&] {
        ++clipboardReads;
        return clipboard;
    };
    const QDateTime base(QDate(2026, 3, 29), QTime(1, 30), QTimeZone("Europe/Berlin"));

    const MacroResult result = expandMacros(content, lookup, base, options);

    check(result.text.size() <= std::max(NestedSnippetLimits::maxTextSize, content.size()));
    check(lookups <= NestedSnippetLimits::maxLookups);
    check(clipboardReads <= 1);
    const qsizetype characters = text::graphemeCount(result.text);
    for (const KeyAction& action : result.keyActions)
        check(action.position >= 0 && action.position <= characters);
    check(!result.cursorOffset || (*result.cursorOffset >= 0 && *result.cursorOffset <= characters));
    check(!result.selectToOffset || (*result.selectToOffset >= 0 && *result.selectToOffset <= characters));
    if (options.origin == ContentOrigin::sharedCache) {
        check(result.keyActions.isEmpty());
        check(!result.cursorOffset);
        check(clipboardReads == 0);
    }
    QString joined;
    for (const ExpansionStep& step : ExpansionStep::makeSteps(result.text, result.keyActions))
        if (step.isText())
            joined += step.textValue();
    check(joined == result.text);

    // The fill-in passes as content preparation runs them, answering every field.
    const QList<FillInField> fields = parseFillInFields(content);
    FillInAnswers answers;
    static const QString values[] = {"true", "false", "1", "answer"};
    for (qsizetype i = 0; i < fields.size(); ++i)
        answers.insert(fields[i].label, values[i % 4]);
    QString filled = applyOptionalSections(content, answers);
    filled = applyFillParts(filled, answers);
    for (const char16_t* kind : {u"filltext", u"fillarea", u"fillpopup", u"filldate"})
        filled = replaceFillTokens(filled, QStringView(kind), answers);
    check(filled.size() <= content.size()); // every answer is shorter than any token
    return 0;
}

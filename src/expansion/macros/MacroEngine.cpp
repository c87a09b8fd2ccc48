#include "expansion/macros/MacroEngine.h"

#include "expansion/macros/DateMacroEngine.h"
#include "expansion/macros/FillInParser.h"
#include "expansion/macros/MacroTokens.h"
#include "expansion/macros/MarkedText.h"
#include "expansion/macros/NestedSnippetExpander.h"
#include "support/Text.h"

#include <algorithm>
#include <array>
#include <vector>

namespace quillmark {

namespace {

// Key presses while the text is still being cut: positions are UTF-16 offsets into the current text and
// become characters once the text is final.
struct PendingKey {
    KeyAction::Key key;
    qsizetype offset;
};

// Text that must not be acted on as a key token or caret mark.
constexpr quint8 kNoKeysOrCaret = MacroMark::shared | MacroMark::clipboard;

MarkedText replaceClipboard(const MarkedText& in, const ClipboardTextProvider& provider, qsizetype sizeLimit) {
    static const QString token = QStringLiteral("%clipboard");
    const QStringView t(in.text);
    qsizetype p = t.indexOf(token);
    // Shared content never reads the clipboard; its tokens stay as written.
    while (p >= 0 && !in.isFree(p, token.size(), MacroMark::shared))
        p = t.indexOf(token, p + 1);
    if (p < 0)
        return in;
    const QString clip = provider ? provider() : QString();
    MarkedText out;
    out.reserve(in.size() + clip.size());
    qsizetype copied = 0;
    while (p >= 0) {
        out.appendFrom(in, copied, p - copied);
        copied = p + token.size();
        // A large clipboard pasted many times must not exhaust memory: past the limit the token stays.
        if (out.size() + clip.size() + (t.size() - copied) > sizeLimit)
            out.appendFrom(in, p, token.size());
        else
            out.append(clip, MacroMark::clipboard);
        p = t.indexOf(token, copied);
        while (p >= 0 && !in.isFree(p, token.size(), MacroMark::shared))
            p = t.indexOf(token, p + 1);
    }
    out.appendFrom(in, copied, t.size() - copied);
    return out;
}

MarkedText extractKeys(const MarkedText& in, std::vector<PendingKey>& keys) {
    static const QString prefix = QStringLiteral("%key:");
    const QStringView t(in.text);
    qsizetype p = t.indexOf(prefix);
    if (p < 0)
        return in;
    MarkedText out;
    out.reserve(in.size());
    qsizetype copied = 0;
    while (p >= 0) {
        qsizetype found = -1;
        for (size_t k = 0; k < keyTokens().size(); ++k) {
            const QString& token = keyTokens()[k];
            if (t.mid(p).startsWith(token) && in.isFree(p, token.size(), kNoKeysOrCaret)) {
                found = qsizetype(k);
                break;
            }
        }
        if (found < 0) {
            p = t.indexOf(prefix, p + 1);
            continue;
        }
        out.appendFrom(in, copied, p - copied);
        keys.push_back({KeyAction::Key(found), out.size()});
        copied = p + keyTokens()[size_t(found)].size();
        p = t.indexOf(prefix, copied);
    }
    out.appendFrom(in, copied, t.size() - copied);
    return out;
}

// The first occurrence of `token` none of whose units carries a forbidden mark.
qsizetype findFree(const MarkedText& in, QStringView token, quint8 forbidden) {
    qsizetype p = in.text.indexOf(token);
    while (p >= 0 && !in.isFree(p, token.size(), forbidden))
        p = in.text.indexOf(token, p + 1);
    return p;
}

MarkedText removeAt(const MarkedText& in, qsizetype at, qsizetype length) {
    MarkedText out;
    out.reserve(in.size());
    out.appendFrom(in, 0, at);
    out.appendFrom(in, at + length, in.size() - at - length);
    return out;
}

void shiftPending(std::vector<PendingKey>& keys, qsizetype at, qsizetype length) {
    for (PendingKey& k : keys)
        if (k.offset > at)
            k.offset = std::max(at, k.offset - length);
}

} // namespace

QList<KeyAction> shiftKeyActions(qsizetype position, qsizetype length, QList<KeyAction> actions) {
    for (KeyAction& a : actions)
        if (a.position > position)
            a.position = std::max(position, a.position - length);
    return actions;
}

MacroResult expandMacros(const QString& content, const NestedSnippetLookup& lookup, const QDateTime& baseDate,
                         const MacroOptions& options) {
    MacroResult result;
    if (!content.contains(u'%')) {
        result.text = content;
        return result;
    }
    const quint8 origin = options.origin == ContentOrigin::sharedCache ? MacroMark::shared : 0;

    // Non-breaking spaces and fill-in fields come from the snippet's own content; nested contents come in raw.
    QString own = content;
    own.replace(QStringLiteral("%nbsp%"), QString(QChar(0x00A0)));
    result.fillInFields = parseFillInFields(own);

    // Nested snippets, each once per chain and within the size budget.
    QStringList chain;
    NestedExpansionBudget budget{own.size(), 0};
    MarkedText text =
        expandNestedSnippetsMarked(own, origin, lookup, 0, chain, result.nestedSnippetAbbreviations, budget);

    // Nothing after the nested pass may grow the text beyond the nested cap (or the content, when longer).
    const qsizetype sizeLimit = std::max(NestedSnippetLimits::maxTextSize, text.size());

    // Dates: relative offsets first, as they move the date the later tokens print.
    if (text.text.contains(u'%')) {
        DateMacroEngine dates(options.dates ? *options.dates : DateContext::user());
        dates.setSizeLimit(sizeLimit);
        double working = double((baseDate.isValid() ? baseDate : QDateTime::currentDateTimeUtc()).toMSecsSinceEpoch());
        text = dates.applyRelativeDateOffsets(text, working);
        text = dates.applyICUDateTokens(text, working);
        text = dates.applyDateMath(text, working);
        text = dates.formatStrftimeCodes(text, working);
    }

    // The clipboard's text, marked so that no key or caret macro inside it is obeyed.
    text = replaceClipboard(text, options.clipboardText, sizeLimit);

    // Key macros come out of the text and keep their offsets.
    std::vector<PendingKey> keys;
    text = extractKeys(text, keys);

    // The caret, where the first free caret mark stood.
    std::optional<qsizetype> caret;
    if (const qsizetype at = findFree(text, caretMark(), kNoKeysOrCaret); at >= 0) {
        caret = at;
        text = removeAt(text, at, caretMark().size());
        shiftPending(keys, at, caretMark().size());
    }

    // The selection end: the clipboard's text never marks one; shared content may, as it moves no caret by itself.
    std::optional<qsizetype> selectTo;
    if (const qsizetype at = findFree(text, selectToMark(), MacroMark::clipboard); at >= 0) {
        selectTo = at;
        text = removeAt(text, at, selectToMark().size());
        shiftPending(keys, at, selectToMark().size());
        if (caret && at < *caret)
            caret = std::max(at, *caret - selectToMark().size());
    }

    // Offsets to characters: the number of characters that begin before the offset.
    result.text = std::move(text.text);
    if (!keys.empty() || caret || selectTo) {
        const std::vector<qsizetype> bounds = text::graphemeBoundaries(result.text);
        auto characters = [&](qsizetype offset) -> qsizetype {
            if (offset <= 0)
                return 0;
            return qsizetype(std::lower_bound(bounds.begin(), bounds.end(), offset) - bounds.begin());
        };
        for (const PendingKey& k : keys)
            result.keyActions.append(KeyAction{k.key, characters(k.offset)});
        if (caret)
            result.cursorOffset = characters(*caret);
        if (selectTo)
            result.selectToOffset = characters(*selectTo);
    }
    return result;
}

} // namespace quillmark

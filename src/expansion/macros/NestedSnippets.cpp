#include "expansion/macros/NestedSnippets.h"

#include "expansion/macros/NestedSnippetExpander.h"
#include "support/Text.h"

#include <vector>

namespace quillmark {

namespace {

struct Token {
    qsizetype start;
    qsizetype end; // after the closing "%"
    QString name;
};

std::vector<Token> findTokens(QStringView text) {
    static const QString prefix = QStringLiteral("%snippet:");
    std::vector<Token> tokens;
    qsizetype p = text.indexOf(prefix);
    while (p >= 0) {
        const qsizetype nameStart = p + prefix.size();
        const qsizetype close = text.indexOf(u'%', nameStart);
        if (close < 0)
            break;
        if (close == nameStart) { // "%snippet:%" names nothing
            p = text.indexOf(prefix, p + 1);
            continue;
        }
        tokens.push_back({p, close + 1, text.mid(nameStart, close - nameStart).toString()});
        p = text.indexOf(prefix, close + 1);
    }
    return tokens;
}

} // namespace

MarkedText expandNestedSnippetsMarked(QStringView text, quint8 mark, const NestedSnippetLookup& lookup, int depth,
                                      QStringList& chain, QStringList& names, NestedExpansionBudget& budget) {
    if (depth > NestedSnippetLimits::maxDepth)
        return MarkedText(text.toString(), mark);
    const std::vector<Token> tokens = findTokens(text);
    if (tokens.empty())
        return MarkedText(text.toString(), mark);

    // Tokens are taken from the last to the first, as names are reported in that order (each goes to the front).
    std::vector<std::optional<MarkedText>> replacements(tokens.size());
    for (size_t k = tokens.size(); k-- > 0;) {
        const Token& token = tokens[k];
        names.prepend(token.name);
        const QString key = text::lowerDefault(token.name);
        if (chain.contains(key) || budget.lookups >= NestedSnippetLimits::maxLookups || !lookup)
            continue;
        ++budget.lookups;
        const std::optional<NestedSnippetContent> content = lookup(token.name);
        if (!content)
            continue;
        const qsizetype grown = budget.size + content->content.size() - (token.end - token.start);
        if (grown > NestedSnippetLimits::maxTextSize)
            continue;
        budget.size = grown;
        const quint8 innerMark = content->isShared ? quint8(mark | MacroMark::shared) : mark;
        chain.append(key);
        replacements[k] =
            expandNestedSnippetsMarked(content->content, innerMark, lookup, depth + 1, chain, names, budget);
        chain.removeLast();
    }

    MarkedText out;
    qsizetype copied = 0;
    for (size_t k = 0; k < tokens.size(); ++k) {
        if (!replacements[k])
            continue;
        out.append(text.mid(copied, tokens[k].start - copied), mark);
        out.append(*replacements[k]);
        copied = tokens[k].end;
    }
    out.append(text.mid(copied), mark);
    return out;
}

QString expandNestedSnippets(QStringView text, const NestedSnippetLookup& lookup, int depth,
                             const QSet<QString>& inProgress, QStringList& names) {
    QStringList chain(inProgress.begin(), inProgress.end());
    NestedExpansionBudget budget{text.size(), 0};
    return expandNestedSnippetsMarked(text, 0, lookup, depth, chain, names, budget).text;
}

} // namespace quillmark

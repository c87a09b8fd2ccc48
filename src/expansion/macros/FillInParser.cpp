#include "expansion/macros/FillInParser.h"

#include "support/Text.h"

#include <QUuid>

namespace quillmark {

namespace {

// One "%<kind>:name=NAME%" token, or a section that runs from such an opening tag to the first closing tag.
struct FillToken {
    qsizetype start = 0;
    qsizetype end = 0; // after the token, or after the closing tag of a section
    QStringView name;
    QStringView body; // sections only
};

// Tokens in text order, as a left-to-right regular-expression scan finds them: NAME is one or more characters
// other than "%", and a section's body is the shortest run up to `closing`.
template <typename Fn> void forEachToken(QStringView text, QStringView prefix, QStringView closing, Fn&& fn) {
    qsizetype p = text.indexOf(prefix);
    while (p >= 0) {
        const qsizetype nameStart = p + prefix.size();
        const qsizetype close = text.indexOf(u'%', nameStart);
        if (close < 0)
            return;
        if (close == nameStart) {
            p = text.indexOf(prefix, p + 1);
            continue;
        }
        FillToken token{p, close + 1, text.mid(nameStart, close - nameStart), {}};
        if (!closing.isEmpty()) {
            const qsizetype bodyEnd = text.indexOf(closing, close + 1);
            if (bodyEnd < 0)
                return; // no later opening tag can find a closing tag either
            token.body = text.mid(close + 1, bodyEnd - close - 1);
            token.end = bodyEnd + closing.size();
        }
        fn(token);
        p = text.indexOf(prefix, token.end);
    }
}

QString tokenPrefix(QStringView kind) {
    return QLatin1Char('%') + kind.toString() + QStringLiteral(":name=");
}

QStringView trimSpacesAndTabs(QStringView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t'))
        ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t'))
        --e;
    return s.mid(b, e - b);
}

// Replaces each token or section by what `decide` returns for it (none keeps it as written).
template <typename Decide> QString rewrite(QStringView text, QStringView prefix, QStringView closing, Decide&& decide) {
    QString out;
    qsizetype copied = 0;
    forEachToken(text, prefix, closing, [&](const FillToken& token) {
        const std::optional<QStringView> replacement = decide(token);
        if (!replacement)
            return;
        if (out.isNull())
            out.reserve(text.size());
        out += text.mid(copied, token.start - copied);
        out += *replacement;
        copied = token.end;
    });
    if (copied == 0)
        return text.toString();
    out += text.mid(copied);
    return out;
}

const QString kOptionalPrefix = QStringLiteral("%optional:name=");
const QString kOptionalClosing = QStringLiteral("%/optional%");
const QString kPartPrefix = QStringLiteral("%fillpart:name=");
const QString kPartClosing = QStringLiteral("%fillpartend%");

} // namespace

FillInName readFillInName(QStringView name) {
    FillInName result;
    if (!name.contains(QStringLiteral(":default="))) {
        result.label = name.toString();
        return result;
    }
    qsizetype start = 0;
    while (start < name.size() && name[start] == u':')
        ++start;
    const qsizetype colon = name.indexOf(u':', start);
    if (colon < 0) {
        result.label = name.mid(start).toString();
        return result;
    }
    result.label = name.mid(start, colon - start).toString();
    const QStringView rest = name.mid(colon + 1);
    static const QString prefix = QStringLiteral("default=");
    if (rest.startsWith(prefix))
        result.defaultValue = rest.mid(prefix.size()).toString();
    return result;
}

FillInName readFillInPopupName(QStringView name) {
    FillInName result;
    static const QString prefix = QStringLiteral("default=");
    QStringList options;
    bool first = true;
    for (const QStringView piece : name.split(u':')) {
        if (first) {
            result.label = piece.toString();
            first = false;
        } else if (piece.startsWith(prefix)) {
            result.defaultValue = piece.mid(prefix.size()).toString();
        } else {
            options.append(piece.toString());
        }
    }
    if (!options.isEmpty())
        result.options = options;
    return result;
}

QList<FillInField> parseFillInFields(QStringView content) {
    QList<FillInField> fields;
    if (!content.contains(u'%'))
        return fields;
    struct Scan {
        const char16_t* kind;
        FillInFieldType type;
    };
    static constexpr Scan scans[] = {{u"filltext", FillInFieldType::singleLine},
                                     {u"fillarea", FillInFieldType::multiLine},
                                     {u"fillpopup", FillInFieldType::dropdown},
                                     {u"filldate", FillInFieldType::datePicker},
                                     {u"fillpart", FillInFieldType::toggle}};
    for (const Scan& scan : scans) {
        const QString prefix = tokenPrefix(QStringView(scan.kind));
        forEachToken(content, prefix, {}, [&](const FillToken& token) {
            const FillInName read =
                scan.type == FillInFieldType::dropdown ? readFillInPopupName(token.name) : readFillInName(token.name);
            fields.append(FillInField{QUuid::createUuid(), scan.type, read.label, read.defaultValue, read.options,
                                      scan.type == FillInFieldType::toggle});
        });
    }
    forEachToken(content, kOptionalPrefix, kOptionalClosing, [&](const FillToken& token) {
        fields.append(FillInField{QUuid::createUuid(), FillInFieldType::toggle, token.name.toString(),
                                  QStringLiteral("true"), std::nullopt, true});
    });
    return fields;
}

QString applyOptionalSections(QStringView text, const FillInAnswers& answers) {
    return rewrite(text, kOptionalPrefix, kOptionalClosing, [&](const FillToken& token) -> std::optional<QStringView> {
        if (lookupFillValue(token.name, answers) == QStringLiteral("false"))
            return QStringView();
        return token.body;
    });
}

QString applyFillParts(QStringView text, const FillInAnswers& answers) {
    return rewrite(text, kPartPrefix, kPartClosing, [&](const FillToken& token) -> std::optional<QStringView> {
        // Answered under the label the form showed, not under the whole NAME with its default.
        const std::optional<QString> value = lookupFillValue(readFillInName(token.name).label, answers);
        if (value == QStringLiteral("true") || value == QStringLiteral("1"))
            return token.body;
        return QStringView();
    });
}

QString replaceFillTokens(QStringView text, QStringView kind, const FillInAnswers& answers) {
    const bool popup = kind == QStringLiteral("fillpopup");
    std::optional<QString> value; // keeps the answer alive while `rewrite` copies it
    return rewrite(text, tokenPrefix(kind), {}, [&](const FillToken& token) -> std::optional<QStringView> {
        const QString label = popup ? readFillInPopupName(token.name).label : readFillInName(token.name).label;
        value = lookupFillValue(label, answers);
        if (!value)
            return std::nullopt;
        return QStringView(*value);
    });
}

QString applyFillInAnswers(QStringView content, const FillInAnswers& answers) {
    QString text = applyOptionalSections(content, answers);
    text = applyFillParts(text, answers);
    for (const char16_t* kind : {u"filltext", u"fillarea", u"fillpopup", u"filldate"})
        text = replaceFillTokens(text, QStringView(kind), answers);
    return text;
}

std::optional<QString> lookupFillValue(QStringView name, const FillInAnswers& answers) {
    if (const auto it = answers.constFind(name.toString()); it != answers.constEnd())
        return *it;
    // Several keys may qualify; the smallest is taken so that the answer never depends on hash order.
    auto firstMatching = [&](auto&& same) -> std::optional<QString> {
        const QString* bestKey = nullptr;
        const QString* bestValue = nullptr;
        for (auto it = answers.constBegin(); it != answers.constEnd(); ++it) {
            if (same(it.key()) && (!bestKey || it.key() < *bestKey)) {
                bestKey = &it.key();
                bestValue = &it.value();
            }
        }
        return bestValue ? std::optional<QString>(*bestValue) : std::nullopt;
    };
    const QString lowered = text::lowerDefault(name);
    if (auto v = firstMatching([&](const QString& key) { return text::lowerDefault(key) == lowered; }))
        return v;
    const QStringView trimmed = trimSpacesAndTabs(name);
    return firstMatching([&](const QString& key) { return trimSpacesAndTabs(key) == trimmed; });
}

} // namespace quillmark

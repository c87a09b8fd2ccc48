#include "expansion/macros/KeyAction.h"

#include "support/Text.h"

#include <algorithm>
#include <array>
#include <vector>

namespace quillmark {

namespace {

struct KeyInfo {
    KeyAction::Key key;
    const char16_t* name;
    const char16_t* token;
    quint16 code;
};

constexpr std::array<KeyInfo, 8> kKeys{{
    {KeyAction::Key::enter, u"enter", u"%key:enter%", 36},
    {KeyAction::Key::tab, u"tab", u"%key:tab%", 48},
    {KeyAction::Key::esc, u"esc", u"%key:esc%", 53},
    {KeyAction::Key::return_, u"return", u"%key:return%", 36},
    {KeyAction::Key::left, u"left", u"%key:left%", 123},
    {KeyAction::Key::right, u"right", u"%key:right%", 124},
    {KeyAction::Key::up, u"up", u"%key:up%", 126},
    {KeyAction::Key::down, u"down", u"%key:down%", 125},
}};

const KeyInfo& info(KeyAction::Key key) {
    return kKeys[static_cast<size_t>(key)];
}

} // namespace

std::optional<KeyAction::Key> KeyAction::keyFromName(QStringView name) {
    for (const auto& k : kKeys)
        if (name == QStringView(k.name))
            return k.key;
    return std::nullopt;
}

QString KeyAction::name(Key key) {
    return QString::fromUtf16(info(key).name);
}

quint16 KeyAction::keyCode(Key key) {
    return info(key).code;
}

KeyActionExtraction extractKeyActions(QStringView text) {
    KeyActionExtraction result;
    // Token places as UTF-16 offsets into the output; turned into grapheme counts once the output is whole,
    // because a combining mark right after a token joins the character before it.
    std::vector<qsizetype> offsets;
    qsizetype from = 0;
    static const QString prefix = QStringLiteral("%key:");
    while (from < text.size()) {
        // No token is a prefix of another, so the first "%key:" that completes one of the eight is the
        // earliest token; a "%key:" that does not is skipped by one unit.
        qsizetype at = text.indexOf(prefix, from);
        const KeyInfo* found = nullptr;
        while (at >= 0) {
            for (const auto& k : kKeys) {
                if (text.mid(at).startsWith(QStringView(k.token))) {
                    found = &k;
                    break;
                }
            }
            if (found)
                break;
            at = text.indexOf(prefix, at + 1);
        }
        if (!found)
            break;
        result.text += text.mid(from, at - from);
        offsets.push_back(result.text.size());
        result.actions.append(KeyAction{found->key, 0});
        from = at + QStringView(found->token).size();
    }
    result.text += text.mid(from);
    if (offsets.empty())
        return result;
    // The output's prefix up to an offset has one cluster per final boundary strictly inside it, plus the
    // one it ends with.
    const std::vector<qsizetype> bounds = text::graphemeBoundaries(result.text);
    for (qsizetype i = 0; i < result.actions.size(); ++i) {
        const qsizetype offset = offsets[size_t(i)];
        const auto inside =
            std::lower_bound(bounds.begin(), bounds.end(), offset) - std::upper_bound(bounds.begin(), bounds.end(), 0);
        result.actions[i].position = offset > 0 ? qsizetype(inside) + 1 : 0;
    }
    return result;
}

} // namespace quillmark

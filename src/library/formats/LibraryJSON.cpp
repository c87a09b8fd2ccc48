#include "library/formats/LibraryJSON.h"

#include "library/FillInField.h"
#include "support/StorageForms.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <new>

namespace quillmark {

namespace {

// Reads members of one JSON object; the first failure sticks, so a decoder can read everything and check once.
class MemberReader {
public:
    MemberReader(const QJsonObject& object, bool& ok) : object_(object), ok_(ok) {}

    QString string(const char* key) {
        const QJsonValue v = object_.value(QLatin1String(key));
        if (!v.isString())
            return fail<QString>();
        return v.toString();
    }

    std::optional<QString> optionalString(const char* key) {
        const QJsonValue v = object_.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isString())
            return fail<std::optional<QString>>();
        return v.toString();
    }

    std::optional<bool> optionalBool(const char* key) {
        const QJsonValue v = object_.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isBool())
            return fail<std::optional<bool>>();
        return v.toBool();
    }

    // A whole number that fits a signed 64-bit integer (1.0 is 1; 1.5 and 1e300 are not integers).
    qint64 integer(const char* key) {
        const QJsonValue v = object_.value(QLatin1String(key));
        if (!v.isDouble())
            return fail<qint64>();
        const qint64 a = v.toInteger(0);
        if (a != v.toInteger(1))
            return fail<qint64>();
        return a;
    }

    // Standard Base64 with padding; a text that does not decode fails the document.
    std::optional<QByteArray> optionalBytes(const char* key) {
        const std::optional<QString> text = optionalString(key);
        if (!text)
            return std::nullopt;
        for (const QChar c : *text) {
            if (c.unicode() > 0x7f)
                return fail<std::optional<QByteArray>>();
        }
        const QByteArray ascii = text->toLatin1();
        if (ascii.size() % 4 != 0)
            return fail<std::optional<QByteArray>>();
        auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return fail<std::optional<QByteArray>>();
        return *decoded;
    }

    QJsonArray array(const char* key) {
        const QJsonValue v = object_.value(QLatin1String(key));
        if (!v.isArray())
            return fail<QJsonArray>();
        return v.toArray();
    }

    QJsonObject object(const char* key) {
        const QJsonValue v = object_.value(QLatin1String(key));
        if (!v.isObject())
            return fail<QJsonObject>();
        return v.toObject();
    }

private:
    template <typename T> T fail() {
        ok_ = false;
        return T{};
    }

    const QJsonObject& object_;
    bool& ok_;
};

std::optional<ExportGroup> decodeGroup(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    bool ok = true;
    MemberReader r(o, ok);
    ExportGroup g;
    g.icon = r.optionalString("icon");
    g.id = r.string("id");
    g.name = r.string("name");
    g.sortOrder = r.integer("sortOrder");
    if (!ok)
        return std::nullopt;
    return g;
}

std::optional<ExportSnippet> decodeSnippet(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    bool ok = true;
    MemberReader r(o, ok);
    ExportSnippet s;
    s.abbreviation = r.string("abbreviation");
    s.allowedBundleIds = r.optionalString("allowedBundleIds");
    s.caseSensitive = r.optionalBool("caseSensitive");
    s.content = r.string("content");
    s.contentType = r.string("contentType");
    s.expandImmediately = r.optionalBool("expandImmediately");
    s.fillInFieldsData = r.optionalBytes("fillInFieldsData");
    s.groupId = r.optionalString("groupId");
    s.id = r.string("id");
    s.isEnabled = r.optionalBool("isEnabled");
    s.keepDelimiter = r.optionalBool("keepDelimiter");
    s.richContent = r.optionalBytes("richContent");
    s.scriptType = r.optionalString("scriptType");
    s.title = r.string("title");
    if (!ok)
        return std::nullopt;
    return s;
}

template <typename T, typename Decode>
std::optional<std::vector<T>> decodeArray(const QJsonArray& array, Decode decode) {
    std::vector<T> result;
    result.reserve(static_cast<size_t>(array.size()));
    for (const QJsonValue& element : array) {
        std::optional<T> item = decode(element);
        if (!item)
            return std::nullopt;
        result.push_back(std::move(*item));
    }
    return result;
}

std::optional<QJsonObject> parseObject(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QuillmarkExport> decodeExportObject(const QJsonObject& o) {
    bool ok = true;
    MemberReader r(o, ok);
    QuillmarkExport e;
    e.app = r.string("app");
    e.exportedAt = r.string("exportedAt");
    const QJsonArray groups = r.array("groups");
    const QJsonArray snippets = r.array("snippets");
    e.version = r.integer("version");
    if (!ok)
        return std::nullopt;
    auto decodedGroups = decodeArray<ExportGroup>(groups, decodeGroup);
    auto decodedSnippets = decodeArray<ExportSnippet>(snippets, decodeSnippet);
    if (!decodedGroups || !decodedSnippets)
        return std::nullopt;
    e.groups = std::move(*decodedGroups);
    e.snippets = std::move(*decodedSnippets);
    return e;
}

std::optional<LegacyQuillmarkGroupExport> decodeLegacyObject(const QJsonObject& o) {
    bool ok = true;
    MemberReader r(o, ok);
    LegacyQuillmarkGroupExport e;
    const QJsonObject group = r.object("group");
    const QJsonArray snippets = r.array("snippets");
    e.exportedAt = r.string("exportedAt");
    e.shareCode = r.string("shareCode");
    if (!ok)
        return std::nullopt;
    auto decodedGroup = decodeGroup(group);
    auto decodedSnippets = decodeArray<ExportSnippet>(snippets, decodeSnippet);
    if (!decodedGroup || !decodedSnippets)
        return std::nullopt;
    e.group = std::move(*decodedGroup);
    e.snippets = std::move(*decodedSnippets);
    return e;
}

QJsonObject encodeGroup(const SnippetGroup& group) {
    QJsonObject o; // QJsonObject keeps members sorted by name, which is the document's member order
    if (group.icon)
        o.insert(QStringLiteral("icon"), *group.icon);
    o.insert(QStringLiteral("id"), storage::uuidText(group.id));
    o.insert(QStringLiteral("name"), group.name);
    o.insert(QStringLiteral("sortOrder"), group.sortOrder);
    return o;
}

QString base64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

QJsonObject encodeSnippet(const Snippet& s) {
    QJsonObject o;
    o.insert(QStringLiteral("abbreviation"), s.abbreviation);
    if (s.allowedBundleIds)
        o.insert(QStringLiteral("allowedBundleIds"), *s.allowedBundleIds);
    o.insert(QStringLiteral("caseSensitive"), s.caseSensitive);
    o.insert(QStringLiteral("content"), s.content);
    o.insert(QStringLiteral("contentType"), rawValue(s.contentType));
    o.insert(QStringLiteral("expandImmediately"), s.expandImmediately);
    if (s.fillInFieldsData)
        o.insert(QStringLiteral("fillInFieldsData"), base64(*s.fillInFieldsData));
    if (s.groupId)
        o.insert(QStringLiteral("groupId"), storage::uuidText(*s.groupId));
    o.insert(QStringLiteral("id"), storage::uuidText(s.id));
    o.insert(QStringLiteral("isEnabled"), s.isEnabled);
    o.insert(QStringLiteral("keepDelimiter"), s.keepDelimiter);
    if (s.richContent)
        o.insert(QStringLiteral("richContent"), base64(*s.richContent));
    if (s.scriptType)
        o.insert(QStringLiteral("scriptType"), rawValue(*s.scriptType));
    o.insert(QStringLiteral("title"), s.title);
    return o;
}

// Whole seconds in UTC with the zone letter Z, e.g. 2025-03-01T09:15:42Z.
QString exportTimeText(const QDateTime& now) {
    const QDateTime utc = now.toUTC();
    const QTime t = utc.time();
    return QDateTime(utc.date(), QTime(t.hour(), t.minute(), t.second()), Qt::UTC).toString(Qt::ISODate);
}

QUuid uuidOrNew(const QString& text) {
    return storage::uuidFromText(text).value_or(QUuid::createUuid());
}

SnippetGroup groupFromExportGroup(const ExportGroup& entry, const QUuid& id) {
    SnippetGroup g;
    g.id = id;
    g.name = entry.name;
    g.icon = entry.icon;
    g.sortOrder = entry.sortOrder;
    g.isEnabled = true;
    return g;
}

} // namespace

std::optional<QuillmarkExport> decodeQuillmarkExport(const QByteArray& json) {
    const auto object = parseObject(json);
    if (!object)
        return std::nullopt;
    return decodeExportObject(*object);
}

std::optional<LegacyQuillmarkGroupExport> decodeLegacyGroupExport(const QByteArray& json) {
    const auto object = parseObject(json);
    if (!object)
        return std::nullopt;
    return decodeLegacyObject(*object);
}

namespace {

// One element of the document's lists as QJsonDocument writes it two levels deep: the element's own indented
// form with every line moved right by eight spaces. A string value never holds a raw line break, so the lines
// of the element's text are lines of the document.
void appendListElement(QByteArray& out, const QByteArray& own) {
    qsizetype start = 0;
    const qsizetype length = own.endsWith('\n') ? own.size() - 1 : own.size();
    while (start < length) {
        qsizetype end = own.indexOf('\n', start);
        if (end < 0 || end > length)
            end = length;
        out += "        ";
        out.append(own.constData() + start, end - start);
        if (end < length)
            out += '\n';
        start = end + 1;
    }
}

// One snippet's own indented text. An image's Base64 text is long and needs no escaping (letters, digits, "+",
// "/", "="), so it is spliced in as bytes after QJsonDocument has written the member as an empty string;
// escaping it character by character took seconds for a library with many images.
QByteArray snippetText(const Snippet& s) {
    if (!s.richContent)
        return QJsonDocument(encodeSnippet(s)).toJson(QJsonDocument::Indented);
    Snippet withoutImage = s;
    withoutImage.richContent = QByteArray();
    QByteArray text = QJsonDocument(encodeSnippet(withoutImage)).toJson(QJsonDocument::Indented);
    // Only a member line of the element itself starts a line with four spaces and this key: a string value
    // never holds a raw line break.
    const QByteArray member = "\n    \"richContent\": \"\"";
    const qsizetype at = text.indexOf(member);
    if (at >= 0)
        text.insert(at + member.size() - 1, s.richContent->toBase64());
    return text;
}

} // namespace

bool writeLibraryJSON(QIODevice& device, const std::vector<Snippet>& snippets, const std::vector<SnippetGroup>& groups,
                      const Clock& clock) {
    // The document's frame comes from QJsonDocument itself, with both lists empty ("[\n    ]"); each list is
    // then filled element by element, as QJsonDocument would write it, and handed to the device in pieces, so
    // neither the whole document nor a tree of every snippet is ever held at once.
    QJsonObject frame;
    frame.insert(QStringLiteral("app"), QStringLiteral("quillmark"));
    frame.insert(QStringLiteral("exportedAt"), exportTimeText(clock.now()));
    frame.insert(QStringLiteral("groups"), QJsonArray());
    frame.insert(QStringLiteral("snippets"), QJsonArray());
    frame.insert(QStringLiteral("version"), 1);
    const QByteArray frameText = QJsonDocument(frame).toJson(QJsonDocument::Indented);
    const QByteArray groupsOpen = "\"groups\": [\n";
    const QByteArray snippetsOpen = "\"snippets\": [\n";
    const qsizetype groupsAt = frameText.indexOf(groupsOpen) + groupsOpen.size();
    const qsizetype snippetsAt = frameText.indexOf(snippetsOpen) + snippetsOpen.size();

    constexpr qsizetype pieceSize = 4 << 20;
    QByteArray piece;
    piece.reserve(pieceSize * 2);
    bool ok = true;
    auto hand = [&](bool last) {
        if (ok && (last || piece.size() >= pieceSize)) {
            ok = device.write(piece) == piece.size();
            piece.clear();
        }
    };
    auto fill = [&](const auto& items, auto elementText) {
        for (size_t i = 0; i < items.size() && ok; ++i) {
            if (i > 0)
                piece += ",\n";
            appendListElement(piece, elementText(items[i]));
            hand(false);
        }
        if (!items.empty())
            piece += '\n';
    };

    piece.append(frameText.constData(), groupsAt);
    fill(groups, [](const SnippetGroup& g) { return QJsonDocument(encodeGroup(g)).toJson(QJsonDocument::Indented); });
    piece.append(frameText.constData() + groupsAt, snippetsAt - groupsAt);
    fill(snippets, snippetText);
    piece.append(frameText.constData() + snippetsAt, frameText.size() - snippetsAt);
    hand(true);
    return ok;
}

QByteArray exportLibraryJSON(const std::vector<Snippet>& snippets, const std::vector<SnippetGroup>& groups,
                             const Clock& clock) {
    try {
        QByteArray document;
        QBuffer buffer(&document);
        buffer.open(QIODevice::WriteOnly);
        writeLibraryJSON(buffer, snippets, groups, clock);
        return document;
    } catch (const std::bad_alloc&) {
        // A library too large to hold as one document: no partial file.
        return {};
    }
}

QByteArray exportGroupJSON(const SnippetGroup& group, const std::vector<Snippet>& snippets, const Clock& clock) {
    std::vector<Snippet> kept;
    for (const Snippet& s : snippets) {
        if (s.groupId == group.id && !s.isDeleted)
            kept.push_back(s);
    }
    return exportLibraryJSON(kept, {group}, clock);
}

Snippet snippetFromExportSnippet(const ExportSnippet& entry, const QDateTime& now) {
    Snippet s;
    s.id = uuidOrNew(entry.id);
    s.title = entry.title;
    s.abbreviation = entry.abbreviation;
    s.contentType = contentTypeFromRaw(entry.contentType).value_or(ContentType::plainText);
    s.content = entry.content;
    s.richContent = entry.richContent;
    if (entry.scriptType)
        s.scriptType = scriptTypeFromRaw(*entry.scriptType);
    // Only fill-in data that reads as a list of fields survives; it is stored in its canonical form, and a
    // snippet without fields gets the empty list.
    QList<FillInField> fields;
    if (entry.fillInFieldsData)
        fields = FillInField::decodeList(*entry.fillInFieldsData).value_or(QList<FillInField>{});
    s.fillInFieldsData = FillInField::encodeList(fields);
    if (entry.groupId)
        s.groupId = storage::uuidFromText(*entry.groupId);
    s.isEnabled = entry.isEnabled.value_or(true);
    s.usageCount = 0;
    s.isDeleted = false;
    s.createdAt = now;
    s.updatedAt = now;
    s.caseSensitive = entry.caseSensitive.value_or(true);
    s.allowedBundleIds = entry.allowedBundleIds;
    s.keepDelimiter = entry.keepDelimiter.value_or(false);
    s.expandImmediately = entry.expandImmediately.value_or(true);
    return s;
}

ImportResult importLibraryJSON(const QByteArray& bytes, const Clock& clock) {
    try {
        const auto object = parseObject(bytes);
        if (!object)
            return {};
        const QDateTime now = clock.now();
        ImportResult result;
        if (auto document = decodeExportObject(*object);
            document && document->version == 1 && document->app == QLatin1String("quillmark")) {
            result.groups.reserve(document->groups.size());
            for (const ExportGroup& g : document->groups)
                result.groups.push_back(groupFromExportGroup(g, uuidOrNew(g.id)));
            result.snippets.reserve(document->snippets.size());
            for (const ExportSnippet& s : document->snippets)
                result.snippets.push_back(snippetFromExportSnippet(s, now));
        } else {
            const auto legacy = decodeLegacyObject(*object);
            if (!legacy || legacy->shareCode.isEmpty())
                return {};
            const auto groupId = storage::uuidFromText(legacy->group.id);
            if (!groupId)
                return {};
            for (const ExportSnippet& s : legacy->snippets) {
                if (!s.groupId || storage::uuidFromText(*s.groupId) != groupId)
                    return {};
            }
            result.groups.push_back(groupFromExportGroup(legacy->group, *groupId));
            result.snippets.reserve(legacy->snippets.size());
            for (const ExportSnippet& s : legacy->snippets)
                result.snippets.push_back(snippetFromExportSnippet(s, now));
        }
        result.countScripts();
        return result;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace quillmark

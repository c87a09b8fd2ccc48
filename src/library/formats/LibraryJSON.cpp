#include "library/formats/LibraryJSON.h"

#include "library/FillInField.h"
#include "support/StorageForms.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <array>
#include <cstring>
#include <new>

namespace quillmark {

namespace {

// Reads members of one JSON object; the first failure sticks, so a decoder can read everything and check once.
// Given a place for it, the first failure is also described, for a person who wants to know what is wrong.
class MemberReader {
public:
    MemberReader(const QJsonObject& object, bool& ok, QString* problem = nullptr)
        : object_(object), ok_(ok), problem_(problem) {}

    QString string(const char* key) {
        const QJsonValue v = object_.value(QLatin1String(key));
        if (!v.isString())
            return fail<QString>(key, "text");
        return v.toString();
    }

    std::optional<QString> optionalString(const char* key) {
        const QJsonValue v = object_.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isString())
            return fail<std::optional<QString>>(key, "text");
        return v.toString();
    }

    std::optional<bool> optionalBool(const char* key) {
        const QJsonValue v = object_.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isBool())
            return fail<std::optional<bool>>(key, "true or false");
        return v.toBool();
    }

    // A whole number that fits a signed 64-bit integer (1.0 is 1; 1.5 and 1e300 are not integers).
    qint64 integer(const char* key) {
        const QJsonValue v = object_.value(QLatin1String(key));
        if (!v.isDouble())
            return fail<qint64>(key, "whole number");
        const qint64 a = v.toInteger(0);
        if (a != v.toInteger(1))
            return fail<qint64>(key, "whole number");
        return a;
    }

    // Standard Base64 with padding; a text that does not decode fails the document.
    std::optional<QByteArray> optionalBytes(const char* key) {
        const std::optional<QString> text = optionalString(key);
        if (!text)
            return std::nullopt;
        for (const QChar c : *text) {
            if (c.unicode() > 0x7f)
                return fail<std::optional<QByteArray>>(key, "Base64 text");
        }
        const QByteArray ascii = text->toLatin1();
        if (ascii.size() % 4 != 0)
            return fail<std::optional<QByteArray>>(key, "Base64 text");
        auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return fail<std::optional<QByteArray>>(key, "Base64 text");
        return *decoded;
    }

    QJsonArray array(const char* key) {
        const QJsonValue v = object_.value(QLatin1String(key));
        if (!v.isArray())
            return fail<QJsonArray>(key, "list");
        return v.toArray();
    }

    QJsonObject object(const char* key) {
        const QJsonValue v = object_.value(QLatin1String(key));
        if (!v.isObject())
            return fail<QJsonObject>(key, "object");
        return v.toObject();
    }

private:
    template <typename T> T fail(const char* key, const char* expected) {
        if (ok_ && problem_) {
            *problem_ = object_.contains(QLatin1String(key))
                            ? QStringLiteral("\"%1\" is not a %2").arg(QLatin1String(key), QLatin1String(expected))
                            : QStringLiteral("\"%1\" is missing").arg(QLatin1String(key));
        }
        ok_ = false;
        return T{};
    }

    const QJsonObject& object_;
    bool& ok_;
    QString* problem_;
};

std::optional<ExportGroup> decodeGroup(const QJsonValue& value, QString* problem = nullptr) {
    if (!value.isObject()) {
        if (problem)
            *problem = QStringLiteral("it is not an object");
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    bool ok = true;
    MemberReader r(o, ok, problem);
    ExportGroup g;
    g.icon = r.optionalString("icon");
    g.id = r.string("id");
    g.name = r.string("name");
    g.sortOrder = r.integer("sortOrder");
    if (!ok)
        return std::nullopt;
    return g;
}

std::optional<ExportSnippet> decodeSnippet(const QJsonValue& value, QString* problem = nullptr) {
    if (!value.isObject()) {
        if (problem)
            *problem = QStringLiteral("it is not an object");
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    bool ok = true;
    MemberReader r(o, ok, problem);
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

// `what` names an element for the description of the first one that fails ("snippet" gives "snippet 3: ...").
template <typename T, typename Decode>
std::optional<std::vector<T>> decodeArray(const QJsonArray& array, Decode decode, const char* what = nullptr,
                                          QString* problem = nullptr) {
    std::vector<T> result;
    result.reserve(static_cast<size_t>(array.size()));
    qsizetype index = 0;
    for (const QJsonValue& element : array) {
        ++index;
        QString why;
        std::optional<T> item = decode(element, problem ? &why : nullptr);
        if (!item) {
            if (problem)
                *problem = QStringLiteral("%1 %2: %3").arg(QLatin1String(what)).arg(index).arg(why);
            return std::nullopt;
        }
        result.push_back(std::move(*item));
    }
    return result;
}

std::optional<QJsonObject> parseObject(const QByteArray& json, QString* problem = nullptr) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        if (problem)
            *problem = QStringLiteral("not valid JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset);
        return std::nullopt;
    }
    if (!document.isObject()) {
        if (problem)
            *problem = QStringLiteral("the JSON is not an object");
        return std::nullopt;
    }
    return document.object();
}

std::optional<QuillmarkExport> decodeExportObject(const QJsonObject& o, QString* problem = nullptr) {
    bool ok = true;
    MemberReader r(o, ok, problem);
    QuillmarkExport e;
    e.app = r.string("app");
    e.exportedAt = r.string("exportedAt");
    const QJsonArray groups = r.array("groups");
    const QJsonArray snippets = r.array("snippets");
    e.version = r.integer("version");
    if (!ok)
        return std::nullopt;
    auto decodedGroups = decodeArray<ExportGroup>(groups, decodeGroup, "group", problem);
    if (!decodedGroups)
        return std::nullopt;
    auto decodedSnippets = decodeArray<ExportSnippet>(snippets, decodeSnippet, "snippet", problem);
    if (!decodedSnippets)
        return std::nullopt;
    e.groups = std::move(*decodedGroups);
    e.snippets = std::move(*decodedSnippets);
    return e;
}

std::optional<LegacyQuillmarkGroupExport> decodeLegacyObject(const QJsonObject& o, QString* problem = nullptr) {
    bool ok = true;
    MemberReader r(o, ok, problem);
    LegacyQuillmarkGroupExport e;
    const QJsonObject group = r.object("group");
    const QJsonArray snippets = r.array("snippets");
    e.exportedAt = r.string("exportedAt");
    e.shareCode = r.string("shareCode");
    if (!ok)
        return std::nullopt;
    QString why;
    auto decodedGroup = decodeGroup(group, problem ? &why : nullptr);
    if (!decodedGroup) {
        if (problem)
            *problem = QStringLiteral("group: ") + why;
        return std::nullopt;
    }
    auto decodedSnippets = decodeArray<ExportSnippet>(snippets, decodeSnippet, "snippet", problem);
    if (!decodedSnippets)
        return std::nullopt;
    e.group = std::move(*decodedGroup);
    e.snippets = std::move(*decodedSnippets);
    return e;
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

// The list elements are written directly, byte for byte as QJsonDocument writes them two levels deep
// (members sorted by name, eight spaces before the braces, twelve before each member, ": " after a name).
// Building a QJsonObject and a document for each of ten thousand snippets, and escaping an image's Base64 text
// character by character, took most of a large export's time.

char hexDigit(unsigned value) {
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

void appendUnicodeEscape(char*& cursor, char16_t unit) {
    *cursor++ = '\\';
    *cursor++ = 'u';
    *cursor++ = hexDigit((unit >> 12) & 0xf);
    *cursor++ = hexDigit((unit >> 8) & 0xf);
    *cursor++ = hexDigit((unit >> 4) & 0xf);
    *cursor++ = hexDigit(unit & 0xf);
}

// A JSON string as QJsonDocument escapes it: the quote, the backslash and the control characters escaped (the
// usual short forms, otherwise \u00xx), everything else in UTF-8; a surrogate without its partner becomes \uxxxx.
void appendString(QByteArray& out, QStringView text) {
    const qsizetype start = out.size();
    // At most six bytes per UTF-16 unit, and the two quotes.
    out.resize(start + text.size() * 6 + 2);
    char* cursor = out.data() + start;
    *cursor++ = '"';
    const char16_t* src = text.utf16();
    const char16_t* const end = src + text.size();
    while (src != end) {
        const char16_t u = *src++;
        if (u < 0x80) {
            if (u >= 0x20 && u != '"' && u != '\\') {
                *cursor++ = char(u);
                continue;
            }
            *cursor++ = '\\';
            switch (u) {
            case '"':
                *cursor++ = '"';
                break;
            case '\\':
                *cursor++ = '\\';
                break;
            case '\b':
                *cursor++ = 'b';
                break;
            case '\f':
                *cursor++ = 'f';
                break;
            case '\n':
                *cursor++ = 'n';
                break;
            case '\r':
                *cursor++ = 'r';
                break;
            case '\t':
                *cursor++ = 't';
                break;
            default:
                *cursor++ = 'u';
                *cursor++ = '0';
                *cursor++ = '0';
                *cursor++ = hexDigit(u >> 4);
                *cursor++ = hexDigit(u & 0xf);
            }
        } else if (u < 0x800) {
            *cursor++ = char(0xc0 | (u >> 6));
            *cursor++ = char(0x80 | (u & 0x3f));
        } else if (!QChar::isSurrogate(u)) {
            *cursor++ = char(0xe0 | (u >> 12));
            *cursor++ = char(0x80 | ((u >> 6) & 0x3f));
            *cursor++ = char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && src != end && QChar::isLowSurrogate(*src)) {
            const char32_t code = QChar::surrogateToUcs4(u, *src++);
            *cursor++ = char(0xf0 | (code >> 18));
            *cursor++ = char(0x80 | ((code >> 12) & 0x3f));
            *cursor++ = char(0x80 | ((code >> 6) & 0x3f));
            *cursor++ = char(0x80 | (code & 0x3f));
        } else {
            appendUnicodeEscape(cursor, u);
        }
    }
    *cursor++ = '"';
    out.resize(cursor - out.constData());
}

// Standard Base64 with padding, as QByteArray::toBase64 writes it, straight into the output: an image is
// neither encoded into a text of its own nor copied again.
void appendBase64String(QByteArray& out, const QByteArray& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const qsizetype start = out.size();
    const qsizetype length = bytes.size();
    out.resize(start + (length + 2) / 3 * 4 + 2);
    char* cursor = out.data() + start;
    *cursor++ = '"';
    // Twelve bits at a time: every pair of output characters comes from one table entry.
    static const auto pairs = [] {
        std::array<char, 2 * 4096> table{};
        for (unsigned v = 0; v < 4096; ++v) {
            table[2 * v] = alphabet[v >> 6];
            table[2 * v + 1] = alphabet[v & 0x3f];
        }
        return table;
    }();
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    qsizetype i = 0;
    for (; i + 3 <= length; i += 3) {
        const unsigned triple = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | in[i + 2];
        std::memcpy(cursor, &pairs[2 * (triple >> 12)], 2);
        std::memcpy(cursor + 2, &pairs[2 * (triple & 0xfff)], 2);
        cursor += 4;
    }
    if (i < length) {
        const bool two = i + 1 < length;
        const unsigned triple = (unsigned(in[i]) << 16) | (two ? unsigned(in[i + 1]) << 8 : 0U);
        *cursor++ = alphabet[(triple >> 18) & 0x3f];
        *cursor++ = alphabet[(triple >> 12) & 0x3f];
        *cursor++ = two ? alphabet[(triple >> 6) & 0x3f] : '=';
        *cursor++ = '=';
    }
    *cursor++ = '"';
}

// The members of one list element, each on its own line.
class ElementWriter {
public:
    explicit ElementWriter(QByteArray& out) : out_(out) { out_ += "        {"; }
    void close() { out_ += "\n        }"; }

    void string(const char* name, QStringView value) { appendString(key(name), value); }
    void base64(const char* name, const QByteArray& value) { appendBase64String(key(name), value); }
    void boolean(const char* name, bool value) { key(name) += value ? "true" : "false"; }
    void integer(const char* name, qint64 value) { key(name) += QByteArray::number(value); }

private:
    QByteArray& key(const char* name) {
        out_ += first_ ? "\n            \"" : ",\n            \"";
        first_ = false;
        out_ += name;
        out_ += "\": ";
        return out_;
    }

    QByteArray& out_;
    bool first_ = true;
};

void appendGroup(QByteArray& out, const SnippetGroup& group) {
    ElementWriter w(out);
    if (group.icon)
        w.string("icon", *group.icon);
    w.string("id", storage::uuidText(group.id));
    w.string("name", group.name);
    w.integer("sortOrder", group.sortOrder);
    w.close();
}

void appendSnippet(QByteArray& out, const Snippet& s) {
    ElementWriter w(out);
    w.string("abbreviation", s.abbreviation);
    if (s.allowedBundleIds)
        w.string("allowedBundleIds", *s.allowedBundleIds);
    w.boolean("caseSensitive", s.caseSensitive);
    w.string("content", s.content);
    w.string("contentType", rawValue(s.contentType));
    w.boolean("expandImmediately", s.expandImmediately);
    if (s.fillInFieldsData)
        w.base64("fillInFieldsData", *s.fillInFieldsData);
    if (s.groupId)
        w.string("groupId", storage::uuidText(*s.groupId));
    w.string("id", storage::uuidText(s.id));
    w.boolean("isEnabled", s.isEnabled);
    w.boolean("keepDelimiter", s.keepDelimiter);
    if (s.richContent)
        w.base64("richContent", *s.richContent);
    if (s.scriptType)
        w.string("scriptType", rawValue(*s.scriptType));
    w.string("title", s.title);
    w.close();
}

} // namespace

// The document's frame comes from QJsonDocument itself, with both lists empty ("[\n    ]"); each list is then
// filled element by element, as QJsonDocument would write it, and handed to the device in pieces, so neither the
// whole document nor a tree of every snippet is ever held at once.
LibraryJSONWriter::LibraryJSONWriter(QIODevice& device, const Clock& clock) : sink_(device) {
    QJsonObject frame;
    frame.insert(QStringLiteral("app"), QStringLiteral("quillmark"));
    frame.insert(QStringLiteral("exportedAt"), exportTimeText(clock.now()));
    frame.insert(QStringLiteral("groups"), QJsonArray());
    frame.insert(QStringLiteral("snippets"), QJsonArray());
    frame.insert(QStringLiteral("version"), 1);
    frame_ = QJsonDocument(frame).toJson(QJsonDocument::Indented);
    const QByteArray groupsOpen = "\"groups\": [\n";
    const QByteArray snippetsOpen = "\"snippets\": [\n";
    groupsAt_ = frame_.indexOf(groupsOpen) + groupsOpen.size();
    snippetsAt_ = frame_.indexOf(snippetsOpen) + snippetsOpen.size();
    // A piece is handed on once it passes PieceSink::pieceSize; one image may carry it well beyond.
    sink_.piece.reserve(PieceSink::pieceSize * 2);
}

bool LibraryJSONWriter::writeGroups(const std::vector<SnippetGroup>& groups) {
    sink_.piece.append(frame_.constData(), groupsAt_);
    for (size_t i = 0; i < groups.size() && sink_.ok; ++i) {
        if (i > 0)
            sink_.piece += ",\n";
        appendGroup(sink_.piece, groups[i]);
        sink_.hand(false);
    }
    if (!groups.empty())
        sink_.piece += '\n';
    sink_.piece.append(frame_.constData() + groupsAt_, snippetsAt_ - groupsAt_);
    return sink_.ok;
}

bool LibraryJSONWriter::writeSnippet(const Snippet& snippet) {
    if (!sink_.ok)
        return false;
    if (snippetCount_++ > 0)
        sink_.piece += ",\n";
    appendSnippet(sink_.piece, snippet);
    sink_.hand(false);
    return sink_.ok;
}

bool LibraryJSONWriter::finish() {
    if (snippetCount_ > 0)
        sink_.piece += '\n';
    sink_.piece.append(frame_.constData() + snippetsAt_, frame_.size() - snippetsAt_);
    sink_.hand(true);
    return sink_.ok;
}

bool writeLibraryJSON(QIODevice& device, const std::vector<Snippet>& snippets, const std::vector<SnippetGroup>& groups,
                      const Clock& clock) {
    LibraryJSONWriter writer(device, clock);
    writer.writeGroups(groups);
    for (const Snippet& snippet : snippets)
        if (!writer.writeSnippet(snippet))
            return false;
    return writer.finish();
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
    if (bytes.size() > kMaxLibraryJSONBytes)
        return {};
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

QString libraryJSONProblem(const QByteArray& bytes) {
    try {
        if (bytes.size() > kMaxLibraryJSONBytes)
            return QStringLiteral("the file is larger than %1 MB").arg(kMaxLibraryJSONBytes / (1024 * 1024));
        QString problem;
        const auto object = parseObject(bytes, &problem);
        if (!object)
            return problem;
        // The older one-group document is told apart by the members only it has.
        const bool legacy = !object->contains(QLatin1String("app")) &&
                            (object->contains(QLatin1String("shareCode")) || object->contains(QLatin1String("group")));
        if (legacy) {
            const auto document = decodeLegacyObject(*object, &problem);
            if (!document)
                return problem;
            if (document->shareCode.isEmpty())
                return QStringLiteral("\"shareCode\" is empty");
            const auto groupId = storage::uuidFromText(document->group.id);
            if (!groupId)
                return QStringLiteral("the group's id is not a UUID");
            for (size_t i = 0; i < document->snippets.size(); ++i) {
                const ExportSnippet& s = document->snippets[i];
                if (!s.groupId || storage::uuidFromText(*s.groupId) != groupId)
                    return QStringLiteral("snippet %1 is not in the file's group").arg(i + 1);
            }
            return {};
        }
        const auto document = decodeExportObject(*object, &problem);
        if (!document)
            return problem;
        if (document->app != QLatin1String("quillmark"))
            return QStringLiteral("\"app\" is not \"quillmark\"");
        if (document->version != 1)
            return QStringLiteral("version %1 is not supported").arg(document->version);
        return {};
    } catch (const std::bad_alloc&) {
        return QStringLiteral("the file is too large to read");
    }
}

} // namespace quillmark

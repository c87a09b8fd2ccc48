#include "library/formats/PropertyListImport.h"

#include "library/FillInField.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <plist/plist.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace quillmark {

namespace {

// libplist builds a separate node for every reference of a binary list and recurses once per level of nesting.
// A few hundred hostile bytes (objects referenced twice at each of forty levels, or a very deep chain) would
// make it build billions of nodes or run out of stack, so the input's shape is measured before it is parsed.
constexpr int kMaxNesting = 256;
constexpr std::uint64_t kMaxNodes = 2'000'000;
constexpr std::uint64_t kMaxPayloadBytes = 128ull * 1024 * 1024;

std::uint64_t readBigEndian(const unsigned char* p, int width) {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | p[i];
    return v;
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Measures what parsing a binary list would build: the number of nodes and of string and data bytes once every
// reference is expanded, and the nesting depth. False when the list is malformed in its offsets or references,
// has a reference cycle, or exceeds the limits.
bool binaryListWithinLimits(const unsigned char* data, std::uint64_t size) {
    constexpr std::uint64_t kHeader = 8;
    constexpr std::uint64_t kTrailer = 32;
    if (size < kHeader + kTrailer + 1)
        return false;
    const unsigned char* trailer = data + size - kTrailer;
    const int offsetSize = trailer[6];
    const int refSize = trailer[7];
    const std::uint64_t objectCount = readBigEndian(trailer + 8, 8);
    const std::uint64_t topObject = readBigEndian(trailer + 16, 8);
    const std::uint64_t tableOffset = readBigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8)
        return false;
    if (objectCount == 0 || objectCount > size || topObject >= objectCount)
        return false;
    if (tableOffset < kHeader || tableOffset > size - kTrailer ||
        objectCount > (size - kTrailer - tableOffset) / static_cast<std::uint64_t>(offsetSize))
        return false;

    struct Object {
        std::uint64_t refsAt = 0;   // where its references start (containers)
        std::uint64_t refCount = 0; // number of references (a dictionary has keys and values)
        std::uint64_t payload = 0;  // string or data bytes (leaves)
    };
    // Decodes the marker of object i; false when it does not fit before the offset table.
    auto describe = [&](std::uint64_t index, Object& out) -> bool {
        const std::uint64_t at = readBigEndian(data + tableOffset + index * offsetSize, offsetSize);
        if (at < kHeader || at >= tableOffset)
            return false;
        const unsigned type = data[at] >> 4;
        std::uint64_t count = data[at] & 0x0f;
        std::uint64_t pos = at + 1;
        const bool sized = type == 0x4 || type == 0x5 || type == 0x6 || type == 0x7 || type == 0xA || type == 0xB ||
                           type == 0xC || type == 0xD;
        if (!sized)
            return true;
        if (count == 0x0f) {
            if (pos >= tableOffset || (data[pos] >> 4) != 0x1 || (data[pos] & 0x0f) > 3)
                return false;
            const int width = 1 << (data[pos] & 0x0f);
            if (pos + 1 + width > tableOffset)
                return false;
            count = readBigEndian(data + pos + 1, width);
            pos += 1 + width;
        }
        if (count > size)
            return false;
        const std::uint64_t room = tableOffset - pos;
        if (type == 0xA || type == 0xB || type == 0xC || type == 0xD) {
            out.refCount = type == 0xD ? count * 2 : count;
            if (out.refCount > room / static_cast<std::uint64_t>(refSize))
                return false;
            out.refsAt = pos;
        } else {
            out.payload = type == 0x6 ? count * 2 : count;
            if (out.payload > room)
                return false;
        }
        return true;
    };

    enum : unsigned char { unseen, open, done };
    std::vector<unsigned char> state(objectCount, unseen);
    std::vector<std::uint64_t> nodes(objectCount, 0);
    std::vector<std::uint64_t> bytes(objectCount, 0);
    struct Frame {
        std::uint64_t index;
        Object object;
        std::uint64_t next = 0;
        std::uint64_t nodes = 1;
        std::uint64_t bytes = 0;
    };
    std::vector<Frame> stack;
    Frame top{topObject, {}};
    if (!describe(topObject, top.object))
        return false;
    top.bytes = top.object.payload;
    state[topObject] = open;
    stack.push_back(top);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.object.refCount) {
            state[f.index] = done;
            nodes[f.index] = f.nodes;
            bytes[f.index] = f.bytes;
            const Frame finished = f;
            stack.pop_back();
            if (!stack.empty()) {
                Frame& parent = stack.back();
                parent.nodes = saturatingAdd(parent.nodes, finished.nodes);
                parent.bytes = saturatingAdd(parent.bytes, finished.bytes);
                if (parent.nodes > kMaxNodes || parent.bytes > kMaxPayloadBytes)
                    return false;
            }
            continue;
        }
        const std::uint64_t child = readBigEndian(data + f.object.refsAt + f.next * refSize, refSize);
        ++f.next;
        if (child >= objectCount || state[child] == open)
            return false; // a dangling reference, or a cycle
        if (state[child] == done) {
            f.nodes = saturatingAdd(f.nodes, nodes[child]);
            f.bytes = saturatingAdd(f.bytes, bytes[child]);
            if (f.nodes > kMaxNodes || f.bytes > kMaxPayloadBytes)
                return false;
            continue;
        }
        if (stack.size() >= static_cast<size_t>(kMaxNesting))
            return false;
        Frame next{child, {}};
        if (!describe(child, next.object))
            return false;
        next.bytes = next.object.payload;
        state[child] = open;
        stack.push_back(next);
    }
    return nodes[topObject] <= kMaxNodes && bytes[topObject] <= kMaxPayloadBytes;
}

// Bounds the element nesting of an XML list. Errs on the side of counting too deep: every tag that is not a
// closing tag, a declaration or a plain self-closing tag opens a level.
bool xmlListWithinLimits(std::string_view xml) {
    int depth = 0;
    const size_t n = xml.size();
    for (size_t i = 0; i < n; ++i) {
        if (xml[i] != '<')
            continue;
        const size_t end = xml.find('>', i + 1);
        if (end == std::string_view::npos)
            return false;
        const std::string_view tag = xml.substr(i + 1, end - i - 1);
        if (!tag.empty() && tag.front() == '/') {
            if (depth > 0)
                --depth;
        } else if (!tag.empty() && (tag.front() == '?' || tag.front() == '!')) {
            // declaration, comment or document type: opens nothing
        } else if (!tag.empty() && tag.back() == '/' && tag.find_first_of("\"'") == std::string_view::npos) {
            // <true/>, <string/>
        } else if (++depth > kMaxNesting) {
            return false;
        }
        i = end;
    }
    return true;
}

struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

PlistPtr parse(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() > kMaxPropertyListBytes)
        return nullptr;
    const auto length = static_cast<std::uint32_t>(bytes.size());
    if (plist_is_binary(bytes.constData(), length)) {
        if (!binaryListWithinLimits(reinterpret_cast<const unsigned char*>(bytes.constData()), length))
            return nullptr;
    } else if (!xmlListWithinLimits(std::string_view(bytes.constData(), length))) {
        return nullptr;
    }
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), length, &root);
    return PlistPtr(root);
}

// An array whose every element is a dictionary; none for anything else.
std::optional<std::vector<plist_t>> dictionaries(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_ARRAY)
        return std::nullopt;
    const std::uint32_t count = plist_array_get_size(node);
    std::vector<plist_t> items;
    items.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        plist_t item = plist_array_get_item(node, i);
        if (!item || plist_get_node_type(item) != PLIST_DICT)
            return std::nullopt;
        items.push_back(item);
    }
    return items;
}

std::optional<QString> text(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    std::uint64_t length = 0;
    const char* chars = plist_get_string_ptr(node, &length);
    if (!chars)
        return QString();
    return QString::fromUtf8(chars, static_cast<qsizetype>(std::strlen(chars)));
}

// One value as the entry rules read it. Containers are kept as empty values of their kind: nothing reads inside.
QVariant scalar(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return bool(b);
    }
    case PLIST_UINT: {
        std::uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return static_cast<qint64>(v); // negative integers are stored in two's complement
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return v;
    }
    case PLIST_STRING:
        return *text(node);
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        return bytes ? QByteArray(bytes, static_cast<qsizetype>(length)) : QByteArray();
    }
    case PLIST_DATE: {
        std::int32_t sec = 0;
        std::int32_t usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Property-list dates count from 2001-01-01.
        return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).addSecs(sec);
    }
    case PLIST_UID: {
        std::uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return QVariantMap{{QStringLiteral("CF$UID"), static_cast<qint64>(v)}};
    }
    case PLIST_ARRAY:
        return QVariantList();
    case PLIST_DICT:
        return QVariantMap();
    default:
        return QVariant::fromValue(nullptr);
    }
}

const char* const kEntryKeys[] = {
    "label",        "abbreviation",     "plainText",        "snippet",  "isShellScript", "isAppleScript",
    "isJavaScript", "formattedContent", "formattedSnippet", "richText", "snippetType"};

QVariantMap entryValues(plist_t dict) {
    QVariantMap values;
    for (const char* key : kEntryKeys) {
        if (plist_t node = plist_dict_get_item(dict, key))
            values.insert(QString::fromLatin1(key), scalar(node));
    }
    return values;
}

QString textValue(const QVariantMap& entry, const char* key) {
    const QVariant v = entry.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

bool isTrue(const QVariantMap& entry, const char* key) {
    const QVariant v = entry.value(QLatin1String(key));
    return v.typeId() == QMetaType::Bool && v.toBool();
}

std::optional<ScriptType> scriptTypeOf(const QVariantMap& entry) {
    if (isTrue(entry, "isShellScript"))
        return ScriptType::shell;
    if (isTrue(entry, "isAppleScript"))
        return ScriptType::applescript;
    if (isTrue(entry, "isJavaScript"))
        return ScriptType::javascript;
    return std::nullopt;
}

bool hasRichContent(const QVariantMap& entry) {
    for (const char* key : {"formattedContent", "formattedSnippet", "richText"}) {
        const auto it = entry.constFind(QLatin1String(key));
        if (it == entry.constEnd())
            continue;
        if (it->typeId() == QMetaType::QString) {
            if (!it->toString().trimmed().isEmpty())
                return true;
        } else if (it->typeId() == QMetaType::QByteArray) {
            if (!it->toByteArray().isEmpty())
                return true;
        } else {
            return true;
        }
    }
    return false;
}

} // namespace

bool hasUnsupportedSnippetType(std::optional<ScriptType> scriptType, const QVariantMap& snippet) {
    if (scriptType)
        return false;
    const QVariant v = snippet.value(QStringLiteral("snippetType"));
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        return v.toLongLong() != 0;
    case QMetaType::Double: {
        const double d = v.toDouble();
        return std::isfinite(d) && std::trunc(d) != 0;
    }
    default:
        return false;
    }
}

ImportResult importPropertyListLibrary(const QByteArray& bytes, const Clock& clock) {
    try {
        const PlistPtr root = parse(bytes);
        if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
            return {};
        const auto groups = dictionaries(plist_dict_get_item(root.get(), "SMSnippetGroups"));
        if (!groups)
            return {};

        const QDateTime now = clock.now();
        const QByteArray noFields = FillInField::encodeList({});
        ImportResult result;
        for (size_t i = 0; i < groups->size(); ++i) {
            plist_t groupDict = (*groups)[i];
            SnippetGroup group;
            group.id = QUuid::createUuid();
            group.name = text(plist_dict_get_item(groupDict, "name"))
                             .value_or(QStringLiteral("Imported Group ") + QString::number(i + 1));
            group.sortOrder = static_cast<qint64>(i);
            group.isEnabled = true;
            result.groups.push_back(group);

            const auto entries = dictionaries(plist_dict_get_item(groupDict, "snippets"));
            if (!entries)
                continue;
            for (plist_t entryDict : *entries) {
                const QVariantMap entry = entryValues(entryDict);
                Snippet s;
                s.id = QUuid::createUuid();
                s.title = textValue(entry, "label");
                s.abbreviation = textValue(entry, "abbreviation");
                const QVariant plain = entry.value(QStringLiteral("plainText"));
                s.content = plain.typeId() == QMetaType::QString ? plain.toString() : textValue(entry, "snippet");
                s.scriptType = scriptTypeOf(entry);
                s.contentType = s.scriptType ? ContentType::script : ContentType::plainText;
                s.fillInFieldsData = noFields;
                s.groupId = group.id;
                s.isEnabled = true;
                s.createdAt = now;
                s.updatedAt = now;
                s.caseSensitive = true;
                s.keepDelimiter = false;
                s.expandImmediately = true;
                if (hasRichContent(entry) || hasUnsupportedSnippetType(s.scriptType, entry))
                    result.plainTextFallbackSnippetIDs.insert(s.id);
                result.snippets.push_back(std::move(s));
            }
        }
        result.countScripts();
        return result;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

QString propertyListLibraryProblem(const QByteArray& bytes) {
    try {
        if (bytes.isEmpty())
            return QStringLiteral("the file is empty");
        if (bytes.size() > kMaxPropertyListBytes)
            return QStringLiteral("the file is larger than %1 MB").arg(kMaxPropertyListBytes / (1024 * 1024));
        const PlistPtr root = parse(bytes);
        if (!root)
            return QStringLiteral("not a readable property list");
        if (plist_get_node_type(root.get()) != PLIST_DICT)
            return QStringLiteral("the property list does not hold a dictionary");
        plist_t groups = plist_dict_get_item(root.get(), "SMSnippetGroups");
        if (!groups)
            return QStringLiteral("the property list has no \"SMSnippetGroups\"");
        if (!dictionaries(groups))
            return QStringLiteral("\"SMSnippetGroups\" is not a list of groups");
        if (plist_array_get_size(groups) == 0)
            return QStringLiteral("\"SMSnippetGroups\" is empty");
        return {};
    } catch (const std::bad_alloc&) {
        return QStringLiteral("the file is too large to read");
    }
}

} // namespace quillmark

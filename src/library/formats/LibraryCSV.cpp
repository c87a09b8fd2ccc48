#include "library/formats/LibraryCSV.h"

#include "library/FillInField.h"
#include "support/Text.h"

#include <QBuffer>
#include <QHash>
#include <QStringDecoder>

#include <new>

namespace quillmark {

namespace {

constexpr QChar kQuote = u'"';

QString quoted(const QString& field) {
    if (!field.contains(u',') && !field.contains(kQuote) && !field.contains(u'\n') && !field.contains(u'\r'))
        return field;
    QString escaped = field;
    escaped.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return kQuote + escaped + kQuote;
}

// Header cells compare trimmed, without a byte order mark, lower-cased.
QString normalisedHeaderCell(const QString& cell) {
    QString s = cell.trimmed();
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s.at(begin) == QChar(0xFEFF))
        ++begin;
    while (end > begin && s.at(end - 1) == QChar(0xFEFF))
        --end;
    return text::lowerDefault(QStringView(s).mid(begin, end - begin));
}

struct Columns {
    qsizetype title = 0;
    qsizetype abbreviation = 1;
    qsizetype content = 2;
    std::optional<qsizetype> contentType;
    std::optional<qsizetype> scriptType;
    std::optional<qsizetype> groupName;
    std::optional<qsizetype> formattedContent;
};

std::optional<qsizetype> firstIndex(const QStringList& header, QStringView name) {
    for (qsizetype i = 0; i < header.size(); ++i) {
        if (header.at(i) == name)
            return i;
    }
    return std::nullopt;
}

Columns findColumns(const QStringList& header) {
    Columns c;
    c.title = firstIndex(header, u"title").value_or(firstIndex(header, u"label").value_or(0));
    c.abbreviation = firstIndex(header, u"abbreviation").value_or(1);
    c.content = firstIndex(header, u"content").value_or(firstIndex(header, u"snippet").value_or(2));
    c.contentType = firstIndex(header, u"contenttype");
    c.scriptType = firstIndex(header, u"scripttype");
    c.groupName = firstIndex(header, u"groupname");
    for (qsizetype i = 0; i < header.size(); ++i) {
        QString withoutBlanks = header.at(i);
        withoutBlanks.remove(u' ');
        if (withoutBlanks == u"formattedcontent") {
            c.formattedContent = i;
            break;
        }
    }
    return c;
}

struct RowType {
    ContentType contentType = ContentType::plainText;
    std::optional<ScriptType> scriptType;
    bool fallback = false;
};

// Only a script with a language we can run stays a script; rich text, images and unknown kinds are kept as
// their plain text and reported, so the user learns that formatting was lost.
RowType decideType(const QString& contentTypeCell, const QString& scriptTypeCell, bool hasFormattedContent) {
    RowType r;
    r.fallback = hasFormattedContent;
    if (contentTypeCell == u"plainText")
        return r;
    if (contentTypeCell == u"script") {
        if (const auto script = scriptTypeFromRaw(scriptTypeCell)) {
            r.contentType = ContentType::script;
            r.scriptType = script;
        } else {
            r.fallback = true;
        }
        return r;
    }
    if (contentTypeCell == u"richText" || contentTypeCell == u"image") {
        r.fallback = true;
        return r;
    }
    if (!contentTypeCell.trimmed().isEmpty())
        r.fallback = true;
    return r;
}

SnippetGroup newGroup(const QString& name, qint64 sortOrder) {
    SnippetGroup g;
    g.id = QUuid::createUuid();
    g.name = name;
    g.sortOrder = sortOrder;
    g.isEnabled = true;
    return g;
}

} // namespace

LibraryCSVWriter::LibraryCSVWriter(QIODevice& device, const std::vector<SnippetGroup>& groups) : sink_(device) {
    for (const SnippetGroup& g : groups)
        groupNames_.insert(g.id, g.name);
    sink_.piece = kLibraryCSVHeader;
}

bool LibraryCSVWriter::writeSnippet(const Snippet& s) {
    if (!sink_.ok)
        return false;
    // One line at a time into UTF-8: a line ends at a line feed the table adds, so no character's two halves
    // are ever converted apart and the bytes equal those of the whole text converted at once.
    line_.resize(0);
    line_ += quoted(s.title);
    line_ += u',';
    line_ += quoted(s.abbreviation);
    line_ += u',';
    line_ += quoted(s.content);
    line_ += u',';
    line_ += quoted(rawValue(s.contentType));
    line_ += u',';
    line_ += quoted(s.scriptType ? rawValue(*s.scriptType) : QString());
    line_ += u',';
    line_ += quoted(s.groupId ? groupNames_.value(*s.groupId) : QString());
    sink_.piece += '\n';
    sink_.piece += line_.toUtf8();
    sink_.hand(false);
    return sink_.ok;
}

bool LibraryCSVWriter::finish() {
    sink_.hand(true);
    return sink_.ok;
}

QByteArray exportLibraryCSV(const std::vector<Snippet>& snippets, const std::vector<SnippetGroup>& groups) {
    QByteArray table;
    QBuffer buffer(&table);
    buffer.open(QIODevice::WriteOnly);
    LibraryCSVWriter writer(buffer, groups);
    for (const Snippet& s : snippets)
        writer.writeSnippet(s);
    writer.finish();
    return table;
}

QStringList splitCSVRecords(QStringView text) {
    // A record is the text between two line breaks outside quotes, quotes and inner breaks included, so it is
    // always one contiguous slice of the text.
    QStringList records;
    bool inQuotes = false;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == kQuote) {
            if (inQuotes && i + 1 < n && text[i + 1] == kQuote)
                ++i; // an escaped quote keeps the flag on
            else
                inQuotes = !inQuotes;
        } else if ((c == u'\n' || c == u'\r') && !inQuotes) {
            if (i > start)
                records.append(text.mid(start, i - start).toString());
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (n > start)
        records.append(text.mid(start).toString());
    return records;
}

QStringList splitCSVFields(QStringView record) {
    QStringList fields;
    QString current;
    bool inQuotes = false;
    const qsizetype n = record.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = record[i];
        if (c == kQuote) {
            if (inQuotes && i + 1 < n && record[i + 1] == kQuote) {
                current += kQuote;
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
        } else if (c == u',' && !inQuotes) {
            fields.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    fields.append(current);
    return fields;
}

ImportResult importLibraryCSV(const QByteArray& bytes, const std::optional<QString>& groupName, const Clock& clock) {
    if (bytes.size() > kMaxLibraryCSVBytes)
        return {};
    try {
        // Keep a leading byte order mark as a character: the header normalisation removes it from the cell.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        const QString text = decoder.decode(bytes);
        if (decoder.hasError())
            return {};

        QStringList records;
        for (QString& record : splitCSVRecords(text)) {
            if (!record.trimmed().isEmpty())
                records.append(std::move(record));
        }
        if (records.size() < 2)
            return {};

        QStringList header = splitCSVFields(records.first());
        for (QString& cell : header)
            cell = normalisedHeaderCell(cell);
        const Columns columns = findColumns(header);

        ImportResult result;
        QHash<QString, QUuid> groupIds;
        std::optional<QUuid> defaultGroupId;
        if (groupName && header.contains(u"abbreviation") && header.contains(u"snippet")) {
            const QString trimmed = groupName->trimmed();
            if (!trimmed.isEmpty()) {
                const SnippetGroup g = newGroup(trimmed, 0);
                result.groups.push_back(g);
                groupIds.insert(trimmed, g.id);
                defaultGroupId = g.id;
            }
        }

        const QDateTime now = clock.now();
        const QByteArray noFields = FillInField::encodeList({});
        for (qsizetype r = 1; r < records.size(); ++r) {
            const QStringList fields = splitCSVFields(records.at(r));
            if (fields.size() < 3)
                continue;
            auto cell = [&](std::optional<qsizetype> index) -> QString {
                return index && *index < fields.size() ? fields.at(*index) : QString();
            };
            const QString contentTypeCell = columns.contentType && *columns.contentType < fields.size()
                                                ? fields.at(*columns.contentType)
                                                : QStringLiteral("plainText");
            const QString groupCell = cell(columns.groupName).trimmed();
            const QString scriptCell = cell(columns.scriptType).trimmed();
            const bool hasFormatted = !cell(columns.formattedContent).trimmed().isEmpty();
            const RowType type = decideType(contentTypeCell, scriptCell, hasFormatted);

            Snippet s;
            s.id = QUuid::createUuid();
            s.title = cell(columns.title);
            s.abbreviation = cell(columns.abbreviation);
            s.content = cell(columns.content);
            s.contentType = type.contentType;
            s.scriptType = type.scriptType;
            s.fillInFieldsData = noFields;
            if (!groupCell.isEmpty()) {
                auto it = groupIds.constFind(groupCell);
                if (it == groupIds.constEnd()) {
                    const SnippetGroup g = newGroup(groupCell, static_cast<qint64>(result.groups.size()));
                    result.groups.push_back(g);
                    it = groupIds.insert(groupCell, g.id);
                }
                s.groupId = *it;
            } else {
                s.groupId = defaultGroupId;
            }
            s.isEnabled = true;
            s.createdAt = now;
            s.updatedAt = now;
            s.caseSensitive = true;
            s.keepDelimiter = false;
            s.expandImmediately = true;
            if (type.fallback)
                result.plainTextFallbackSnippetIDs.insert(s.id);
            result.snippets.push_back(std::move(s));
        }
        result.countScripts();
        return result;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

QString libraryCSVProblem(const QByteArray& bytes) {
    try {
        if (bytes.size() > kMaxLibraryCSVBytes)
            return QStringLiteral("the file is larger than %1 MB").arg(kMaxLibraryCSVBytes / (1024 * 1024));
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        const QString text = decoder.decode(bytes);
        if (decoder.hasError())
            return QStringLiteral("the file is not UTF-8 text");

        // A quote that is never closed swallows every line after it into one record.
        bool inQuotes = false;
        qsizetype line = 1;
        qsizetype openedOnLine = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == kQuote) {
                if (inQuotes && i + 1 < text.size() && text[i + 1] == kQuote) {
                    ++i;
                } else {
                    inQuotes = !inQuotes;
                    if (inQuotes)
                        openedOnLine = line;
                }
            } else if (c == u'\n' || (c == u'\r' && !(i + 1 < text.size() && text[i + 1] == u'\n'))) {
                ++line;
            }
        }
        if (inQuotes)
            return QStringLiteral("the quoted field that starts on line %1 is never closed").arg(openedOnLine);

        QStringList records;
        for (QString& record : splitCSVRecords(text)) {
            if (!record.trimmed().isEmpty())
                records.append(std::move(record));
        }
        if (records.isEmpty())
            return QStringLiteral("the table is empty");
        if (records.size() < 2)
            return QStringLiteral("the table has a header line but no rows");
        for (qsizetype r = 1; r < records.size(); ++r) {
            if (splitCSVFields(records.at(r)).size() >= 3)
                return {};
        }
        return QStringLiteral("no row has the three fields title, abbreviation and content");
    } catch (const std::bad_alloc&) {
        return QStringLiteral("the file is too large to read");
    }
}

} // namespace quillmark

#pragma once

#include "library/Snippet.h"
#include "library/SnippetGroup.h"
#include "library/formats/ImportResult.h"
#include "support/Clock.h"

#include "library/formats/PieceSink.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QIODevice;

namespace quillmark {

// The first line of every table the library writes.
inline constexpr char kLibraryCSVHeader[] = "title,abbreviation,content,contentType,scriptType,groupName";

// The library as a UTF-8 table: the header, then one line per snippet (title, abbreviation, content, content
// type, script type, group name), joined by line feeds with none after the last line. A field holding a comma,
// double quote, line feed or carriage return is wrapped in quotes with its quotes doubled.
QByteArray exportLibraryCSV(const std::vector<Snippet>& snippets, const std::vector<SnippetGroup>& groups);

// The same table written to a device as the library is read, one snippet at a time in the order given, byte for
// byte what exportLibraryCSV writes. Every step answers false once the device has refused a piece.
class LibraryCSVWriter {
public:
    LibraryCSVWriter(QIODevice& device, const std::vector<SnippetGroup>& groups);
    LibraryCSVWriter(const LibraryCSVWriter&) = delete;
    LibraryCSVWriter& operator=(const LibraryCSVWriter&) = delete;

    bool writeSnippet(const Snippet& snippet);
    bool finish();

private:
    PieceSink sink_;
    QHash<QUuid, QString> groupNames_;
    QString line_;
};

// Splits a table into records at line breaks outside quotes (CR LF, LF and CR alone alike). Quotes stay in
// the record text for splitCSVFields; empty lines vanish.
QStringList splitCSVRecords(QStringView text);

// Splits one record at commas outside quotes and resolves the quotes. Always at least one field.
QStringList splitCSVFields(QStringView record);

// Reads our own tables, CSV group exports and hand-made tables with other column names. `groupName` is the
// file's name without its extension: a table with "abbreviation" and "snippet" columns puts every row that
// names no group into a new group of that name. Input that cannot be read gives the empty result.
ImportResult importLibraryCSV(const QByteArray& bytes, const std::optional<QString>& groupName = std::nullopt,
                              const Clock& clock = *Clock::system());

// The largest table the importer reads; bigger ones give the empty result. A table holds text only, and its
// reading holds several copies of it at once.
inline constexpr qsizetype kMaxLibraryCSVBytes = 64 * 1024 * 1024;

// Why importLibraryCSV finds nothing in these bytes, for a person to read (not UTF-8, a quote never closed, no
// rows, rows too short). Empty when the table has rows to read. Never throws.
QString libraryCSVProblem(const QByteArray& bytes);

} // namespace quillmark

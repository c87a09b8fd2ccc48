#pragma once

#include "library/Snippet.h"
#include "library/SnippetGroup.h"
#include "library/formats/ImportResult.h"
#include "support/Clock.h"

#include "library/formats/PieceSink.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

class QIODevice;

namespace quillmark {

// The library document's entries as they travel in the file. Ids stay texts here: a document may carry ids
// that are not UUIDs, and the reader decides what to do with them.
struct ExportGroup {
    std::optional<QString> icon;
    QString id;
    QString name;
    qint64 sortOrder = 0;

    bool operator==(const ExportGroup&) const = default;
};

struct ExportSnippet {
    QString abbreviation;
    std::optional<QString> allowedBundleIds;
    std::optional<bool> caseSensitive;
    QString content;
    QString contentType;
    std::optional<bool> expandImmediately;
    std::optional<QByteArray> fillInFieldsData;
    std::optional<QString> groupId;
    QString id;
    std::optional<bool> isEnabled;
    std::optional<bool> keepDelimiter;
    std::optional<QByteArray> richContent;
    std::optional<QString> scriptType;
    QString title;

    bool operator==(const ExportSnippet&) const = default;
};

// Version 1 of the library document (also the one-group share file).
struct QuillmarkExport {
    QString app;
    QString exportedAt;
    std::vector<ExportGroup> groups;
    std::vector<ExportSnippet> snippets;
    qint64 version = 0;
};

// The older one-group document; read, never written.
struct LegacyQuillmarkGroupExport {
    ExportGroup group;
    std::vector<ExportSnippet> snippets;
    QString exportedAt;
    QString shareCode;
};

// Decoders of the two shapes: none when a required member is missing, any member has the wrong JSON type
// or a Base64 member does not decode. Unknown members are ignored; optional members may be null.
std::optional<QuillmarkExport> decodeQuillmarkExport(const QByteArray& json);
std::optional<LegacyQuillmarkGroupExport> decodeLegacyGroupExport(const QByteArray& json);

// The whole library as a pretty-printed document with sorted members and no null members. Zero bytes when
// the document cannot be encoded; never a partial document.
QByteArray exportLibraryJSON(const std::vector<Snippet>& snippets, const std::vector<SnippetGroup>& groups,
                             const Clock& clock = *Clock::system());
// The same document written to a device in pieces, for a library too large to hold twice in memory. False
// when the device refused a piece (what it holds then is partial).
bool writeLibraryJSON(QIODevice& device, const std::vector<Snippet>& snippets, const std::vector<SnippetGroup>& groups,
                      const Clock& clock = *Clock::system());

// The library document written to a device as the library is read: the groups first, then one snippet at a
// time in the order given, then the end. Writes what writeLibraryJSON writes for the same entries, byte for byte,
// and holds at most about a megabyte besides the entry being written. Every step answers false once the device
// has refused a piece (what it holds then is partial).
class LibraryJSONWriter {
public:
    explicit LibraryJSONWriter(QIODevice& device, const Clock& clock = *Clock::system());
    LibraryJSONWriter(const LibraryJSONWriter&) = delete;
    LibraryJSONWriter& operator=(const LibraryJSONWriter&) = delete;

    bool writeGroups(const std::vector<SnippetGroup>& groups);
    bool writeSnippet(const Snippet& snippet);
    bool finish();

private:
    PieceSink sink_;
    QByteArray frame_;
    qsizetype groupsAt_ = 0;
    qsizetype snippetsAt_ = 0;
    qsizetype snippetCount_ = 0;
};

// One group and its live snippets (in the given order), as a library document with exactly one group.
QByteArray exportGroupJSON(const SnippetGroup& group, const std::vector<Snippet>& snippets,
                           const Clock& clock = *Clock::system());

// Reads a library document (version 1, app "quillmark") or, failing that, the older one-group document.
// Anything else gives the empty result. Never throws.
ImportResult importLibraryJSON(const QByteArray& bytes, const Clock& clock = *Clock::system());

// The largest document the importer reads; bigger ones give the empty result. A library's images travel in it, and
// reading one takes about ten times its size.
inline constexpr qsizetype kMaxLibraryJSONBytes = 256 * 1024 * 1024;

// Why importLibraryJSON finds nothing in these bytes, for a person to read: the parser's complaint, or the first
// member, group or snippet that does not decode ("snippet 57: \"content\" is missing"). Empty when the bytes
// read as a library. Never throws.
QString libraryJSONProblem(const QByteArray& bytes);

// A stored snippet from a document entry, with the defaults of a missing member; `now` becomes both times.
Snippet snippetFromExportSnippet(const ExportSnippet& entry, const QDateTime& now);

} // namespace quillmark

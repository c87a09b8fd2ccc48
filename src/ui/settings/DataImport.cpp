#include "ui/settings/DataImport.h"

#include "library/formats/LibraryCSV.h"
#include "library/formats/LibraryJSON.h"
#include "library/formats/PropertyListImport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <variant>

namespace quillmark {

ImportFormat importFormatOf(const QString& path) {
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("csv"))
        return ImportFormat::csv;
    if (extension == QLatin1String("json") || extension == QLatin1String("quillmark"))
        return ImportFormat::json;
    return ImportFormat::propertyList;
}

qint64 importFileLimit(ImportFormat format) {
    switch (format) {
    case ImportFormat::csv:
        return kMaxLibraryCSVBytes;
    case ImportFormat::json:
        return kMaxLibraryJSONBytes;
    case ImportFormat::propertyList:
        return kMaxPropertyListBytes;
    }
    return 0;
}

namespace {

QString tooLarge(const QString& path, qint64 limit) {
    return QCoreApplication::translate("DataImport", "“%1” is larger than %2 MB, the most Quillmark imports from a "
                                                     "file of its kind.")
        .arg(QFileInfo(path).fileName())
        .arg(limit / (1024 * 1024));
}

// The whole file, or why it is not read. The size is checked before reading and again by reading at most one byte
// more than allowed: a device or a pipe tells no size, and a file may grow meanwhile.
std::variant<QByteArray, QString> readWhole(const QString& path, qint64 limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    if (file.size() > limit)
        return tooLarge(path, limit);
    // Read in pieces: QIODevice::read(n) allocates all n bytes up front, whatever the file holds.
    QByteArray bytes;
    if (!file.isSequential())
        bytes.reserve(file.size());
    constexpr qint64 piece = 1 << 20;
    while (bytes.size() <= limit) {
        const QByteArray next = file.read(std::min(piece, limit + 1 - bytes.size()));
        if (next.isEmpty())
            break;
        bytes += next;
    }
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    if (bytes.size() > limit)
        return tooLarge(path, limit);
    return bytes;
}

// Keeps the last occurrence of every id, in the order of those last occurrences.
template <typename T> std::vector<T> lastOccurrences(std::vector<T> items) {
    std::vector<T> kept;
    QSet<QUuid> seen;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (seen.contains(it->id))
            continue;
        seen.insert(it->id);
        kept.push_back(std::move(*it));
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

} // namespace

ImportResult mergeImportResults(std::vector<ImportResult> results) {
    std::vector<Snippet> snippets;
    std::vector<SnippetGroup> groups;
    QHash<QUuid, bool> fallback;
    for (ImportResult& result : results) {
        for (const Snippet& snippet : result.snippets)
            fallback.insert(snippet.id, result.plainTextFallbackSnippetIDs.contains(snippet.id));
        std::move(result.snippets.begin(), result.snippets.end(), std::back_inserter(snippets));
        std::move(result.groups.begin(), result.groups.end(), std::back_inserter(groups));
    }
    ImportResult merged;
    merged.snippets = lastOccurrences(std::move(snippets));
    merged.groups = lastOccurrences(std::move(groups));
    merged.countScripts();
    for (const Snippet& snippet : merged.snippets) {
        if (fallback.value(snippet.id))
            merged.plainTextFallbackSnippetIDs.insert(snippet.id);
    }
    return merged;
}

namespace {

// Why the reader found nothing in a file, in the reader's words.
QString problemOf(ImportFormat format, const QByteArray& bytes) {
    QString problem;
    switch (format) {
    case ImportFormat::csv:
        problem = libraryCSVProblem(bytes);
        break;
    case ImportFormat::json:
        problem = libraryJSONProblem(bytes);
        break;
    case ImportFormat::propertyList:
        problem = propertyListLibraryProblem(bytes);
        break;
    }
    return problem.isEmpty() ? QStringLiteral("it holds no snippets or groups") : problem;
}

} // namespace

QString ImportRead::problemsText() const {
    QStringList lines;
    for (const ImportFileProblem& problem : problems)
        lines.append(problem.fileName + QStringLiteral(": ") + problem.reason);
    return lines.join(QLatin1Char('\n'));
}

ImportRead readImportFiles(const QStringList& paths) {
    std::vector<ImportResult> results;
    std::vector<ImportFileProblem> problems;
    for (const QString& path : paths) {
        const ImportFormat format = importFormatOf(path);
        std::variant<QByteArray, QString> read = readWhole(path, importFileLimit(format));
        if (const QString* failure = std::get_if<QString>(&read))
            return {{}, *failure, {}};
        const QByteArray bytes = std::get<QByteArray>(std::move(read));
        switch (format) {
        case ImportFormat::csv:
            results.push_back(importLibraryCSV(bytes, QFileInfo(path).completeBaseName()));
            break;
        case ImportFormat::json:
            results.push_back(importLibraryJSON(bytes));
            break;
        case ImportFormat::propertyList:
            results.push_back(importPropertyListLibrary(bytes));
            break;
        }
        if (results.back().snippets.empty() && results.back().groups.empty())
            problems.push_back({QFileInfo(path).fileName(), problemOf(format, bytes)});
    }
    return {mergeImportResults(std::move(results)), std::nullopt, std::move(problems)};
}

} // namespace quillmark

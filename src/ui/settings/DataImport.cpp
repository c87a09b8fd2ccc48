#include "ui/settings/DataImport.h"

#include "library/formats/LibraryCSV.h"
#include "library/formats/LibraryJSON.h"
#include "library/formats/PropertyListImport.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace quillmark {

ImportFormat importFormatOf(const QString& path) {
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("csv"))
        return ImportFormat::csv;
    if (extension == QLatin1String("json") || extension == QLatin1String("quillmark"))
        return ImportFormat::json;
    return ImportFormat::propertyList;
}

namespace {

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

ImportRead readImportFiles(const QStringList& paths) {
    std::vector<ImportResult> results;
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {{}, file.errorString()};
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return {{}, file.errorString()};
        switch (importFormatOf(path)) {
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
    }
    return {mergeImportResults(std::move(results)), std::nullopt};
}

} // namespace quillmark

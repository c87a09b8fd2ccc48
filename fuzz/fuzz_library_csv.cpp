// CSV reader: any bytes give a result without crashing; the texts and types that were read come back unchanged
// from our own table.
#include "library/formats/LibraryCSV.h"

#include <cstdint>
#include <algorithm>
#include <cstdlib>

using namespace quillmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const TestClock clock;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const ImportResult result = importLibraryCSV(bytes, QStringLiteral("Fuzzed"), clock);
    for (const QUuid& id : result.plainTextFallbackSnippetIDs) {
        if (std::none_of(result.snippets.begin(), result.snippets.end(), [&](const Snippet& s) { return s.id == id; }))
            std::abort();
    }
    if (result.snippets.empty())
        return 0;
    const ImportResult again = importLibraryCSV(exportLibraryCSV(result.snippets, result.groups), std::nullopt, clock);
    if (again.snippets.size() != result.snippets.size())
        std::abort();
    for (size_t i = 0; i < result.snippets.size(); ++i) {
        const Snippet& a = result.snippets[i];
        const Snippet& b = again.snippets[i];
        if (a.title != b.title || a.abbreviation != b.abbreviation || a.content != b.content ||
            a.contentType != b.contentType || a.scriptType != b.scriptType)
            std::abort();
    }
    return 0;
}

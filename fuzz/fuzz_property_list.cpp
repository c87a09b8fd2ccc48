// Property-list reader (XML and binary, parsed by libplist): any bytes give a result without crashing, hanging
// or allocating without bound.
#include "library/formats/PropertyListImport.h"

#include <cstdint>
#include <algorithm>
#include <cstdlib>

using namespace quillmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const TestClock clock;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const ImportResult result = importPropertyListLibrary(bytes, clock);
    qint64 scripts = 0;
    for (const Snippet& s : result.snippets)
        scripts += s.contentType == ContentType::script;
    if (scripts != result.scriptCount || result.hasScripts != (scripts > 0))
        std::abort();
    for (const QUuid& id : result.plainTextFallbackSnippetIDs) {
        if (std::none_of(result.snippets.begin(), result.snippets.end(), [&](const Snippet& s) { return s.id == id; }))
            std::abort();
    }
    return 0;
}

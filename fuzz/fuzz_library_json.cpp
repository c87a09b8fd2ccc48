// Library JSON reader: any bytes give a result without crashing, and what was read survives a second trip
// through the writer and the reader unchanged.
#include "library/formats/LibraryJSON.h"

#include <cstdint>
#include <cstdlib>

using namespace quillmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const TestClock clock;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const ImportResult result = importLibraryJSON(bytes, clock);
    if (result.isEmpty())
        return 0;
    if (!result.plainTextFallbackSnippetIDs.isEmpty())
        std::abort();
    const QByteArray written = exportLibraryJSON(result.snippets, result.groups, clock);
    const ImportResult again = importLibraryJSON(written, clock);
    if (again.snippets != result.snippets || again.groups != result.groups || again.scriptCount != result.scriptCount)
        std::abort();
    return 0;
}

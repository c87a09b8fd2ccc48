// Sync page decoder: any bytes decode to a page or fail with DecodingError, never otherwise; a decoded page
// encodes to JSON that decodes to the same page.
#include "account/SyncWireFormat.h"
#include "library/Snippet.h" // DecodingError

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

using namespace quillmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isNull())
        return 0;
    const QJsonValue value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    SyncResponse page;
    try {
        page = SyncResponse::fromJson(value);
    } catch (const DecodingError&) {
        return 0;
    }
    SyncResponse again;
    try {
        again = SyncResponse::fromJson(QJsonValue(page.toJson()));
    } catch (const DecodingError&) {
        std::abort();
    }
    if (!(again == page))
        std::abort();
    return 0;
}

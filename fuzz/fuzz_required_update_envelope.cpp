// Required-update policy decoder: any bytes decode or not without crashing, decoding is deterministic, and
// only a decoded envelope that blocks this build can ever give the verdict that stops expansion.
#include "services/RequiredUpdateEnvelope.h"
#include "services/RequiredUpdateStatus.h"

#include <cstdint>
#include <cstdlib>

using namespace quillmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto envelope = RequiredUpdateEnvelope::decode(bytes);
    if (!envelope)
        return 0;
    if (RequiredUpdateEnvelope::decode(bytes) != envelope)
        std::abort();
    const QString origin = QStringLiteral("https://service.example");
    // The clock near the document's own dates, so the validity rules past the date windows are reached.
    const QDateTime now = parseEnvelopeDate(envelope->checkedAt).value_or(QDateTime::currentDateTimeUtc());
    const bool valid = envelope->isValid(now, origin);
    for (const QString build : {QStringLiteral("1"), QStringLiteral("239"), QStringLiteral("")}) {
        const RequiredUpdateStatus status = evaluate(*envelope, build, SystemVersion{14, 0, 0}, now, origin);
        if (status.isRequired() && (!valid || status.envelope != envelope))
            std::abort();
    }
    return 0;
}

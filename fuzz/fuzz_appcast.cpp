// Appcast reader: any bytes give a release or none without crashing; a release it gives always has a version
// of three numbers, a build in range and a page on the service's own origin.
#include "services/FeedUpdateDriver.h"
#include "services/RequiredUpdateEnvelope.h"

#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

using namespace quillmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString origin = QStringLiteral("https://service.example");
    const auto release = FeedUpdateDriver::parseAppcast(bytes, origin);
    if (!release)
        return 0;
    static const QRegularExpression version(QStringLiteral("^[0-9]+\\.[0-9]+\\.[0-9]+$"));
    if (!version.match(release->version).hasMatch() || !parseBuildNumber(QString::number(release->build)) ||
        !release->releasePage.toString().startsWith(origin + QLatin1Char('/')))
        std::abort();
    return 0;
}

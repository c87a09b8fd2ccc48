// Event-stream reader: any bytes, cut into any pieces, are read without crashing; the line kept between pieces
// never passes the frame limit; a connection that the reader closes takes no more bytes; and the frames end up
// dispatched only as "sync" events, never more than the frame budget allows.
#include "account/StreamingSseClient.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace quillmark;

namespace {

class NoCancellation final : public SseCancellation {
public:
    void cancel() override {}
};

struct Harness {
    std::vector<std::pair<double, std::function<void()>>> scheduled;
    std::optional<SseCallbacks> callbacks;
    int opens = 0;
    int dispatched = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The reader logs every oversized frame and closed flood; the fuzzer makes thousands.
    QLoggingCategory::setFilterRules(QStringLiteral("app.quillmark.*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Harness harness;
    StreamingSseClient client(
        QUrl(QStringLiteral("https://service.example/api/v1/me/events")),
        StreamingSseClient::Operations{
            [] {
                return SseAccess{true, QStringLiteral("user-1"), QStringLiteral("token")};
            },
            [&harness](double seconds, std::function<void()> action) -> std::unique_ptr<SseCancellation> {
                harness.scheduled.emplace_back(seconds, std::move(action));
                return std::make_unique<NoCancellation>();
            },
            [&harness](const QNetworkRequest&, SseCallbacks callbacks) -> std::unique_ptr<SseCancellation> {
                ++harness.opens;
                harness.callbacks = std::move(callbacks);
                return std::make_unique<NoCancellation>();
            },
            [&harness](QString eventName) -> QCoro::Task<> {
                if (eventName != QLatin1String("sync"))
                    std::abort();
                ++harness.dispatched;
                co_return;
            }});
    client.start();
    if (harness.scheduled.empty())
        std::abort();
    const auto connect = harness.scheduled.front().second;
    connect();
    if (!harness.callbacks || !harness.callbacks->response(200))
        std::abort();

    // The first byte picks the size of the pieces the body arrives in (1 to 256 bytes).
    if (size == 0)
        return 0;
    const std::size_t piece = std::size_t(data[0]) + 1;
    ++data;
    --size;
    bool closed = false;
    for (std::size_t at = 0; at < size; at += piece) {
        const std::size_t length = std::min(piece, size - at);
        harness.callbacks->data(QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(length)));
        if (client.highestBufferSize() > StreamingSseClient::maximumFrameBytes)
            std::abort();
        if (!client.hasConnection()) {
            // Closed for an oversized frame or too many frames: waiting to reconnect, and reading nothing more.
            if (!client.isWaitingToReconnect())
                std::abort();
            closed = true;
            break;
        }
    }
    // A "sync" handler is started on a later turn (a reconnect waits for its back-off, which is not run): however
    // many "sync" frames came, one run and at most one more.
    const std::size_t scheduled = harness.scheduled.size();
    for (std::size_t i = 1; i < scheduled; ++i) {
        if (harness.scheduled[i].first > 0) {
            if (!closed)
                std::abort();
            continue;
        }
        const auto action = harness.scheduled[i].second;
        action();
    }
    if (harness.dispatched > 2 || harness.opens != 1)
        std::abort();
    return 0;
}

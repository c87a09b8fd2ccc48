// Cost of reading the event stream: CPU time per MB of a typical stream (comment keep-alives, data lines and
// "sync" frames) fed to the client in 16 KiB pieces, as the network delivers them. "cpuMsPerMB" is the
// reading thread's CPU time per 1,048,576 bytes, handlers included; "highestBuffer" the largest the client's
// line buffer grew on the connection.
#include "BenchMain.h"
#include "account/StreamingSseClient.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <vector>

using namespace quillmark;

namespace {

constexpr qsizetype kMegabyte = 1024 * 1024;
constexpr qsizetype kPiece = 16 * 1024;

QByteArray typicalStream() {
    const QByteArray keepAlive = ": keep-alive\n\n";
    QByteArray data;
    for (int i = 0; i < 5; ++i)
        data +=
            "data: {\"groupId\":\"6F1C2D3E-4B5A-4C6D-8E7F-9A0B1C2D3E4F\",\"revision\":12345,\"kind\":\"snippet\"}\n";
    data += "\n";
    const QByteArray sync = "event: sync\nid: 42\ndata: {}\n\n";
    QByteArray stream;
    while (stream.size() < kMegabyte)
        stream += keepAlive + data + sync;
    return stream.left(kMegabyte);
}

class Action final : public SseCancellation {
public:
    void cancel() override {}
};

QCoro::Task<> noWork(QString) {
    co_return;
}

// A signed-in client whose scheduled work waits in `turns` and whose one connection hands its callbacks over.
struct Reader {
    Reader()
        : client(
              QUrl(QStringLiteral("https://service.example/api/v1/me/events")),
              StreamingSseClient::Operations{[] {
                                                 return SseAccess{true, QStringLiteral("user-1"), QStringLiteral("t")};
                                             },
                                             [this](double, std::function<void()> action) {
                                                 turns.push_back(std::move(action));
                                                 return std::make_unique<Action>();
                                             },
                                             [this](const QNetworkRequest&, SseCallbacks c) {
                                                 callbacks = std::move(c);
                                                 return std::make_unique<Action>();
                                             },
                                             noWork}) {}

    void runTurns() {
        while (!turns.empty()) {
            auto now = std::move(turns);
            turns.clear();
            for (auto& action : now)
                action();
        }
    }

    std::vector<std::function<void()>> turns;
    SseCallbacks callbacks;
    StreamingSseClient client;
};

void ReadTypicalStream(benchmark::State& state) {
    Reader reader;
    StreamingSseClient& client = reader.client;
    SseCallbacks& callbacks = reader.callbacks;
    client.start();
    reader.runTurns();
    callbacks.response(200);

    const QByteArray stream = typicalStream();
    std::vector<QByteArray> pieces;
    for (qsizetype at = 0; at < stream.size(); at += kPiece)
        pieces.push_back(stream.mid(at, kPiece));

    double cpuMs = 0;
    qint64 megabytes = 0;
    for (auto _ : state) {
        const double before = bench::threadCpuMs();
        for (const QByteArray& piece : pieces)
            callbacks.data(piece);
        reader.runTurns();
        cpuMs += bench::threadCpuMs() - before;
        ++megabytes;
    }
    if (!client.hasConnection())
        state.SkipWithError("the stream was closed");
    state.SetBytesProcessed(megabytes * kMegabyte);
    state.counters["cpuMsPerMB"] = cpuMs / double(megabytes);
    state.counters["highestBuffer"] = double(client.highestBufferSize());
}
BENCHMARK(ReadTypicalStream)->Unit(benchmark::kMillisecond);

// The worst a hostile stream can make the reader hold: one line that never ends.
void ReadEndlessLine(benchmark::State& state) {
    qsizetype highest = 0;
    for (auto _ : state) {
        Reader reader;
        StreamingSseClient& client = reader.client;
        SseCallbacks& callbacks = reader.callbacks;
        client.start();
        auto first = std::move(reader.turns.front());
        reader.turns.clear();
        first();
        callbacks.response(200);
        const QByteArray piece(kPiece, 'a');
        for (int i = 0; i < 10 && client.hasConnection(); ++i)
            callbacks.data(piece);
        highest = std::max(highest, client.highestBufferSize());
    }
    state.counters["highestBuffer"] = double(highest);
}
BENCHMARK(ReadEndlessLine)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return bench::runBenchmarks<QCoreApplication>(argc, argv);
}

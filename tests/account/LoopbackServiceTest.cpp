#include "support/LoopbackService.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace quillmark {
namespace {

// The event stream of the stand-in service, which the stream's own tests build on: bearer checked, frames
// pushed by the test arrive while the connection stays open.
TEST(LoopbackService, TheEventStreamChecksItsTokenAndCarriesPushedFrames) {
    test::LoopbackService service;
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(service.origin() + QStringLiteral("/api/v1/me/events")));

    std::unique_ptr<QNetworkReply> refused(manager.get(request));
    ASSERT_TRUE(test::waitUntil([&] { return refused->isFinished(); }));
    EXPECT_EQ(refused->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);

    request.setRawHeader("Authorization", "Bearer " + service.issueAccessToken(QStringLiteral("user-1")).toUtf8());
    request.setRawHeader("Accept", "text/event-stream");
    std::unique_ptr<QNetworkReply> stream(manager.get(request));
    ASSERT_TRUE(test::waitUntil([&] { return service.openEventStreams() == 1; }));
    QByteArray received;
    QObject::connect(stream.get(), &QNetworkReply::readyRead, [&] { received += stream->readAll(); });
    service.pushEvent("event: sync\ndata: {}\n\n");
    ASSERT_TRUE(test::waitUntil([&] { return received.contains("\n\n"); }));
    EXPECT_EQ(received, "event: sync\ndata: {}\n\n");
    EXPECT_FALSE(stream->isFinished());
    EXPECT_EQ(service.requestsTo("/api/v1/me/events").value(1).headers.value("accept"), "text/event-stream");
}

} // namespace
} // namespace quillmark

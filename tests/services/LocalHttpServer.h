#pragma once

// A small HTTP/1.1 server on the loopback interface for network tests: one answer per connection, chosen by
// a handler, written as given (so tests can send wrong lengths, odd types, redirects, or nothing at all).

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

namespace quillmark::test {

struct HttpRequest {
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
};

struct HttpResponse {
    int status = 200;
    QByteArray reason = "OK";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Content-Length to announce; -1: the body's own size.
    qint64 announcedLength = -1;
    // Send the head only and keep the connection open without a body.
    bool headOnly = false;
    // Never answer at all.
    bool silent = false;

    static HttpResponse json(const QByteArray& body, const QByteArray& type = "application/json") {
        HttpResponse response;
        response.headers = {{"Content-Type", type}};
        response.body = body;
        return response;
    }
};

class LocalHttpServer : public QObject {
public:
    std::function<HttpResponse(const HttpRequest&)> handler = [](const HttpRequest&) { return HttpResponse{}; };
    QList<HttpRequest> requests;

    LocalHttpServer() {
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                serve(socket);
        });
        listening_ = server_.listen(QHostAddress::LocalHost, 0);
    }

    bool isListening() const { return listening_; }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

private:
    void serve(QTcpSocket* socket) {
        socket->setParent(this);
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            HttpRequest request;
            const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            request.method = requestLine.value(0);
            request.path = requestLine.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            const qint64 length = request.headers.value("content-length", "0").toLongLong();
            if (buffer->size() - headEnd - 4 < length)
                return;
            request.body = buffer->mid(headEnd + 4, length);
            buffer->clear();
            QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
            requests.append(request);
            respond(socket, handler(request));
        });
    }

    static void respond(QTcpSocket* socket, const HttpResponse& response) {
        if (response.silent)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " " + response.reason + "\r\n";
        for (const auto& [name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        const qint64 length = response.announcedLength >= 0 ? response.announcedLength : response.body.size();
        head += "Content-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
        socket->write(head);
        if (response.headOnly)
            return;
        socket->write(response.body);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    bool listening_ = false;
};

} // namespace quillmark::test

#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace quillmark::test {

// An HTTP server on 127.0.0.1 that answers every request with a fixed head and then a body fed piece by piece
// on a timer: slowly (a byte now and then) or without end (as fast as the client reads). Runs on the thread that
// made it; its sockets go with it.
class TrickleServer {
public:
    struct Script {
        QByteArray head; // status line and headers, without the empty line
        QByteArray piece;
        int intervalMs = 0;
        qint64 totalBytes = -1; // -1: no end
    };

    explicit TrickleServer(Script script) : script_(std::move(script)) {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                serve(socket);
        });
        server_.listen(QHostAddress(QHostAddress::LocalHost), 0);
    }

    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    qint64 bytesSent() const { return sent_; }
    // Connections the client has not closed yet.
    int openConnections() const {
        int open = 0;
        for (const QTcpSocket* socket : server_.findChildren<QTcpSocket*>())
            open += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        return open;
    }

private:
    void serve(QTcpSocket* socket) {
        socket->setParent(&server_);
        auto* request = new QByteArray();
        QObject::connect(socket, &QObject::destroyed, [request] { delete request; });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            request->append(socket->readAll());
            if (!request->contains("\r\n\r\n") || socket->property("answering").toBool())
                return;
            socket->setProperty("answering", true);
            socket->write(script_.head + "\r\n\r\n");
            auto* timer = new QTimer(socket);
            auto left = std::make_shared<qint64>(script_.totalBytes);
            QObject::connect(timer, &QTimer::timeout, socket, [this, socket, timer, left] {
                // Only as fast as the client takes the bytes: the server holds little.
                if (socket->bytesToWrite() > 4 * script_.piece.size() + 65536)
                    return;
                QByteArray piece = script_.piece;
                if (*left >= 0) {
                    piece.truncate(qsizetype(std::min<qint64>(*left, piece.size())));
                    *left -= piece.size();
                }
                sent_ += socket->write(piece);
                if (*left == 0) {
                    timer->stop();
                    socket->disconnectFromHost();
                }
            });
            timer->start(script_.intervalMs);
        });
    }

    Script script_;
    QTcpServer server_;
    qint64 sent_ = 0;
};

} // namespace quillmark::test

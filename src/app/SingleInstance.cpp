#include "app/SingleInstance.h"

#include "support/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmark {

namespace {

constexpr int connectTimeoutMs = 5000;

// Only a process of the same user may talk to the instance, whatever the socket's file mode says.
bool peerIsSameUser(QLocalSocket* socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == getuid();
}

// A folder for the socket that only the user can enter.
bool makePrivateFolder(const QString& folder) {
    if (!QDir().mkpath(folder))
        return false;
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || info.st_uid != getuid())
        return false;
    return ::chmod(QFile::encodeName(folder).constData(), 0700) == 0;
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return runtime + QStringLiteral("/quillmark/instance");
    return QDir::tempPath() + QStringLiteral("/quillmark-") + QString::number(getuid()) + QStringLiteral("/instance");
}

SingleInstance::Role SingleInstance::claim(const QStringList& messages) {
    const QString folder = QFileInfo(socketPath_).absolutePath();
    if (!makePrivateFolder(folder)) {
        qCWarning(lcApp) << "Could not prepare the instance folder:" << log::privateValue(folder);
        return Role::failed;
    }
    // Two launches at the same moment must not both become the running instance.
    QLockFile lock(socketPath_ + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    const bool locked = lock.tryLock(5000);
    switch (sendTo(messages)) {
    case Delivery::delivered:
        return Role::handedOver;
    case Delivery::unanswered:
        // A slow instance is still an instance: taking over its socket would leave two expanding every key.
        return Role::runningElsewhere;
    case Delivery::nobody:
        break;
    }
    if (!locked)
        return Role::failed;
    return listen() ? Role::primary : Role::failed;
}

SingleInstance::Delivery SingleInstance::sendTo(const QStringList& messages) {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(connectTimeoutMs)) {
        const auto error = socket.error();
        // No socket file, or a file nobody listens on (an instance that ended without cleaning up).
        return error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError
                   ? Delivery::nobody
                   : Delivery::unanswered;
    }
    const QStringList toSend = messages.isEmpty() ? QStringList{QStringLiteral("reopen")} : messages;
    for (const QString& message : toSend) {
        QByteArray line = message.toUtf8();
        line.replace('\n', ' ');
        socket.write(line.left(maxMessageBytes) + '\n');
    }
    socket.flush();
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(connectTimeoutMs)) {
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(connectTimeoutMs);
    return Delivery::delivered;
}

bool SingleInstance::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Nobody answered, so a socket file left here belongs to an instance that ended without cleaning up.
    QLocalServer::removeServer(socketPath_);
    if (!server_->listen(socketPath_)) {
        qCWarning(lcApp) << "Could not listen for later launches:" << server_->errorString();
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!peerIsSameUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            readFrom(socket);
            socket->deleteLater();
        });
        readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket* socket) {
    while (socket->canReadLine()) {
        QByteArray line = socket->readLine(maxMessageBytes + 2);
        if (!line.endsWith('\n')) {
            socket->abort();
            return;
        }
        line.chop(1);
        if (handler_ && !line.isEmpty())
            handler_(QString::fromUtf8(line));
    }
    // A line longer than any message is not ours to keep.
    if (socket->bytesAvailable() > maxMessageBytes)
        socket->abort();
}

} // namespace quillmark

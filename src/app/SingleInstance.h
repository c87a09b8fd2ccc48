#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace quillmark {

// One running Quillmark per user. The first launch listens on a local socket that only its user may reach;
// a later launch hands over what it was asked to do ("reopen", or the URLs it was given) and exits.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // A message the running instance received: "reopen", or a URL's text.
    using MessageHandler = std::function<void(const QString& message)>;

    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // runningElsewhere: an instance holds the socket but did not take the message in time.
    enum class Role { primary, handedOver, failed, runningElsewhere };

    // Hands `messages` to a running instance when there is one (handedOver); otherwise starts listening
    // (primary). failed: neither was possible.
    Role claim(const QStringList& messages);

    // Called on the main thread for every message a later launch sends.
    void setMessageHandler(MessageHandler handler) { handler_ = std::move(handler); }

    const QString& socketPath() const { return socketPath_; }

    // "$XDG_RUNTIME_DIR/quillmark/instance", else a folder of the user's own under the temporary folder.
    static QString defaultSocketPath();

    // Longest message accepted, in bytes.
    static constexpr int maxMessageBytes = 8192;

private:
    enum class Delivery { delivered, nobody, unanswered };
    Delivery sendTo(const QStringList& messages);
    bool listen();
    void accept();
    void readFrom(QLocalSocket* socket);

    QString socketPath_;
    QLocalServer* server_ = nullptr;
    MessageHandler handler_;
};

} // namespace quillmark

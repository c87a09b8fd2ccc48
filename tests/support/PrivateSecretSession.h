#pragma once

#include "support/WaitUntil.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

namespace quillmark::test {

// A session bus of our own (no activatable services, so nothing starts behind the test's back) with its
// own XDG folders, and on request an unlocked gnome-keyring in it. The keychain runs in a program the test
// starts with this environment (`run`).
class PrivateSecretSession {
public:
    ~PrivateSecretSession() {
        for (QProcess* process : {&keyring_, &bus_}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        if (!connectionName_.isEmpty())
            QDBusConnection::disconnectFromBus(connectionName_);
    }

    // Empty when the bus runs; else why not.
    QString startBus() {
        if (!dir_.isValid())
            return QStringLiteral("no temporary folder");
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return QStringLiteral("dbus-daemon is not installed");
        for (const char* sub : {"data", "config", "cache", "home", "run"})
            QDir(dir_.path()).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile config(path("bus.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the bus configuration");
        config.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=)" +
                     path("run").toUtf8() + R"(</listen>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>)");
        config.close();

        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment_.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        environment_.insert(QStringLiteral("XDG_CACHE_HOME"), path("cache"));
        environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("run"));
        environment_.insert(QStringLiteral("HOME"), path("home"));
        // The GLib under the keychain keeps small allocations until exit; they are not ours to report.
        environment_.insert(QStringLiteral("LSAN_OPTIONS"),
                            QStringLiteral("suppressions=" QUILLMARK_TEST_DATA "/../lsan.supp:print_suppressions=0"));
        bus_.setProcessEnvironment(environment_);
        bus_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + path("bus.conf"),
                                                   QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!test::waitUntil([this] { return bus_.canReadLine() || bus_.state() == QProcess::NotRunning; }))
            return QStringLiteral("dbus-daemon printed no address");
        const QString address = QString::fromUtf8(bus_.readLine()).trimmed();
        if (address.isEmpty())
            return QStringLiteral("dbus-daemon did not start");
        environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        connectionName_ = QStringLiteral("keychain-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        connection_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, connectionName_));
        if (!connection_->isConnected())
            return QStringLiteral("cannot connect to the private bus");
        return {};
    }

    // Empty when an unlocked Secret Service answers on the bus; else why not.
    QString startKeyring() {
        if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
            return QStringLiteral("gnome-keyring-daemon is not installed");
        keyring_.setProcessEnvironment(environment_);
        keyring_.start(
            QStringLiteral("gnome-keyring-daemon"),
            {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!keyring_.waitForStarted(5000))
            return QStringLiteral("gnome-keyring-daemon did not start");
        // The login keyring is created with this password, unlocked (an empty one would need a prompt).
        keyring_.write("keychain-test");
        keyring_.closeWriteChannel();
        if (!test::waitUntil([this] {
                return connection_->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
            }))
            return QStringLiteral("gnome-keyring-daemon did not offer the Secret Service");
        return {};
    }

    struct Result {
        int exitCode;
        QString output;
        QString errors;
    };

    Result run(const QString& program, const QStringList& arguments, int timeoutMs = 30000) const {
        QProcess process;
        process.setProcessEnvironment(environment_);
        process.start(program, arguments);
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            return {-1, {}, {}};
        }
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    // Items of ours in the Secret Service under a key.
    int itemCount(const QString& key) const {
        QDBusMessage search = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
        QMap<QString, QString> attributes{{QStringLiteral("user"), key},
                                          {QStringLiteral("server"), QStringLiteral("quillmark")}};
        qDBusRegisterMetaType<QMap<QString, QString>>();
        search << QVariant::fromValue(attributes);
        const QDBusMessage reply = connection_->call(search);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
            return -1;
        int count = 0;
        for (const QVariant& list : reply.arguments())
            count += qdbus_cast<QList<QDBusObjectPath>>(list).size();
        return count;
    }

    // Whether any file under the session's folders holds the bytes.
    bool anyFileHolds(const QByteArray& bytes) const {
        QDirIterator files(dir_.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(bytes))
                return true;
        }
        return false;
    }

private:
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir_;
    QProcess bus_;
    QProcess keyring_;
    QProcessEnvironment environment_;
    QString connectionName_;
    std::unique_ptr<QDBusConnection> connection_;
};

} // namespace quillmark::test

// Runs keychain operations in a process of its own, so each test can give it its own session bus and folders:
// "save KEY VALUE", "read KEY" (prints the value, or nothing and exit status 3 when none), "delete KEY", and
// "series N": N calls in one process (saves, reads back and deletes of several keys in turn), printing one line per
// read ("KEY=VALUE" or "KEY none") and the longest time in ms the main thread's event loop went unserved. The main
// thread awaits every call as the application does. Arguments and output are UTF-8.

#include "account/Keychain.h"
#include "support/EventLoopGapMeter.h"

#include <QCoro/QCoroTask>

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

int status = 2;

void print(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Temporaries are not awaited directly: each task is held in a named variable for the time of its wait.
QCoro::Task<> run(QStringList arguments) {
    quillmark::SecretServiceKeychain keychain;
    const QString command = arguments.value(1);
    const QString key = arguments.value(2);
    if (command == QLatin1String("save") && arguments.size() == 4) {
        auto saved = keychain.save(key, arguments[3]);
        co_await saved;
        status = 0;
    } else if (command == QLatin1String("delete") && arguments.size() == 3) {
        auto removed = keychain.remove(key);
        co_await removed;
        status = 0;
    } else if (command == QLatin1String("read") && arguments.size() == 3) {
        auto read = keychain.read(key);
        const std::optional<QString> value = co_await read;
        if (value) {
            const QByteArray bytes = value->toUtf8();
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        }
        status = value ? 0 : 3;
    } else if (command == QLatin1String("series") && arguments.size() == 3) {
        // Per key: a save, a read, a delete and a read after the delete, until N calls are made.
        const int calls = arguments[2].toInt();
        for (int made = 0; made < calls; ++made) {
            const QString name = QStringLiteral("key-%1").arg(made / 4);
            if (made % 4 == 0) {
                auto saved = keychain.save(name, QStringLiteral("value-%1 ✓").arg(made / 4));
                co_await saved;
            } else if (made % 4 == 2) {
                auto removed = keychain.remove(name);
                co_await removed;
            } else {
                auto read = keychain.read(name);
                const std::optional<QString> value = co_await read;
                print(value ? name + QLatin1Char('=') + *value : name + QStringLiteral(" none"));
            }
        }
        status = 0;
    }
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // How long the event loop went without turning while the calls ran.
    quillmark::test::EventLoopGapMeter meter;
    meter.start();
    QTimer::singleShot(0, [] { run(QCoreApplication::arguments()); });
    app.exec();
    meter.stop();
    if (QCoreApplication::arguments().value(1) == QLatin1String("series"))
        print(QStringLiteral("longest-gap-ms %1").arg(meter.longestMs()));
    return status;
}

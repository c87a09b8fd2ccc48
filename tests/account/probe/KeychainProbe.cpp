// Runs one keychain operation in a process of its own, so each test can give it its own session bus and
// folders: "save KEY VALUE", "read KEY" (prints the value, or nothing and exit status 3 when none),
// "delete KEY". Arguments and output are UTF-8.

#include "account/Keychain.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString command = arguments.value(1);
    const QString key = arguments.value(2);
    if (command == QLatin1String("save") && arguments.size() == 4) {
        quillmark::saveKeychainString(key, arguments[3]);
        return 0;
    }
    if (command == QLatin1String("delete") && arguments.size() == 3) {
        quillmark::deleteKeychainItem(key);
        return 0;
    }
    if (command == QLatin1String("read") && arguments.size() == 3) {
        const auto value = quillmark::readKeychainString(key);
        if (!value)
            return 3;
        const QByteArray bytes = value->toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        return 0;
    }
    return 2;
}

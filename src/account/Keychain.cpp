#include "account/Keychain.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QStringDecoder>
#include <QThread>

#include <memory>

namespace quillmark {

namespace {

const QString kService = QStringLiteral("quillmark");

// A keychain job needs an event loop to finish; the caller's thread may have none (or must not be re-entered),
// so each job runs on a short-lived thread of its own and the caller waits for it.
template <class Work> void onWorkerThread(Work work) {
    std::unique_ptr<QThread> thread(QThread::create(std::move(work)));
    thread->start();
    thread->wait();
}

void runJob(QKeychain::Job& job) {
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.setAutoDelete(false);
    // Never a plain-text file in place of a missing Secret Service.
    job.setInsecureFallback(false);
    job.start();
    loop.exec();
}

void deleteItem(const QString& key) {
    QKeychain::DeletePasswordJob job(kService);
    job.setKey(key);
    runJob(job);
}

} // namespace

std::optional<QString> readKeychainString(const QString& key) {
    std::optional<QString> result;
    onWorkerThread([&] {
        QKeychain::ReadPasswordJob job(kService);
        job.setKey(key);
        runJob(job);
        if (job.error() != QKeychain::NoError)
            return;
        const QByteArray bytes = job.binaryData();
        auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(bytes);
        if (decoder.hasError())
            return;
        result = text;
    });
    return result;
}

void saveKeychainString(const QString& key, const QString& value) {
    const QByteArray bytes = value.toUtf8();
    onWorkerThread([&] {
        deleteItem(key);
        QKeychain::WritePasswordJob job(kService);
        job.setKey(key);
        job.setBinaryData(bytes);
        runJob(job);
    });
}

void deleteKeychainItem(const QString& key) {
    onWorkerThread([&] { deleteItem(key); });
}

} // namespace quillmark

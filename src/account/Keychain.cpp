#include "account/Keychain.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QPromise>
#include <QStringDecoder>
#include <QThread>

#include <deque>
#include <memory>
#include <mutex>
#include <variant>

namespace quillmark {

namespace {

const QString kService = QStringLiteral("quillmark");
// How long the quitting application waits for a keychain call still on its way.
constexpr unsigned long kStopWaitMs = 2000;

struct KeychainCall {
    enum class Kind { read, save, remove };
    Kind kind;
    QString key;
    QByteArray bytes;
    std::variant<QPromise<std::optional<QString>>, QPromise<void>> promise;

    // Every promise is finished with a result, so an awaiting task always has one to take.
    void resolve(std::optional<QString> value) {
        if (auto* read = std::get_if<QPromise<std::optional<QString>>>(&promise)) {
            read->addResult(std::move(value));
            read->finish();
        } else {
            std::get<QPromise<void>>(promise).finish();
        }
    }
};

std::optional<QString> decodeSecret(const QByteArray& bytes) {
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

template <class KeychainJob> KeychainJob* makeJob(const QString& key, QObject* parent) {
    auto* job = new KeychainJob(kService, parent);
    job->setAutoDelete(false);
    // Never a plain-text file in place of a missing Secret Service.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// The one thread every keychain call of the process runs on, for the life of the application. The Secret Service
// library keeps its connection bound to the thread (and its main context) that first used it, so calls on
// threads that come and go stop being answered; one thread that stays answers them all. The thread has an event
// loop of its own and runs one call at a time, in the order the calls were queued.
class KeychainThread {
public:
    // None without an application (there is no event loop to run calls on, and nothing would stop the thread).
    static KeychainThread* acquire() {
        std::lock_guard lock(instanceMutex());
        if (!instance() && QCoreApplication::instance()) {
            instance() = new KeychainThread();
            // Stopped while the application object goes, before static objects are destroyed.
            qAddPostRoutine(&KeychainThread::shutdown);
        }
        return instance();
    }

    // False when the thread is stopping: the caller resolves the call itself.
    bool submit(std::unique_ptr<KeychainCall>& call) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return false;
            queue_.push_back(std::move(call));
        }
        // The posted wake-up holds nothing but the thread: a pending event dropped at shutdown owns no promise.
        QMetaObject::invokeMethod(
            context_, [this] { runNext(); }, Qt::QueuedConnection);
        return true;
    }

private:
    KeychainThread() {
        thread_.setObjectName(QStringLiteral("quillmark-keychain"));
        context_ = new QObject();
        context_->moveToThread(&thread_);
        thread_.start();
    }

    static std::mutex& instanceMutex() {
        static std::mutex mutex;
        return mutex;
    }
    static KeychainThread*& instance() {
        static KeychainThread* thread = nullptr;
        return thread;
    }

    // Main thread, while the application object is destroyed. What was queued still runs (a session saved
    // just before quitting is kept), for a short while; whatever is left after that ends with none.
    static void shutdown() {
        KeychainThread* self = nullptr;
        {
            std::lock_guard lock(instanceMutex());
            self = std::exchange(instance(), nullptr);
        }
        if (!self)
            return;
        {
            std::lock_guard lock(self->mutex_);
            self->stopping_ = true;
        }
        QMetaObject::invokeMethod(
            self->context_, [self] { self->runNext(); }, Qt::QueuedConnection);
        if (!self->thread_.wait(kStopWaitMs)) {
            self->thread_.quit();
            if (!self->thread_.wait(kStopWaitMs)) {
                // Stuck inside a call that does not return: the thread and what it holds are left to the end of
                // the process rather than destroyed under it.
                return;
            }
        }
        delete self->context_; // with any job that was still on its way
        if (self->current_)
            self->current_->resolve(std::nullopt);
        for (auto& call : self->queue_)
            call->resolve(std::nullopt);
        delete self;
    }

    // Keychain thread from here on.

    void runNext() {
        if (current_)
            return;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                if (stopping_)
                    thread_.quit();
                return;
            }
            current_ = std::move(queue_.front());
            queue_.pop_front();
        }
        KeychainCall& call = *current_;
        switch (call.kind) {
        case KeychainCall::Kind::read: {
            auto* job = makeJob<QKeychain::ReadPasswordJob>(call.key, context_);
            QObject::connect(job, &QKeychain::Job::finished, context_, [this, job] {
                job->deleteLater();
                complete(job->error() == QKeychain::NoError ? decodeSecret(job->binaryData()) : std::nullopt);
            });
            job->start();
            break;
        }
        case KeychainCall::Kind::save:
            deleteItem(call.key, [this] {
                KeychainCall& saving = *current_;
                auto* job = makeJob<QKeychain::WritePasswordJob>(saving.key, context_);
                job->setBinaryData(saving.bytes);
                QObject::connect(job, &QKeychain::Job::finished, context_, [this, job] {
                    job->deleteLater();
                    complete(std::nullopt);
                });
                job->start();
            });
            break;
        case KeychainCall::Kind::remove:
            deleteItem(call.key, [this] { complete(std::nullopt); });
            break;
        }
    }

    template <class Then> void deleteItem(const QString& key, Then then) {
        auto* job = makeJob<QKeychain::DeletePasswordJob>(key, context_);
        QObject::connect(job, &QKeychain::Job::finished, context_, [job, then] {
            job->deleteLater();
            then();
        });
        job->start();
    }

    void complete(std::optional<QString> value) {
        std::unique_ptr<KeychainCall> call = std::move(current_);
        call->resolve(std::move(value));
        QMetaObject::invokeMethod(
            context_, [this] { runNext(); }, Qt::QueuedConnection);
    }

    QThread thread_;
    QObject* context_ = nullptr;
    std::mutex mutex_;
    std::deque<std::unique_ptr<KeychainCall>> queue_;
    bool stopping_ = false;
    std::unique_ptr<KeychainCall> current_;
};

template <class T> QFuture<T> enqueue(KeychainCall::Kind kind, const QString& key, QByteArray bytes) {
    using Promise = QPromise<T>;
    auto call = std::make_unique<KeychainCall>(KeychainCall{kind, key, std::move(bytes), Promise()});
    auto& promise = std::get<Promise>(call->promise);
    promise.start();
    auto future = promise.future();
    KeychainThread* thread = KeychainThread::acquire();
    if (!thread || !thread->submit(call))
        call->resolve(std::nullopt);
    return future;
}

} // namespace

QFuture<std::optional<QString>> readKeychainString(const QString& key) {
    return enqueue<std::optional<QString>>(KeychainCall::Kind::read, key, {});
}

QFuture<void> saveKeychainString(const QString& key, const QString& value) {
    return enqueue<void>(KeychainCall::Kind::save, key, value.toUtf8());
}

QFuture<void> deleteKeychainItem(const QString& key) {
    return enqueue<void>(KeychainCall::Kind::remove, key, {});
}

QCoro::Task<std::optional<QString>> SecretServiceKeychain::read(QString key) {
    auto future = readKeychainString(key);
    co_return co_await future;
}

QCoro::Task<> SecretServiceKeychain::save(QString key, QString value) {
    auto future = saveKeychainString(key, value);
    co_await future;
}

QCoro::Task<> SecretServiceKeychain::remove(QString key) {
    auto future = deleteKeychainItem(key);
    co_await future;
}

} // namespace quillmark

#pragma once

#include "library/DatabaseQueue.h"
#include "library/Migrations.h"

#include <QTemporaryDir>

#include <memory>

namespace quillmark {

// A fully migrated library database in a temporary folder, removed with the object.
class TestDatabase {
public:
    explicit TestDatabase(const std::optional<QString>& upTo = std::nullopt)
        : path_(dir_.filePath(QStringLiteral("quillmark.sqlite"))),
          queue_(std::make_shared<DatabaseQueue>(path_, DatabaseQueue::Mode::readWrite)) {
        Migrations::apply(*queue_, upTo);
    }

    const std::shared_ptr<DatabaseQueue>& queue() const { return queue_; }
    const QString& path() const { return path_; }
    QString folder() const { return dir_.path(); }

    // Runs one statement in a write transaction (fixtures only).
    void exec(const std::string& sql) {
        queue_->write([&](SQLite::Database& db) { db.exec(sql); });
    }

private:
    QTemporaryDir dir_;
    QString path_;
    std::shared_ptr<DatabaseQueue> queue_;
};

} // namespace quillmark

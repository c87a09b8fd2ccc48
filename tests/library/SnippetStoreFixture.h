#pragma once

#include "library/SnippetStore.h"
#include "support/Clock.h"
#include "support/StorageForms.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include <QStringList>

// A migrated database with a store over it and a clock the test moves.
class SnippetStoreFixture : public ::testing::Test {
protected:
    quillmark::TestDatabase database;
    std::shared_ptr<quillmark::TestClock> clock = std::make_shared<quillmark::TestClock>(1000.0, at(0));
    quillmark::SnippetStore store{database.queue(), clock};

    static QUuid uuid(int n) {
        return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar('0')));
    }

    static QDateTime at(int seconds) { return QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC).addSecs(seconds); }

    static quillmark::Snippet snippet(const QUuid& id, const QString& abbreviation, bool enabled = true) {
        quillmark::Snippet s;
        s.id = id;
        s.title = QStringLiteral("Title ") + abbreviation;
        s.abbreviation = abbreviation;
        s.content = QStringLiteral("Content of ") + abbreviation;
        s.isEnabled = enabled;
        s.createdAt = at(0);
        s.updatedAt = at(0);
        return s;
    }

    // Writes a row exactly as given (no store logic), for fixtures that need chosen times or states.
    void insertRow(const quillmark::Snippet& s) {
        database.queue()->write([&](SQLite::Database& db) { quillmark::insertSnippet(db, s); });
    }

    quillmark::Snippet stored(const QUuid& id) {
        auto s = database.queue()->read(
            [&](SQLite::Database& db) { return quillmark::SnippetStore::fetchStoredSnippet(db, id); });
        if (!s)
            throw std::runtime_error("no stored row");
        return *s;
    }

    qint64 scalar(const std::string& sqlText, const QUuid& id) {
        return database.queue()->read([&](SQLite::Database& db) {
            SQLite::Statement q(db, sqlText);
            q.bind(1, quillmark::storage::uuidText(id).toStdString());
            q.executeStep();
            return qint64(q.getColumn(0).getInt64());
        });
    }

    qint64 revision(const QUuid& id) { return scalar("SELECT editorContentRevision FROM snippets WHERE id = ?", id); }
    qint64 versionCount(const QUuid& id) {
        return scalar("SELECT count(*) FROM snippetVersions WHERE snippetId = ?", id);
    }

    // Titles of a snippet's versions, oldest first.
    QStringList versionTitles(const QUuid& id) {
        return database.queue()->read([&](SQLite::Database& db) {
            SQLite::Statement q(db, "SELECT title FROM snippetVersions WHERE snippetId = ? ORDER BY createdAt");
            q.bind(1, quillmark::storage::uuidText(id).toStdString());
            QStringList titles;
            while (q.executeStep())
                titles << QString::fromStdString(q.getColumn(0).getString());
            return titles;
        });
    }

    // Every row of the three library tables, as text: equal fingerprints mean nothing was written.
    QString fingerprint() {
        return database.queue()->read([](SQLite::Database& db) {
            QString text;
            for (const char* sqlText : {"SELECT * FROM snippetGroups ORDER BY id", "SELECT * FROM snippets ORDER BY id",
                                        "SELECT * FROM snippetVersions ORDER BY id"}) {
                SQLite::Statement q(db, sqlText);
                while (q.executeStep()) {
                    for (int i = 0; i < q.getColumnCount(); ++i)
                        text += QString::fromStdString(q.getColumn(i).getString()) + QLatin1Char('|');
                    text += QLatin1Char('\n');
                }
                text += QStringLiteral("--\n");
            }
            return text;
        });
    }
};

#pragma once

#include "library/FillInField.h"
#include "library/Snippet.h"
#include "library/SnippetGroup.h"
#include "support/StorageForms.h"

#include <QFile>
#include <QString>
#include <QUuid>

#include <gtest/gtest.h>

namespace quillmark::testing {

inline QByteArray readFixture(const QString& name) {
    QFile file(QStringLiteral(QUILLMARK_TEST_DATA "/formats/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << name.toStdString();
        return {};
    }
    return file.readAll();
}

inline QUuid uuid(const char* text) {
    return *storage::uuidFromText(QString::fromLatin1(text));
}

inline Snippet plainSnippet(const QString& title, const QString& abbreviation, const QString& content) {
    Snippet s;
    s.id = QUuid::createUuid();
    s.title = title;
    s.abbreviation = abbreviation;
    s.content = content;
    s.fillInFieldsData = QByteArray("[]");
    return s;
}

inline SnippetGroup group(const QString& name, qint64 sortOrder, std::optional<QString> icon = std::nullopt) {
    SnippetGroup g;
    g.id = QUuid::createUuid();
    g.name = name;
    g.icon = std::move(icon);
    g.sortOrder = sortOrder;
    return g;
}

} // namespace quillmark::testing
